/*
 * Exercises the curve editor and its small preview: how a type lays out its points, how keys
 * select and move them, when the drawn polyline is rebuilt and what reaches the screen. Some tests
 * set fields and call buttonClicked directly; those about focus, held keys or Escape send keys
 * through a WidgetHarness, where an untaken key travels on to the screen. Curve values are centred
 * on 0 with y upwards, while the polyline runs from 0 to 100 with y downwards, so the value (-50,
 * -20) is drawn at (25, 60).
 */
#include "graphics/Poly.h"
#include "tests/ui/widgets/PaintProbe.h"
#include "tests/ui/widgets/WidgetScreen.h"
#include "ui/widgets/Curvebox.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Read while the callback runs, so a recorded 5 shows that the box already held its new points
// when it called back.
long pointCountOf(Curvebox* box)
{
    return box->pointCount;
}

std::string pointText(const Curvebox& box)
{
    String text;
    box.getPointText(text);
    return text.c_str();
}

std::string valueText(const Curvebox& box, bool output)
{
    String text;
    box.getValueText(text, output);
    return text.c_str();
}

// Call this after a paint: painting is what turns changed points into the polyline, and before it
// the list still describes the earlier state.
std::vector<std::pair<float, float>> curvePoints(const Curvebox& box)
{
    std::vector<std::pair<float, float>> out;
    for (const Point& p : box.curve()->points())
        out.emplace_back(p.x, p.y);
    return out;
}

// Nine places leave room for the largest curve; the places after the fifth are 0. The y values
// stay off the diagonal on purpose of comparison: a default spread would give -50, 0 and 50 where
// these hold -20, 10 and 60.
signed char fiveX[9] = {-100, -50, 0, 50, 100};
signed char fiveY[9] = {-100, -20, 10, 60, 100};

TEST(CurveboxSetup, NewBoxShowsTheDiagonalAndOneMiddlePoint)
{
    PaintProbe probe;
    Curvebox box(FONT_NORMAL);
    EXPECT_EQ(box.type, CURVE_STANDARD);
    EXPECT_EQ(box.pointCount, 1);
    EXPECT_EQ(box.xs[0], 0);
    EXPECT_EQ(box.ys[0], 0);
    EXPECT_EQ(box.markerX, 50);
    EXPECT_EQ(box.markerY, 50);
    int px;
    int py;
    // The same middle in two systems: the marker counts from the graph's corner (50),
    // pointPosition adds a margin of 5 and gives 55.
    box.pointPosition(0, &px, &py);
    EXPECT_EQ(px, 55);
    EXPECT_EQ(py, 55);
    EXPECT_EQ(pointText(box), "Point -");
    EXPECT_EQ(valueText(box, false), "  ...");
    EXPECT_EQ(valueText(box, true), "  ...");

    probe.paint(box, 300, 140);
    // A standard curve is drawn from corner to corner, although the box counts a single point.
    EXPECT_EQ(curvePoints(box), (std::vector<std::pair<float, float>>{{0, 100}, {100, 0}}));
    // The diagonal is drawn across the graph, blended at 0.8 over the background.
    const QImage shown = probe.image();
    const QRgb background = PaintProbe::roleColour(CR_BACKGROUND);
    for (int x : {10, 25, 75, 90})
        EXPECT_NE(shown.pixel(PaintProbe::X + Curvebox::GraphX + x, PaintProbe::Y + Curvebox::GraphY + 100 - x), background) << x;
    // At x = 25 the diagonal passes y = 75, so this pixel must have stayed untouched; it shows
    // that the loop above did not just find a filled graph.
    EXPECT_EQ(shown.pixel(PaintProbe::X + Curvebox::GraphX + 25, PaintProbe::Y + Curvebox::GraphY + 25), background);
}

TEST(CurveboxSetup, PointCountsAndSpreadByType)
{
    struct Case
    {
        int type;
        int count;
        std::vector<int> xs;
        std::vector<int> ys;
    };
    // The seven-point row shows the rounding: point i lies at -100 + 200 * i / 6 in whole numbers,
    // so i = 1 gives -100 + 33 = -67 and i = 5 gives -100 + 166 = 66. The step shapes with four
    // points place two of them at x = 0, one above the other.
    const Case cases[] = {
        {CURVE_CONSTANT, 1, {0}, {0}},
        {CURVE_X_POSITIVE, 3, {-100, 0, 100}, {0, 0, 100}},
        {CURVE_ABSOLUTE, 3, {-100, 0, 100}, {100, 0, 100}},
        {CURVE_MINUS, 4, {-100, 0, 0, 100}, {-100, -100, 0, 0}},
        {CURVE_SYMMETRIC, 4, {-100, 0, 0, 100}, {-100, -100, 100, 100}},
        {CURVE_7_POINT, 7, {-100, -67, -34, 0, 33, 66, 100}, {-100, -67, -34, 0, 33, 66, 100}},
        {CURVE_9_POINT, 9, {-100, -75, -50, -25, 0, 25, 50, 75, 100}, {-100, -75, -50, -25, 0, 25, 50, 75, 100}},
    };
    for (const Case& c : cases) {
        Curvebox box(FONT_NORMAL);
        CallbackRecorder recorder;
        recorder.attach<Curvebox>(&box, pointCountOf);
        box.setType(static_cast<CurveType>(c.type), true);
        EXPECT_EQ(box.pointCount, c.count) << c.type;
        // Exactly one callback per change of type, made after the new count was set.
        EXPECT_EQ(recorder.seen, std::vector<long>{c.count}) << c.type;
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(box.xs[i], c.xs[static_cast<size_t>(i)]) << c.type << " x" << i;
            EXPECT_EQ(box.ys[i], c.ys[static_cast<size_t>(i)]) << c.type << " y" << i;
        }
    }
    // The airbrake range spreads over 0 ... 100; without spread free curves call no callback.
    Curvebox airbrake(FONT_NORMAL);
    // The limits have to be set before the type, because the spread divides the range valid at
    // that moment: 100 * i / 4 gives 0, 25, 50, 75, 100.
    airbrake.setXLimits(0, 100);
    airbrake.setType(CURVE_5_POINT, true);
    EXPECT_EQ(std::vector<int>(airbrake.xs, airbrake.xs + 5), (std::vector<int>{0, 25, 50, 75, 100}));
    CallbackRecorder quiet;
    quiet.attach<Curvebox>(&airbrake, pointCountOf);
    airbrake.setType(CURVE_3_POINT, false);
    EXPECT_TRUE(quiet.seen.empty());
    // 12 is the last type number with points; 13 lies outside and counts none.
    EXPECT_EQ(Curvebox::typePointCount(12), 3);
    EXPECT_EQ(Curvebox::typePointCount(13), 0);
}

TEST(CurveboxSetup, SavedCurveReturnsWithItsType)
{
    Curvebox box(FONT_NORMAL);
    CallbackRecorder recorder;
    recorder.attach<Curvebox>(&box, pointCountOf);
    // setValues also keeps the curve under its type. The constant curve overwrites the shown
    // points, yet going back to five points brings the y values of fiveY back instead of a fresh
    // diagonal.
    box.setValues(CURVE_5_POINT, fiveX, fiveY);
    box.setType(CURVE_CONSTANT, false);
    EXPECT_EQ(box.pointCount, 1);
    box.setType(CURVE_5_POINT, false);
    EXPECT_EQ(box.pointCount, 5);
    EXPECT_EQ(std::vector<int>(box.ys, box.ys + 5), (std::vector<int>{-100, -20, 10, 60, 100}));
    // No 1 was recorded, so the change to the constant curve was silent; both calls came while the
    // box held five points.
    EXPECT_EQ(recorder.seen, (std::vector<long>{5, 5}));

    signed char otherY[9] = {0, 0, 0, 0, 0};
    // Given the same type again, the new values must win over the curve kept from before.
    box.setValues(CURVE_5_POINT, fiveX, otherY);
    EXPECT_EQ(std::vector<int>(box.ys, box.ys + 5), (std::vector<int>{0, 0, 0, 0, 0}));
    CurveType type;
    signed char xs[9];
    signed char ys[9];
    box.getValues(&type, xs, ys);
    EXPECT_EQ(type, CURVE_5_POINT);
    EXPECT_EQ(std::vector<int>(xs, xs + 5), (std::vector<int>{-100, -50, 0, 50, 100}));
}

TEST(CurveboxSetup, MarkerAndThrottleTexts)
{
    Curvebox box(FONT_NORMAL);
    // With limits -100 to 100 the marker's x is 50 + x / 80, so 2000 gives 75; with 0 to 100 it is
    // x / 40, so 4000 gives 100 and 0 stays at the left edge. The y axis ignores the limits and
    // points down: 800 gives 50 - 10 = 40.
    const struct
    {
        short xMin, xMax, x, y;
        int markerX, markerY;
    } markers[] = {{-100, 100, -4000, 4000, 0, 0}, {-100, 100, 4000, -4000, 100, 100}, {0, 100, 0, 0, 0, 50},
                   {0, 100, 4000, 0, 100, 50}, {-100, 100, 2000, 800, 75, 40}};
    for (const auto& m : markers) {
        box.setXLimits(m.xMin, m.xMax);
        box.setPoint(m.x, m.y);
        EXPECT_EQ(box.markerX, m.markerX) << m.x;
        EXPECT_EQ(box.markerY, m.markerY) << m.y;
    }
    box.setXLimits(-100, 100);
    signed char ys[9] = {-100, 0, 100};
    signed char xs[9] = {-100, 0, 100};
    box.setValues(CURVE_3_POINT, xs, ys);
    // Throttle mode shows (value + 100) / 2, so -100, 0 and 100 read 0%, 50% and 100%. The stored
    // points stay as they are, which is why switching the mode off below brings -100% back.
    box.setThrottle(true);
    const struct
    {
        int point;
        const char* in;
        const char* out;
    } shown[] = {{0, "   0%", "   0%"}, {1, "  50%", "  50%"}, {2, " 100%", " 100%"}};
    for (const auto& s : shown) {
        box.selected = static_cast<int16_t>(s.point);
        EXPECT_EQ(valueText(box, false), s.in);
        EXPECT_EQ(valueText(box, true), s.out);
        EXPECT_EQ(pointText(box), "Point " + std::to_string(s.point + 1));
    }
    box.setThrottle(false);
    EXPECT_EQ(valueText(box, true), " 100%");
    box.selected = 0;
    EXPECT_EQ(valueText(box, true), "-100%");
}

TEST(CurveboxKeys, StepGrowsWithRepeatsAndCoarse)
{
    // The step is 1 + count / 5 in whole numbers, or 10 + count / 5 when coarse: the tenth repeat
    // moves by 3, the fifth coarse one by 11.
    const struct
    {
        bool coarse;
        int count;
        int moved;
    } cases[] = {{false, 1, 1}, {false, 4, 1}, {false, 5, 2}, {false, 10, 3}, {true, 1, 10}, {true, 5, 11}};
    for (const auto& c : cases) {
        Curvebox box(FONT_NORMAL);
        box.setValues(CURVE_5_POINT, fiveX, fiveY);
        box.selected = 2;
        box.coarse = c.coarse;
        // KEY_1 lowers x and KEY_4 raises y, both with the same step. Point 2 starts at (0, 10)
        // and has free room on both sides, so no neighbour cuts the step short.
        EXPECT_TRUE(box.buttonClicked(KEY_1, c.count));
        EXPECT_EQ(box.xs[2], -c.moved) << c.coarse << " n " << c.count;
        EXPECT_TRUE(box.buttonClicked(KEY_4, c.count));
        EXPECT_EQ(box.ys[2], 10 + c.moved);
    }
    // End points never move in x; the key is still taken.
    Curvebox box(FONT_NORMAL);
    box.setValues(CURVE_5_POINT, fiveX, fiveY);
    for (int point : {0, 4}) {
        box.selected = static_cast<int16_t>(point);
        EXPECT_TRUE(box.buttonClicked(KEY_1, 1));
        EXPECT_TRUE(box.buttonClicked(KEY_2, 1));
        EXPECT_EQ(box.xs[point], fiveX[point]);
    }
    // Without a selected point there is nothing to edit, so the keys must be refused and left to
    // whoever comes next.
    box.selected = -1;
    for (ButtonCode key : {KEY_1, KEY_2, KEY_3, KEY_4, KEY_UP, KEY_DOWN, KEY_MENU, KEY_ESC})
        EXPECT_FALSE(box.buttonClicked(key, 1)) << key;
}

TEST(CurveboxKeys, HeldKeyStopsAtTheNeighbour)
{
    WidgetHarness ui;
    auto* box = ui.add(new Curvebox(FONT_NORMAL));
    // Point 2 starts at -45 with its neighbours at -50 and 50, which leaves 5 to the left and much
    // more to the right.
    signed char xs[9] = {-100, -50, -45, 50, 100};
    box->setValues(CURVE_5_POINT, xs, fiveY);
    CallbackRecorder recorder;
    recorder.attach<Curvebox>(box, [](Curvebox* b) { return static_cast<long>(b->xs[2]); });
    ui.start();
    for (int i = 0; i < 3; ++i)
        ui.tap(KEY_ENTER);
    ASSERT_EQ(box->selected, 2);
    ui.hold(KEY_1, 200);
    ui.harness.release();
    ui.harness.step();
    EXPECT_EQ(box->xs[2], -50);
    // The fifth event has step 2 and would reach -51; it is cut to the neighbour's -50. Points may
    // share an x but not pass each other, which keeps the xs in order.
    EXPECT_EQ(recorder.seen, (std::vector<long>{-46, -47, -48, -49, -50}));
    // The edit also reaches the kept copy, so a later change of type and back would not undo it.
    EXPECT_EQ(box->savedXs[2], -50);
    recorder.seen.clear();
    ui.hold(KEY_2, 400);
    ui.harness.release();
    ui.harness.step();
    EXPECT_EQ(box->xs[2], 50);
    // Step 1 for the first four events of the press, 2 from the fifth on.
    ASSERT_GE(recorder.seen.size(), 6u);
    EXPECT_EQ(std::vector<long>(recorder.seen.begin(), recorder.seen.begin() + 6),
              (std::vector<long>{-49, -48, -47, -46, -44, -42}));
}

TEST(CurveboxKeys, UpStopsAt125EvenWhenHeldForAMinute)
{
    WidgetHarness ui;
    auto* box = ui.add(new Curvebox(FONT_NORMAL));
    signed char ys[9] = {0, 120, 0};
    signed char xs[9] = {-100, 0, 100};
    box->setValues(CURVE_3_POINT, xs, ys);
    ui.start();
    ui.tap(KEY_ENTER);
    ui.tap(KEY_ENTER);
    ASSERT_EQ(box->selected, 1);
    ui.tap(KEY_UP);
    EXPECT_EQ(box->ys[1], 121);
    // Menu turns on coarse steps: 121 + 10 would be 131 and is cut to 125. The second press of
    // Menu turns them off again.
    ui.tap(KEY_MENU);
    ui.tap(KEY_UP);
    EXPECT_EQ(box->ys[1], 125);
    ui.tap(KEY_UP);
    EXPECT_EQ(box->ys[1], 125);
    ui.tap(KEY_MENU);
    int px;
    int py;
    box->pointPosition(1, &px, &py);
    // 125 / 2 is 62 in whole numbers, so the point lies 62 above the middle at 55, which is a
    // negative position over the graph's top.
    EXPECT_EQ(py, 55 - 62);
    // The values travel as signed char, which ends at 127. With steps that grow during a long
    // press, a limit applied too late would let the value jump to the other sign.
    ui.hold(KEY_UP, 3000);
    EXPECT_EQ(box->ys[1], 125);
    ui.harness.release();
    ui.harness.step();
    ui.hold(KEY_DOWN, 3000);
    EXPECT_EQ(box->ys[1], -125);
    ui.harness.release();
    ui.harness.step();
}

TEST(CurveboxKeys, EnterAndEscapeWalkThePoints)
{
    WidgetHarness ui;
    auto* box = ui.add(new Curvebox(FONT_NORMAL));
    box->setValues(CURVE_3_POINT, fiveX, fiveY);
    ui.start();
    // Focus is on the box but no point is selected, so Escape has no use here and must reach the
    // screen.
    ui.focus(0);
    ui.tap(KEY_ESC);
    EXPECT_TRUE(ui.screen->saw(KEY_ESC)) << "no selection: escape goes to the screen";
    ui.tap(KEY_ENTER);
    ui.tap(KEY_ENTER);
    ui.tap(KEY_MENU);
    EXPECT_TRUE(box->coarse);
    EXPECT_EQ(box->selected, 1);
    // Escape goes back one point at a time; from the first point it drops the selection, ends
    // coarse mode and hands the focus to the frame, still without letting the screen see the key.
    ui.tap(KEY_ESC);
    EXPECT_EQ(box->selected, 0);
    // The list still holds the earlier Escape; without clearing it the check below would fail.
    ui.screen->keys.clear();
    ui.tap(KEY_ESC);
    EXPECT_EQ(box->selected, -1);
    EXPECT_FALSE(box->coarse);
    EXPECT_TRUE(ui.screen->frame->isFocused());
    EXPECT_FALSE(ui.screen->saw(KEY_ESC));
    for (int i = 0; i < 3; ++i)
        ui.tap(KEY_ENTER);
    EXPECT_EQ(box->selected, 2);
    // Enter on the last point leaves the box just as Escape on the first one does.
    ui.tap(KEY_ENTER);
    EXPECT_EQ(box->selected, -1);
    EXPECT_TRUE(ui.screen->frame->isFocused());
    // Losing the focus clears the selection.
    box->selected = 1;
    box->setFocus(false);
    EXPECT_EQ(box->selected, -1);
}

TEST(CurveboxKeys, FewerPointsGivenWhileTheLastIsSelected)
{
    WidgetHarness ui;
    auto* box = ui.add(new Curvebox(FONT_NORMAL));
    box->setValues(CURVE_5_POINT, fiveX, fiveY);
    ui.start();
    for (int i = 0; i < 5; ++i)
        ui.tap(KEY_ENTER);
    ASSERT_EQ(box->selected, 4);
    ASSERT_FALSE(ui.screen->frame->isFocused());
    // Index 4 does not exist in a curve of three points. The box drops the selection and gives the
    // focus back, so later keys cannot edit a point beyond the count.
    ui.harness.runOnFirmware([&] { box->setValues(CURVE_3_POINT, fiveX, fiveY); });
    EXPECT_EQ(box->selected, -1);
    EXPECT_EQ(box->pointCount, 3);
    EXPECT_TRUE(ui.screen->frame->isFocused());
}

TEST(CurveboxCurve, RebuiltOnlyAfterAChange)
{
    PaintProbe probe;
    Curvebox box(FONT_NORMAL);
    box.setValues(CURVE_5_POINT, fiveX, fiveY);
    probe.paint(box, 300, 140);
    EXPECT_FALSE(box.rebuild);
    const auto straight = curvePoints(box);
    EXPECT_EQ(straight.size(), 5u);
    EXPECT_EQ(straight[1], (std::pair<float, float>{25, 60}));
    probe.paint(box, 300, 140);
    EXPECT_FALSE(box.rebuild);
    // These are the limits already in force, so the polyline stays valid; a screen may repeat the
    // call without causing a rebuild.
    box.setXLimits(-100, 100);
    EXPECT_FALSE(box.rebuild);

    box.setSmooth(true);
    EXPECT_TRUE(box.rebuild);
    probe.paint(box, 300, 140);
    const auto smooth = curvePoints(box);
    // Four segments of 8 steps plus the closing point make 33.
    ASSERT_EQ(smooth.size(), 4u * 8 + 1);
    // Through the points: every eighth one is a point of the curve.
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(smooth[static_cast<size_t>(8 * i)].first, straight[static_cast<size_t>(i)].first);
        EXPECT_FLOAT_EQ(smooth[static_cast<size_t>(8 * i)].second, straight[static_cast<size_t>(i)].second);
    }

    box.selected = 1;
    // A key that moves a point makes the polyline stale, as the setters do.
    box.buttonClicked(KEY_3, 1);
    EXPECT_TRUE(box.rebuild);
    probe.paint(box, 300, 140);
    box.setThrottle(true);
    EXPECT_TRUE(box.rebuild);
    probe.paint(box, 300, 140);
    box.setType(CURVE_CONSTANT, false);
    probe.paint(box, 300, 140);
    EXPECT_EQ(curvePoints(box), (std::vector<std::pair<float, float>>{{0, 50}, {100, 50}}));
    // With no type set the plain diagonal is drawn, whatever the count says. Count and flag are
    // set by hand to force a rebuild in that state.
    box.setType(Curvebox::TypeNotSet, false);
    box.pointCount = 2;
    box.rebuild = 1;
    probe.paint(box, 300, 140);
    EXPECT_EQ(curvePoints(box), (std::vector<std::pair<float, float>>{{0, 100}, {100, 0}}));
}

TEST(CurveSmallbox, PointCountsFollowTheType)
{
    CurveSmallbox box(FONT_NORMAL);
    EXPECT_EQ(box.pointCount, 0);
    CurveType type = CURVE_7_POINT;
    signed char xs[9] = {};
    signed char ys[9] = {};
    // One box runs through the rows in this order. Type 12 gives 9 here, while
    // Curvebox::typePointCount(12) gives 3.
    const struct
    {
        int type;
        int count;
    } cases[] = {{CURVE_STANDARD, 0}, {CURVE_CONSTANT, 1}, {CURVE_X_NEGATIVE, 3}, {CURVE_PLUS, 4},
                 {CURVE_3_POINT, 3},  {CURVE_5_POINT, 5},  {CURVE_9_POINT, 9},     {12, 9}};
    for (const auto& c : cases) {
        type = static_cast<CurveType>(c.type);
        box.setValues(&type, xs, ys);
        EXPECT_EQ(box.pointCount, c.count) << c.type;
    }
}

TEST(CurveSmallbox, ReadsTheOwnersArraysAtEveryPaint)
{
    PaintProbe probe;
    CurveSmallbox box(FONT_NORMAL);
    const QImage empty = probe.paint(box, 120, 18);
    // The anti-aliased diagonal, inside the frame.
    EXPECT_GT(PaintProbe::countOther(empty, 10, 3, 100, 12, CR_BACKGROUND), 80);
    CurveType type = CURVE_CONSTANT;
    signed char xs[9] = {0};
    signed char ys[9] = {52};
    // The box is given addresses and reads through them when painting, so the type and both arrays
    // must outlive its last paint.
    box.setValues(&type, xs, ys);
    const QImage high = probe.paint(box, 120, 18);
    // Changed in the caller's array with no further call to the box; the next paint has to show
    // it.
    ys[0] = -52;
    const QImage low = probe.paint(box, 120, 18);
    // 8 - y / 13: the line moves from row 4 to row 12.
    EXPECT_GT(PaintProbe::countIn(high, 5, 4, 110, 1, CR_DARK), 50);
    EXPECT_EQ(PaintProbe::countIn(high, 5, 12, 110, 1, CR_DARK), 0);
    EXPECT_GT(PaintProbe::countIn(low, 5, 12, 110, 1, CR_DARK), 50);
}

TEST(CurveSmallbox, EnterCallsTheCallbackAndReturnsTheFocus)
{
    WidgetHarness ui;
    auto* box = ui.add(new CurveSmallbox(FONT_NORMAL));
    CallbackRecorder recorder;
    recorder.attach<CurveSmallbox>(box, [](CurveSmallbox*) { return 1L; });
    ui.start();
    // A single Enter calls back and ends the visit, since the preview has no points to walk
    // through.
    ui.tap(KEY_ENTER);
    EXPECT_EQ(recorder.seen.size(), 1u);
    EXPECT_TRUE(ui.screen->frame->isFocused());
    EXPECT_FALSE(box->buttonClicked(KEY_ESC, 1));
}

// A smoothed 5-point curve with its third point selected and the live marker.
TEST(CurveboxGolden, SmoothedFivePointsWithSelectionAndMarker)
{
    WidgetHarness ui;
    auto* box = ui.add(new Curvebox(FONT_NORMAL));
    // Smoothing is set before the values, and the marker goes in before the screen starts, so the
    // first frames already show the final curve.
    box->setSmooth(true);
    box->setValues(CURVE_5_POINT, fiveX, fiveY);
    box->setPoint(1200, 900);
    ui.start();
    for (int i = 0; i < 3; ++i)
        ui.tap(KEY_ENTER);
    // The picture is compared after these steps, once the last Enter has been handled and drawn.
    ui.harness.step(3);
    expectGolden(ui.harness.frame(), "CurveboxSmoothSelected.png");
}

} // namespace
