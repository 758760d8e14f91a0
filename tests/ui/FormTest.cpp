/*
 * Checks how a screen shares out its area, owns its rows, paints its title, soft keys and status
 * band, and answers trim and power keys. Geometry and ownership are read from the form's fields;
 * painting tests draw into an in-memory 320 x 240 display through a view 30 px down and then probe
 * single pixels. The status line, the configuration, the colour profile and the form manager are
 * shared by the whole process, so the fixtures set them before a test and put back what could leak
 * into the next. The help hint fixture builds on the painting one and adds a form manager.
 */
#include "base/HostState.h"
#include "base/String.h"
#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "tests/support/FakeClock.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "ui/Row.h"

#include <gtest/gtest.h>

#include <utility>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The height is what remains of the 210 px below the header: the soft keys take 25 (185), a title
// 32 (153), the first row its own 30 (123). Each part is taken or given back once, so setting a
// second title or disabling the keys twice must not move the number again.
TEST(FormGeometry, TitleSoftKeysAndFirstRowShareTheScreenArea)
{
    String title("Title");
    String other("Other");
    Form form;
    EXPECT_EQ(form.height, 185);
    EXPECT_EQ(form.width, 320);
    form.setTitle(&title);
    EXPECT_EQ(form.height, 153);
    form.setTitle(&other);
    EXPECT_EQ(form.height, 153);
    form.setDisableButtons(true);
    EXPECT_EQ(form.height, 178);
    form.setDisableButtons(true);
    EXPECT_EQ(form.height, 178);
    form.setDisableButtons(false);
    EXPECT_EQ(form.height, 153);
    auto* row = new Row(1);
    auto* tall = new Spacer(-1, 26);
    row->addComponent(tall);
    // The row adds 4 px to its tallest component: 26 + 4 = 30, which is exactly what the form
    // loses next, 153 - 30 = 123.
    EXPECT_EQ(row->getHeight(), 30);
    form.setFirstRow(row);
    EXPECT_EQ(form.height, 123);
    // Taking the title away returns its 32 px while the row stays: 123 + 32 = 155.
    form.setTitle(nullptr);
    EXPECT_EQ(form.height, 155);
}

// A row that counts its deletions.
class CountedRow : public Row
{
public:
    CountedRow() : Row(1) {}
    ~CountedRow() override { ++deleted; }
    // Static, because the count is read after the rows are gone. It outlives a test, so a test
    // that uses it starts by setting it to zero.
    static int deleted;
};
int CountedRow::deleted = 0;

TEST(FormGeometry, ScreenOwnsItsFirstRowAndFreesAReplacedOne)
{
    CountedRow::deleted = 0;
    {
        Form form;
        auto* first = new CountedRow();
        first->addComponent(new Spacer(-1, 20));
        form.setFirstRow(first);
        const uint16_t height = form.height;
        form.setFirstRow(first);
        EXPECT_EQ(CountedRow::deleted, 0) << "setting the same row again keeps it";
        // Each turn frees the row set before it: the first turn frees the original row, the last
        // leaves its own in place, so 1000 turns make 1000 deletions. A leak or a double deletion
        // shows as a wrong count.
        for (int i = 0; i < 1000; ++i) {
            auto* next = new CountedRow();
            next->addComponent(new Spacer(-1, 20));
            form.setFirstRow(next);
        }
        EXPECT_EQ(CountedRow::deleted, 1000);
        EXPECT_EQ(form.height, height) << "replacing changes nothing else";
        form.setFirstRow(nullptr);
        EXPECT_EQ(CountedRow::deleted, 1001);
        form.setFirstRow(new CountedRow());
    }
    EXPECT_EQ(CountedRow::deleted, 1002) << "the destructor frees the last one";
}

// The two key handlers differ: buttonClicked returns true for a key that the plain form does
// nothing special with, while buttonClickedDefault returns true only for keys it handles itself,
// and Enter is not one of them.
TEST(FormGeometry, NewScreenHasNoTimerNoResultAndAsksForRepaintOnKeys)
{
    Form form;
    EXPECT_EQ(form.getTimeout(), 0);
    EXPECT_EQ(form.returnValue(), 0);
    EXPECT_FALSE(form.timerCallback());
    EXPECT_TRUE(form.buttonClicked(KEY_1, 1));
    EXPECT_FALSE(form.buttonClickedDefault(KEY_ENTER, 1));
    for (const SoftKey& key : form.buttons)
        EXPECT_EQ(key.type, BUTTON_NONE);
}

class StatusLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetColorProfile(0);
        display = std::make_unique<Display>();
        // The message is static in Form and would otherwise come over from an earlier test. The
        // cast is needed because a bare nullptr fits both the const char* and the String*
        // overload.
        Form::setStatusMessage(static_cast<const char*>(nullptr), 0);
    }
    void TearDown() override { Form::setStatusMessage(static_cast<const char*>(nullptr), 0); }

    // Paints the band into the screen area below a 30 px header; the band's height.
    int band()
    {
        // White is the "nothing painted" colour here: a row counts as band when its pixel in
        // column 2, near the left edge and clear of the text, is no longer white. The mask drops
        // the top byte, which carries no colour for this comparison.
        display->LCD_Clear(0xFFFFFFFF);
        DisplayAdapter root(display.get());
        DisplayAdapter view(&root);
        view.setDimensions(0, 30, 320, 210);
        Form::printStatusMessage(&view);
        int rows = 0;
        for (int y = 30; y < 240; ++y)
            rows += (display->GetPixel(2, static_cast<short>(y)) & 0xFFFFFF) != 0xFFFFFF;
        return rows;
    }

    // Time moves only when a test advances it, so a message set for 3 s cannot expire between two
    // paints however slow the machine is.
    FakeClock clock;
    std::unique_ptr<Display> display;
};

TEST_F(StatusLine, OneLineAndTwoLineBands)
{
    Form::setStatusMessage("Saved", 3);
    EXPECT_TRUE(Form::isNewStatusMessage());
    // One line gives 18 + 24 = 42 rows, two give 2 * 18 + 28 = 64.
    EXPECT_EQ(band(), 18 + 24);
    Form::setStatusMessage("First\nSecond", 3);
    EXPECT_EQ(band(), 2 * 18 + 28);
}

TEST_F(StatusLine, EmptyTextClearsAtOnceAndExpiredTextIsDropped)
{
    Form::setStatusMessage("Saved", 5);
    Form::setStatusMessage("", 5);
    EXPECT_FALSE(Form::isNewStatusMessage());
    EXPECT_EQ(band(), 0);

    // Set half a second into a second, two seconds last until the counter has moved twice.
    clock.advance(500);
    Form::setStatusMessage("Saved", 2);
    // The message starts at 500 ms, so 1499 ms later the clock stands at 1999 and only one full
    // second has passed. The next millisecond reaches 2000, the second change, and ends the
    // message after 1.5 s of real duration.
    clock.advance(1499);
    EXPECT_GT(band(), 0);
    clock.advance(1);
    EXPECT_EQ(band(), 0);
    EXPECT_STREQ(Form::getStatusMessage(), "");
    EXPECT_FALSE(Form::isNewStatusMessage());
}

TEST_F(StatusLine, NullStringClearsTheLine)
{
    Form::setStatusMessage("Saved", 5);
    Form::setStatusMessage(static_cast<String*>(nullptr), 5);
    EXPECT_EQ(band(), 0);
}

TEST_F(StatusLine, OverlongTextReplacesTheOldOneCutAtACharacter)
{
    Form::setStatusMessage("Old", 5);
    // 300 bytes of two-byte letters: the line takes what fits and never splits a letter.
    std::string text;
    for (int i = 0; i < 150; ++i)
        text += "\xC3\xA9";
    Form::setStatusMessage(text.c_str(), 5);
    const std::string shown = Form::getStatusMessage();
    // An empty text would pass both checks below, being a prefix of anything and of even length,
    // so it is ruled out first.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(text.compare(0, shown.size(), shown), 0);
    // Every letter takes two bytes, so an odd length would mean that the last one was cut in half.
    EXPECT_EQ(shown.size() % 2, 0u);
    EXPECT_LE(shown.size(), static_cast<size_t>(String::MaxLength));
    EXPECT_GT(band(), 0);
}

// The band hides what it covers: over a screen's title it looks as over an empty screen, in one
// line and in two.
TEST_F(StatusLine, BandCoversWhatIsBelowIt)
{
    // Returns the 210 rows below the header row by row, 320 pixels each. With titled set, a title
    // lies at the top where the band will cover it, and a bar at view rows 100 to 119, below even
    // a two-line band of 64 rows.
    const auto paint = [this](bool titled) {
        display->LCD_Clear(GetColor(CR_BACKGROUND));
        DisplayAdapter root(display.get());
        DisplayAdapter view(&root);
        view.setDimensions(0, 30, 320, 210);
        if (titled) {
            String title("Configuration");
            view.setColor(GetColor(CR_TEXT));
            view.string(80, 6, title, FONT_BIG);
            view.filledRectangle(0, 100, 320, 20);
        }
        Form::printStatusMessage(&view);
        std::vector<unsigned> pixels;
        for (short y = 30; y < 240; ++y)
            for (short x = 0; x < 320; ++x)
                pixels.push_back(display->GetPixel(x, y));
        return pixels;
    };
    for (const char* text : {"Data folder not answering", "Model/0001.jsn\nNot written"}) {
        Form::setStatusMessage(text, 3);
        const std::vector<unsigned> plain = paint(false);
        const std::vector<unsigned> over = paint(true);
        // band() clears and repaints the display, which is harmless here because both pictures are
        // already copied into vectors.
        const int height = band();
        ASSERT_GT(height, 0);
        const size_t covered = static_cast<size_t>(height) * 320;
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + static_cast<long>(covered), over.begin())) << text;
        // Guards the check above: if the title and bar had never been painted, the covered parts
        // would be equal for the wrong reason. For a 42-row band the comparison starts at pixel 42
        // * 320 = 13440, and the bar must make a difference after it.
        EXPECT_FALSE(std::equal(plain.begin() + static_cast<long>(covered), plain.end(), over.begin() + static_cast<long>(covered)))
            << "what is below the band still shows";
    }
}

// A class and type wait to be fetched once. Repeating the same pair, even with another text, does
// not make it new again, but a message without a pair in between does.
TEST_F(StatusLine, VoiceMessageWaitsOnlyForANewClassAndType)
{
    // A marker value: with nothing waiting, the getter must leave the caller's variable untouched.
    unsigned char cls = 0xEE;
    unsigned char type = 0xEE;
    Form::getNewVoiceMessage(&cls, &type);
    EXPECT_EQ(cls, 0xEE);
    Form::setStatusMessage("Device", 2, 5, 3);
    EXPECT_TRUE(Form::isNewVoiceMessage());
    Form::getNewVoiceMessage(&cls, &type);
    EXPECT_EQ(cls, 2);
    EXPECT_EQ(type, 5);
    EXPECT_FALSE(Form::isNewVoiceMessage());
    Form::setStatusMessage("Device again", 2, 5, 3);
    EXPECT_FALSE(Form::isNewVoiceMessage());
    Form::setStatusMessage("Other", 3);
    EXPECT_FALSE(Form::isNewVoiceMessage());
    Form::setStatusMessage("Device", 2, 5, 3);
    EXPECT_TRUE(Form::isNewVoiceMessage());
}

class FormPainting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetColorProfile(0);
        display = std::make_unique<Display>();
        display->LCD_Clear(0xFFFFFFFF);
        std::strcpy(config.language, "en");
    }
    // The language is global configuration and tests built on this fixture change it, so it is put
    // back even when one of them fails.
    void TearDown() override { std::strcpy(config.language, "en"); }

    unsigned pixel(int x, int y) { return display->GetPixel(static_cast<short>(x), static_cast<short>(y)) & 0xFFFFFF; }

    std::unique_ptr<Display> display;
};

// The bar is 25 rows high at the bottom and split into slots of 64 px. Slot 0 was given nothing
// and still gets the highlight fill, slot 1 takes the secondary colour of its kind, column 63 is a
// gap, and the last slot runs to the screen edge at 319. Row 214, just above the bar, stays white.
TEST_F(FormPainting, SoftKeysFillTheirSlotsByKind)
{
    String ok("Ok");
    Form form;
    form.setButtonText(4, &ok);
    form.setButton(1, BUTTON_TEXT_ALT, &ok);
    DisplayAdapter root(display.get());
    DisplayAdapter view(&root);
    view.setDimensions(0, 30, 320, 210);
    form.printButtons(&view);
    const int y = 240 - 2;
    EXPECT_EQ(pixel(2, y), GetColor(CR_HIGHLIGHT) & 0xFFFFFF);
    EXPECT_EQ(pixel(64 + 2, y), GetColor(CR_SECONDARY) & 0xFFFFFF);
    EXPECT_EQ(pixel(63, y), 0xFFFFFFu);
    EXPECT_EQ(pixel(319, y), GetColor(CR_HIGHLIGHT) & 0xFFFFFF);
    EXPECT_EQ(pixel(2, 240 - 26), 0xFFFFFFu);

    display->LCD_Clear(0xFFFFFFFF);
    form.setDisableButtons(true);
    form.printButtons(&view);
    EXPECT_EQ(pixel(2, y), 0xFFFFFFu);
}

// A soft key's text stays inside its key: one too wide for the big face takes the bold one,
// and what does not fit even so is cut at the key's edges and reported, never drawn over the
// next key.
TEST_F(FormPainting, SoftKeyTextsStayInsideTheirKeys)
{
    const unsigned before = display->cutTexts();
    String ok("Ok");
    String user("Benutzer");
    String wide("Übernehmen!!");
    Form form;
    form.setButtonText(0, &user);
    form.setButtonText(2, &wide);
    form.setButtonText(4, &ok);
    DisplayAdapter root(display.get());
    DisplayAdapter view(&root);
    view.setDimensions(0, 30, 320, 210);
    form.printButtons(&view);
    EXPECT_EQ(display->cutTexts(), before + 1) << "only the text too wide for either face";
    const unsigned fill = GetColor(CR_HIGHLIGHT) & 0xFFFFFF;
    // The one-pixel gaps between the keys stay the background's.
    for (int y = 240 - 25; y < 240; ++y)
        for (int gap : {62, 63, 126, 127, 190, 191})
            EXPECT_EQ(pixel(gap, y), 0xFFFFFFu) << gap << ", " << y;
    // The cut text leaves the keys beside it their own fill at their edges.
    for (int y = 240 - 25; y < 240; ++y) {
        // Columns 64 and 192 are the left edges of keys 1 and 3, the neighbours of the key with
        // the cut text. Neither has a text, so their fill must be intact.
        EXPECT_EQ(pixel(64, y), fill) << y;
        EXPECT_EQ(pixel(64 * 3, y), fill) << y;
    }
}

TEST_F(FormPainting, TitleIsCentredAndUnderlined)
{
    String title("Menu");
    Form form;
    form.setTitle(&title);
    DisplayAdapter root(display.get());
    DisplayAdapter view(&root);
    view.setDimensions(0, 30, 320, 210);
    form.printTitle(&view);
    const unsigned text = GetColor(CR_TEXT) & 0xFFFFFF;
    EXPECT_EQ(pixel(5, 30 + 32), text);
    EXPECT_EQ(pixel(314, 30 + 32), text);
    int left = 320;
    int right = -1;
    // Rows 31 to 59 hold the title's letters but not the underline at row 62, which spans nearly
    // the whole width and would make any title look centred.
    for (int yy = 31; yy < 60; ++yy) {
        for (int xx = 0; xx < 320; ++xx) {
            if (pixel(xx, yy) != 0xFFFFFF) {
                left = std::min(left, xx);
                right = std::max(right, xx);
            }
        }
    }
    EXPECT_LT(std::abs((left + right) / 2 - 160), 4);
}

} // namespace

namespace {

class TrimKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        display = std::make_unique<Display>();
        manager = FormManager::instance(display.get());
        // The fresh model replaces the configured one between startEditing and finishEditing. The
        // flight mode is fetched only afterwards, because the tests write trims through that
        // pointer and read them back through config.model.
        Model fresh(24);
        Model::startEditing();
        config.model = fresh;
        config.model.finishEditing(false);
        config.model.state = 4;
        mode = config.model.getActualFlightMode(false);
        ASSERT_NE(mode, nullptr);
    }
    void TearDown() override
    {
        UsbConnected.store(false);
        // The manager was given a bare pointer to the display, so it has to go before the
        // fixture's members are destroyed.
        FormManager::deleteInstance();
    }

    std::unique_ptr<Display> display;
    FormManager* manager = nullptr;
    FlightMode* mode = nullptr;
};

TEST_F(TrimKeys, TrimKeysAreDefaultKeysAndWaitForReleaseWhenNothingMoves)
{
    Form form;
    manager->waitRelease = false;
    EXPECT_TRUE(form.buttonClickedDefault(KEY_TRIM3_DOWN, 1));
    EXPECT_TRUE(manager->waitRelease);
    // Cleared again so that the second key has to set it by itself, this time with USB connected.
    manager->waitRelease = false;
    UsbConnected.store(true);
    EXPECT_TRUE(form.buttonClickedDefault(KEY_TRIM1_UP, 4));
    EXPECT_TRUE(manager->waitRelease);
}

// Both followers hang on source 106, which trim 0 drives and trim 1 does not. Going up, the one at
// 100 steps stays and the one at 10 moves, so the reported value is that of trim 5. With both at
// 100 nothing moves and the result is 0; going down, trim 4 has room again and is the one
// reported.
TEST_F(TrimKeys, ChainedTrimSkipsAFollowerAtItsLimit)
{
    mode->trims[4].code = FUNC_TRIM;
    mode->trims[4].steps = 100;
    mode->trims[5].code = FUNC_TRIM;
    mode->trims[5].steps = 10;
    mode->trimControl5.source = 106;
    mode->trimControl6.source = 106;
    short value = -1;
    EXPECT_EQ(moveChainedTrim(0, true, &value), 1);
    EXPECT_EQ(mode->trims[4].steps, 100);
    EXPECT_EQ(value, config.model.getTrim(5, false, nullptr));
    EXPECT_EQ(moveChainedTrim(1, true, &value), 0);
    mode->trims[5].steps = 100;
    // The value pointer is optional: null is passed when only the result matters.
    EXPECT_EQ(moveChainedTrim(0, true, nullptr), 0);
    EXPECT_EQ(moveChainedTrim(0, false, &value), 1);
    EXPECT_EQ(value, config.model.getTrim(4, false, nullptr));
}

TEST_F(TrimKeys, PowerKeyAsksForThePowerScreenUnlessADialogRuns)
{
    Form form;
    powerFormDisabled = true;
    EXPECT_TRUE(form.buttonClickedDefault(KEY_POWER, 1));
    EXPECT_FALSE(powerFormBtnPressed);
    EXPECT_FALSE(manager->closeAllRequested);
    powerFormDisabled = false;
    EXPECT_TRUE(form.buttonClickedDefault(KEY_POWER, 1));
    EXPECT_TRUE(powerFormBtnPressed);
    EXPECT_TRUE(manager->closeAllRequested);
    // The flag is global and the fixture does not reset it, so it would still be set for the next
    // test.
    powerFormBtnPressed = false;
}

class HelpHint : public FormPainting
{
protected:
    void SetUp() override
    {
        // The base goes first because it creates the display that the manager is given; the
        // teardown runs the other way round.
        FormPainting::SetUp();
        manager = FormManager::instance(display.get());
    }
    void TearDown() override
    {
        FormManager::deleteInstance();
        FormPainting::TearDown();
    }

    // Paints the title 7 s after the last key; whether the hint block left ink beside the icon.
    bool hintShown(unsigned char help, const char* text = "T")
    {
        paintTitle(help, text);
        // Column 288 lies left of the icon, and row 2 of the title lies above the rows where title
        // letters are looked for, so ink here comes from the hint.
        return pixel(320 - 29 - 3, 30 + 2) != 0xFFFFFFu;
    }
    void paintTitle(unsigned char help, const char* text)
    {
        String title(text);
        Form form;
        form.setTitle(&title);
        form.setHelp(help);
        display->LCD_Clear(0xFFFFFFFF);
        // Set before painting, since printTitle decides by it whether the hint is due.
        manager->helpTimeout = 7000;
        DisplayAdapter root(display.get());
        DisplayAdapter view(&root);
        view.setDimensions(0, 30, 320, 210);
        form.printTitle(&view);
    }
    // The first and last columns with title ink, rows 8 ... 29 of the title, left of x end.
    std::pair<int, int> inkColumns(int end)
    {
        int first = -1;
        int last = -1;
        for (int x = 0; x < end; ++x)
            for (int y = 30 + 8; y < 30 + 30; ++y)
                if (pixel(x, y) != 0xFFFFFFu) {
                    // Columns are walked from left to right, so the first hit fixes the left end
                    // and later ones keep moving the right end. Both stay -1 when there is no ink.
                    if (first < 0)
                        first = x;
                    last = x;
                }
        return {first, last};
    }

    FormManager* manager = nullptr;
};

TEST_F(HelpHint, ShowsOnlyWithAHelpPageOutsideChinese)
{
    EXPECT_FALSE(hintShown(0));
    std::strcpy(config.language, "zh");
    EXPECT_FALSE(hintShown(4));
    std::strcpy(config.language, "en");
    EXPECT_TRUE(hintShown(4));
}

// The hint's block never covers the title: beside a title that reaches it only the icon shows.
TEST_F(HelpHint, LeavesTheTitleUncovered)
{
    for (const char* title : {"Swash Mix", "Mixage plateau"}) {
        SCOPED_TRACE(title);
        paintTitle(0, title);
        const std::pair<int, int> plain = inkColumns(320);
        ASSERT_TRUE(hintShown(4, title));
        // Finds the hint's left edge on title row 2 in the picture that hintShown just left on the
        // display; another paint in between would spoil it.
        int block = 0;
        while (block < 320 && pixel(block, 30 + 2) == 0xFFFFFFu)
            ++block;
        const std::pair<int, int> hinted = inkColumns(block);
        // The end is worked out from the width of the title painted without help, as a covered end
        // would not show up as missing ink. If the plain title spans 100 to 220 and the hinted one
        // starts at 90, it ends at 90 + 120 = 210, which must be left of the block.
        EXPECT_LT(hinted.first + plain.second - plain.first, block) << "the title ends left of the hint";
        // The title may only stay or move left to make room.
        EXPECT_LE(hinted.first, plain.first);
    }
    const char* longTitle = "A title of the screen that reaches far right";
    paintTitle(0, longTitle);
    const std::pair<int, int> plain = inkColumns(320);
    EXPECT_FALSE(hintShown(4, longTitle)) << "too long to move: only the icon";
    // Only the first column is compared, because the help icon now adds ink of its own at the
    // right.
    EXPECT_EQ(inkColumns(320).first, plain.first) << "and the title keeps its place";
}

} // namespace
