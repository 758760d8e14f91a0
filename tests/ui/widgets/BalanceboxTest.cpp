/*
 * Checks a 13-point correction curve widget: how an input gives a corrected value and a marker
 * position, how keys change the points, and when the drawn curve is rebuilt. Inputs run from -6000
 * to 6000, so points lie 1000 apart and point 6 belongs to input 0. The value and curve tests use
 * a bare box; the key tests place it on a screen, where ENTER selects a point before the editing
 * keys are tried.
 */
#include "graphics/Poly.h"
#include "tests/ui/widgets/PaintProbe.h"
#include "tests/ui/widgets/WidgetScreen.h"
#include "ui/widgets/Balancebox.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> rounded(const Balancebox& box)
{
    signed char out[Balancebox::PointCount];
    box.getValues(out);
    return std::vector<int>(out, out + Balancebox::PointCount);
}

TEST(BalanceboxValues, LiveInputGivesTheCorrectedOutputAndMarker)
{
    Balancebox box(FONT_NORMAL);
    EXPECT_EQ(box.markerX, 150);
    EXPECT_EQ(box.markerY, 40);
    box.setPoint(0);
    EXPECT_EQ(box.getActualPoint(), 0);
    EXPECT_EQ(box.markerX, 150);
    EXPECT_EQ(box.markerY, 40);

    signed char values[13] = {};
    // The marker area is 80 high for a span of 200, so 20 puts the marker 8 above the middle: 40 -
    // 80 * 20 / 200 = 32.
    values[6] = 20;
    box.setValues(values);
    box.setPoint(0);
    EXPECT_EQ(box.getActualPoint(), 20);
    EXPECT_EQ(box.markerY, 32);

    // Beyond the ends the first and last segments hold their end values.
    values[0] = -30;
    values[12] = 40;
    box.setValues(values);
    box.setPoint(-7000);
    EXPECT_EQ(box.getActualPoint(), -30);
    box.setPoint(7000);
    EXPECT_EQ(box.getActualPoint(), 40);
    // Between two raised points with low neighbours the smoothed curve bulges above them.
    values[7] = 20;
    box.setValues(values);
    box.setPoint(500);
    EXPECT_EQ(box.getActualPoint(), 22);
}

TEST(BalanceboxValues, MarkerRoundsToTheNearestPixelHalvesDown)
{
    Balancebox box(FONT_NORMAL);
    // One pixel covers 40 input units, with input 0 at 150. Input 60 is 1.5 pixels to the right
    // and gives 151, while 61 gives 152.
    const struct
    {
        short input;
        int x;
    } cases[] = {{20, 150}, {21, 151}, {59, 151}, {60, 151}, {61, 152}, {-20, 150}, {-59, 149}, {-79, 149},
                 {6000, 300}, {-6000, 0}};
    for (const auto& c : cases) {
        box.setPoint(c.input);
        EXPECT_EQ(box.markerX, c.x) << c.input;
    }
    box.setPoint(static_cast<short>(2000), static_cast<short>(4000));
    EXPECT_EQ(box.markerX, 200);
    EXPECT_EQ(box.markerY, 0);
}

TEST(BalanceboxValues, SelectionFollowsTheInput)
{
    Balancebox box(FONT_NORMAL);
    box.selected = 0;
    // The nearest point is taken, halves down: 2500 lies midway between points 8 and 9 and gives
    // 8, 2501 gives 9. Inputs beyond the ends hold at 0 and 12.
    const struct
    {
        short input;
        int point;
    } cases[] = {{0, 6}, {2500, 8}, {2501, 9}, {-2600, 3}, {-2400, 4}, {-7000, 0}, {7000, 12}};
    for (const auto& c : cases) {
        box.setPoint(c.input);
        EXPECT_EQ(box.selected, c.point) << c.input;
    }
    // The 12 is left over from the last case. With autoSelect on, -1 (nothing selected) must also
    // survive a new input.
    box.autoSelect = false;
    box.setPoint(0);
    EXPECT_EQ(box.selected, 12);
    box.autoSelect = true;
    box.selected = -1;
    box.setPoint(0);
    EXPECT_EQ(box.selected, -1);
}

TEST(BalanceboxKeys, UpSpreadsToFourNeighboursEachSide)
{
    WidgetHarness ui;
    auto* box = ui.add(new Balancebox(FONT_NORMAL));
    CallbackRecorder recorder;
    recorder.attach<Balancebox>(box, [](Balancebox* b) { return static_cast<long>(b->values[6] * 10); });
    ui.start();
    ui.tap(KEY_ENTER);
    ASSERT_EQ(box->selected, 6) << "the point of the input 0";
    ui.tap(KEY_UP);
    // A neighbour at distance d moves by 0.8 / d^3 for a step of 1: 0.8, 0.1, 0.8 / 27 and 0.0125
    // for distances 1 to 4, and nothing from 5 on.
    const float expected[13] = {0, 0, 0.0125f, 0.8f / 27, 0.1f, 0.8f, 1, 0.8f, 0.1f, 0.8f / 27, 0.0125f, 0, 0};
    for (int k = 0; k < 13; ++k)
        EXPECT_FLOAT_EQ(box->values[k], expected[k]) << k;
    EXPECT_EQ(rounded(*box), (std::vector<int>{0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(recorder.seen, std::vector<long>{10});

    // Without autoSelect only the selected point moves; the limits hold every point.
    ui.tap(KEY_2);
    EXPECT_FALSE(box->autoSelect);
    ui.tap(KEY_DOWN);
    EXPECT_FLOAT_EQ(box->values[6], 0);
    EXPECT_FLOAT_EQ(box->values[5], 0.8f);
    ui.tap(KEY_2);
    // KEY_MENU makes the step 10. Point 5 starts just under the limit so that its share of the
    // step runs into 100.
    box->values[5] = 99.5f;
    ui.tap(KEY_MENU);
    EXPECT_TRUE(box->coarse);
    ui.tap(KEY_UP);
    EXPECT_FLOAT_EQ(box->values[6], 10);
    EXPECT_FLOAT_EQ(box->values[5], 100);
    box->values[6] = 100;
    recorder.seen.clear();
    ui.tap(KEY_UP);
    EXPECT_TRUE(recorder.seen.empty()) << "no change at the limit";
}

TEST(BalanceboxKeys, KeyThreeShortResetsOnePointHeldAll)
{
    WidgetHarness ui;
    auto* box = ui.add(new Balancebox(FONT_NORMAL));
    signed char values[13];
    for (int k = 0; k < 13; ++k)
        values[k] = static_cast<signed char>(k * 5);
    box->setValues(values);
    ui.start();
    ui.tap(KEY_ENTER);
    ui.tap(KEY_3);
    EXPECT_EQ(rounded(*box), (std::vector<int>{0, 5, 10, 15, 20, 25, 0, 35, 40, 45, 50, 55, 60}));
    ui.hold(KEY_3, 60);
    EXPECT_EQ(rounded(*box), std::vector<int>(13, 0));
    EXPECT_TRUE(ui.manager()->waitRelease);
    // Keys pressed before the release are ignored.
    ui.harness.press(KEY_3 | KEY_UP);
    ui.harness.step(60);
    EXPECT_EQ(rounded(*box), std::vector<int>(13, 0));
    ui.harness.release();
    ui.harness.step();
    ui.tap(KEY_UP);
    EXPECT_FLOAT_EQ(box->values[6], 1);
}

TEST(BalanceboxKeys, EscapeLeavesAtOnceWithAutoSelect)
{
    WidgetHarness ui;
    auto* box = ui.add(new Balancebox(FONT_NORMAL));
    ui.start();
    ui.tap(KEY_ESC);
    EXPECT_TRUE(ui.screen->saw(KEY_ESC));
    ui.tap(KEY_ENTER);
    ASSERT_EQ(box->selected, 6);
    ui.tap(KEY_MENU);
    // The first ESC was passed on to the screen and recorded; without clearing, the check below
    // would see it.
    ui.screen->keys.clear();
    ui.tap(KEY_ESC);
    EXPECT_EQ(box->selected, -1);
    EXPECT_FALSE(box->coarse);
    EXPECT_FALSE(ui.screen->saw(KEY_ESC));
    EXPECT_TRUE(ui.screen->frame->isFocused());

    // Without autoSelect ENTER walks forward and ESC back.
    ui.tap(KEY_ENTER);
    ui.tap(KEY_2);
    ASSERT_FALSE(box->autoSelect);
    ui.tap(KEY_ENTER);
    ui.tap(KEY_ENTER);
    EXPECT_EQ(box->selected, 8);
    ui.tap(KEY_ESC);
    EXPECT_EQ(box->selected, 7);
    // Past the last point ENTER leaves the box instead of wrapping to point 0.
    box->selected = 12;
    ui.tap(KEY_ENTER);
    EXPECT_EQ(box->selected, -1);
    EXPECT_TRUE(ui.screen->frame->isFocused());
    // Without autoSelect a new selection starts at the first point.
    ui.tap(KEY_ENTER);
    EXPECT_EQ(box->selected, 0);
    ui.tap(KEY_ESC);
    EXPECT_EQ(box->selected, -1);
}

TEST(BalanceboxCurve, RebuiltOnlyAfterAChange)
{
    PaintProbe probe;
    Balancebox box(FONT_NORMAL);
    signed char values[13] = {};
    values[6] = 50;
    box.setValues(values);
    probe.paint(box, 320, 100);
    EXPECT_FALSE(box.rebuild);
    const Vector<Point>& points = box.curve()->points();
    // 12 segments of 4 steps plus the end make 49 points, so point 6 is entry 24, at y 40 - 80 *
    // 50 / 200 = 20.
    ASSERT_EQ(points.count(), 49u);
    EXPECT_FLOAT_EQ(points.begin()[0].x, 0);
    EXPECT_FLOAT_EQ(points.begin()[24].x, 150);
    EXPECT_FLOAT_EQ(points.begin()[24].y, 20);
    EXPECT_FLOAT_EQ(points.begin()[48].x, 300);
    probe.paint(box, 320, 100);
    EXPECT_FALSE(box.rebuild);
    box.selected = 6;
    box.buttonClicked(KEY_DOWN, 1);
    EXPECT_TRUE(box.rebuild);
    int px;
    int py;
    // These positions are shifted by 5 from the curve's own, 150 becoming 155; the last one is
    // expected at 304, not 305.
    box.pointPosition(0, &px, &py);
    EXPECT_EQ(px, 5);
    box.pointPosition(12, &px, &py);
    EXPECT_EQ(px, 304);
    box.pointPosition(6, &px, &py);
    EXPECT_EQ(px, 155);
    EXPECT_EQ(py, 45 - static_cast<int>(80 * box.values[6] / 200));
}

} // namespace
