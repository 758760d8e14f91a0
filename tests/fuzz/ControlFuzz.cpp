// Calibration: "Calib.jsn" loaded by a fresh control table, then saved again.
#include "settings/Control.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::freshDataFolder();
    fuzz::writeFile("Calib.jsn", data, size);
    auto table = std::make_unique<Control>();
    table->load();
    table->save();
    return 0;
}
