/*
 * These tests draw through the display and read the pixels back, mostly comparing the set of
 * non-white pixels with one worked out by hand or by a small independent model. Fixture tests
 * start from a new white display with opaque black ink, and a test that draws several pictures
 * clears between them so that old ink cannot hide a miss. The colour profile is global, so tests
 * that switch it put profile 0 back. The drawing checks read the back buffer; the last two tests
 * cover the step that publishes it to the front buffer.
 */
#include "DisplayTestSupport.h"

#include "base/String.h"

#include <cstdlib>
#include <vector>

using Pixels = std::set<std::pair<int, int>>;

// Colours are 0xAABBGGRR, the same channel order rgb() returns, so 0x40FF0000 is blue. Each
// channel becomes (new * alpha + old * (255 - alpha)) / 255, rounded down.
TEST_F(DisplayFixture, BlendRule)
{
    struct Case {
        unsigned colour;
        unsigned expected;
    };
    const Case cases[] = {
        {0x00000000, 0xFFFFFF},  // alpha 0 leaves the pixel
        {0x80000000, 0x7F7F7F},  // (0 * 128 + 255 * 127) / 255
        {0xFF123456, 0x123456},  // opaque replaces
        {0x40FF0000, 0xFFBFBF},  // blue at alpha 64: (255*64 + 255*191)/255 = 255, red/green 191
    };
    // Each case gets its own pixel on row 0, so it blends over untouched white and not over the
    // result of the case before.
    int x = 0;
    for (const Case& c : cases) {
        display->PutPixelColor(static_cast<short>(x), 0, c.colour);
        EXPECT_EQ(rgb(x, 0), c.expected) << std::hex << c.colour;
        ++x;
    }
    // White at alpha 128 over black gives 128.
    display->PutPixelColor(10, 10, 0xFF000000);
    // (255 * 128 + 0 * 127) / 255 = 128, which is 0x80 in each channel.
    display->PutPixelColor(10, 10, 0x80FFFFFF);
    EXPECT_EQ(rgb(10, 10), 0x808080u);
    // Off-screen pixels (negative coordinates included) are dropped.
    display->PutPixelColor(-1, 5, 0xFF000000);
    display->PutPixelColor(320, 5, 0xFF000000);
    display->PutPixelColor(5, 240, 0xFF000000);
    // The four are the last three table cases and (10, 10). An off-screen write that wrapped into
    // a neighbouring row, such as (-1, 5) landing on (319, 4), would show up as a fifth.
    EXPECT_EQ(inked().size(), 4u);
    // Reading outside the screen gives 0. Its alpha is 0 too, so it differs from an opaque black
    // pixel, which reads 0xFF000000.
    EXPECT_EQ(display->GetPixel(-1, 0), 0u);
    EXPECT_EQ(display->GetPixel(0, 240), 0u);
}

TEST_F(DisplayFixture, ClearWritesTheBackgroundOpaque)
{
    SetColorProfile(9);
    EXPECT_EQ(GetColor(CR_BACKGROUND), 0xFF000000u);
    display->setPixel(3, 3);
    display->clear();
    EXPECT_EQ(display->GetPixel(3, 3), 0xFF000000u);
    // The colour passed here has alpha 0, yet the pixel reads back with alpha 0xFF: a clear
    // overwrites and forces opacity, where a blend would have left the old pixel.
    display->LCD_Clear(0x00112233);
    // (319, 239) is the last pixel of the screen, so this also shows that the fill reaches the end
    // of the buffer.
    EXPECT_EQ(display->GetPixel(319, 239), 0xFF112233u);
    // The profile outlives this test, and tests without the fixture do not reset it for
    // themselves.
    SetColorProfile(0);
}

TEST(ColorProfiles, RolesAndRange)
{
    SetColorProfile(7);
    EXPECT_EQ(GetColor(CR_BACKGROUND), 0xFFF45E1Cu);
    EXPECT_EQ(GetColor(CR_DARK_TEXT), 0xFFFFFFFFu);
    EXPECT_EQ(GetColorProfile(7)[CR_SECONDARY_TEXT], 0xFF57230Au);
    SetColorProfile(13);  // refused, profile 7 stays
    EXPECT_EQ(CurrentColorProfile, 7);
    // A role outside the table yields 0, a fully transparent colour, and not whatever lies beyond
    // the table.
    EXPECT_EQ(GetColor(static_cast<ColorRole>(10)), 0u);
    EXPECT_STREQ(COLOR_PROFILENAMES[12], "Light Orange");
    SetColorProfile(0);
}

TEST_F(DisplayFixture, RectangleOutline)
{
    display->rectangle(2, 3, 4, 3);
    // The arguments are x, y, width, height. The far edges are at 2 + 4 - 1 = 5 and 3 + 3 - 1 = 5,
    // and (3, 4) and (4, 4) inside stay white.
    const Pixels expected = {{2, 3}, {3, 3}, {4, 3}, {5, 3}, {2, 4}, {5, 4}, {2, 5}, {3, 5}, {4, 5}, {5, 5}};
    EXPECT_EQ(inked(), expected);
    display->clear();
    // A zero width or height means no outline at all; it does not shrink to a single line of
    // pixels.
    display->rectangle(2, 3, 0, 5);
    display->rectangle(2, 3, 5, 0);
    EXPECT_TRUE(inked().empty());
}

TEST_F(DisplayFixture, CircleIsTheMidpointRing)
{
    display->circle(50, 50, 5);
    const Pixels ink = inked();
    // One octant is (5,0) (5,1) (5,2) (4,3); the other seven mirror it.
    const int octant[][2] = {{5, 0}, {5, 1}, {5, 2}, {4, 3}};
    Pixels expected;
    for (const auto& p : octant)
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) {
                // Signs give four mirrors and swapping the coordinates gives four more. Points on
                // an axis coincide, as (5,0) has only 4 distinct images, and the set absorbs the
                // repeats: 4 + 8 + 8 + 8 = 28 pixels.
                expected.insert({50 + sx * p[0], 50 + sy * p[1]});
                expected.insert({50 + sx * p[1], 50 + sy * p[0]});
            }
    EXPECT_EQ(ink, expected);
    display->clear();
    display->circle(50, 50, 0x80000000u);  // negative as a signed value
    EXPECT_TRUE(inked().empty());
}

TEST_F(DisplayFixture, RoundedRectangleLeavesCornersOpen)
{
    // Width 20 and height 12 from (10, 10) cover columns 10 to 29 and rows 10 to 21. The checks
    // take two opposite corners, which must stay open, and one point on each straight side.
    display->roundedRectangle(10, 10, 20, 12, 3);
    const Pixels ink = inked();
    EXPECT_EQ(ink.count({10, 10}), 0u);
    EXPECT_EQ(ink.count({29, 21}), 0u);
    EXPECT_EQ(ink.count({10, 15}), 1u);
    EXPECT_EQ(ink.count({29, 15}), 1u);
    EXPECT_EQ(ink.count({20, 10}), 1u);
    EXPECT_EQ(ink.count({20, 21}), 1u);
    // The corner arcs must not bulge beyond the box that the width and height describe.
    for (const auto& p : ink) {
        EXPECT_GE(p.first, 10);
        EXPECT_LE(p.first, 29);
        EXPECT_GE(p.second, 10);
        EXPECT_LE(p.second, 21);
    }
}

// The line rule step by step, as a reference for the display's version.
static Pixels referenceLine(int x1, int y1, int x2, int y2, bool dotted)
{
    Pixels out;
    // Clipping happens only here, at the output, so the stepping below runs its full course even
    // where nothing is visible. That keeps the error term and the dot phase right when the line
    // enters the screen.
    auto put = [&](long long x, long long y) {
        if (x >= 0 && x < 320 && y >= 0 && y < 240)
            out.insert({static_cast<int>(x), static_cast<int>(y)});
    };
    // Horizontal and vertical lines are solid whatever the dotted flag says. A single point also
    // ends here, since both of its coordinates match.
    if (x1 == x2 || y1 == y2) {
        for (long long x = std::min(x1, x2); x <= std::max(x1, x2); ++x)
            for (long long y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
                put(x, y);
        return out;
    }
    // The ends are widened before the subtraction, so even the extremes of int cannot overflow the
    // difference.
    long long dx = std::llabs(static_cast<long long>(x2) - x1), dy = std::llabs(static_cast<long long>(y2) - y1);
    const int sx = x2 > x1 ? 1 : -1, sy = y2 > y1 ? 1 : -1;
    long long x = x1, y = y1, err = 0;
    bool toggle = false;
    // The start pixel is put before any step, and toggle starts false, so a dotted line skips step
    // 1, draws step 2 and so on.
    put(x, y);
    // The longer axis advances on every step and the other follows by the error term. An exact
    // diagonal takes this branch.
    if (dx >= dy) {
        while (x != x2) {
            x += sx;
            err += 2 * dy;
            // The comparison is strict, so a tie stays on the current row. From (0,0) to (4,2), dx
            // is 4: step 1 brings err to 4 and y stays 0; step 2 brings it to 8, so y becomes 1
            // and err returns to 0. The pixels are (0,0) (1,0) (2,1) (3,1) (4,2).
            if (err > dx) {
                y += sy;
                err -= 2 * dx;
            }
            if (!dotted || toggle)
                put(x, y);
            // The phase flips on every step, drawn or not, so dots are counted from the start of
            // the line and not from the screen edge.
            toggle = !toggle;
        }
    } else {
        while (y != y2) {
            y += sy;
            err += 2 * dx;
            if (err > dy) {
                x += sx;
                err -= 2 * dy;
            }
            if (!dotted || toggle)
                put(x, y);
            toggle = !toggle;
        }
    }
    return out;
}

TEST_F(DisplayFixture, LinesFollowTheStepRule)
{
    // A line of no length still draws its one pixel, dotted or not.
    display->line(10, 5, 10, 5, true);
    EXPECT_EQ(inked(), (Pixels{{10, 5}}));
    display->clear();
    display->line(0, 0, 4, 4, true);
    EXPECT_EQ(inked(), (Pixels{{0, 0}, {2, 2}, {4, 4}}));
    display->clear();
    display->line(8, 3, 2, 3, true);  // horizontal: solid despite the flag
    EXPECT_EQ(inked().size(), 7u);

    struct Case {
        int x1, y1, x2, y2;
        bool dotted;
    };
    // The cases mix shallow and steep lines, both directions, ends far outside and one line wholly
    // off the right side. From x = -300001 column 0 is step 300001, an odd one, so the dotted line
    // skips it and draws column 1; a clipping shortcut that loses count would draw the opposite
    // dots.
    const Case cases[] = {
        {0, 0, 319, 239, false}, {319, 0, 0, 239, true}, {5, 200, 300, 7, false}, {100, 10, 107, 230, true},
        {-300000, 17, 400, 150, false}, {-300001, 17, 400, 150, true}, {600000, -5, -2000, 230, true},
        {40, -700000, 60, 900000, true}, {-50, -40, 20, 30, false}, {330, 10, 500, 200, false},
    };
    for (const Case& c : cases) {
        display->clear();
        display->line(c.x1, c.y1, c.x2, c.y2, c.dotted);
        EXPECT_EQ(inked(), referenceLine(c.x1, c.y1, c.x2, c.y2, c.dotted))
            << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2 << (c.dotted ? " dotted" : "");
    }
}

TEST_F(DisplayFixture, AntialiasedLineShading)
{
    display->lineAntialiased(10, 20, 30, 20, 1.0f);
    const Pixels ink = inked();
    // Columns 10 to 30 inclusive make 21, so a horizontal line leaves no shading in the rows above
    // and below.
    EXPECT_EQ(ink.size(), 21u);
    EXPECT_EQ(rgb(10, 20), 0u);
    EXPECT_EQ(rgb(30, 20), 0u);

    display->clear();
    display->lineAntialiased(0, 0, 4, 4, 1.0f);
    // The diagonal is full ink; its two neighbours get 255 * (4 / sqrt(32)) = 180, so alpha 75.
    for (int k = 0; k <= 4; ++k)
        EXPECT_EQ(rgb(k, k), 0u) << k;
    for (int k = 0; k < 4; ++k) {
        // Black at alpha 75 over white leaves 255 * 180 / 255 = 180, which is 0xB4.
        EXPECT_EQ(rgb(k + 1, k), 0xB4B4B4u) << k;
        EXPECT_EQ(rgb(k, k + 1), 0xB4B4B4u) << k;
    }
    // 5 pixels on the diagonal and 4 on either side.
    EXPECT_EQ(inked().size(), 13u);
}

TEST_F(DisplayFixture, AntialiasedLineKeepsToTheClipRectangle)
{
    display->setDrawRect(100, 100, 20, 10);
    // Coordinates count from the rectangle's corner, so row 5 is screen row 105 and the line runs
    // from column 50 to 180. Only columns 100 to 119 lie inside the clip.
    display->lineAntialiased(-50, 5, 80, 5, 1.0f);
    Pixels expected;
    for (int x = 100; x < 120; ++x)
        expected.insert({x, 105});
    EXPECT_EQ(inked(), expected);
    // The clip rectangle also holds with the relative flag clear.
    display->setRelative(false);
    display->clear();
    display->lineAntialiased(0, 105, 319, 105, 1.0f);
    EXPECT_EQ(inked().size(), 20u);
}

TEST_F(DisplayFixture, OneBitPicturePaddingAndClip)
{
    // 13 pixels wide: two bytes a row; the three padding bits are set but never drawn.
    const unsigned char rows[] = {0xFF, 0xFF, 0x80, 0x07};
    // Bits run from the highest down. The second row is 0x80 0x07: its only bit within the 13
    // columns is column 0, and 0x07 fills columns 13 to 15, which are padding.
    display->bitmap(rows, 0, 0, 13, 2, 255, 1);
    Pixels expected;
    for (int x = 0; x < 13; ++x)
        expected.insert({x, 0});
    expected.insert({0, 1});
    EXPECT_EQ(inked(), expected);

    display->clear();
    // The picture starts at (5, 5) and the clip is 6 wide, so the first row keeps columns 5 to 10.
    display->setDrawRect(5, 5, 6, 10);
    display->bitmap1bpp(rows, 0, 0, 13, 2);
    expected.clear();
    for (int x = 5; x < 11; ++x)
        expected.insert({x, 5});
    expected.insert({5, 6});
    EXPECT_EQ(inked(), expected);
}

TEST_F(DisplayFixture, GrayedOneBitPictureIsACheckerboard)
{
    display->font().setFont(FONT_GRAYED);
    // Without data every bit counts as set, so the grayed mask alone decides which pixels appear.
    display->bitmap1bpp(nullptr, 0, 0, 8, 2);
    // Row 0 keeps bits 0xAA (columns 0, 2, 4, 6), row 1 keeps 0x55.
    const Pixels expected = {{0, 0}, {2, 0}, {4, 0}, {6, 0}, {1, 1}, {3, 1}, {5, 1}, {7, 1}};
    EXPECT_EQ(inked(), expected);
    display->font().setFont(FONT_NORMAL);
}

TEST_F(DisplayFixture, PixelBlockDepths)
{
    // 4 bits: 3 x 2 pixels packed across the row end, low nibble first.
    const unsigned char four[] = {0xF0, 0x08, 0x00};
    display->bitmap(four, 0, 0, 3, 2, 255, 4);
    EXPECT_EQ(rgb(0, 0), 0xFFFFFFu);  // nibble 0
    EXPECT_EQ(rgb(1, 0), 0x000000u);  // nibble 15 is full ink
    EXPECT_EQ(rgb(2, 0), 0x7F7F7Fu);  // nibble 8: alpha 128
    EXPECT_EQ(rgb(0, 1), 0xFFFFFFu);

    // 8 bits at half opacity: alpha = 255 * 127 / 255 = 127.
    const unsigned char eight[] = {255};
    display->bitmap(eight, 10, 0, 1, 1, 127, 8);
    EXPECT_EQ(rgb(10, 0), 0x808080u);

    // 24 bits are blue, green, red; 32 bits add alpha, scaled by the opacity.
    const unsigned char bgr[] = {0x11, 0x22, 0x33};
    display->bitmap(bgr, 20, 0, 1, 1, 255, 24);
    EXPECT_EQ(display->GetPixel(20, 0), 0xFF112233u);
    const unsigned char bgra[] = {0x00, 0x00, 0x00, 0x80};
    display->bitmap(bgra, 30, 0, 1, 1, 255, 32);
    EXPECT_EQ(rgb(30, 0), 0x7F7F7Fu);

    // No data: the current colour at its alpha times the opacity.
    display->setColor(0xFF0000FF);
    // Without data the depth does not matter, so 16 draws a filled block here, while the same
    // depth with data draws nothing further down.
    display->bitmap(nullptr, 40, 0, 2, 2, 255, 16);
    EXPECT_EQ(rgb(41, 1), 0x0000FFu);

    const Pixels before = inked();
    display->bitmap(bgr, 50, 0, 1, 1, 255, 16);  // unknown depth
    EXPECT_EQ(inked(), before);
}

TEST_F(DisplayFixture, PixelBlockClipping)
{
    // The block covers columns -3 to 1 and rows -2 to 1, which leaves 2 x 2 pixels on screen.
    display->bitmap(nullptr, -3, -2, 5, 4, 255, 24);
    Pixels expected;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            expected.insert({x, y});
    EXPECT_EQ(inked(), expected);

    display->clear();
    display->setDrawRect(100, 50, 10, 10);
    // The corner lands at (96, 57). Clipped to columns 100 to 109 and rows 50 to 59, rows 57 to 59
    // remain.
    display->filledRectangle(-4, 7, 100, 100);
    expected.clear();
    for (int y = 57; y < 60; ++y)
        for (int x = 100; x < 110; ++x)
            expected.insert({x, y});
    EXPECT_EQ(inked(), expected);

    display->setRelative(false);
    display->clear();
    // 320 - 315 = 5 columns and 240 - 235 = 5 rows remain. Adding the width to 315 in 32 bits
    // would wrap to 314 and lose the block. With the relative flag clear, the fill is not held to
    // the draw rectangle, unlike the antialiased line.
    display->filledRectangle(315, 235, 0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_EQ(inked().size(), 25u);
}


TEST_F(DisplayFixture, NumbersDrawLikeTheirText)
{
    struct Case {
        void (*number)(Display*);
        void (*text)(Display*);
    };
    // The numbers cover a sign, a zero that must still give a digit, a run of zeros after the
    // first digit, and the smallest int, which has no positive counterpart. It is written as a
    // subtraction because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {[](Display* d) { d->number(-7, 3, 4, nullptr); }, [](Display* d) { d->string(3, 4, "-7"); }},
        {[](Display* d) {
             String unit("%");
             d->number(0, 3, 4, &unit);
         },
         [](Display* d) { d->string(3, 4, "0%"); }},
        {[](Display* d) { d->number(1000000000, 3, 4, nullptr); }, [](Display* d) { d->string(3, 4, "1000000000"); }},
        {[](Display* d) { d->number(-2147483647 - 1, 0, 4, nullptr); },
         [](Display* d) { d->string(0, 4, "-2147483648"); }},
        {[](Display* d) {
             String unit("°C");
             d->number(305, 3, 4, &unit);
         },
         [](Display* d) { d->string(3, 4, "305°C"); }},
    };
    for (const Case& c : cases) {
        display->clear();
        c.number(display.get());
        const Pixels a = inked();
        display->clear();
        c.text(display.get());
        const Pixels b = inked();
        // Two blank pictures would compare equal, so the number must have drawn something.
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a, b);
    }
}

TEST_F(DisplayFixture, TextAdvancesByGlyphWidths)
{
    display->string(0, 0, "A");
    const Image glyph = display->font().getUtfChar('A');
    for (const auto& p : inked()) {
        EXPECT_LT(p.first, glyph.width);
        EXPECT_LT(p.second, 18);
    }
    display->clear();
    // The V must start exactly where the A's width ends. The combined picture also holds the A, so
    // the V's pixels are looked up in it one by one and the sets are not compared whole.
    display->string(0, 0, "AV");
    const Pixels both = inked();
    display->clear();
    display->string(glyph.width, 0, "V");
    const Pixels second = inked();
    for (const auto& p : second)
        EXPECT_EQ(both.count(p), 1u);
    // A string stops at an invalid UTF-8 byte.
    display->clear();
    // 0x80 is a continuation byte with no lead byte, and the valid V after it must not appear
    // either.
    display->string(0, 0, "\x80V");
    EXPECT_TRUE(inked().empty());
}

TEST_F(DisplayFixture, ReDrawPublishesTheBackBuffer)
{
    std::vector<unsigned char> front(Display::BUFFER_SIZE);
    display->filledRectangle(0, 0, 10, 10);
    display->copyFrontBuffer(front.data());
    EXPECT_EQ(front[0], 255);  // not published yet
    display->reDraw();
    display->copyFrontBuffer(front.data());
    EXPECT_EQ(front[0], 0);
    display->clear();  // the back buffer moves on; the published frame stays
    display->copyFrontBuffer(front.data());
    EXPECT_EQ(front[0], 0);
}

TEST_F(DisplayFixture, ReDrawPublishesOnlyChangedFrames)
{
    const unsigned first = display->frameNumber();
    display->reDraw();
    // Publishing with nothing drawn since must leave the frame number alone.
    EXPECT_EQ(display->frameNumber(), first);
    display->filledRectangle(10, 10, 5, 5);
    display->reDraw();
    EXPECT_EQ(display->frameNumber(), first + 1);
    display->reDraw();
    EXPECT_EQ(display->frameNumber(), first + 1);
}
