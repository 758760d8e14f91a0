// Settings: "Config.jsn" loaded by fresh settings, which also read the timer sound lists, then
// saved again.
#include "settings/Config.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::freshDataFolder({"Model", "Lang/en"});
    fuzz::writeFile("Config.jsn", data, size);
    auto settings = std::make_unique<Config>();
    settings->load();
    settings->modified = 1;
    settings->save();
    ConfigFlags.store(0);
    ConfigFlags2 = 0;
    ConfigFlags900 = 0;
    return 0;
}
