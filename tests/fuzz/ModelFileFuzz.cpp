#include "base/Json.h"
#include "model/Model.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct Input
{
    const uint8_t* data;
    size_t size;
    size_t position;
};

// The reader callback over the fuzzer's bytes, in the chunks the file reader hands out.
int readInput(unsigned char* buffer, int size, bool start, const void* context)
{
    Input* input = const_cast<Input*>(static_cast<const Input*>(context));
    if (start) {
        if (input)
            input->position = 0;
        return 0;
    }
    if (input->position >= input->size)
        return -1;
    size_t n = input->size - input->position;
    if (n > static_cast<size_t>(size))
        n = static_cast<size_t>(size);
    std::memcpy(buffer, input->data + input->position, n);
    input->position += n;
    return static_cast<int>(n);
}

} // namespace

// A model file's bytes through the model's own record dispatch, as a load reads them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Model* model = new Model(24);
    model->init(true);
    Input input = {data, size, 0};
    Json json;
    json.Parse(readInput, Model::parseJsonCallback, &input, model);
    model->checkIntegrity();
    model->sortFunctions();
    return 0;
}
