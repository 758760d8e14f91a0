// The JSON reader over memory with a filter that keeps, drops or stops as the input's first
// bytes say, then the lookups and the writer over whatever tree is left.
#include "base/Json.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

int discard(Buffer128*, bool, bool, const void*)
{
    return 0;
}

struct Decisions
{
    uint32_t state;
    int calls;
};

// Keeps, drops, or (rarely) stops with a code of its own.
bool decide(JsonValue* value, JsonError* error, void* context)
{
    auto* d = static_cast<Decisions*>(context);
    d->state = d->state * 1103515245u + 12345u;
    ++d->calls;
    const uint32_t pick = (d->state >> 16) % 16;
    if (pick == 0) {
        *error = 6;
        return true;
    }
    if (value->getObject())
        Json::findInt("id", value->getObject());
    return pick > 4;
}

void visit(JsonValue* value, int depth)
{
    if (depth > 64)
        return;
    if (Vector<JsonKeyValue*>* object = value->getObject()) {
        Json::findString("text", object);
        Json::findInt("Type", object);
        Json::findArray("Data", object);
        Json::findObject("Global", object);
        for (unsigned i = 0; i < object->count(); ++i)
            visit(&(*object)[i]->value, depth + 1);
    } else if (Vector<JsonValue*>* array = value->getArray()) {
        Json::findString(0, array);
        Json::findInt(static_cast<int>(array->count()) - 1, array);
        Json::findInt(static_cast<int>(array->count()), array);
        for (unsigned i = 0; i < array->count(); ++i)
            visit((*array)[i], depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // First byte: 0 parses without a filter, else it seeds the filter's choices.
    const uint8_t mode = data[0];
    fuzz::MemoryInput input{data + 1, size - 1, 0, true};
    Decisions decisions{mode, 0};
    Json json;
    const JsonError result = json.Parse(fuzz::readMemory, mode ? decide : nullptr, &input, &decisions);
    if (result == JSON_OK) {
        visit(&json.root, 0);
        json.Serialize(discard, nullptr);
    }
    return 0;
}
