/*
 * Drives 16-bit and 32-bit number boxes with key presses through a WidgetHarness, with direct
 * calls on boxes that stand in no form, and by painting their bars. The key tests follow three
 * things that move apart during an edit: the shown value, savedValue and the values the recorder
 * collects. Form's status message is shared, so it is read right after each key. The bar tests
 * name no pixel positions; they compare the images of boxes that should look alike.
 */
#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "tests/ui/widgets/WidgetScreen.h"
#include "ui/widgets/Intbox.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

long valueOf(Intbox* box)
{
    return box->selectedValue();
}

TEST(IntboxKeys, StepsHoldAtTheLimitsAndMenuPicksTheFactor)
{
    WidgetHarness ui;
    auto* box = ui.add(new Intbox(-100, 100, 98, 5, 0, nullptr, FONT_NORMAL));
    CallbackRecorder recorder;
    recorder.attach<Intbox>(box, valueOf);
    ui.start();
    ui.tap(KEY_ENTER);

    struct Step
    {
        ButtonCode key;
        int value;
        const char* status;
    };
    // The step is 5, so the first KEY_UP takes 98 to 103, held at 100. KEY_MENU then makes the
    // step 50 and later 500: the value falls 100, 50, 0, and the last step stops at -100 instead
    // of -500.
    const Step steps[] = {
        {KEY_UP, 100, ""},   {KEY_UP, 100, ""},  {KEY_MENU, 100, "x50"},  {KEY_DOWN, 50, "x50"},
        {KEY_DOWN, 0, "x50"}, {KEY_MENU, 0, "x500"}, {KEY_DOWN, -100, "x500"},
    };
    for (const Step& s : steps) {
        ui.tap(s.key);
        EXPECT_EQ(box->selectedValue(), s.value) << "after key " << s.key;
        EXPECT_STREQ(Form::getStatusMessage(), s.status);
    }
    // Seven keys make four calls: the second KEY_UP at the limit and the two KEY_MENU presses
    // change no value and add no entry.
    EXPECT_EQ(recorder.seen, (std::vector<long>{100, 50, 0, -100}));
    EXPECT_EQ(box->savedValue, 98);
    // The status line goes after its second.
    ui.harness.step(60);
    EXPECT_STREQ(Form::getStatusMessage(), "");
    ui.tap(KEY_ENTER);
    EXPECT_FALSE(box->editing);
    EXPECT_EQ(box->savedValue, -100);
    EXPECT_EQ(box->multiplier, 0);
}

TEST(IntboxKeys, StepTextsCycleThreeOrFourFactors)
{
    Intbox small(0, 1000, 0, 5, 0, nullptr, FONT_NORMAL);
    small.decimals = 1;
    Intbox32 wide(0, 100000, 0, 5, 0, nullptr, FONT_NORMAL);
    wide.decimals = 1;
    String text;
    std::vector<std::string> shown16;
    std::vector<std::string> shown32;
    for (int press = 0; press < 4; ++press) {
        small.editing = 1;
        wide.editing = 1;
        // The key handler sets the status line from the same text.
        small.buttonClicked(KEY_MENU, 1);
        shown16.push_back(Form::getStatusMessage());
        wide.buttonClicked(KEY_MENU, 1);
        shown32.push_back(Form::getStatusMessage());
    }
    // One decimal shows the step 5 as 0.5. The 16-bit box goes through the factors 10 and 100 and
    // back to 1; the 32-bit box also has 1000, so only its fourth press returns to x0.5.
    EXPECT_EQ(shown16, (std::vector<std::string>{"x5.0", "x50.0", "x0.5", "x5.0"}));
    EXPECT_EQ(shown32, (std::vector<std::string>{"x5.0", "x50.0", "x500.0", "x0.5"}));
}

TEST(IntboxKeys, HeldEnterRestoresTheDefaultAndEscapeTheSavedValue)
{
    WidgetHarness ui;
    auto* box = ui.add(new Intbox(0, 100, 40, 1, 0, nullptr, FONT_NORMAL));
    CallbackRecorder recorder;
    recorder.attach<Intbox>(box, valueOf);
    box->setValue(60, true);
    ui.start();
    ui.tap(KEY_ENTER);
    ui.tap(KEY_UP);
    // The long press brings back the constructor's 40, not the 60 set later, and leaves the
    // manager waiting for a release; KEY_DOWN pressed meanwhile must not make it 39.
    ui.hold(KEY_ENTER, 45);
    EXPECT_EQ(box->selectedValue(), 40);
    EXPECT_TRUE(ui.manager()->waitRelease);
    ui.harness.press(KEY_DOWN);
    ui.harness.step(3);
    ui.harness.release();
    ui.harness.step();
    EXPECT_TRUE(box->editing);
    EXPECT_EQ(box->selectedValue(), 40);
    ui.tap(KEY_ESC);
    EXPECT_EQ(box->selectedValue(), 60);
    EXPECT_EQ(recorder.seen, (std::vector<long>{60, 61, 40, 60}));
}

TEST(IntboxValues, SettersLimitAndTextsShowOffAndUnit)
{
    String percent("%");
    Intbox box(0, 100, 0, 1, 0, &percent, FONT_NORMAL);
    box.zeroIsOff = 1;
    String text;
    box.getValueText(text);
    EXPECT_STREQ(text.c_str(), "Off");
    box.setValue(1, true);
    box.getValueText(text);
    EXPECT_STREQ(text.c_str(), "1%");

    box.setValue(200, true);
    EXPECT_EQ(box.savedValue, 100);
    box.unclampedSet = 1;
    // unclampedSet lets a set with true keep 200 above the maximum of 100; a set with false still
    // ends at 100.
    box.setValue(200, true);
    EXPECT_EQ(box.savedValue, 200);
    box.setValue(300, false);
    EXPECT_EQ(box.selectedValue(), 100);

    // With the limits crossed, the minimum wins for values below, between and above them.
    Intbox crossed(10, 5, 7, 1, 0, nullptr, FONT_NORMAL);
    for (short v : {-5, 7, 12}) {
        crossed.setValue(v, true);
        EXPECT_EQ(crossed.selectedValue(), 10);
    }

    Intbox32 timer(0, 10000, 0, 1, 4, nullptr, FONT_NORMAL);
    timer.decimals = 2;
    timer.zeroIsOff = 1;
    timer.getValueText(text);
    EXPECT_STREQ(text.c_str(), "0.00");
    timer.setToAppend("s");
    timer.setValue(1234, true);
    timer.getValueText(text);
    EXPECT_STREQ(text.c_str(), "12.34s");
}

TEST(IntboxValues, Intbox32StepsWithoutWrappingAround)
{
    Intbox32 box(-2000000000, 2000000000, 1900000000, 1000000000, 0, nullptr, FONT_NORMAL);
    box.editing = 1;
    // The sum 2900000000 is more than the 2147483647 a signed 32-bit number holds; wrapped, it
    // would turn negative.
    box.buttonClicked(KEY_UP, 1);
    EXPECT_EQ(box.selectedValue(), 2000000000);
    // Three presses reach the factor 1000, a step of 1000000000000, which must be limited before
    // it is narrowed to 32 bits.
    for (int i = 0; i < 3; ++i)
        box.buttonClicked(KEY_MENU, 1);
    box.buttonClicked(KEY_DOWN, 1);
    EXPECT_EQ(box.selectedValue(), -2000000000);
}

// Bars drawn alone (no icon, no number) into a 200 x 18 view, as an image.
class IntboxBars : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetColorProfile(0);
        display = std::make_unique<Display>();
    }

    template <class Box> QImage paint(Box& box, bool focused = false)
    {
        box.hideIcon = 1;
        box.showValue = 0;
        box.showBar = 1;
        DisplayAdapter root(display.get());
        root.clear();
        DisplayAdapter view(&root);
        view.setDimensions(10, 10, 200, 18);
        box.printComponent(&view, focused);
        QImage image(Display::WIDTH, Display::HEIGHT, QImage::Format_RGB888);
        // Copied row by row because QImage pads its scan lines to a multiple of four bytes, which
        // the frame buffer need not do.
        for (int y = 0; y < Display::HEIGHT; ++y)
            std::memcpy(image.scanLine(y), display->getFrameBuffer() + y * Display::BYTES_PER_ROW, Display::BYTES_PER_ROW);
        return image;
    }

    std::unique_ptr<Display> display;
};

TEST_F(IntboxBars, BarsWithoutARangeDrawOnlyTheirFrame)
{
    Intbox flat(5, 5, 5, 1, 0, nullptr, FONT_NORMAL);
    const QImage frameOnly = paint(flat);
    Intbox empty(0, 10, 0, 1, 0, nullptr, FONT_NORMAL);
    EXPECT_EQ(paint(empty), frameOnly);

    // 7 lies above zero, where the range -10 ... 0 has no room, so the bar has nothing to be
    // scaled by. unclampedSet is what lets 7 in. The next box mirrors this with -7.
    Intbox centred(-10, 0, 0, 1, 0, nullptr, FONT_NORMAL);
    centred.centeredBar = 1;
    centred.unclampedSet = 1;
    centred.setValue(7, true);
    EXPECT_EQ(paint(centred), frameOnly);
    Intbox centredLow(0, 10, 0, 1, 0, nullptr, FONT_NORMAL);
    centredLow.centeredBar = 1;
    centredLow.unclampedSet = 1;
    centredLow.setValue(-7, true);
    EXPECT_EQ(paint(centredLow), frameOnly);
    Intbox crossed(10, 5, 10, 1, 0, nullptr, FONT_NORMAL);
    crossed.centeredBar = 1;
    EXPECT_EQ(paint(crossed), frameOnly);
}

TEST_F(IntboxBars, ValuesBeyondTheLimitsDrawAFullOrEmptyBar)
{
    Intbox full(0, 10, 10, 1, 0, nullptr, FONT_NORMAL);
    const QImage fullBar = paint(full);
    Intbox empty(0, 10, 0, 1, 0, nullptr, FONT_NORMAL);
    const QImage emptyBar = paint(empty);
    EXPECT_NE(fullBar, emptyBar);

    Intbox over(0, 10, 0, 1, 0, nullptr, FONT_NORMAL);
    over.unclampedSet = 1;
    over.setValue(30000, true);
    EXPECT_EQ(paint(over), fullBar);
    over.setValue(-30000, true);
    EXPECT_EQ(paint(over), emptyBar);

    // Timer ranges: (value - min) x width needs more than 32 bits.
    Intbox32 timer(-356400000, 356400000, 356400000, 1, 0, nullptr, FONT_NORMAL);
    // The range is 712800000 wide; times only 10 pixels that is already 7128000000, past even an
    // unsigned 32-bit number.
    EXPECT_EQ(paint(timer), fullBar);
    Intbox32 centredTimer(-356400000, 356400000, -356400000, 1, 0, nullptr, FONT_NORMAL);
    centredTimer.centeredBar = 1;
    Intbox centredSmall(-10, 10, -10, 1, 0, nullptr, FONT_NORMAL);
    centredSmall.centeredBar = 1;
    EXPECT_EQ(paint(centredTimer), paint(centredSmall));
}

} // namespace
