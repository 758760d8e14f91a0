#include "app/DataFolder.h"
#include "base/String.h"
#include "graphics/Font.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/support/BuiltInLanguageFile.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/tools/GlyphFileReset.h"
#include "ui/FormManager.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/FormHeader.h"
#include "ui/main/FormMainPage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <cstdlib>
#include <string>

namespace {

// Decodes one UTF-8 code point and advances p; malformed bytes give 0xFFFD.
unsigned nextCode(const unsigned char*& p)
{
    const unsigned c = *p++;
    const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0)
        return 0xFFFD;
    unsigned code = extra == 0 ? c : c & (0x3Fu >> extra);
    for (int k = 0; k < extra; ++k) {
        if ((*p & 0xC0) != 0x80)
            return 0xFFFD;
        code = code << 6 | (*p++ & 0x3F);
    }
    return code;
}

class LanguageScreens : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        for (const char* code : DataFolder::cLANGUAGE_CODES)
            harness.dataDir().write(std::string("Lang/") + code + "/lang.jsn", builtInLanguageFile(code));
        DataFolder::copyGlyphFiles(QString::fromStdString(harness.dataDir().path()));
        resetGlyphFiles();
        harness.start();
        const std::string code = GetParam();
        harness.runOnFirmware([&code] {
            String wanted(code.c_str());
            config.setLanguage(wanted);
        });
    }
    void TearDown() override
    {
        harness.runOnFirmware([this] { harness.manager()->setHeader(nullptr); });
        delete header;
        harness.runOnFirmware([] {
            String english("en");
            config.setLanguage(english);
        });
        resetGlyphFiles();
    }
    // With VELA_SCREENSHOT_DIR set, the screen is kept there for a person to look at.
    void keep(const std::string& name)
    {
        const char* folder = std::getenv("VELA_SCREENSHOT_DIR");
        if (!folder)
            return;
        QDir().mkpath(folder);
        EXPECT_TRUE(harness.savePng(std::string(folder) + "/" + GetParam() + "-" + name + ".png"));
    }

    FirmwareHarness harness;
    FormHeader* header = nullptr;
};

} // namespace

// Every character of every text has a glyph of its own in each face: none falls back to "?".
TEST_P(LanguageScreens, EveryTextIsDrawnWithItsOwnGlyphs)
{
    ASSERT_STREQ(config.getLanguage(), GetParam());
    for (int face = FONT_NORMAL; face <= FONT_MAXI; ++face) {
        const Font font(static_cast<Font_Enum>(face));
        const unsigned char* const fallback = font.getUtfChar('?').data;
        for (int n = 0; n < cLOCALE_MESSAGE_COUNT; ++n) {
            const auto* p = reinterpret_cast<const unsigned char*>(locale.get(n)->c_str());
            while (*p) {
                const unsigned code = nextCode(p);
                if (code != '?' && code >= ' ') {
                    ASSERT_NE(font.getUtfChar(code).data, fallback)
                        << GetParam() << " message " << n << " U+" << std::hex << code << " face " << face;
                }
            }
        }
    }
}

TEST_P(LanguageScreens, MainPageAndDialogShowTheLanguage)
{
    ASSERT_STREQ(config.getLanguage(), GetParam());
    header = new FormHeader();
    harness.runOnFirmware([this] { harness.manager()->setHeader(header); });
    harness.open(new FormMainPage());
    harness.step(10);
    keep("main");

    harness.open(new FormYesNo(locale.get(304), nullptr, nullptr, 0, false, 0));
    harness.step(5);
    keep("dialog");
    auto* dialog = static_cast<FormYesNo*>(harness.manager()->getActiveForm());
    EXPECT_EQ(dialog->buttons[0].content, locale.get(9));
    EXPECT_EQ(dialog->buttons[4].content, locale.get(8));
    // Soft key labels fit their keys: the five keys share the screen's width.
    for (int n : {8, 9, 10, 11, 12, 13, 14, 15}) {
        EXPECT_LE(Font::getFontWidth(FONT_NORMAL, locale.get(n)->c_str(), -1), 320 / 5 - 4)
            << GetParam() << " message " << n << " " << locale.get(n)->c_str();
    }
}

INSTANTIATE_TEST_SUITE_P(AllCodes, LanguageScreens, ::testing::ValuesIn(DataFolder::cLANGUAGE_CODES),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
