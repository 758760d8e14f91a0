/*
 * Opens a choice of help pages in German and Chinese on the firmware harness and saves them as PNG
 * pictures; it compares nothing. It runs only when the environment variable SHOTS names the folder
 * to write to. Language files, glyph files and help pages have to be in the data folder before the
 * harness starts.
 */
#include "app/DataFolder.h"
#include "settings/Config.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/PageSettle.h"
#include "tests/tools/GlyphFileReset.h"
#include "tests/support/BuiltInLanguageFile.h"
#include "ui/ButtonCode.h"
#include "ui/FormManager.h"
#include "viewers/FormHtmlViewer.h"
#include "viewers/TxHelp.h"
#include <gtest/gtest.h>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <string>

TEST(ZzScratchShots, HelpPages)
{
    const char* dir = std::getenv("SHOTS");
    if (!dir) GTEST_SKIP();
    FirmwareHarness harness;
    for (const char* code : DataFolder::cLANGUAGE_CODES)
        harness.dataDir().write(std::string("Lang/") + code + "/lang.jsn", builtInLanguageFile(code));
    DataFolder::copyGlyphFiles(QString::fromStdString(harness.dataDir().path()));
    DataFolder::copyHelpPages(QString::fromStdString(harness.dataDir().path()));
    resetGlyphFiles();
    harness.start();
    for (const char* lang : {"de", "zh"}) {
        harness.runOnFirmware([lang] { resetGlyphFiles(); String c(lang); config.setLanguage(c); });
        for (int index : {34, 7, 43, 79, 71, 51}) {
            harness.runOnFirmware([index, lang] {
                std::string path = std::string("Help/") + lang + "/" + TxHelp::HTML_FILES[index];
                FormManager::instance(nullptr)->addForm(new FormHtmlViewer(path.c_str()), true);
            });
            harness.step(2);
            settlePage(harness);
            harness.step(5);
            // Each page gives four pictures with eight presses of KEY_DOWN after each, so the
            // presses after the fourth are not pictured.
            for (int page = 0; page < 4; ++page) {
                harness.savePng(std::string(dir) + "/help-" + lang + "-" + std::to_string(index) + "-" + std::to_string(page) + ".png");
                for (int k = 0; k < 8; ++k) { harness.press(KEY_DOWN); harness.step(); harness.release(); harness.step(); }
                settlePage(harness);
                harness.step(5);
            }
            harness.press(KEY_5); harness.step(); harness.release(); harness.step(3);
        }
    }
    // The language is set in the global config, so it goes back to English for whatever runs next.
    harness.runOnFirmware([] { String c("en"); config.setLanguage(c); resetGlyphFiles(); });
}
