/*
 * Tests the input gauge and the boxes that show an input, mostly by painting them and counting
 * pixels of a given colour role. Raw values close to full scale are snapped to it, then drawn as a
 * bar growing either from the middle or from the foot. The later tests follow Enter into the form
 * it opens and check that the callback comes after that form has closed. The stick's value and the
 * model's device commands are global, so the tests that change them restore or clear them at the
 * end.
 */
#include "graphics/Images.h"
#include "model/DeviceControlCommand.h"
#include "model/Model.h"
#include "screens/devices/FormInputDevicebox.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "tests/ui/widgets/PaintProbe.h"
#include "tests/ui/widgets/WidgetScreen.h"
#include "ui/widgets/Inputbox.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr int cALWAYS_ON = 127;
constexpr int W = 200;

// The rows of the gauge's bar column (rows holding only the role-8 colour), right edge r.
std::vector<int> barRows(const QImage& image, int r, int h)
{
    return PaintProbe::rowsIn(image, r - 5, h, CR_DARK);
}

std::vector<int> range(int first, int last)
{
    std::vector<int> rows;
    for (int y = first; y <= last; ++y)
        rows.push_back(y);
    return rows;
}

TEST(InputGauge, SnapsWithin200OfEitherEnd)
{
    // Both borders are excluded: 3801 to 4199 become 4000, while 3800 and 4200 stay. Values beyond
    // the snapping range are not cut, so 4300 remains 4300.
    const struct
    {
        short in;
        short out;
    } cases[] = {{3800, 3800}, {3801, 4000}, {4199, 4000}, {4200, 4200}, {4300, 4300}, {-3801, -4000},
                 {-4199, -4000}, {-3800, -3800}, {-4200, -4200}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(InputGauge::snap(c.in), c.out) << c.in;
}

TEST(InputGauge, BarRowsOfCentredAndBottomGauges)
{
    PaintProbe probe;
    // A 16-high view widget: half the gauge is 7 rows, the middle row 8.
    struct Case
    {
        int value;
        int fullScale;
        bool centred;
        std::vector<int> rows;
    };
    // A full bar leaves rows 0 and 15 free. From the foot 14 rows are usable, so 2000 of 4000
    // gives 7 rows, 8 to 14.
    const Case cases[] = {
        {-500, 1000, true, range(8, 10)},  // from the middle down over half of the lower half
        {1000, 1000, true, range(1, 8)},   {0, 1000, true, {8}},
        {-2000, 4000, false, {}},          // a bottom gauge draws nothing below zero
        {4000, 4000, false, range(1, 14)}, {2000, 4000, false, range(8, 14)},
    };
    for (const Case& c : cases) {
        InputViewbox box(static_cast<short>(c.fullScale), static_cast<short>(c.value));
        if (!c.centred) {
            // InputViewbox covers the centred gauge; the one from the foot is printed directly by
            // this small component. Its full scale is fixed at 4000 in the call, so a new case of
            // this kind must use 4000 as well.
            struct Bottom : FormComponent
            {
                Bottom(int v) : FormComponent(false), v(v) { setDimensions(12, 16, 0); }
                void printComponent(DisplayAdapter* view, bool) override
                {
                    // Width 12 minus 2 puts the right edge at 10, the edge that barRows is given
                    // below.
                    InputGauge::print(view, view->getWidth() - 2, height, v, 4000, false, false);
                }
                int v;
            } bottom(c.value);
            EXPECT_EQ(barRows(probe.paint(bottom, 12, 16), 10, 16), c.rows) << c.value;
            continue;
        }
        EXPECT_EQ(barRows(probe.paint(box, 12, 16), 10, 16), c.rows) << c.value << "/" << c.fullScale;
    }
    // Built with 0 and changed afterwards, it must paint the same rows as the first case, which
    // was built with -500.
    InputViewbox live(1000, 0);
    live.setValue(-500);
    EXPECT_EQ(barRows(probe.paint(live, 12, 16), 10, 16), range(8, 10));
    EXPECT_FALSE(live.isFocusable());
}

// Gives the tests a real control whose raw value they can set before painting. The item belongs to
// the global config, so its value is saved first and put back afterwards; otherwise later tests
// would start with a moved stick.
class InputboxPaint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stick = config.control.getItem(0);
        ASSERT_NE(stick, nullptr);
        saved = stick->value;
    }
    void TearDown() override { stick->value = saved; }

    // Builds an item that follows the stick's position instead of switching at a point. The flag
    // decides whether its gauge grows from the middle or from the foot.
    SwitchItem proportional(bool centred)
    {
        SwitchItem item(true);
        item.loadSwitch(stick->id, -1, false, true, centred, false, 0, false);
        return item;
    }

    PaintProbe probe;
    ControlItem* stick = nullptr;
    short saved = 0;
};

TEST_F(InputboxPaint, ProportionalItemsNearTheEndsFillTheGauge)
{
    SwitchItem item = proportional(true);
    Inputbox box(&item, FONT_NORMAL);
    box.height = 42;
    const int r = W - box.padding;
    // At height 42 the middle is row 21 and full scale is 20 rows: 3850 snaps to 4000 and reaches
    // row 1, 3700 gives 74000 / 4000 = 18 rows and so row 3, and 4300 gives 21 rows and reaches
    // row 0.
    const struct
    {
        short raw;
        int top;
    } cases[] = {{3850, 1}, {4000, 1}, {4300, 0}, {3700, 21 - 3700 * 20 / 4000}, {0, 21}};
    for (const auto& c : cases) {
        // The item reads the stick at paint time, so setting the raw value is enough to move the
        // bar.
        stick->value = c.raw;
        const std::vector<int> rows = barRows(probe.paint(box, W, 42), r, 42);
        ASSERT_FALSE(rows.empty()) << c.raw;
        EXPECT_EQ(rows.front(), c.top) << c.raw;
        EXPECT_EQ(rows.back(), 21) << c.raw;
    }
}

TEST_F(InputboxPaint, BottomGaugeGrowsFromTheFoot)
{
    SwitchItem item = proportional(false);
    Inputbox box(&item, FONT_NORMAL);
    box.height = 42;
    const int r = W - box.padding;
    // The lowest raw value is the zero of this gauge, so no bar is drawn.
    stick->value = -4000;
    EXPECT_TRUE(barRows(probe.paint(box, W, 42), r, 42).empty());
    stick->value = 0;
    // Half of the range: the item reads 2000, a bar of 20 rows above the bottom row.
    EXPECT_EQ(barRows(probe.paint(box, W, 42), r, 42), range(21, 40));
}

TEST_F(InputboxPaint, UnassignedAndSwitchItems)
{
    // A null item is allowed: the box then holds an unassigned one.
    Inputbox none(nullptr, FONT_NORMAL);
    EXPECT_FALSE(none.selectedSwitch()->isAssigned());
    const int h = none.height;
    const int r = W - none.padding;
    const QImage empty = probe.paint(none, W, h);
    const Image& icon = Images::ListIcon;
    EXPECT_GT(PaintProbe::countOther(empty, r - icon.width, 0, icon.width, h, CR_BACKGROUND), 0) << "list icon";
    // The text ends half a padding left of the 16 pixels kept for the icon. The dots must fit into
    // the 20 pixels before that, and everything further left stays empty.
    const int textRight = r - none.padding / 2 - 16;
    // The dots' ink may be antialiased: any pixel off the background counts.
    EXPECT_GT(PaintProbe::countOther(empty, textRight - 20, 0, 20, h, CR_BACKGROUND), 0) << "\"...\"";
    EXPECT_EQ(PaintProbe::countOther(empty, 0, 0, textRight - 20, h, CR_BACKGROUND), 0);
    EXPECT_EQ(PaintProbe::countIn(empty, 0, 0, W, h, CR_DARK), 0) << "no gauge";

    // The two items differ in the third argument alone, which turns the always-on source into one
    // that reads as off.
    SwitchItem on;
    on.loadSwitch(1, cALWAYS_ON, false, false, false, false, 0, false);
    SwitchItem off;
    off.loadSwitch(1, cALWAYS_ON, true, false, false, false, 0, false);
    Inputbox onBox(&on, FONT_NORMAL);
    Inputbox offBox(&off, FONT_NORMAL);
    const QImage onImage = probe.paint(onBox, W, h);
    const QImage offImage = probe.paint(offBox, W, h);
    EXPECT_GT(PaintProbe::countIn(onImage, r - 16, 0, 16, h, CR_TEXT), 0);
    EXPECT_EQ(PaintProbe::countIn(onImage, r - 16, 0, 16, h, CR_EDIT), 0);
    EXPECT_GT(PaintProbe::countIn(offImage, r - 16, 0, 16, h, CR_EDIT), 0) << "the cross in role 4";
}

TEST(InputboxKeys, EnterCallsBackAfterTheChooserEvenWhenCancelled)
{
    WidgetHarness ui;
    SwitchItem item;
    item.loadSwitch(1, cALWAYS_ON, false, false, false, false, 0, false);
    auto* box = ui.add(new Inputbox(&item, FONT_NORMAL));
    CallbackRecorder recorder;
    recorder.attach<Inputbox>(box, [](Inputbox* b) { return static_cast<long>(b->selectedSwitch()->source); });
    ui.start();
    // Escape means nothing to a closed box and goes on to the screen.
    ui.tap(KEY_ESC);
    EXPECT_TRUE(ui.screen->saw(KEY_ESC));
    ui.tap(KEY_ENTER);
    EXPECT_EQ(ui.manager()->getFormsCount(), 2) << "the chooser is open";
    ui.tap(KEY_ESC);
    // The chooser needs these steps to close, and the box's callback runs after that.
    ui.harness.step(2);
    EXPECT_EQ(recorder.seen, std::vector<long>{cALWAYS_ON});
    EXPECT_EQ(ui.manager()->getFormsCount(), 1);
    EXPECT_TRUE(ui.screen->frame->isFocused());
    // Cancelling must leave the item as it was loaded.
    EXPECT_EQ(box->item.id, 1);
}

TEST(InputDevicebox, WithoutDescriptionShowsTheListIconAndAFrameWhenFocused)
{
    PaintProbe probe;
    Command command;
    InputDevicebox box(&command, FONT_NORMAL);
    const int h = box.height;
    // The frame surrounds the text area and stops short of the icon: e is the right edge less the
    // padding, the 16 pixels of the icon and half a padding. Column e + 1 therefore carries the
    // frame's right side.
    const int e = W - box.padding - 16 - box.padding / 2;
    const QImage idle = probe.paint(box, W, h);
    EXPECT_GT(PaintProbe::countOther(idle, W - box.padding - Images::ListIcon.width, 0, Images::ListIcon.width, h,
                                     CR_BACKGROUND),
              0);
    EXPECT_EQ(PaintProbe::countIn(idle, e + 1, 0, 1, h, CR_TEXT), 0);
    box.setFocus(true);
    const QImage focused = probe.paint(box, W, h);
    EXPECT_EQ(PaintProbe::countIn(focused, e + 1, 0, 1, h, CR_TEXT), h) << "the frame's right side";
    EXPECT_EQ(PaintProbe::countIn(focused, 0, 0, 1, h, CR_TEXT), h) << "the frame's left side";
}

TEST(InputDevicebox, DescriptionShowsTheSnappedValueAndStoresItBack)
{
    PaintProbe probe;
    InputDevicebox box(nullptr, FONT_NORMAL);
    // Four letters and the terminating zero.
    std::memcpy(box.description, "Gear", 5);
    const struct
    {
        short raw;
        short kept;
    } cases[] = {{3900, 4000}, {-3850, -4000}, {4300, 4300}, {1200, 1200}};
    for (const auto& c : cases) {
        box.rawValue = c.raw;
        // Painting changes the box: the snapped value is written back to rawValue, so 3900 is 4000
        // from then on.
        probe.paint(box, W, box.height);
        EXPECT_EQ(box.rawValue, c.kept);
    }
    // A description filled to the brim by its screen is read only up to the array's end.
    std::memset(box.description, 'A', sizeof box.description);
    probe.paint(box, W, box.height);
    EXPECT_EQ(std::strlen(box.description), sizeof box.description - 1);
}

TEST(InputDevicebox, EnterOpensTheOverviewThenCallsBack)
{
    WidgetHarness ui;
    Command command;
    auto* box = ui.add(new InputDevicebox(&command, FONT_NORMAL));
    CallbackRecorder recorder;
    recorder.attach<InputDevicebox>(box, [](InputDevicebox* b) { return static_cast<long>(b->rawValue); });
    // Set after the box was built: the box holds the command's address, so the form opened by
    // Enter works with these values.
    command.deviceId = 0x1234;
    command.id = 3;
    ui.start();
    ui.tap(KEY_ENTER);
    ASSERT_NE(dynamic_cast<FormInputDevicebox*>(ui.harness.manager()->getActiveForm()), nullptr);
    EXPECT_TRUE(recorder.seen.empty()) << "the overview is still open";
    EXPECT_EQ(config.model.deviceCommands.count(), 1u) << "the overview added the command";
    ui.tap(KEY_ESC);
    // Lets the form close; the callback is due after that and not when Enter was pressed.
    ui.harness.step(2);
    EXPECT_EQ(recorder.seen.size(), 1u);
    EXPECT_TRUE(ui.screen->frame->isFocused());
    EXPECT_FALSE(box->buttonClicked(KEY_ESC, 1));
    // The form's command went into the global model. It is removed here, between the start and the
    // end of an edit, so that the next test finds the list empty.
    Model::startEditing();
    config.model.deviceCommands.clear();
    config.model.finishEditing(false);
}

} // namespace
