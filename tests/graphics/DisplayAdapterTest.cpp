/*
 * Checks how DisplayAdapter views place themselves inside a parent, shift what is drawn to screen
 * positions and cut it at their edges. Each test builds a root view on the fixture's display and
 * hangs child views under it. Drawing uses a view's own coordinates, while the inked pixels are
 * compared in screen coordinates. The display's font and colour are shared by its views. Ink adds
 * up until the display is cleared, so a test clears it before drawing something it wants to see
 * alone.
 */
#include "DisplayTestSupport.h"

#include "base/String.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Image.h"

#include <string>

using Pixels = std::set<std::pair<int, int>>;

// Builds the expected ink of a rectangle whose right and bottom limits are left out: block(100,
// 50, 120, 60) covers columns 100 to 119 and rows 50 to 59.
static Pixels block(int x0, int y0, int x1, int y1)
{
    Pixels out;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            out.insert({x, y});
    return out;
}

TEST_F(DisplayFixture, ChildViewIsClippedToItself)
{
    DisplayAdapter root(display.get());
    DisplayAdapter child(&root);
    child.setDimensions(100, 50, 20, 10);
    EXPECT_EQ(child.getAbsoluteX(), 100);
    EXPECT_EQ(child.getAbsoluteY(), 50);
    child.filledRectangle(-5, -5, 100, 100);
    EXPECT_EQ(inked(), block(100, 50, 120, 60));

    display->clear();
    child.line(-10, 3, 50, 3);
    EXPECT_EQ(inked(), block(100, 53, 120, 54));

    // A 1-bit picture crossing the view's right edge is cut at its last column.
    display->clear();
    const unsigned char bar[] = {0xFF, 0xFF};
    // The picture spans the view's columns 12 to 27, and the view ends at 19, so eight pixels
    // remain: 112 to 119 on screen.
    child.bitmap(bar, 12, 0, 16, 1, FONT_NORMAL);
    EXPECT_EQ(inked(), block(112, 50, 120, 51));

    display->clear();
    // The view's farthest corner is about 11 from the centre, so a circle of radius 20 passes
    // around it and leaves no ink.
    child.circle(10, 5, 20);  // wholly outside the view's rectangle
    child.rectangle(0, 0, 20, 10, 0);
    const Pixels ink = inked();
    EXPECT_EQ(ink.count({100, 50}), 1u);
    EXPECT_EQ(ink.count({119, 59}), 1u);
    EXPECT_EQ(ink.size(), 2u * 20 + 2u * 8);
}

TEST_F(DisplayFixture, ViewAboveItsParentHidesRows)
{
    DisplayAdapter root(display.get());
    DisplayAdapter parent(&root);
    parent.setDimensions(0, 20, 320, 200);
    DisplayAdapter child(&parent);
    child.setDimensions(10, -10, 50, 300);
    // Ten rows lie above the parent. Of the 290 left, the parent's height allows 200. The visible
    // part begins at the parent's top edge, screen row 20, and the view keeps its own row numbers.
    EXPECT_EQ(child.getHiddenRows(), 10);
    EXPECT_EQ(child.getHeight(), 200);
    EXPECT_EQ(child.getAbsoluteY(), 20);
    // The child's row 10 lands on the parent's top row.
    child.setPixel(0, 10);
    EXPECT_EQ(inked(), (Pixels{{10, 20}}));
    display->clear();
    child.filledRectangle(0, 0, 5, 12);
    EXPECT_EQ(inked(), block(10, 20, 15, 22));
}

TEST_F(DisplayFixture, ScrolledViewShiftsItsContent)
{
    DisplayAdapter root(display.get());
    DisplayAdapter view(&root);
    view.setDimensions(0, 100, 50, 40);
    view.scroll(30);
    view.filledRectangle(0, 25, 3, 10);  // rows 25 ... 34 of the content; 30 ... 34 show
    EXPECT_EQ(inked(), block(0, 100, 3, 105));
    // scroll sets the position rather than adding to it, and a negative one is held at 0.
    view.scroll(-4);
    EXPECT_EQ(view.getScroll(), 0);

    // A child placed in a scrolled parent is moved up by the scroll.
    display->clear();
    view.scroll(30);
    DisplayAdapter child(&view);
    // The child's y loses the parent's scroll: 35 - 30 = 5, which is screen row 105.
    child.setDimensions(5, 35, 10, 10);
    EXPECT_EQ(child.getY(), 5);
    EXPECT_EQ(child.getAbsoluteY(), 105);
}

TEST_F(DisplayFixture, PlacingAViewInsideItsParent)
{
    DisplayAdapter root(display.get());
    DisplayAdapter parent(&root);
    parent.setDimensions(10, 10, 100, 50);
    struct Case {
        short x, y;
        unsigned short w, h;
        short ex, ey;
        unsigned short ew, eh;
    };
    // Positions are relative to the parent, so its own (10, 10) does not appear. A negative x is
    // paid for in width: -20 with 50 gives 0 with 30. A view beyond the far corner is held at that
    // corner, (100, 50), with no size.
    const Case cases[] = {
        {-20, 0, 50, 10, 0, 0, 30, 10},    // cut on the left
        {90, 45, 50, 50, 90, 45, 10, 5},   // cut on the right and bottom
        {150, 60, 10, 10, 100, 50, 0, 0},  // beyond the parent: nothing left
        {-80, 0, 50, 10, 0, 0, 0, 10},     // wholly left of the parent
    };
    for (const Case& c : cases) {
        DisplayAdapter child(&parent);
        child.setDimensions(c.x, c.y, c.w, c.h);
        EXPECT_EQ(child.getX(), c.ex);
        EXPECT_EQ(child.getY(), c.ey);
        EXPECT_EQ(child.getWidth(), c.ew);
        EXPECT_EQ(child.getHeight(), c.eh);
    }
    DisplayAdapter empty(&parent);
    empty.setDimensions(150, 60, 10, 10);
    empty.filledRectangle(0, 0, 10, 10);
    empty.setPixel(0, 0);
    EXPECT_TRUE(inked().empty());

    // The root view ignores placing.
    root.setDimensions(5, 5, 10, 10);
    EXPECT_EQ(root.getWidth(), 320);
    DisplayAdapter reset(&parent);
    reset.setDimensions(3, 4, 5, 6);
    reset.resetDimensions();
    EXPECT_EQ(reset.getWidth(), 100);
    EXPECT_EQ(reset.getHeight(), 50);
}

TEST_F(DisplayFixture, LinesCrossingTheViewTopAreClipped)
{
    DisplayAdapter root(display.get());
    DisplayAdapter view(&root);
    view.setDimensions(0, 100, 320, 50);
    view.line(10, -20, 10, 5);  // one end above, one inside
    EXPECT_EQ(inked(), block(10, 100, 11, 106));
    display->clear();
    view.line(10, -20, 30, -1);  // both ends above
    view.lineAntialiased(10, 60, 30, 70, 1.0f);  // both below
    EXPECT_TRUE(inked().empty());
    view.lineAntialiased(0, -10, 0, 10, 1.0f);
    EXPECT_EQ(inked(), block(0, 100, 1, 111));
}

TEST_F(DisplayFixture, TextOperationsRestoreTheDisplayFont)
{
    DisplayAdapter root(display.get());
    display->font().setFont(FONT_MINI);
    root.string(0, 0, "Ag", FONT_MAXI);
    EXPECT_EQ(display->font().getFont(), FONT_MINI);
    const Pixels ink = inked();
    ASSERT_FALSE(ink.empty());
    int bottom = 0;
    for (const auto& p : ink)
        bottom = std::max(bottom, p.second);
    EXPECT_GT(bottom, 18);  // drawn in the 40-row face
    root.number(5, 0, 0, FONT_BIG);
    const unsigned char dot[] = {0x80};
    root.bitmap(dot, 0, 0, 1, 1, FONT_GRAYED);
    root.filledRectangle(0, 0, 1, 1, true, true);
    EXPECT_EQ(display->font().getFont(), FONT_MINI);

    // A string wholly above the view is rejected before the font changes.
    DisplayAdapter view(&root);
    view.setDimensions(0, 50, 100, 30);
    display->clear();
    // At -18 the text ends right above the view; at 30 it starts below the last row, 29.
    view.string(0, -18, "A", FONT_NORMAL);
    view.string(0, 30, "A", FONT_NORMAL);
    EXPECT_TRUE(inked().empty());
    view.string(0, -10, "A", FONT_NORMAL);  // its lower rows show
    EXPECT_FALSE(inked().empty());
}

TEST_F(DisplayFixture, PictureAndColours)
{
    DisplayAdapter root(display.get());
    DisplayAdapter view(&root);
    view.setDimensions(50, 50, 4, 4);
    const unsigned char pixels[] = {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00};  // blue, then green
    const Image picture{2, 1, 24, pixels};
    view.bitmap(picture, 3, 0, FONT_NORMAL);
    // The source holds blue, green and red for each pixel, while a pixel read back has alpha in
    // the top byte, then blue, green and red. The first pixel falls on the view's last column and
    // the second is cut.
    EXPECT_EQ(display->GetPixel(53, 50), 0xFFFF0000u);
    EXPECT_EQ(display->GetPixel(54, 50), 0xFFFFFFFFu);  // outside the view

    view.setColor(0x10, 0x20, 0x30, 0x40);
    // The first argument lands in the lowest byte. The colour is shared, so setting it through the
    // child shows in the root and in Current_Color.
    EXPECT_EQ(root.getColor(), 0x40302010u);
    EXPECT_EQ(Current_Color, 0x40302010u);

    view.setColor(0xFF000000);
    view.clear();  // a child view does not clear
    EXPECT_EQ(display->GetPixel(53, 50), 0xFFFF0000u);
    root.clear();
    EXPECT_EQ(display->GetPixel(53, 50), 0xFFFFFFFFu);
    EXPECT_EQ(root.getFrameBuffer(), display->getFrameBuffer());
}

// A text draw counts as cut when the view's left or right edge takes part of its ink; rows cut at a
// scrolled view's top or bottom, trailing spaces and views with no width do not count.
TEST_F(DisplayFixture, TextsCutAtTheViewsEdgeAreCounted)
{
    struct Case
    {
        const char* what;
        short viewWidth;
        short viewHeight;
        int x;
        int y;
        const char* text;
        bool cut;
    };
    const int wide = Font::getFontWidth(FONT_NORMAL, "Wide", -1);
    const Case cases[] = {
        {"inside", 100, 20, 0, 0, "Wide", false},
        {"ending on the last column", static_cast<short>(wide), 20, 0, 0, "Wide", false},
        {"one column past the right edge", static_cast<short>(wide), 20, 1, 0, "Wide", true},
        {"starting left of the view", 100, 20, -1, 0, "Wide", true},
        {"only trailing spaces past the edge", static_cast<short>(wide), 20, 0, 0, "Wide   ", false},
        {"half a row above the view", 100, 20, 0, -9, "Wide", false},
        {"half a row below the view", 100, 20, 0, 11, "Wide", false},
        {"a view with no width", 0, 20, 0, 0, "Wide", false},
        {"an empty text", 10, 20, 20, 0, "", false},
    };
    struct Seen
    {
        int count = 0;
        std::string text;
        int width = 0;
        int viewWidth = 0;
    } seen;
    display->setCutTextRecorder(
        [](void* context, const Display::CutText& cut) {
            auto* s = static_cast<Seen*>(context);
            ++s->count;
            s->text = cut.text;
            s->width = cut.width;
            s->viewWidth = cut.viewWidth;
        },
        &seen);
    DisplayAdapter root(display.get());
    for (const Case& c : cases) {
        DisplayAdapter view(&root);
        // The view sits 40 pixels inside the screen, so a text starting at -1 is cut by the view
        // and not by the screen.
        view.setDimensions(40, 40, c.viewWidth, c.viewHeight);
        const unsigned before = display->cutTexts();
        seen = Seen();
        view.string(c.x, c.y, c.text, FONT_NORMAL);
        EXPECT_EQ(display->cutTexts() - before, c.cut ? 1u : 0u) << c.what;
        EXPECT_EQ(seen.count, c.cut ? 1 : 0) << c.what;
        if (c.cut) {
            EXPECT_EQ(seen.text, c.text) << c.what;
            EXPECT_EQ(seen.width, wide) << c.what;
            EXPECT_EQ(seen.viewWidth, c.viewWidth) << c.what;
        }
    }

    // A number counts with its unit.
    DisplayAdapter narrow(&root);
    // Just wide enough for the number: -12 alone fits, and the unit behind it runs over the edge.
    // The record then holds both as one text.
    narrow.setDimensions(0, 0, static_cast<unsigned short>(Font::getFontWidth(FONT_NORMAL, "-12", -1)), 20);
    String unit("%");
    seen = Seen();
    narrow.number(-12, 0, 0, FONT_NORMAL);
    EXPECT_EQ(seen.count, 0);
    narrow.number(-12, 0, 0, FONT_NORMAL, &unit);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.text, "-12%");
    // The recorder was given a pointer to the local seen, so it is removed before the test returns
    // and seen is gone.
    display->setCutTextRecorder(nullptr, nullptr);
}
