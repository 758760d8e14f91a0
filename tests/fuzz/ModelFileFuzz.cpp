#include "base/Json.h"
#include "model/Model.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include <cstddef>
#include <cstdint>

// A model file's bytes through the model's own record dispatch, as a load reads them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Model* model = new Model(24);
    model->init(true);
    fuzz::MemoryInput input = {data, size, 0, false};
    Json json;
    json.Parse(fuzz::readMemory, Model::parseJsonCallback, &input, model);
    model->checkIntegrity();
    model->sortFunctions();
    return 0;
}
