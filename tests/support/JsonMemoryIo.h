#pragma once

// Reader and writer callbacks over memory for tests of the JSON reader, the writers and the
// loaders and savers built on them.

#include "base/Json.h"

#include <string>
#include <vector>

// Input held in memory, handed to the reader callback in chunks of a chosen size.
struct MemoryInput
{
    std::string text;
    int chunk = 128;
    size_t position = 0;
    int begins = 0;
    int ends = 0;
    int reads = 0;
};

inline int memoryReader(unsigned char* buffer, int size, bool start, const void* context)
{
    MemoryInput* input = const_cast<MemoryInput*>(static_cast<const MemoryInput*>(context));
    static MemoryInput* current = nullptr;
    if (start) {
        if (!input) {
            if (current)
                ++current->ends;
            current = nullptr;
            return 0;
        }
        current = input;
        ++input->begins;
        input->position = 0;
        return 0;
    }
    ++input->reads;
    if (input->position >= input->text.size())
        return -1;
    size_t n = input->text.size() - input->position;
    if (n > static_cast<size_t>(input->chunk))
        n = static_cast<size_t>(input->chunk);
    if (n > static_cast<size_t>(size))
        n = static_cast<size_t>(size);
    input->text.copy(reinterpret_cast<char*>(buffer), n, input->position);
    input->position += n;
    return static_cast<int>(n);
}

inline JsonError parseText(Json& json, const std::string& text, JsonFilter filter = nullptr,
                           void* filterContext = nullptr, int chunk = 128)
{
    MemoryInput input;
    input.text = text;
    input.chunk = chunk;
    return json.Parse(memoryReader, filter, &input, filterContext);
}

// The tree as compact text, members in their current order; "~" for a value of no kind.
inline std::string compact(JsonValue* value)
{
    std::string out;
    if (Vector<JsonKeyValue*>* object = value->getObject()) {
        out += '{';
        for (unsigned i = 0; i < object->count(); ++i) {
            if (i)
                out += ',';
            out += '"';
            out += (*object)[i]->key.c_str();
            out += "\":";
            out += compact(&(*object)[i]->value);
        }
        out += '}';
    } else if (Vector<JsonValue*>* array = value->getArray()) {
        out += '[';
        for (unsigned i = 0; i < array->count(); ++i) {
            if (i)
                out += ',';
            out += compact((*array)[i]);
        }
        out += ']';
    } else if (String* text = value->getString()) {
        out += '"';
        out += text->c_str();
        out += '"';
    } else if (int* number = value->getInt()) {
        out += std::to_string(*number);
    } else {
        out += '~';
    }
    return out;
}

// Collects what a writer callback is given, optionally failing at one of its calls.
struct MemoryOutput
{
    std::string text;
    int opens = 0;
    int closes = 0;
    int giveUps = 0;
    int flushes = 0;
    bool failOpen = false;
    int failAtFlush = -1; // the flush (0-based) that fails; -1 never
    bool failClose = false;
};

inline int memoryWriter(Buffer128* buffer, bool open, bool close, const void* context)
{
    MemoryOutput* output = const_cast<MemoryOutput*>(static_cast<const MemoryOutput*>(context));
    if (open && close) {
        ++output->giveUps;
        return 0;
    }
    if (open) {
        ++output->opens;
        return output->failOpen ? -1 : 0;
    }
    if (!close) {
        if (output->flushes++ == output->failAtFlush)
            return -1;
        output->text.append(reinterpret_cast<const char*>(buffer->data), static_cast<size_t>(buffer->count));
        return 1;
    }
    ++output->closes;
    if (output->failClose)
        return -1;
    output->text.append(reinterpret_cast<const char*>(buffer->data), static_cast<size_t>(buffer->count));
    return 0;
}
