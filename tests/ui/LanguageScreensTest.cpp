/*
 * Runs the screens and texts of the firmware once per language code and checks that translations
 * can be drawn and fit their places. The fixture starts a FirmwareHarness, switches it to the
 * language under test and afterwards puts English and the glyph files back, so that the tests do
 * not affect each other. Some tests open real forms and send them key presses through the harness;
 * others only measure texts from locale with the fonts. Screens can also be saved as pictures when
 * an environment variable names a folder.
 */
#include "app/DataFolder.h"
#include "base/String.h"
#include "graphics/Font.h"
#include "model/Model.h"
#include "screens/setup/FormBasicProperties.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/support/LanguageHarness.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/tools/GlyphFileReset.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormTextbox.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Selectbox.h"
#include "ui/main/FormHeader.h"
#include "ui/main/FormMainPage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Decodes one UTF-8 code point and advances p; malformed bytes give 0xFFFD.
unsigned nextCode(const unsigned char*& p)
{
    const unsigned c = *p++;
    // The lead byte tells how many continuation bytes follow; a stray continuation byte or an
    // invalid lead gives -1.
    const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0)
        return 0xFFFD;
    // Keeps the payload bits of the lead byte: 5, 4 or 3 of them for 1, 2 or 3 extra bytes. For C3
    // A7 that is 3, and the loop below makes 3 << 6 | 0x27 = 0xE7.
    unsigned code = extra == 0 ? c : c & (0x3Fu >> extra);
    for (int k = 0; k < extra; ++k) {
        // The offending byte is not consumed. If it is the terminating zero of a cut-off text, the
        // caller's loop still finds it and stops.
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
        // The languages are installed before the firmware starts, and the one under test is
        // selected once it runs.
        installBuiltInLanguages(harness);
        harness.start();
        useLanguage(harness, GetParam());
    }
    void TearDown() override
    {
        // The manager has to let go of the header before it is deleted, or it would keep a
        // dangling pointer. In tests that never create one, header is null and the delete does
        // nothing.
        harness.runOnFirmware([this] { harness.manager()->setHeader(nullptr); });
        delete header;
        useLanguage(harness, "en");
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
    // Owned by the fixture: the tests that need a header create it, and TearDown deletes it.
    FormHeader* header = nullptr;
};

} // namespace

// Every character of every text has a glyph of its own in each face: none falls back to "?".
TEST_P(LanguageScreens, EveryTextIsDrawnWithItsOwnGlyphs)
{
    // Without this check a failed language switch would go unnoticed, and the texts of another
    // language would be tested under this name.
    ASSERT_STREQ(config.getLanguage(), GetParam());
    for (unsigned face = FONT_NORMAL; face <= FONT_MAXI; ++face) {
        const Font font(static_cast<Font_Enum>(face));
        // Glyphs are compared by the address of their data, so a character whose lookup ends at
        // the "?" glyph is recognised without comparing pixels.
        const unsigned char* const fallback = font.getUtfChar('?').data;
        for (int n = 0; n < cLOCALE_MESSAGE_COUNT; ++n) {
            const auto* p = reinterpret_cast<const unsigned char*>(locale.get(n)->c_str());
            while (*p) {
                const unsigned code = nextCode(p);
                // A real question mark rightly has the fallback glyph, and control characters such
                // as line breaks are not looked up.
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
    // The button captions must be the translated messages, so this fails if the dialog takes them
    // from anywhere but the current language.
    EXPECT_EQ(dialog->buttons[0].content, locale.get(9));
    EXPECT_EQ(dialog->buttons[4].content, locale.get(8));
}

// A choice under edit in a focused row: the wing type of "Basic Properties" after ENTER and UP.
TEST_P(LanguageScreens, AChoiceUnderEditStandsOnItsBox)
{
    header = new FormHeader();
    harness.runOnFirmware([this] { harness.manager()->setHeader(header); });
    harness.runOnFirmware([] { config.model.modelType = MODEL_AERO; });
    harness.open(new FormBasicProperties(nullptr));
    auto* screen = static_cast<FormBasicProperties*>(harness.manager()->getActiveForm());
    harness.runOnFirmware([screen] { screen->getComponent()->setFocus(true, 3); });
    // Each key is pressed and released with a step after either change, so the firmware sees two
    // separate presses rather than one changing mask.
    for (uint32_t key : {KEY_ENTER, KEY_UP}) {
        harness.press(key);
        harness.step();
        harness.release();
        harness.step();
    }
    EXPECT_TRUE(screen->wingBox->editing);
    keep("wing-edit");
    // Sent after the picture is taken, so that the picture shows the choice still under edit.
    harness.press(KEY_ESC);
    harness.step();
    harness.release();
    harness.step();
}

// The name editor in its accented modes: every letter stands in a cell of its own on the screen.
TEST_P(LanguageScreens, TheNameEditorShowsEveryLetterInItsCell)
{
    // The bytes are the UTF-8 form of two accented letters. A hex escape runs on over following
    // hex digits; the final "o" is not one, so it ends the last escape.
    String name("Aproxima\xc3\xa7\xc3\xa3o");
    harness.open(new FormTextbox(&name, 20, false));
    auto* editor = static_cast<FormTextbox*>(harness.manager()->getActiveForm());
    // KEY_3 comes twice, and the release in between is what makes the second a new press instead
    // of a continued hold.
    for (uint32_t key : {KEY_3, KEY_3, KEY_DOWN}) {
        harness.press(key);
        harness.step();
        harness.release();
        harness.step();
    }
    // Confirms that the keys led to an accented mode; the grid measurements below would otherwise
    // describe a different set of symbols, so the test stops here.
    ASSERT_EQ(editor->symbolCount(), FormTextbox::ACCENTED_COUNT);
    const int columns = editor->gridColumns();
    // Rounds up so that a partly filled last row counts: 30 symbols in 8 columns give 37 / 8 = 4
    // rows.
    const int rows = (FormTextbox::ACCENTED_COUNT + columns - 1) / columns;
    const int h = Font::getFontHeight(FONT_BIG);
    EXPECT_LE(h + 22 + rows * (h + 2), editor->height) << "the last row's bottom line";
    for (int i = 0; i < FormTextbox::ACCENTED_COUNT; ++i) {
        for (const char* letter : {UtfCharsLow[i], UtfCharsUp[i]}) {
            // Strictly less than the cell width, so at least one pixel stays free between
            // neighbouring letters. Both cases are measured because they can differ in width.
            EXPECT_LT(Font::getFontWidth(FONT_BIG, letter, -1), editor->width / columns) << letter;
        }
    }
    keep("keyboard");
    harness.press(KEY_ESC);
    harness.step();
    harness.release();
    harness.step();
}

// The texts of the landed screens that sit in boxes of a fixed width, with the face that draws them.
TEST_P(LanguageScreens, TextsFitTheirBoxes)
{
    // One kind of place on the screen: its name for failure messages, the face used there, the
    // width in pixels left for text, and the numbers of the messages shown in it.
    struct Box
    {
        const char* where;
        Font_Enum face;
        int width;
        std::vector<int> messages;
    };
    // The widths are the box less its margins: a soft key gets a fifth of the 320 pixel screen
    // minus 4, which is 60, and a tile title gets 140. A new message shown in one of these places
    // has to be added here to be checked.
    const Box boxes[] = {
        {"soft key", FONT_NORMAL, 320 / 5 - 4, {8, 9, 10, 11, 40, 41, 257}},
        {"main page tile title", FONT_MINI, 152 - 8 - 4, {38, 115, 258, 259, 303, 377, 387, 395, 446}},
        {"main page power status", FONT_BIG, 152 - 10, {4, 310, 401}},
        // The teacher's link mark follows the text.
        {"main page trainer status", FONT_BOLD, 152 - 10 - 25, {240, 241, 435}},
        {"main page counter", FONT_NORMAL, 90, {43}},
        {"dialog title", FONT_BOLD, 320 - 10, {12, 473, 575, 576}},
        {"dialog question", FONT_BIG, 320 - 10, {304, 351, 360, 433, 438, 580, 612, 645}},
        {"dialog line", FONT_BOLD, 320 - 10, {439, 577, 578, 579}},
        {"dialog line", FONT_NORMAL, 320 - 10, {581}},
    };
    for (const Box& box : boxes) {
        for (int n : box.messages) {
            // Where the English text itself overflows, a translation may take as much room.
            const int room = std::max(box.width, Font::getFontWidth(box.face, Messages[n], -1));
            EXPECT_LE(Font::getFontWidth(box.face, locale.get(n)->c_str(), -1), room)
                << GetParam() << " " << box.where << ": message " << n << " \"" << locale.get(n)->c_str() << "\"";
        }
    }
}

// The language code becomes the suffix of the test name. GoogleTest requires these suffixes to be
// unique and made of letters, digits and underscores, which limits what a new code may look like.
INSTANTIATE_TEST_SUITE_P(AllCodes, LanguageScreens, ::testing::ValuesIn(DataFolder::cLANGUAGE_CODES),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
