/*
 * Drives the focus, scrolling, layout and drawing of Frame, Row and BigRow through key presses and
 * paints, using small Box widgets that record what reaches them. The fixture creates a display and
 * then a FormManager on it, and resets the navigation settings, which are global and would
 * otherwise leak between tests. Tests build a frame, send it keys through key(), and read back the
 * focus index, the widgets' state and the manager's defaultPrevented flag. Tests about time or
 * pixels call paint(), since gliding and roll-over advance by paints and not by a clock.
 */
#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "settings/Config.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A focusable widget of a fixed height that records its keys; ENTER starts an edit that the
// next ENTER ends by giving the focus back.
class Box : public FormComponent
{
public:
    // The height is the one dimension the tests depend on; layouts and scroll targets are worked
    // out from it.
    explicit Box(short h, bool focusable = true) : FormComponent(focusable) { setDimensions(-1, h, 0); }
    bool buttonClicked(ButtonCode key, int count) override
    {
        // Recorded before the key is acted on, so an ENTER that starts or ends the edit is in the
        // list as well.
        keys.push_back(key);
        // The first ENTER just sets editing; the second gives the focus back to the parent and
        // then clears it, so editing is still true while returnFocus() runs.
        if (key == KEY_ENTER) {
            if (editing)
                returnFocus();
            editing = !editing;
        }
        return true;
    }
    // A group passes the sender to its children, and a box counts as checked when that sender is
    // itself, so a later call with another sender clears it.
    void check(FormComponent* sender) override { checked = sender == this; }
    std::vector<ButtonCode> keys;
    bool editing = false;
    bool checked = false;
};

class Containers : public ::testing::Test
{
protected:
    // The display has to exist before the manager, which is handed a raw pointer to it.
    void SetUp() override
    {
        SetColorProfile(0);
        display = std::make_unique<Display>();
        manager = FormManager::instance(display.get());
        config.reversedNavigation = 0;
        config.rolloverNavigation = 0;
        // This counter is a global too, so paints made by an earlier test must not count towards a
        // roll-over here.
        ticksFromLastRollup = 0;
    }
    void TearDown() override
    {
        FormManager::deleteInstance();
        config.reversedNavigation = 0;
        config.rolloverNavigation = 0;
    }

    // A list of `count` boxes of height h, focused on its first box.
    Frame* list(int count, short h, short frameHeight = 100, short padding = 0)
    {
        // The frame is built and filled before it takes the focus, so that setFocus(true) finds a
        // first box to land on.
        auto* frame = new Frame(320, frameHeight, padding, false, true);
        for (int i = 0; i < count; ++i)
            frame->addComponent(new Box(h));
        // The fixture owns the latest frame; a second call destroys the one before it, and
        // pointers to that frame or its boxes must not be used afterwards.
        owned.reset(frame);
        frame->setFocus(true);
        return frame;
    }

    bool key(FormComponent* target, ButtonCode code)
    {
        // Cleared first, so that a true value after the call can only come from this key and not
        // from an earlier one.
        manager->defaultPrevented = false;
        return target->buttonClicked(code, 1);
    }

    void paint(Frame* frame)
    {
        DisplayAdapter root(display.get());
        DisplayAdapter area(&root);
        area.setDimensions(0, 30, 320, 185);
        DisplayAdapter view(&area);
        frame->printComponent(&view, false);
    }

    // Members are destroyed in reverse order, so the frame goes before the display.
    std::unique_ptr<Display> display;
    FormManager* manager = nullptr;
    std::unique_ptr<Frame> owned;
};

TEST_F(Containers, RotaryKeysMoveTheFocusAndStopTheKey)
{
    Frame* frame = list(4, 20);
    EXPECT_EQ(frame->focusIndex, 0);
    EXPECT_TRUE(key(frame, KEY_UP));
    EXPECT_TRUE(manager->defaultPrevented);
    EXPECT_EQ(frame->focusIndex, 1);
    EXPECT_TRUE(frame->getComponent(1)->isFocused());
    EXPECT_FALSE(frame->getComponent(0)->isFocused());
    // KEY_UP moves to a higher index and KEY_DOWN to a lower one. The first press goes from 1 to
    // 0; the second finds the start of the list and stays there, as roll-over is off.
    key(frame, KEY_DOWN);
    key(frame, KEY_DOWN);
    EXPECT_EQ(frame->focusIndex, 0);
}

TEST_F(Containers, ReversedNavigationTurnsListsButNotColumns)
{
    // With the setting on, KEY_UP in a list goes from 2 back to 1, while in columns the same key
    // still goes forwards, from 1 to 2.
    config.reversedNavigation = 1;
    Frame* frame = list(4, 20);
    frame->setFocus(true, 2);
    key(frame, KEY_UP);
    EXPECT_EQ(frame->focusIndex, 1);
    frame->setLayout(LAYOUT_COLUMNS);
    key(frame, KEY_UP);
    EXPECT_EQ(frame->focusIndex, 2);
}

TEST_F(Containers, RollOverOnlyAfterTwelvePaintsAtTheEnd)
{
    config.rolloverNavigation = 1;
    Frame* frame = list(3, 20);
    key(frame, KEY_UP);
    key(frame, KEY_UP);
    EXPECT_EQ(frame->focusIndex, 2);
    // Two presses reached the last box, index 2; this one comes without a paint in between and
    // must not wrap.
    key(frame, KEY_UP);
    EXPECT_EQ(frame->focusIndex, 2);
    // Eleven paints are one short of the wait, so the next KEY_UP still stays on 2; after twelve
    // more it wraps to 0.
    for (int i = 0; i < 11; ++i)
        paint(frame);
    key(frame, KEY_UP);
    EXPECT_EQ(frame->focusIndex, 2);
    for (int i = 0; i < 12; ++i)
        paint(frame);
    key(frame, KEY_UP);
    EXPECT_EQ(frame->focusIndex, 0);
    // The same wait works at the other end, where KEY_DOWN wraps from 0 to 2.
    for (int i = 0; i < 12; ++i)
        paint(frame);
    key(frame, KEY_DOWN);
    EXPECT_EQ(frame->focusIndex, 2);
}

TEST_F(Containers, WithoutRollOverTheFocusNeverWraps)
{
    Frame* frame = list(3, 20);
    for (int i = 0; i < 5; ++i) {
        key(frame, KEY_UP);
        // Fifteen paints are more than the twelve a roll-over waits for, so the setting alone
        // keeps the focus at the end.
        for (int p = 0; p < 15; ++p)
            paint(frame);
    }
    EXPECT_EQ(frame->focusIndex, 2);
    for (int i = 0; i < 5; ++i) {
        key(frame, KEY_DOWN);
        for (int p = 0; p < 15; ++p)
            paint(frame);
    }
    EXPECT_EQ(frame->focusIndex, 0);
}

TEST_F(Containers, ScrollGlidesAThirdOfTheWayPerPaint)
{
    Frame* frame = list(20, 10);
    // Row 12 ends at 13 * 10 = 130, and the view shows 100, so the target is 30.
    frame->setFocus(true, 12);
    EXPECT_EQ(frame->scrollTarget, 30);
    std::vector<int> shown;
    while (frame->isAnimating()) {
        paint(frame);
        shown.push_back(frame->scrollShown);
    }
    // A paint covers a third of the remaining way, rounded up: from 0, 30 / 3 gives 10; then 20
    // remain, a step of 7 gives 17; then 13 remain, a step of 5 gives 22. Rounding up lets the
    // last single pixels be covered, so the loop ends at exactly 30.
    EXPECT_EQ(shown, (std::vector<int>{10, 17, 22, 25, 27, 28, 29, 30}));
    frame->setFocus(true, 0);
    EXPECT_EQ(frame->scrollTarget, 0);
    // Jumps to the target at once, without a paint.
    frame->disableAnimating();
    EXPECT_FALSE(frame->isAnimating());
    EXPECT_EQ(frame->scrollShown, 0);
}

// One move in a sequence: the row to focus and the scroll target expected after it.
struct ScrollCase
{
    int focus;
    int target;
};

// The parameter is a whole sequence and not a single move, because the target depends on where the
// moves before it left the view.
class Scrolling : public Containers, public ::testing::WithParamInterface<std::vector<ScrollCase>>
{
};

// Ten rows of 20 in a view of 100: the target moves just enough to show the focused row.
TEST_P(Scrolling, KeepsTheFocusedRowInView)
{
    Frame* frame = list(10, 20);
    for (const ScrollCase& c : GetParam()) {
        frame->setFocus(true, c.focus);
        EXPECT_EQ(frame->scrollTarget, c.target) << "focus " << c.focus;
    }
}

// In the first sequence row 4 ends at 100 and fits, row 5 ends at 120 and needs 20, and row 9 ends
// at 200 and needs 100. Row 7, from 140 to 160, is already in view, so nothing moves. Row 3 starts
// at 60, above the view, so the target goes back to its top.
INSTANTIATE_TEST_SUITE_P(Moves, Scrolling,
                         ::testing::Values(std::vector<ScrollCase>{{4, 0}, {5, 20}, {9, 100}, {7, 100}, {3, 60}},
                                           std::vector<ScrollCase>{{9, 100}, {0, 0}},
                                           std::vector<ScrollCase>{{6, 40}, {8, 80}, {2, 40}}),
                         [](const ::testing::TestParamInfo<std::vector<ScrollCase>>& info) {
                             return "Sequence" + std::to_string(info.index);
                         });

TEST_F(Containers, ShortContentShowsNoSliderAndLongContentDoes)
{
    // A pixel column inside the 8 pixel strip at the right edge of the 320 wide frame, x = 313.
    const int sliderX = 320 - 8 + 1;
    // Counts the non-white pixels in that column over the 100 lines the frame covers, from 30 to
    // 129. The top byte is masked off, so just the colour is compared.
    auto inked = [this, sliderX] {
        int n = 0;
        for (int y = 30; y < 130; ++y)
            n += (display->GetPixel(static_cast<short>(sliderX), static_cast<short>(y)) & 0xFFFFFF) != 0xFFFFFF;
        return n;
    };
    // The padding of 8 above and below leaves 84 of the 100 lines, enough for a height of 74 but
    // not for the 200 of the second list.
    Frame* frame = list(1, 74, 100, 8);
    EXPECT_EQ(frame->getComponentsHeight(), 74);
    display->LCD_Clear(0xFFFFFFFF);
    paint(frame);
    EXPECT_EQ(inked(), 0);
    frame = list(20, 10, 100, 8);
    display->LCD_Clear(0xFFFFFFFF);
    paint(frame);
    EXPECT_GT(inked(), 0);
}

TEST_F(Containers, HeightsAndTopsByLayout)
{
    auto* frame = new Frame(320, 100, 0, false, true);
    owned.reset(frame);
    const short heights[] = {10, 30, 20, 5, 40};
    for (short h : heights)
        frame->addComponent(new Box(h));
    EXPECT_EQ(frame->getComponentsHeight(), 105);
    EXPECT_EQ(frame->getComponentsTop(3), 60);
    // An index past the last child gives the full height instead of failing.
    EXPECT_EQ(frame->getComponentsTop(9), 105);
    frame->setLayout(LAYOUT_COLUMNS);
    // Children pair up and a pair is as high as its taller one: 10 and 30 give 30, 20 and 5 give
    // 20, and the last stands alone with 40.
    EXPECT_EQ(frame->getComponentsHeight(), 30 + 20 + 40);
    EXPECT_EQ(frame->getComponentsTop(3), 30);
    EXPECT_EQ(frame->getComponentsTop(4), 50);
    frame->setLayout(LAYOUT_SIDE_COLUMN, 133);
    // The last child stands beside the others and starts at the top, so the height is 10 + 30 + 20
    // + 5 = 65.
    EXPECT_EQ(frame->getComponentsHeight(), 65);
    EXPECT_EQ(frame->getComponentsTop(3), 60);
    EXPECT_EQ(frame->getComponentsTop(4), 0);
    frame->setLayout(LAYOUT_EMPTY);
    EXPECT_EQ(frame->getComponentsHeight(), 0);
}

TEST_F(Containers, RowWithTwoWidgetsIsEnteredNavigatedEditedAndLeft)
{
    auto* frame = new Frame(320, 100, 0, false, true);
    owned.reset(frame);
    auto* row = new Row(2);
    auto* left = new Box(18);
    auto* right = new Box(18);
    row->addComponent(left);
    row->addComponent(right);
    frame->addComponent(row);
    frame->addComponent(new Box(20));
    frame->setFocus(true);
    EXPECT_TRUE(row->isFocused());
    EXPECT_EQ(row->getHeight(), 22);

    // Entering the row focuses its first widget but uses up the key, so the widget does not start
    // editing.
    key(frame, KEY_ENTER);
    EXPECT_TRUE(row->isEntered());
    EXPECT_TRUE(left->isFocused());
    EXPECT_TRUE(manager->defaultPrevented);
    EXPECT_TRUE(left->keys.empty());

    key(frame, KEY_UP);
    EXPECT_TRUE(right->isFocused());
    EXPECT_EQ(frame->focusIndex, 0);
    // Inside a row the focus goes round from the last widget to the first, although roll-over is
    // off for lists.
    key(frame, KEY_UP);
    EXPECT_TRUE(left->isFocused());
    EXPECT_FALSE(right->isFocused());

    // This ENTER reaches the widget itself. While it edits, the row no longer counts as entered
    // and rotary keys go to the widget, until the next ENTER returns the focus to the row.
    key(frame, KEY_ENTER);
    EXPECT_TRUE(left->editing);
    EXPECT_FALSE(row->isEntered());
    key(frame, KEY_UP);
    EXPECT_EQ(left->keys.back(), KEY_UP);
    key(frame, KEY_ENTER);
    EXPECT_FALSE(left->editing);
    EXPECT_TRUE(row->isEntered());

    // Leaving the row stops the key, so that one ESC does not also act on something further up.
    EXPECT_TRUE(key(frame, KEY_ESC));
    EXPECT_TRUE(manager->defaultPrevented);
    EXPECT_FALSE(row->isEntered());
    EXPECT_TRUE(frame->isFocused());
    key(frame, KEY_UP);
    EXPECT_EQ(frame->focusIndex, 1);
}

TEST_F(Containers, RowWithOneWidgetHandsEnterStraightToIt)
{
    auto* frame = new Frame(320, 100, 0, false, true);
    owned.reset(frame);
    auto* row = new Row(2);
    auto* label = new Box(18, false);
    auto* value = new Box(18);
    row->addComponent(label);
    row->addComponent(value);
    frame->addComponent(row);
    frame->setFocus(true);
    // With a single focusable widget there is nothing to choose, so the row skips the entered
    // state and the widget gets this ENTER at once. The ENTER that ends the edit returns the focus
    // to the frame.
    key(frame, KEY_ENTER);
    EXPECT_TRUE(value->editing);
    EXPECT_EQ(value->keys.size(), 1u);
    EXPECT_FALSE(row->isEntered());
    key(frame, KEY_ENTER);
    EXPECT_FALSE(value->editing);
    EXPECT_TRUE(frame->isFocused());
    // ESC on the row goes back up without stopping the key.
    EXPECT_TRUE(key(frame, KEY_ESC));
    EXPECT_FALSE(manager->defaultPrevented);
}

TEST_F(Containers, RowWithoutFocusableWidgetsGivesEnterBack)
{
    auto* frame = new Frame(320, 100, 0, false, true);
    owned.reset(frame);
    auto* row = new Row(1);
    row->addComponent(new Box(18, false));
    frame->addComponent(row);
    frame->addComponent(new Box(20));
    frame->setFocus(true);
    // No widget can take the focus, so it stays with the frame, and the next KEY_UP moves on as
    // usual.
    EXPECT_TRUE(key(frame, KEY_ENTER));
    EXPECT_TRUE(frame->isFocused());
    key(frame, KEY_UP);
    EXPECT_EQ(frame->focusIndex, 1);
}

TEST_F(Containers, FullRowRefusesAChildButAdoptsIt)
{
    Row row(4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(row.addComponent(new Box(10)), 0);
    // On the stack, since the full row refuses it: the return value is 1 and the count stays 4,
    // yet its parent is set.
    Box extra(10);
    EXPECT_EQ(row.addComponent(&extra), 1);
    EXPECT_EQ(extra.parent, &row);
    EXPECT_EQ(row.getComponentsCount(), 4);
    BigRow big(8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(big.addComponent(new Box(10, i == 3)), 0);
    EXPECT_EQ(big.addComponent(&extra), 1);
    // The refused box is focusable but is not counted; the box at index 3 remains the single one.
    EXPECT_EQ(big.focusableCount, 1);
    EXPECT_TRUE(big.singleFocusable);
    Box plain(10);
    Spacer gap(1, 1);
    // A component that is no container answers with 7, distinct from the 1 of a full row.
    EXPECT_EQ(plain.addComponent(&gap), 7);
}

TEST_F(Containers, RadioGroupChecksOnlyTheSender)
{
    Row row(3);
    Box* boxes[3];
    for (Box*& b : boxes) {
        b = new Box(10);
        row.addComponent(b);
    }
    row.check(boxes[1]);
    EXPECT_FALSE(boxes[0]->checked);
    EXPECT_TRUE(boxes[1]->checked);
    EXPECT_FALSE(boxes[2]->checked);
}

TEST_F(Containers, HidingOrDisablingTheFocusedWidgetRefocusesTheFirstFocusable)
{
    Frame* frame = list(4, 20);
    frame->setFocus(true, 2);
    frame->getComponent(2)->setVisible(false);
    // The focus goes to the first focusable child, 0, and not to a neighbour of the hidden 2.
    EXPECT_EQ(frame->focusIndex, 0);
    EXPECT_TRUE(frame->getComponent(0)->isFocused());
    EXPECT_EQ(frame->getComponent(2)->getHeight(), 0);
    frame->getComponent(0)->disableFocus(true);
    EXPECT_EQ(frame->focusIndex, 1);
    // Making box 0 focusable again does not pull the focus back to it.
    frame->getComponent(0)->disableFocus(false);
    EXPECT_TRUE(frame->getComponent(0)->isFocusable());
    EXPECT_EQ(frame->focusIndex, 1);
}

TEST_F(Containers, ClearingAFrameDropsItsChildrenAndFocus)
{
    Frame* frame = list(4, 20);
    frame->clearComponents();
    EXPECT_EQ(frame->getComponentsCount(), 0);
    EXPECT_EQ(frame->focusIndex, -1);
    EXPECT_FALSE(frame->isFocused());
    EXPECT_EQ(frame->getComponent(0), nullptr);
    // Without children a key is reported as not handled, and the index of -1 must not be used for
    // a lookup.
    EXPECT_FALSE(key(frame, KEY_UP));
}

TEST_F(Containers, HiddenFrameIgnoresKeys)
{
    Frame* frame = list(4, 20);
    frame->setVisible(false);
    EXPECT_FALSE(key(frame, KEY_UP));
    EXPECT_EQ(frame->focusIndex, 0);
}

TEST_F(Containers, FocusedRowIsHighlightedAcrossItsWidth)
{
    auto* frame = new Frame(320, 100, 0, false, true);
    owned.reset(frame);
    auto* row = new Row(2);
    row->addComponent(new Box(18));
    row->addComponent(new Box(18));
    frame->addComponent(row);
    frame->addComponent(new Box(20));
    frame->setFocus(true);
    display->LCD_Clear(0xFFFFFFFF);
    paint(frame);
    const unsigned highlight = GetColor(CR_HIGHLIGHT) & 0xFFFFFF;
    EXPECT_EQ(display->GetPixel(20, 40) & 0xFFFFFF, highlight);
    EXPECT_EQ(display->GetPixel(300, 40) & 0xFFFFFF, highlight);
    EXPECT_NE(display->GetPixel(20, 60) & 0xFFFFFF, highlight);
}

} // namespace
