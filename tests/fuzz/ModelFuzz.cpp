// Model files: the list scan's reader of the "Global" section, the full load, and a save of
// whatever the load accepted.
#include "base/Json.h"
#include "model/Model.h"
#include "model/file/ModelList.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Model* model = new Model(24);
    fuzz::freshDataFolder({"Model"});
    fuzz::writeFile("Model/0001Fuzz.jsn", data, size);
    {
        ModelListItem item;
        Json json;
        json.Parse(ReadChunk, parseModelsCallback, "Model/0001Fuzz.jsn", &item);
    }
    if (model->load("0001Fuzz.jsn", false) == 0) {
        model->state = 1;
        model->save(true);
    }
    return 0;
}
