#pragma once

#include "app/DataFolder.h"
#include "base/String.h"
#include "settings/Config.h"
#include "tests/support/BuiltInLanguageFile.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/tools/GlyphFileReset.h"

#include <QString>

#include <string>

// Every built-in language and its glyph files in the harness's data folder, before it starts.
inline void installBuiltInLanguages(FirmwareHarness& harness)
{
    for (const char* code : DataFolder::cLANGUAGE_CODES)
        harness.dataDir().write(std::string("Lang/") + code + "/lang.jsn", builtInLanguageFile(code));
    DataFolder::copyGlyphFiles(QString::fromStdString(harness.dataDir().path()));
    resetGlyphFiles();
}

// Switches the running firmware to the language of that code.
inline void useLanguage(FirmwareHarness& harness, const std::string& code)
{
    harness.runOnFirmware([&code] {
        String wanted(code.c_str());
        config.setLanguage(wanted);
    });
}
