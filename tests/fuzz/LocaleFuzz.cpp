// Language files: the list of languages (each file's own name), the load of one file's texts and
// the read of a few of its texts beside the table in use.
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
    const short ids[] = {0, 22, 349, 719, 720, -1};
    String texts[sizeof ids / sizeof ids[0]];
    Locale::readTexts("de", ids, static_cast<int>(sizeof ids / sizeof ids[0]), texts);
    for (const String& text : texts)
        text.length();
    return 0;
}
