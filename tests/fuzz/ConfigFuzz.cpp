// Settings: "Config.jsn" loaded by fresh settings, which also read the timer sound lists, then
// saved again; then the same bytes as another program's change under settings loaded from a
// whole file, merged into or repaired by the power-off save.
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
    settings.reset();
    auto loaded = std::make_unique<Config>();
    if (loaded->load() == 0) {
        fuzz::writeFile("Config.jsn", data, size);
        loaded->setWarningSignal(static_cast<short>((loaded->getWarningSignal() + 1) % 4));
        loaded->save(true);
    }
    ConfigFlags.store(0);
    ConfigFlags2 = 0;
    ConfigFlags900 = 0;
    return 0;
}
