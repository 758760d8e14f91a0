// Language files: the list of languages (each file's own name) and the load of one file's texts.
#include "settings/Locale.h"
#include "tests/fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Locale* table = new Locale();
    fuzz::freshDataFolder();
    fuzz::writeFile("Lang/de/lang.jsn", data, size);
    table->getLanguages();
    table->setLocaleFromFile("de");
    for (int id = 0; id < cLOCALE_MESSAGE_COUNT; id += 37)
        table->get(static_cast<LocaleMessages>(id))->length();
    return 0;
}
