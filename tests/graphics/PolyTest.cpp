/*
 * Checks how a shape's points become an outline, how that outline is clipped and kept for reuse,
 * and which pixels it finally colours. The first tests read the computed points and the build
 * counter from the shape after a render call, since rendering is what produces them. The next ones
 * render into small in-memory pictures and look at single bytes. The last group draws through
 * nested display views onto a white screen and counts pixels there. Points are added first, then
 * the target, clipping or opacity may change, and the render call brings everything together.
 */
#include "graphics/Poly.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Media.h"
#include "tests/graphics/DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

std::vector<std::pair<float, float>> pointsOf(const Vector<Point>& v)
{
    std::vector<std::pair<float, float>> out;
    for (const Point& p : v)
        out.push_back({p.x, p.y});
    return out;
}

using Pairs = std::vector<std::pair<float, float>>;

TEST(PolyOutline, StraightBarAndRightAngle)
{
    Media::MediaImage picture(40, 40, 24);
    Poly bar(&picture, 0);
    bar.addPoint(0, 0);
    bar.addPoint(10, 0);
    bar.renderPolyline(2, 0xFFFFFFFF);
    // Half the width goes to either side of the line: width 2 along y = 0 gives one side at y = -1
    // and the other at y = 1.
    EXPECT_EQ(Pairs({{0, -1}, {10, -1}}), pointsOf(bar.firstSide()));
    EXPECT_EQ(Pairs({{0, 1}, {10, 1}}), pointsOf(bar.secondSide()));

    Poly corner(&picture, 0);
    corner.addPoint(0, 0);
    corner.addPoint(10, 0);
    corner.addPoint(Point{10, 10});
    corner.renderPolyline(2, 0xFFFFFFFF);
    // The outer side of the turn is cut off flat with two points, (10, -1) and (11, 0), while the
    // inner side needs just the one point where its edges meet, (9, 1).
    EXPECT_EQ(Pairs({{0, -1}, {10, -1}, {11, 0}, {11, 10}}), pointsOf(corner.firstSide()));
    EXPECT_EQ(Pairs({{0, 1}, {9, 1}, {9, 10}}), pointsOf(corner.secondSide()));
}

TEST(PolyOutline, OutlineIsRebuiltOnlyAfterAChange)
{
    Media::MediaImage picture(40, 40, 32);
    Poly shape(&picture, -2);
    EXPECT_EQ(-2, shape.reference());
    shape.addPoint(1, 1);
    shape.addPoint(20, 5);
    shape.addPoint(5, 20);
    struct Step
    {
        const char* what;
        void (*act)(Poly&);
        // Running total since the shape was made, not the builds of this step, so the steps depend
        // on their order and a new one shifts the totals after it.
        unsigned builds;
    } steps[] = {
        {"first polyline", [](Poly& p) { p.renderPolyline(2, 0); }, 1},
        {"same again", [](Poly& p) { p.renderPolyline(2, 0); }, 1},
        {"other width", [](Poly& p) { p.renderPolyline(3, 0); }, 2},
        {"added point", [](Poly& p) { p.addPoint(2, 30); p.renderPolyline(3, 0); }, 3},
        {"polygon", [](Poly& p) { p.renderPolygon(0); }, 4},
        {"polygon again", [](Poly& p) { p.renderPolygon(0); }, 4},
        {"polyline of width 0", [](Poly& p) { p.renderPolyline(0, 0); }, 5},
        {"not a number", [](Poly& p) { p.renderPolyline(NAN, 0); p.renderPolyline(NAN, 0); }, 7},
        {"clipping", [](Poly& p) { p.setClipping(0, 0, 30, 30); p.renderPolygon(0); }, 8},
        {"clipping off", [](Poly& p) { p.resetClipping(); p.resetClipping(); p.renderPolygon(0); }, 9},
        {"clipping stays off", [](Poly& p) { p.resetClipping(); p.renderPolygon(0); }, 9},
    };
    for (const Step& s : steps) {
        s.act(shape);
        EXPECT_EQ(s.builds, shape.buildCount()) << s.what;
    }
}

TEST(PolyOutline, PointsPastTheLimitAreDropped)
{
    Poly shape;
    // Adds x = 0 to 256, one point more than fits. The last point kept is x = 255, so the surplus
    // one is dropped and doesn't overwrite an earlier one.
    for (int i = 0; i < 257; ++i)
        shape.addPoint(static_cast<float>(i), 0);
    ASSERT_EQ(256u, shape.points().count());
    EXPECT_EQ(255.0f, shape.points().begin()[255].x);
    shape.reset();
    EXPECT_EQ(0u, shape.points().count());
}

TEST(PolyClip, TriangleClippedIntoTheRectangle)
{
    Media::MediaImage picture(40, 40, 24);
    Poly shape(&picture, 0);
    shape.addPoint(-10, 5);
    shape.addPoint(5, -10);
    shape.addPoint(20, 20);
    shape.setClipping(0, 0, 10, 10);
    shape.renderPolygon(0xFFFFFF);
    // After a render with clipping, points() gives the clipped polygon rather than the three
    // points added above. The small tolerance in the checks below allows for float rounding where
    // edges are cut.
    ASSERT_GE(shape.points().count(), 3u);
    for (const Point& p : shape.points()) {
        EXPECT_GE(p.x, -1e-4f);
        EXPECT_LE(p.x, 10 + 1e-4f);
        EXPECT_GE(p.y, -1e-4f);
        EXPECT_LE(p.y, 10 + 1e-4f);
    }
    // The corner (10, 10) lies inside the triangle, (0, 0) outside it.
    bool hasFarCorner = false;
    // Cutting edges alone can't give this point, as no triangle edge passes through it. It has to
    // come from the rectangle's own corner, or the filled area would lose that corner.
    for (const Point& p : shape.points())
        hasFarCorner = hasFarCorner || (std::fabs(p.x - 10) < 1e-4f && std::fabs(p.y - 10) < 1e-4f);
    EXPECT_TRUE(hasFarCorner);
}

TEST(PolyClip, ManyPointsClippedKeepAllOfThem)
{
    // A zig-zag of 256 points across the clip edge gives more than 256 clipped points.
    Media::MediaImage picture(300, 100, 24);
    Poly shape(&picture, 0);
    // Odd points lie at y = 20 and even ones at y = -20, so each of the 254 edges between them
    // crosses y = 0. With the 127 points inside, that makes 381 before the closing point is
    // counted.
    for (int i = 0; i < 255; ++i)
        shape.addPoint(static_cast<float>(i), i % 2 ? 20.0f : -20.0f);
    shape.addPoint(0, 50);
    shape.setClipping(-5, 0, 300, 100);
    shape.renderPolygon(0xFFFFFF);
    EXPECT_GT(shape.points().count(), 256u);
    EXPECT_FALSE(shape.points().allocationFailed());
}

// Fully covered, untouched and the pixels in between of one filled square.
struct Coverage
{
    int full = 0;
    int none = 0;
    int partial = 0;
};

TEST(PolyRender, OpacityAndTheBlendStopJustShortOfTheColour)
{
    struct Case
    {
        float opacity;
        unsigned char expected;
        // Opacity is held to the range 0 to 1, so 2.0 acts like 1.0 and -1.0 draws nothing. Alpha
        // needs its own expected value: at 0.5 the colour bytes reach 126 but alpha only 62.
        unsigned char alpha;
    } cases[] = {{1.0f, 253, 253}, {2.0f, 253, 253}, {-1.0f, 0, 0}, {0.5f, 126, 62}};
    for (const Case& c : cases) {
        Media::MediaImage picture(8, 8, 32);
        std::memset(picture.pixels, 0, 8 * 8 * 4);
        Poly square(&picture, 0);
        square.setOpacity(c.opacity);
        square.addPoint(1, 1);
        square.addPoint(7, 1);
        square.addPoint(7, 7);
        square.addPoint(1, 7);
        square.renderPolygon(0xFFFFFFFF);
        // Pixel (4, 4), well away from the square's edges at 1 and 7, so that partial edge
        // coverage plays no part. Row 4 of 8 pixels plus 4 is pixel 36, at byte 144.
        const unsigned char* inside = picture.pixels + (4 * 8 + 4) * 4;
        SCOPED_TRACE(c.opacity);
        EXPECT_EQ(c.expected, inside[0]);
        EXPECT_EQ(c.expected, inside[1]);
        EXPECT_EQ(c.expected, inside[2]);
        EXPECT_EQ(c.alpha, inside[3]);
        EXPECT_EQ(0, picture.pixels[0]);
    }
}

TEST(PolyRender, ChannelOrderOfEachTarget)
{
    // Red sits in the lowest byte of the colour value. The picture stores it in the third byte of
    // a pixel and the display in the first, so the two targets need opposite checks.
    const unsigned red = 0xFF0000FF;
    Media::MediaImage bgr(4, 4, 24);
    std::memset(bgr.pixels, 0, 4 * 4 * 3);
    Poly onPicture(&bgr, 0);
    for (Point p : {Point{0, 0}, Point{4, 0}, Point{4, 4}, Point{0, 4}})
        onPicture.addPoint(p);
    onPicture.renderPolygon(red);
    EXPECT_EQ(0, bgr.pixels[0]);
    EXPECT_EQ(253, bgr.pixels[2]);

    Display display;
    std::memset(display.getFrameBuffer(), 0, Display::BUFFER_SIZE);
    DisplayAdapter screen(&display);
    Poly onScreen(&screen);
    for (Point p : {Point{0, 0}, Point{4, 0}, Point{4, 4}, Point{0, 4}})
        onScreen.addPoint(p);
    onScreen.renderPolygon(red);
    EXPECT_EQ(253, display.getFrameBuffer()[0]);
    EXPECT_EQ(0, display.getFrameBuffer()[2]);
}

TEST(PolyRender, TargetsWithoutPixelsOrOfAnotherDepthDrawNothing)
{
    // At 4 bytes a pixel this would take 14,400,000,000 bytes, more than 32 bits can count. The
    // picture is left without pixels, which the next line makes sure of.
    Media::MediaImage empty(60000, 60000, 32);
    ASSERT_EQ(nullptr, empty.pixels);
    Media::MediaImage record;
    // There is nothing to compare afterwards: the test passes if the render calls return without
    // touching memory.
    for (const Media::MediaImage* target : {&empty, &record}) {
        Poly shape(target, 0);
        shape.addPoint(0, 0);
        shape.addPoint(100, 0);
        shape.addPoint(0, 100);
        shape.renderPolygon(0xFFFFFFFF);
        shape.renderPolyline(3, 0xFFFFFFFF);
    }
    // A shape that was never given a target must survive rendering as well.
    Poly unbound;
    unbound.addPoint(0, 0);
    unbound.addPoint(10, 10);
    unbound.renderPolyline(2, 0);
}

class PolyOnScreen : public DisplayFixture
{
protected:
    // Counts how the pixels inside and outside a rectangle (screen coordinates) were drawn.
    Coverage count(int x0, int y0, int x1, int y1) const
    {
        // Whatever is neither black inside nor white outside lands in partial, including a white
        // pixel inside and a black one outside. A partial count of 0 therefore proves both that
        // the rectangle is filled and that nothing leaked out of it.
        Coverage c;
        for (int y = 0; y < Display::HEIGHT; ++y)
            for (int x = 0; x < Display::WIDTH; ++x) {
                const unsigned v = rgb(x, y);
                const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                // Blending stops one step short of black, so a fully covered pixel reads 0x010101
                // and never 0.
                if (inside && v == 0x010101)
                    ++c.full;
                else if (!inside && v == 0xFFFFFF)
                    ++c.none;
                else
                    ++c.partial;
            }
        return c;
    }

    static void rectangle(Poly& shape, float x0, float y0, float x1, float y1)
    {
        shape.addPoint(x0, y0);
        shape.addPoint(x1, y0);
        shape.addPoint(x1, y1);
        shape.addPoint(x0, y1);
    }
};

TEST_F(PolyOnScreen, ViewPlacesAndCutsTheShape)
{
    DisplayAdapter screen(display.get());
    DisplayAdapter view(&screen);
    view.setDimensions(50, 40, 100, 60);
    Poly shape(&view);
    rectangle(shape, 10, 10, 30, 20);
    shape.renderPolygon(0xFF000000);
    // The view's origin (50, 40) is added to the shape's 10 to 30 by 10 to 20, giving 60 to 80 by
    // 50 to 60 on the screen, or 20 * 10 = 200 pixels.
    const Coverage inside = count(60, 50, 80, 60);
    EXPECT_EQ(200, inside.full);
    EXPECT_EQ(0, inside.partial);

    // Beyond the view's right and bottom edges nothing is drawn.
    display->clear();
    Poly big(&view);
    rectangle(big, -20, -20, 500, 500);
    big.renderPolygon(0xFF000000);
    const Coverage cut = count(50, 40, 150, 100);
    EXPECT_EQ(100 * 60, cut.full);
    EXPECT_EQ(0, cut.partial);
}

TEST_F(PolyOnScreen, BindingTheSamePlaceAgainKeepsTheOutline)
{
    DisplayAdapter screen(display.get());
    DisplayAdapter view(&screen);
    view.setDimensions(50, 40, 100, 60);
    Poly shape;
    rectangle(shape, 10, 10, 30, 20);
    shape.setDisplay(&view);
    shape.renderPolygon(0xFF000000);
    // A fresh view at the same place, as each paint hands out, needs no new outline.
    DisplayAdapter again(&screen);
    again.setDimensions(50, 40, 100, 60);
    shape.setDisplay(&again);
    shape.renderPolygon(0xFF000000);
    // The outline is kept by where the view lies and how large it is, not by which view object is
    // bound.
    EXPECT_EQ(1u, shape.buildCount());
    // Moved, resized or scrolled, it is built for the new place.
    again.setDimensions(60, 40, 100, 60);
    shape.setDisplay(&again);
    shape.renderPolygon(0xFF000000);
    EXPECT_EQ(2u, shape.buildCount());
    again.setDimensions(60, 40, 90, 60);
    shape.setDisplay(&again);
    shape.renderPolygon(0xFF000000);
    EXPECT_EQ(3u, shape.buildCount());
    DisplayAdapter row(&again);
    // Only the offset inside the parent changes here, and that alone must cause a new build.
    row.setDimensions(0, -5, 90, 60);
    shape.setDisplay(&row);
    shape.renderPolygon(0xFF000000);
    EXPECT_EQ(4u, shape.buildCount());
    display->clear();
    // Going back to the very first place still costs a build, because just the latest outline is
    // kept.
    shape.setDisplay(&view);
    shape.renderPolygon(0xFF000000);
    EXPECT_EQ(5u, shape.buildCount());
    EXPECT_EQ(200, count(60, 50, 80, 60).full);
}

TEST_F(PolyOnScreen, ScrolledViewMovesTheShapeAndCutsItsTop)
{
    DisplayAdapter screen(display.get());
    DisplayAdapter list(&screen);
    list.setDimensions(0, 20, 200, 100);
    list.scroll(30);
    // A row placed 10 rows above the list's visible top: its first 10 rows are hidden.
    DisplayAdapter row(&list);
    // Content row 20 less the scroll of 30 puts the row at -10 in the list.
    row.setDimensions(10, 20, 100, 60);
    ASSERT_EQ(10, row.getHiddenRows());
    Poly curve(&row);
    rectangle(curve, 0, 0, 40, 30);
    curve.renderPolygon(0xFF000000);
    // Content rows 10..29 of the row show at screen rows 20..39.
    const Coverage c = count(10, 20, 50, 40);
    EXPECT_EQ(40 * 20, c.full);
    EXPECT_EQ(0, c.partial);
}

TEST_F(PolyOnScreen, CircleOf256PointsIsDrawnAllRound)
{
    DisplayAdapter screen(display.get());
    Poly circle(&screen);
    const float pi = 3.14159265f;
    // Dividing by 255 brings the last of the 256 points back to the angle of the first, which
    // closes the ring.
    for (int i = 0; i < 256; ++i)
        circle.addPoint(160 + 100 * std::cos(2 * pi * i / 255), 120 + 100 * std::sin(2 * pi * i / 255));
    circle.renderPolyline(3, 0xFF000000);
    // Both sides have a start and an end, which makes 4, and each of the 254 points in between
    // adds at least one point to either side: 512 in all.
    EXPECT_GE(circle.firstSide().count() + circle.secondSide().count(), 4u + 2u * 254u);
    for (int a = 0; a < 360; a += 5) {
        const int x = static_cast<int>(std::lround(160 + 100 * std::cos(a * pi / 180)));
        const int y = static_cast<int>(std::lround(120 + 100 * std::sin(a * pi / 180)));
        EXPECT_NE(0xFFFFFFu, rgb(x, y)) << "angle " << a;
    }
    EXPECT_EQ(0xFFFFFFu, rgb(160, 120));
    // The ring's top is at y = 20, so this pixel lies 10 rows above it.
    EXPECT_EQ(0xFFFFFFu, rgb(160, 10));
}

TEST_F(PolyOnScreen, NonFiniteAndFarPoints)
{
    DisplayAdapter screen(display.get());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One bad coordinate must suppress the whole shape, not just the edges that touch it.
    for (float bad : {nan, inf, -inf}) {
        Poly shape(&screen);
        rectangle(shape, 10, 10, 100, 100);
        shape.addPoint(bad, 50);
        shape.renderPolygon(0xFF000000);
        shape.renderPolyline(4, 0xFF000000);
    }
    // The empty rectangle makes every pixel count as outside, so this says that the screen is
    // still blank.
    EXPECT_EQ(Display::WIDTH * Display::HEIGHT, count(0, 0, 0, 0).none);

    // Everything covered.
    Poly all(&screen);
    rectangle(all, -1e30f, -1e30f, 1e30f, 1e30f);
    all.renderPolygon(0xFF000000);
    EXPECT_EQ(Display::WIDTH * Display::HEIGHT, count(0, 0, 320, 240).full);

    // A half plane below row 100, and one below the diagonal y = x.
    display->clear();
    Poly lower(&screen);
    rectangle(lower, -1e30f, 100, 1e30f, 1e30f);
    lower.renderPolygon(0xFF000000);
    // Full and none adding up to the whole screen leaves 0 for partial: the huge coordinates must
    // not blur or shift the edge at row 100.
    EXPECT_EQ(Display::WIDTH * Display::HEIGHT, count(0, 100, 320, 240).full + count(0, 100, 320, 240).none);

    display->clear();
    Poly diagonal(&screen);
    diagonal.addPoint(-1e30f, -1e30f);
    diagonal.addPoint(1e30f, 1e30f);
    diagonal.addPoint(-1e30f, 1e30f);
    diagonal.renderPolygon(0xFF000000);
    for (int y = 0; y < Display::HEIGHT; y += 7)
        for (int x = 0; x < Display::WIDTH; x += 3) {
            // Pixels within one step of the diagonal are skipped, since the edge may cover them
            // partly.
            if (y > x + 1) {
                EXPECT_EQ(0x010101u, rgb(x, y)) << x << "," << y;
            } else if (y < x - 1) {
                EXPECT_EQ(0xFFFFFFu, rgb(x, y)) << x << "," << y;
            }
        }

    // A far-off polyline crossing the screen draws its visible part.
    display->clear();
    Poly line(&screen);
    line.addPoint(-1e30f, 120);
    line.addPoint(1e30f, 120);
    line.renderPolyline(4, 0xFF000000);
    // Width 4 around y = 120 reaches from 118 to 122, so row 119 is fully covered.
    EXPECT_EQ(0x010101u, rgb(160, 119));
    EXPECT_EQ(0xFFFFFFu, rgb(160, 110));
}

} // namespace
