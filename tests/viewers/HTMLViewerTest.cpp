/*
 * Exercises HTMLViewer, ImageCache and resolvePagePath on real files written to a temporary data
 * folder. A typical test writes its pages and pictures through the fixture, loads one with
 * loadHtml, paints it, and then reads back offsets, focus, sizes or pixels. Painting drives the
 * viewer: link focus, picture decoding and the scroll animation are checked after paints, so the
 * number of paints between two checks is part of a test. Some tests go below the viewer and drive
 * an ImageCache directly, with a decoding budget, a filled memory pool or a fake CPU clock.
 */
#include "base/MemoryPool.h"
#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "settings/Config.h"
#include "tests/graphics/PictureWriters.h"
#include "tests/support/HeavyPages.h"
#include "tests/support/LayoutFindings.h"
#include "tests/support/TempDataDir.h"
#include "viewers/HTMLViewer.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Offsets are zero or negative, and the lowest one a long page can reach is kViewHeight minus its
// height. A page 400 high therefore stops at 185 - 400 = -215.
constexpr int kViewHeight = 185;

// The title is fixed, and getCaption is later expected to return it.
std::string page(const std::string& body)
{
    return "<html><head><title>Page</title></head><body>" + body + "</body></html>";
}

// resize cuts as well as pads, so the result is exactly the given number of bytes whatever the
// length of the text. The file size limits are tested to the byte with this.
std::string padded(std::string text, size_t bytes)
{
    text.resize(bytes, '.');
    return text;
}

// An n of zero or less gives an empty string.
std::string repeated(const std::string& text, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += text;
    return out;
}

// n copies of text, each with its "#" replaced by its number.
std::string numbered(const std::string& text, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) {
        std::string copy = text;
        // The text must contain a "#": without one, find returns npos and replace throws
        // std::out_of_range. Only the first "#" of a copy is replaced, and counting starts at 0.
        copy.replace(copy.find('#'), 1, std::to_string(i));
        out += copy;
    }
    return out;
}

// Filler that makes a page taller. paragraphs(0) is empty, which leaves a page with only what the
// test put beside it.
std::string paragraphs(int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "<p>Paragraph " + std::to_string(i) + "</p>";
    return out;
}

// Holds the data folder and the display that the viewers of one test share. Viewers are local to
// the test bodies, so they are gone before the fixture's members. The display is destroyed before
// the data folder, in reverse order of declaration.
class HtmlViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetColorProfile(0);
        // The configuration is global to the process, so it is set again for each test and does
        // not depend on the order in which tests run.
        std::strcpy(config.language, "en");
        display = std::make_unique<Display>();
    }

    // One paint into a 320 x 185 view at the top of the screen.
    void paint(HTMLViewer& viewer, int elapsedMs = 40)
    {
        // Viewers share the display, so what an earlier one painted has to go first, or
        // inkedPixels would count it too.
        display->clear();
        DisplayAdapter root(display.get());
        DisplayAdapter view(&root);
        view.setDimensions(0, 0, 320, kViewHeight);
        viewer.drawHtml(&view, elapsedMs);
    }

    // Paints until the scroll animation has reached its target.
    void settle(HTMLViewer& viewer)
    {
        // The count keeps a scroll that does not arrive from hanging the test; the caller's next
        // expectation fails instead. At the default 40 ms a paint covers about 40/64 of the
        // distance left, so 200 paints are ample for these pages. Nothing is painted if the offset
        // is already at its target.
        for (int i = 0; i < 200 && viewer.getCurrentOffset() != viewer.getTargetOffset(); ++i)
            paint(viewer);
    }

    // Returns a copy of the pixels, so two frames can be compared after the display has been
    // painted again.
    QImage frame() const
    {
        QImage image(Display::WIDTH, Display::HEIGHT, QImage::Format_RGB888);
        const unsigned char* buffer = display->getFrameBuffer();
        // Copied row by row because QImage aligns its rows to four bytes, so a row there can be
        // longer than one in the frame buffer.
        for (int y = 0; y < Display::HEIGHT; ++y)
            std::memcpy(image.scanLine(y), buffer + y * Display::BYTES_PER_ROW, Display::BYTES_PER_ROW);
        return image;
    }

    // Counts the pixels that differ from the bottom left one, which is taken as the background.
    // The count means nothing if a test paints into that corner.
    int inkedPixels() const
    {
        const QImage image = frame();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) != image.pixel(0, Display::HEIGHT - 1);
        return n;
    }

    // Created with the fixture, before SetUp and the test body, so files can be written from the
    // first line of a test.
    TempDataDir data;
    std::unique_ptr<Display> display;
};

// Ink stands in for the font weight: both files hold the same words, so more pixels in the marked
// one show that the tag took effect.
TEST_F(HtmlViewerTest, TextFileIsNotEscapedAndLongLinesWrap)
{
    data.write("plain.txt", "WWWW WWWW");
    data.write("marked.txt", "<b>WWWW WWWW</b>");
    HTMLViewer plain;
    ASSERT_TRUE(plain.loadHtml("plain.txt", -1, 0));
    EXPECT_EQ(plain.getType(), HTMLViewer::DOC_TEXT);
    paint(plain);
    const int plainInk = inkedPixels();
    HTMLViewer marked;
    ASSERT_TRUE(marked.loadHtml("marked.txt", -1, 0));
    paint(marked);
    EXPECT_GT(inkedPixels(), plainInk) << "the <b> of a text file makes bold text";

    // 300 characters without a single line break.
    std::string line;
    for (int i = 0; i < 60; ++i)
        line += "word ";
    data.write("long.log", line);
    HTMLViewer wrapped;
    ASSERT_TRUE(wrapped.loadHtml("long.log", -1, 0));
    paint(wrapped);
    // 18 is the line height of the normal face, so the page must be at least 72 pixels high.
    EXPECT_GE(wrapped.pageHeight(), 4 * 18) << "one long line wraps over several";
}

TEST_F(HtmlViewerTest, BadPathsFailAndKeepThePathForTheMessage)
{
    // Written so that the folder "Help/en/" exists: the first path then fails because it names no
    // page, not because the folder is missing.
    data.write("Help/en/index.htm", page("x"));
    for (const char* path : {"Help/en/", "a", "", "missing.htm"}) {
        HTMLViewer viewer;
        EXPECT_FALSE(viewer.loadHtml(path, -1, 0)) << path;
        EXPECT_FALSE(viewer.hasDocument()) << path;
        // After a failure the base URL holds the whole path as it was given, not only its folder
        // part.
        EXPECT_STREQ(viewer.getBaseUrl(), path);
        // A viewer without a document can still be painted, and then draws its message.
        paint(viewer);
        EXPECT_GT(inkedPixels(), 0) << "the not-loaded text is shown";
    }
    HTMLViewer viewer;
    // On success the leading "./" is dropped and the path is split after its last slash into base
    // URL and file name.
    ASSERT_TRUE(viewer.loadHtml("./Help/en/index.htm", -1, 0));
    EXPECT_STREQ(viewer.getBaseUrl(), "Help/en/");
    EXPECT_STREQ(viewer.getFileName(), "index.htm");
    EXPECT_STREQ(viewer.getCaption(), "Page");
}

// Each text is written to a file, loaded and painted, whether or not it is expected to load. Where
// a limit is tested, cases on both sides of it stand together, so a changed limit or a wrong
// comparison shows up in one of them.
TEST_F(HtmlViewerTest, PagesBeyondTheLimitsAreRefusedBeforeLayout)
{
    // The cases are derived from the viewer's own constants and follow them when they change. With
    // a depth limit of D, D - 2 divs inside html and body make D levels and load, while D - 1 divs
    // make D + 1 and are refused.
    const int depth = HTMLViewer::MAX_PAGE_DEPTH;
    const int tables = HTMLViewer::MAX_TABLE_NESTING;
    // A file of exactly this size still loads and one byte more is refused, which the two padded
    // texts check. The generated word lists keep 64 bytes away from the limit on either side.
    const size_t bytes = HTMLViewer::MAX_PAGE_BYTES;
    // html and body take the first two levels.
    const struct
    {
        const char* name;
        std::string text;
        // The expected result of loadHtml.
        bool loads;
    } cases[] = {
        {"divs-50000.htm", heavy::nested(50000, "div"), false},
        {"divs-5000.htm", heavy::nested(5000, "div"), false},
        {"bold-40000.htm", heavy::opened(40000, "b"), false},
        {"tables-5000.htm", heavy::nestedTables(5000), false},
        {"unclosed-tables.htm", heavy::unclosedTables(3000), false},
        {"table-500x200.htm", heavy::table(500, 200), false},
        {"misnested.htm", heavy::misnested(3000), false},
        {"pictures.htm", heavy::floats(HTMLViewer::MAX_PAGE_ELEMENTS), false},
        {"divs-at-limit.htm", heavy::nested(depth - 2, "div"), true},
        {"divs-over-limit.htm", heavy::nested(depth - 1, "div"), false},
        {"tables-at-limit.htm", heavy::nestedTables(tables, 3), true},
        {"tables-over-limit.htm", heavy::nestedTables(tables + 1), false},
        {"grid.htm", heavy::table(40, 25), true},
        {"grid-over-limit.htm", heavy::table(100, 40), false},
        {"lists.htm", heavy::lists(8, 5), true},
        {"sloppy-form.htm", heavy::sloppyForm(40), true},
        // The parser itself would stop the process on an assertion for this page.
        {"svg-cell.htm", "<table><svg><td><title><select></table>", false},
        {"words.htm", heavy::words(bytes - 64, true), true},
        {"too-many-words.htm", heavy::words(bytes + 64, true), false},
        {"text.txt", heavy::words(bytes - 64, false), true},
        {"long-text.txt", heavy::words(bytes + 64, false), false},
        // The limit is the file's own size, whatever the page around a text file adds.
        {"full-text.txt", padded(heavy::words(bytes, false), bytes), true},
        {"over-full-text.txt", padded(heavy::words(bytes, false), bytes + 1), false},
        // The parser reopens at most three formatting elements of one tag and attributes.
        {"unclosed-bold-items.htm", page("<ul>" + repeated("<li><b>Item</li>", 29) + "</ul>"), true},
        {"unclosed-bold-items-apart.htm", page("<ul>" + numbered("<li><b class=\"c#\">Item</li>", 29) + "</ul>"),
         false},
        {"tags-in-text.txt", heavy::nested(5000, "div"), false},
    };
    for (const auto& c : cases) {
        data.write(c.name, c.text);
        HTMLViewer viewer;
        EXPECT_EQ(viewer.loadHtml(c.name, -1, 0), c.loads) << c.name;
        // Refused pages are painted too, since the viewer has to cope with a paint when it holds
        // no document.
        paint(viewer);
        if (c.loads) {
            EXPECT_GT(viewer.pageHeight(), 0) << c.name;
        } else {
            EXPECT_FALSE(viewer.hasDocument()) << c.name;
            EXPECT_STREQ(viewer.getBaseUrl(), c.name) << "the path is kept for the error";
        }
    }
}

// Following a link to a refused page still counts as leaving the current one: the page goes into
// the history and back() restores it with its links.
TEST_F(HtmlViewerTest, ARefusedPageLeavesTheViewerReadyForTheNext)
{
    data.write("deep.htm", heavy::nested(5000, "div"));
    data.write("next.htm", page("<a href=\"deep.htm\">deep</a>" + paragraphs(3)));
    HTMLViewer viewer;
    // The second argument gives link 0 the focus at once, so the click needs no scrollDown before
    // it.
    ASSERT_TRUE(viewer.loadHtml("next.htm", 0, 0));
    paint(viewer);
    // A click returns 1 because the link was followed, even though its page did not load. Success
    // has to be read from hasDocument.
    EXPECT_EQ(viewer.click(), 1);
    EXPECT_FALSE(viewer.hasDocument());
    EXPECT_EQ(viewer.back(), 1);
    EXPECT_TRUE(viewer.hasDocument());
    EXPECT_EQ(viewer.linkCount(), 1);
}

// scrollDown first looks for another link to focus in the view and moves the page only when there
// is none. Nothing is painted between the steps, so the current offset stays behind and the
// choices rest on the target offset.
TEST_F(HtmlViewerTest, VisibleLinksTakeTheFocusInTurnThenThePageScrolls)
{
    data.write("p.htm", page("<a href=\"a.htm\">one</a><br><a href=\"b.htm\">two</a><br><a href=\"c.htm\">three</a>"
                             + paragraphs(20)));
    HTMLViewer viewer;
    ASSERT_TRUE(viewer.loadHtml("p.htm", -1, 0));
    paint(viewer);
    EXPECT_EQ(viewer.getFocusedLink(), -1);
    for (int expected = 0; expected < 3; ++expected) {
        viewer.scrollDown(2);
        EXPECT_EQ(viewer.getFocusedLink(), expected);
        EXPECT_EQ(viewer.getTargetOffset(), 0);
    }
    viewer.scrollDown(2);
    // No fourth link is left, so the step scrolls by its amount instead: 2 lines of 18 pixels.
    EXPECT_EQ(viewer.getTargetOffset(), -36);
    EXPECT_EQ(viewer.getFocusedLink(), 2);
    viewer.scrollDown(-2);
    EXPECT_EQ(viewer.getTargetOffset(), 0) << "the earlier links are above the target view: scroll back";
    EXPECT_EQ(viewer.getFocusedLink(), 2);
    viewer.scrollDown(-2);
    EXPECT_EQ(viewer.getFocusedLink(), 1) << "backward moves the focus to the previous visible link";

    // Scrolling the focused link out of view drops the focus.
    for (int i = 0; i < 10; ++i)
        viewer.scrollDown(2);
    EXPECT_EQ(viewer.getFocusedLink(), -1);
}

// The data-i value of the followed link is the index of the link to focus on the page it opens,
// counted from 0.
TEST_F(HtmlViewerTest, DataIFocusesAndCentresThatLinkOnTheNewPage)
{
    data.write("Help/en/a.htm", page("<a href=\"b.htm\" data-i=\"2\">go</a>"));
    // The paragraphs in between push link 2 well below the first view; otherwise centring it would
    // not need any scrolling.
    data.write("Help/en/b.htm", page("<a href=\"x.htm\">0</a>" + paragraphs(10) + "<a href=\"y.htm\">1</a>"
                                     + paragraphs(10) + "<a href=\"z.htm\">2</a>" + paragraphs(10)));
    HTMLViewer viewer;
    ASSERT_TRUE(viewer.loadHtml("Help/en/a.htm", -1, 0));
    paint(viewer);
    viewer.scrollDown(2);
    ASSERT_EQ(viewer.click(), 1);
    EXPECT_STREQ(viewer.getFileName(), "b.htm");
    EXPECT_EQ(viewer.getFocusedLink(), 2);
    paint(viewer);
    int top = 0;
    int bottom = 0;
    ASSERT_TRUE(viewer.linkBounds(2, &top, &bottom));
    EXPECT_GT(top, kViewHeight);
    // Half the view is 92 in whole pixels, so a link whose top is at 500 gives an offset of 92 -
    // 500 = -408.
    EXPECT_EQ(viewer.getCurrentOffset(), kViewHeight / 2 - top);
    // A new page opens at its position directly. Were the two offsets different, the next paints
    // would animate towards the target.
    EXPECT_EQ(viewer.getTargetOffset(), viewer.getCurrentOffset());
}

// In the same process, anchors are followed as on the screen: "#end" scrolls this page,
// "b.htm#n2" opens that page at its anchor.
TEST_F(HtmlViewerTest, AnchorsOfThisPageAndOfAnotherAreScrolledTo)
{
    data.write("h/a.htm", page("<a href=\"#end\">end</a> <a href=\"b.htm#n2\">b</a>" + paragraphs(30)
                               + "<p id=\"end\">end</p>" + paragraphs(10)));
    data.write("h/b.htm", page(paragraphs(25) + "<a name=\"n2\"></a><h3>Two</h3>" + paragraphs(20)));
    HTMLViewer viewer;
    ASSERT_TRUE(viewer.loadHtml("h/a.htm", 0, 0));
    paint(viewer);
    int end = 0;
    ASSERT_TRUE(viewer.anchorTop("end", &end));
    // The anchor must lie outside the first view, or reaching it would prove nothing.
    ASSERT_GT(end, kViewHeight);
    ASSERT_EQ(viewer.click(), 1);
    EXPECT_TRUE(viewer.hasDocument()) << "not \"Requested document #end was not loaded.\"";
    EXPECT_STREQ(viewer.getFileName(), "a.htm");
    // The anchor is put at the top edge of the view. Only the target is checked here, because a
    // jump within a page is animated like a scroll.
    EXPECT_EQ(viewer.getTargetOffset(), -end);
    // A jump within the page is no page change and leaves nothing for back() to return to.
    EXPECT_EQ(viewer.historyCount(), 0);

    viewer.scrollToTop();
    // Lets the page come to rest at the top before the links are stepped through again.
    settle(viewer);
    viewer.scrollDown(2);
    viewer.scrollDown(2);
    ASSERT_EQ(viewer.getFocusedLink(), 1);
    ASSERT_EQ(viewer.click(), 1);
    EXPECT_STREQ(viewer.getFileName(), "b.htm");
    paint(viewer);
    int n2 = 0;
    ASSERT_TRUE(viewer.anchorTop("n2", &n2));
    ASSERT_GT(n2, kViewHeight);
    // Unlike the jump within a page, another page is already at its anchor after the first paint,
    // so the current offset is checked and not just the target.
    EXPECT_EQ(viewer.getCurrentOffset(), -n2);
    EXPECT_EQ(viewer.back(), 1);
    EXPECT_STREQ(viewer.getFileName(), "a.htm");
    // Going back also restores which link had been followed.
    EXPECT_EQ(viewer.getFocusedLink(), 1);
}

TEST_F(HtmlViewerTest, PictureSizeBecomesKnownAtItsFirstDecode)
{
    data.write("pics/p.htm", page("<p>a</p><img src=\"big.png\"><img src=\"gone.png\"><p>b</p>"));
    // The same page without the big picture gives the height to compare with. The unreadable
    // picture is in both, so its box cancels out.
    data.write("pics/q.htm", page("<p>a</p><img src=\"gone.png\"><p>b</p>"));
    data.write("pics/big.png", pictures::png(40, 120));
    HTMLViewer without;
    ASSERT_TRUE(without.loadHtml("pics/q.htm", -1, 0));
    paint(without);

    HTMLViewer viewer;
    ASSERT_TRUE(viewer.loadHtml("pics/p.htm", -1, 0));
    // The entry exists as soon as the page is loaded, before the first paint. This pointer and the
    // next one are read again after later paints, so the cache must not move or drop its entries
    // meanwhile.
    ImageCache::MediaNamedImage* missing = viewer.images().getImage("gone.png");
    ASSERT_NE(missing, nullptr);
    // 10 x 10 is the size assumed for a picture until a decode has told the real one.
    EXPECT_EQ(missing->width, 10u);
    EXPECT_EQ(missing->height, 10u);
    ImageCache::MediaNamedImage* big = viewer.images().getImage("big.png");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->height, 10u);
    paint(viewer);
    EXPECT_EQ(big->height, 120u);
    EXPECT_EQ(viewer.images().activeCount(), 0) << "the first decode only reports the size";
    // The picture grows from 10 to 120 rows, which adds about 110 to its line; 100 leaves some
    // tolerance.
    EXPECT_GE(viewer.pageHeight(), without.pageHeight() + 100) << "the page re-flowed around the decoded picture";
    paint(viewer);
    EXPECT_EQ(viewer.images().activeCount(), 1) << "drawn on the next paint";
    // Marks that decoding was attempted, which together with the missing pixels identifies a
    // picture that failed.
    EXPECT_TRUE(missing->decodeTried);
    EXPECT_EQ(missing->image.pixels, nullptr);
    EXPECT_EQ(missing->width, 10u) << "a picture that cannot be decoded keeps its 10 x 10 box";
}

TEST_F(HtmlViewerTest, HistoryKeepsFivePages)
{
    // Seven pages, p0 to p6, each linking to the next. The link of p6 leads to a file that is not
    // written, and the test does not follow it. The growing number of paragraphs makes the pages
    // differ.
    for (int i = 0; i <= 6; ++i)
        data.write("h/p" + std::to_string(i) + ".htm",
                   page("<a href=\"p" + std::to_string(i + 1) + ".htm\">next</a>" + paragraphs(i)));
    HTMLViewer viewer;
    ASSERT_TRUE(viewer.loadHtml("h/p0.htm", -1, 0));
    // Follows the page's only link. ASSERT macros need a function returning void, which this
    // lambda is; a failing one leaves the lambda and not the whole test.
    auto follow = [&] {
        paint(viewer);
        viewer.scrollDown(2);
        ASSERT_EQ(viewer.getFocusedLink(), 0);
        ASSERT_EQ(viewer.click(), 1);
        ASSERT_TRUE(viewer.hasDocument());
    };
    // Five links followed from p0 lead to p5 and fill the history with p0 to p4.
    for (int i = 0; i < 5; ++i)
        follow();
    EXPECT_STREQ(viewer.getFileName(), "p5.htm");
    for (int i = 4; i >= 0; --i) {
        EXPECT_EQ(viewer.back(), 1);
        EXPECT_EQ(viewer.getFileName(), "p" + std::to_string(i) + ".htm");
        EXPECT_EQ(viewer.getFocusedLink(), 0) << "the link that was followed has the focus again";
    }
    // An empty history gives 0 and leaves the page as it is.
    EXPECT_EQ(viewer.back(), 0);

    // Six links from p0 lead to p6. The sixth pushes p0 out of the five places, so five steps back
    // end at p1.
    for (int i = 0; i < 6; ++i)
        follow();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(viewer.back(), 1);
    EXPECT_STREQ(viewer.getFileName(), "p1.htm") << "the oldest page is gone after a sixth link";
    EXPECT_EQ(viewer.back(), 0);
}

// A page shorter than the view has nothing to scroll: it stays at the top for the bottom key,
// a scroll forward and a view that changes its size, as a text does.
TEST_F(HtmlViewerTest, ShortPageStaysAtTheTop)
{
    data.write("s.htm", page("<p>short</p>"));
    data.write("s.txt", "one\ntwo\nthree\n");
    for (const char* file : {"s.htm", "s.txt"}) {
        SCOPED_TRACE(file);
        HTMLViewer byKey;
        ASSERT_TRUE(byKey.loadHtml(file, -1, 0));
        paint(byKey);
        // For a short page the usual bottom position, view height minus page height, is positive.
        // A page 60 high would be pushed down by 185 - 60 = 125 pixels if that value were used as
        // its offset.
        ASSERT_GT(kViewHeight - byKey.pageHeight(), 0);
        byKey.scrollToBottom();
        EXPECT_EQ(byKey.getTargetOffset(), 0);
        settle(byKey);
        EXPECT_EQ(byKey.getCurrentOffset(), 0);

        HTMLViewer byScroll;
        ASSERT_TRUE(byScroll.loadHtml(file, -1, 0));
        paint(byScroll);
        byScroll.scrollDown(2);
        EXPECT_EQ(byScroll.getTargetOffset(), 0);

        // Painted again into a view of another size, the page is laid out again where it was.
        HTMLViewer resized;
        ASSERT_TRUE(resized.loadHtml(file, -1, 0));
        paint(resized);
        {
            // Set up by hand because paint() has a fixed view height. A view 20 pixels lower makes
            // the viewer lay the page out for a new size.
            DisplayAdapter root(display.get());
            DisplayAdapter view(&root);
            view.setDimensions(0, 0, 320, kViewHeight - 20);
            resized.drawHtml(&view, 40);
        }
        EXPECT_EQ(resized.getCurrentOffset(), 0);
        EXPECT_EQ(resized.getTargetOffset(), 0);
    }

    // A long page still goes to its bottom.
    data.write("l.txt", std::string(60, '\n') + "end\n");
    HTMLViewer longText;
    ASSERT_TRUE(longText.loadHtml("l.txt", -1, 0));
    paint(longText);
    ASSERT_LT(kViewHeight - longText.pageHeight(), 0);
    longText.scrollToBottom();
    EXPECT_EQ(longText.getTargetOffset(), kViewHeight - longText.pageHeight());
}

// A paint moves the page by elapsed time x distance left / 64, by at least one pixel, and by no
// more than the distance left.
TEST_F(HtmlViewerTest, ScrollAnimationStepsTowardTheTargetWithoutOvershooting)
{
    data.write("l.htm", page(paragraphs(40)));
    HTMLViewer viewer;
    ASSERT_TRUE(viewer.loadHtml("l.htm", -1, 0));
    paint(viewer);
    viewer.scrollDown(2);
    paint(viewer, 1);
    EXPECT_EQ(viewer.getCurrentOffset(), -1) << "1 ms x 36 px is below 128: one pixel";
    paint(viewer, 40);
    EXPECT_EQ(viewer.getCurrentOffset(), -1 - 21) << "40 x 35 / 64";
    // After 1 and 21 pixels, 14 are left. 1000 x 14 / 64 would be 218, so the step is cut to 14
    // and ends exactly on the target.
    paint(viewer, 1000);
    EXPECT_EQ(viewer.getCurrentOffset(), -36);
}

TEST_F(HtmlViewerTest, PagesStayInsideTheDataFolder)
{
    data.write("Help/index.htm", page("<p>top</p>"));
    data.write("Help/en/sub/p.htm",
               page("<a href=\"../../index.htm\">up</a><br><a href=\"../../../x.htm\">out</a><br>"
                    "<a href=\"/etc/passwd\">root</a><br><a href=\"file:///etc/passwd\">scheme</a><br>"
                    "<a href=\"/Help/index.htm\">card</a>"));
    struct Case
    {
        // Index of the link on the page, in the order they are written there. It is passed to
        // loadHtml to focus that link.
        int link;
        bool loads;
        const char* file;
    };
    for (const Case& c : {Case{0, true, "index.htm"}, Case{1, false, ""}, Case{2, false, ""},
                          Case{3, false, ""}, Case{4, true, "index.htm"}}) {
        HTMLViewer viewer;
        ASSERT_TRUE(viewer.loadHtml("./Help/en/sub/p.htm", c.link, 0));
        // The click is handled, and so returns 1, for links that lead nowhere as well; hasDocument
        // tells them apart.
        ASSERT_EQ(viewer.click(), 1);
        EXPECT_EQ(viewer.hasDocument(), c.loads) << "link " << c.link;
        EXPECT_STREQ(viewer.getFileName(), c.file) << "link " << c.link;
        if (c.loads) {
            // The target is reached both by climbing from the page's folder and by a path with a
            // leading slash. Either way the base URL comes out in the same resolved form.
            EXPECT_STREQ(viewer.getBaseUrl(), "Help/");
        }
        // The page that held the link can be returned to even when the followed link loaded
        // nothing.
        EXPECT_EQ(viewer.back(), 1);
        EXPECT_STREQ(viewer.getFileName(), "p.htm");
    }
}

// An imported sheet is noticed through the page height: it sets paragraphs to 40 pixels, which
// makes the page taller than one without a sheet.
TEST_F(HtmlViewerTest, StyleSheetsAreImportedFromInsideTheDataFolderOnly)
{
    data.write("css/big.css", "p{font-size:40px}");
    data.write("site/css/big.css", "p{font-size:40px}");
    // Rewrites the page with another sheet address and loads it into a new viewer, so nothing
    // carries over from the call before.
    auto heightWith = [this](const std::string& href) {
        data.write("site/p.htm", "<html><head><link rel=\"stylesheet\" href=\"" + href
                                     + "\"></head><body><p>a</p><p>b</p></body></html>");
        HTMLViewer viewer;
        // EXPECT and not ASSERT, because the lambda returns a value and ASSERT would return
        // without one.
        EXPECT_TRUE(viewer.loadHtml("site/p.htm", -1, 0));
        paint(viewer);
        return viewer.pageHeight();
    };
    // This sheet is not written. The page must load without it, and its height is the measure for
    // the other calls.
    const int plain = heightWith("none.css");
    EXPECT_GT(heightWith("css/big.css"), plain);
    EXPECT_GT(heightWith("/css/big.css"), plain) << "a leading slash starts at the data folder";
    EXPECT_GT(heightWith("../css/big.css"), plain);
    EXPECT_EQ(heightWith("../../css/big.css"), plain) << "above the data folder nothing is read";
    EXPECT_EQ(heightWith("file:///css/big.css"), plain);
}

// resolvePagePath joins a base folder and a reference into a path relative to the data folder. It
// returns 0 and sets the output, or returns 5 and leaves the output alone. Refused here are paths
// that climb above the data folder, schemes in either argument, backslashes, and references that
// end in a slash.
TEST_F(HtmlViewerTest, ResolvedPaths)
{
    struct Case
    {
        const char* base;
        const char* ref;
        // Null means the reference must be refused. For example "./Help/en/" with "./b/../c.htm"
        // loses both "." parts, then "b" together with the ".." after it, and becomes
        // "Help/en/c.htm".
        const char* expected;
    };
    for (const Case& c : {Case{"Help/en/", "a.htm", "Help/en/a.htm"}, Case{"./Help/en/", "./b/../c.htm", "Help/en/c.htm"},
                          Case{"Help/en/", "../index.htm", "Help/index.htm"}, Case{"Help/", "/x/y.png", "x/y.png"},
                          Case{"Help/", "../../x", nullptr}, Case{"", "..", nullptr}, Case{"Help/", "http://a/b", nullptr},
                          Case{"Help/", "file:///etc/passwd", nullptr}, Case{"http://x/", "a.htm", nullptr}, Case{"Help/", "a\\b", nullptr},
                          Case{"Help/", "d/", nullptr}, Case{"", "/", nullptr}}) {
        // A marker that none of the expected paths equals, so any write to the output on failure
        // is noticed.
        String2 out("unchanged");
        const int result = resolvePagePath(c.base, c.ref, &out);
        if (c.expected) {
            EXPECT_EQ(result, 0) << c.base << c.ref;
            EXPECT_STREQ(out.c_str(), c.expected);
        } else {
            EXPECT_EQ(result, 5) << c.base << c.ref;
            EXPECT_STREQ(out.c_str(), "unchanged");
        }
    }
}

// Six pictures of 90 rows in a view of 185 rows cannot all be visible at once, so scrolling to the
// bottom makes the cache let go of some while it takes up others.
TEST_F(HtmlViewerTest, AtMostThreePicturesStayInActiveUseWhileScrolling)
{
    std::string body;
    for (int i = 0; i < 6; ++i) {
        data.write("g/p" + std::to_string(i) + ".png", pictures::png(30, 90));
        body += "<p><img src=\"p" + std::to_string(i) + ".png\"></p>";
    }
    data.write("g/six.htm", page(body));
    HTMLViewer viewer;
    ASSERT_TRUE(viewer.loadHtml("g/six.htm", -1, 0));
    // Two paints, because the first decode only reports the size and the picture is drawn from the
    // next paint on.
    paint(viewer);
    paint(viewer);
    int maxDecoded = 0;
    for (int key = 0; key < 40; ++key) {
        viewer.scrollDown(2);
        // Several paints for each key let the animation move the page and give the cache time to
        // drop pictures that have left the view.
        for (int i = 0; i < 3; ++i) {
            paint(viewer);
            EXPECT_LE(viewer.images().activeCount(), 3);
            maxDecoded = std::max(maxDecoded, viewer.images().decodedCount());
        }
    }
    // Proves that the scrolling went through the whole page, so each of the six pictures came into
    // view.
    EXPECT_EQ(viewer.getTargetOffset(), kViewHeight - viewer.pageHeight());
    EXPECT_LT(maxDecoded, 6) << "pictures far from the view are freed";
    // The sizes have to outlast the pixels, or the page would change its layout whenever a picture
    // is freed.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(viewer.images().getImage(("p" + std::to_string(i) + ".png").c_str())->height, 90u);
}

TEST_F(HtmlViewerTest, TypographicAndUnitSignsShowAsWritten)
{
    // The frame is returned by value and outlives both the viewer and the next paint into the
    // shared display.
    auto shown = [this](const std::string& body) {
        data.write("signs.htm", page("<p>" + body + "</p>"));
        HTMLViewer viewer;
        EXPECT_TRUE(viewer.loadHtml("signs.htm", -1, 0)) << body;
        paint(viewer);
        return frame();
    };
    EXPECT_EQ(shown("7.4&nbsp;V 5&#160;k"), shown("7.4 V 5 k")) << "a no-break space is a space";
    // A sign the fonts cannot show would come out as a question mark. Each sign is therefore put
    // between the same two digits, and its frame must differ from this one.
    const QImage question = shown("1?2");
    for (const char* sign : {"&micro;", "&Omega;", "&copy;", "&reg;", "&trade;", "&ndash;", "&mdash;", "&hellip;",
                             "&lsquo;", "&rsquo;", "&ldquo;", "&rdquo;", "&euro;", "&rarr;", "&larr;", "&uarr;",
                             "&darr;", "&plusmn;", "&times;", "\xC2\xB5", "\xE2\x80\x93"})
        EXPECT_NE(shown(std::string("1") + sign + "2"), question) << sign;
}

TEST_F(HtmlViewerTest, PicturesAreDrawnAtTheirDeclaredSize)
{
    // The inked pixels of the frame within x0 <= x < x1 and rows of the view.
    auto inkIn = [this](int x0, int x1) {
        const QImage image = frame();
        // The view's bottom right pixel stands for the background, so no page in this test may
        // draw there.
        const QRgb background = image.pixel(Display::WIDTH - 1, kViewHeight - 1);
        int n = 0;
        for (int y = 0; y < kViewHeight; ++y)
            for (int x = x0; x < x1; ++x)
                n += image.pixel(x, y) != background;
        return n;
    };
    data.write("d/big.png", pictures::png(600, 400));
    data.write("d/tiny.png", pictures::png(8, 4));
    data.write("d/huge.png", pictures::png(2000, 1500));
    data.write("d/declared.htm", page("<img src=\"big.png\" width=\"100\" height=\"67\"><p>below</p>"));
    data.write("d/natural.htm", page("<img src=\"big.png\"><p>below</p>"));
    data.write("d/grown.htm", page("<img src=\"tiny.png\" width=\"80\" height=\"40\">"));
    data.write("d/huge.htm", page("<img src=\"huge.png\" width=\"200\" height=\"150\">"));

    HTMLViewer natural;
    ASSERT_TRUE(natural.loadHtml("d/natural.htm", -1, 0));
    paint(natural);
    paint(natural);
    HTMLViewer viewer;
    ASSERT_TRUE(viewer.loadHtml("d/declared.htm", -1, 0));
    paint(viewer);
    paint(viewer);
    // The picture is 400 rows high by itself and 67 as declared, a difference of 333; 300 leaves
    // room for rounding in the layout.
    EXPECT_LT(viewer.pageHeight() + 300, natural.pageHeight());
    const ImageCache::MediaNamedImage* big = viewer.images().getImage("big.png");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->width, 600u) << "the layout keeps the picture's own size";
    EXPECT_EQ(big->image.width, 100u) << "the pixels kept are those drawn";
    EXPECT_EQ(big->image.height, 67u);
    // The body's margin puts the picture at x 8: it covers 100 columns from there and no more.
    EXPECT_GT(inkIn(8, 108), 100 * 60);
    // The declared picture ends at column 108, and the short text below it ends further left than
    // column 120.
    EXPECT_EQ(inkIn(120, Display::WIDTH - 8), 0) << "nothing drawn beyond the declared width";

    HTMLViewer grown;
    ASSERT_TRUE(grown.loadHtml("d/grown.htm", -1, 0));
    paint(grown);
    paint(grown);
    // The box covers columns 8 to 87 and 40 rows, and all of its 3200 pixels must be inked. Drawn
    // at its own 8 x 4 size the picture would give 32.
    EXPECT_GE(inkIn(8, 88), 80 * 40) << "a small picture is scaled up to its box";
    EXPECT_EQ(inkIn(90, Display::WIDTH), 0);
    EXPECT_EQ(grown.images().getImage("tiny.png")->image.width, 8u) << "scaled as drawn, no larger copy";

    // Decoded whole, 2000 x 1500 x 4 bytes would not fit the pool: it is reduced while it is
    // decoded, not left blank, and the layout still knows its own size.
    HTMLViewer huge;
    ASSERT_TRUE(huge.loadHtml("d/huge.htm", -1, 0));
    paint(huge);
    paint(huge);
    const ImageCache::MediaNamedImage* reduced = huge.images().getImage("huge.png");
    ASSERT_NE(reduced, nullptr);
    EXPECT_NE(reduced->image.pixels, nullptr);
    EXPECT_EQ(reduced->width, 2000u);
    // The entry's width is what the layout works with, and image.width is that of the pixels in
    // memory: here 200 instead of 2000 columns.
    EXPECT_EQ(reduced->image.width, 200u);
    EXPECT_GE(inkIn(8, 208), 200 * 150);
}

// Works on the cache without a viewer. Drawing a picture makes it one of the recent three. The one
// pushed out keeps its pixels until update() has been called twice.
TEST_F(HtmlViewerTest, PictureIsFreedTwoPaintsAfterLeavingTheRecentThree)
{
    // Declared before the cache, which receives its address, so that it is destroyed after it.
    const String2 base("c/");
    ImageCache cache(&base);
    const char* names[] = {"a.png", "b.png", "c.png", "d.png"};
    for (const char* name : names) {
        data.write(std::string("c/") + name, pictures::png(4, 4));
        ASSERT_EQ(cache.addImage(name), 1);
        char changed = 0;
        // Drawn without an adapter: the picture is decoded and counted as used, but no pixels go
        // to a display.
        cache.drawImage(nullptr, name, 0, 0, &changed);
        EXPECT_EQ(changed, 1) << "the first decode reports the size";
        cache.drawImage(nullptr, name, 0, 0, &changed);
    }
    EXPECT_EQ(cache.count(), 4u);
    ImageCache::MediaNamedImage* first = cache.getImage("a.png");
    // The fourth picture has just pushed this one out. The two calls of update() below use the age
    // up, and the second frees the pixels.
    EXPECT_EQ(first->age, 2);
    EXPECT_NE(first->image.pixels, nullptr);
    cache.update();
    EXPECT_NE(first->image.pixels, nullptr);
    cache.update();
    EXPECT_EQ(first->image.pixels, nullptr);
    // Cleared along with the pixels, so the picture is decoded again when it is next drawn instead
    // of counting as one that failed.
    EXPECT_FALSE(first->decodeTried);
    EXPECT_EQ(first->width, 4u) << "the size stays known";
    EXPECT_NE(cache.getImage("d.png")->image.pixels, nullptr) << "the recent three keep their pixels";

    char changed = 0;
    cache.drawImage(nullptr, "a.png", 0, 0, &changed);
    // The size has been known since the first decode, so there is nothing new to report to the
    // layout.
    EXPECT_EQ(changed, 0) << "a second decode does not lay the page out again";
    EXPECT_NE(first->image.pixels, nullptr);
    cache.clear();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.activeCount(), 0);
}

// Two failures that must be kept apart: lack of memory may pass, so the picture stays open for
// another try, while a file that is no picture is given up at once.
TEST_F(HtmlViewerTest, APictureWithoutRoomIsTriedAgainAndOneThatCannotBeReadIsNot)
{
    const String2 base("r/");
    ImageCache cache(&base);
    data.write("r/room.png", pictures::png(300, 200));
    data.write("r/broken.png", "not a picture");
    ASSERT_EQ(cache.addImage("room.png"), 1);
    ASSERT_EQ(cache.addImage("broken.png"), 1);
    // The pool filled but for a KiB (the path), as by the other pictures of a page.
    void* reserve = tlsf_malloc(1024);
    std::vector<void*> taken;
    // Blocks are taken at each size until the pool refuses, then at half that size, from 1 MiB
    // down to 64 bytes. Small gaps left by the large blocks are filled in this way too.
    for (size_t block = size_t(1) << 20; block >= 64; block /= 2)
        while (void* p = tlsf_malloc(block))
            taken.push_back(p);
    tlsf_free(reserve);
    char changed = 0;
    cache.drawImage(nullptr, "room.png", 0, 0, 150, 100, &changed);
    cache.drawImage(nullptr, "broken.png", 0, 0, 10, 10, &changed);
    ImageCache::MediaNamedImage* room = cache.getImage("room.png");
    EXPECT_EQ(room->image.pixels, nullptr);
    // Not marked as tried, which is what makes the draw after the pool has been emptied decode it.
    EXPECT_FALSE(room->decodeTried);
    EXPECT_TRUE(cache.getImage("broken.png")->decodeTried);
    // Gives the memory back before the second draw, and also so that later tests find the pool
    // usable.
    for (void* p : taken)
        tlsf_free(p);
    cache.drawImage(nullptr, "room.png", 0, 0, 150, 100, &changed);
    EXPECT_NE(room->image.pixels, nullptr) << "drawn at the next paint";
    EXPECT_EQ(room->width, 300u);
    EXPECT_EQ(room->image.width, 150u) << "reduced as it was decoded";
}

// setDecodeBudget starts a new round. Pictures the round has no time for are counted as deferred
// and left untried, and a later round takes them up.
TEST_F(HtmlViewerTest, PicturesPastTheDecodingBudgetWaitForTheNextOne)
{
    const String2 base("b/");
    ImageCache cache(&base);
    const char* names[] = {"a.png", "b.png", "c.png"};
    for (const char* name : names) {
        data.write(std::string("b/") + name, pictures::png(40, 30));
        ASSERT_EQ(cache.addImage(name), 1);
    }
    auto drawAll = [&] {
        for (const char* name : names) {
            char changed = 0;
            cache.drawImage(nullptr, name, 0, 0, 40, 30, &changed);
        }
    };
    // No time at all: one picture is decoded all the same, the others wait.
    cache.setDecodeBudget(0);
    drawAll();
    EXPECT_EQ(cache.decodedCount(), 1);
    // The other two, b.png and c.png.
    EXPECT_EQ(cache.deferredCount(), 2);
    EXPECT_FALSE(cache.getImage("b.png")->decodeTried);
    // The first picture has its pixels already and costs nothing now, so the one decode this round
    // grants goes to b.png.
    cache.setDecodeBudget(0);
    drawAll();
    EXPECT_EQ(cache.decodedCount(), 2);
    // A negative budget sets no limit, so the last picture is decoded as well and none is
    // deferred.
    cache.setDecodeBudget(-1);
    drawAll();
    EXPECT_EQ(cache.decodedCount(), 3);
    EXPECT_EQ(cache.deferredCount(), 0);
}

// A clock that moves one ms each time it is read: a JPEG decoding reads it every 2^18 of its
// pixels, so a 2048 x 2048 picture "takes" 16 ms and a 4096 x 4096 one 64 ms.
int64_t fakeCpuNs = 0;
int64_t steppingClock()
{
    return fakeCpuNs += 1000000;
}

TEST_F(HtmlViewerTest, APictureStopsAtTheEndOfItsBudgetAndWaitsOrStaysBlank)
{
    fakeCpuNs = 0;
    Media::setCpuClock(steppingClock);
    // Takes the fake clock out again however the test ends, including an ASSERT that returns
    // early. Otherwise later tests would decode by a clock that moves only when it is read.
    struct ClockBack
    {
        ~ClockBack() { Media::setCpuClock(nullptr); }
    } back;
    data.write("t/mid.jpg", pictures::uniformGreyJpeg(2048, 2048));
    data.write("t/big.jpg", pictures::uniformGreyJpeg(4096, 4096));
    const String2 base("t/");
    // Each budget draws its pictures in turn; "m" names are copies of mid.jpg.
    auto run = [&](const std::vector<std::vector<std::string>>& budgets, ImageCache& cache) {
        std::vector<int> deferred;
        for (const auto& pictures : budgets) {
            // 40 ms are enough for two copies of the middle picture, 2 x 16 = 32, but a third
            // would need 48 and is stopped. The big one needs 64 and does not fit even alone.
            cache.setDecodeBudget(40);
            for (const std::string& name : pictures) {
                const std::string file = name == "big" ? "big.jpg" : name + ".jpg";
                // QFile::copy does not overwrite and returns false if the target exists. Names
                // come up again in later rounds and in the blocks below, which share the folder.
                if (name != "big" && !QFile::exists(QString::fromStdString(data.path() + "/t/" + file))) {
                    EXPECT_TRUE(QFile::copy(QString::fromStdString(data.path() + "/t/mid.jpg"),
                                            QString::fromStdString(data.path() + "/t/" + file)));
                }
                // Adding a name that is already in the cache has to succeed too, since later
                // rounds repeat names.
                EXPECT_EQ(cache.addImage(file.c_str()), 1);
                char changed = 0;
                cache.drawImage(nullptr, file.c_str(), 0, 0, &changed);
            }
            deferred.push_back(cache.deferredCount());
        }
        return deferred;
    };
    auto decoded = [](ImageCache& cache, const char* file) {
        const ImageCache::MediaNamedImage* entry = cache.getImage(file);
        return entry && entry->image.pixels != nullptr;
    };
    {
        SCOPED_TRACE("stopped after two others: the first of the next budget");
        ImageCache cache(&base);
        // In the second round m1 and m2 still have their pixels, so m3 is the first to be decoded
        // and has the full 40 ms for its 16.
        EXPECT_EQ(run({{"m1", "m2", "m3"}, {"m1", "m2", "m3"}}, cache), (std::vector<int>{1, 0}));
        EXPECT_TRUE(decoded(cache, "m1.jpg") && decoded(cache, "m2.jpg") && decoded(cache, "m3.jpg"));
        EXPECT_EQ(cache.getImage("m3.jpg")->width, 256u) << "its size known once decoded whole";
    }
    {
        SCOPED_TRACE("stopped twice: blank");
        ImageCache cache(&base);
        // In the second round the new m4 and m5 use 32 ms first, so m3 is stopped again. A second
        // stop is final: it is no longer counted as deferred, and the third round, where it would
        // fit, does not try it.
        EXPECT_EQ(run({{"m1", "m2", "m3"}, {"m4", "m5", "m3"}, {"m3"}}, cache), (std::vector<int>{1, 0, 0}));
        EXPECT_FALSE(decoded(cache, "m3.jpg"));
        EXPECT_TRUE(cache.getImage("m3.jpg")->decodeTried);
        EXPECT_TRUE(decoded(cache, "m5.jpg"));
    }
    {
        SCOPED_TRACE("stopped with a whole budget: blank, and not tried again");
        ImageCache cache(&base);
        // The big picture had the whole round to itself when it was stopped, so waiting would not
        // help and it is given up. The one deferred is m1, which found the time used up.
        EXPECT_EQ(run({{"big", "m1"}, {"big"}}, cache), (std::vector<int>{1, 0}));
        EXPECT_FALSE(decoded(cache, "big.jpg"));
        EXPECT_TRUE(cache.getImage("big.jpg")->decodeTried);
        EXPECT_EQ(cache.getImage("big.jpg")->width, 10u);
        // A decode of a picture this large would read the clock and so move it; an unchanged value
        // shows that the draw left the picture alone.
        const int64_t before = fakeCpuNs;
        char changed = 0;
        cache.drawImage(nullptr, "big.jpg", 0, 0, &changed);
        EXPECT_EQ(fakeCpuNs, before) << "no decoding started";
    }
}

// The viewer needs no page for this. Besides ASCII the cases use letters of two UTF-8 bytes, whose
// upper and lower forms are not paired in one uniform way. U+0101 and its capital U+0100 have the
// capital on the even code, while U+013A and U+0139 have it on the odd one.
TEST_F(HtmlViewerTest, TextTransformChangesCaseOfTheFacesLetters)
{
    HTMLViewer viewer;
    struct Case
    {
        litehtml::text_transform tt;
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case{litehtml::text_transform_uppercase, "abc \xC3\xA0\xC3\xBE \xC4\x81 \xC4\xBA 1", "ABC \xC3\x80\xC3\x9E \xC4\x80 \xC4\xB9 1"},
                          Case{litehtml::text_transform_capitalize, "ab", "AB"},
                          Case{litehtml::text_transform_lowercase, "AB\xC3\x80\xC5\xB9\xC3\x97", "ab\xC3\xA0\xC5\xBA\xC3\x97"},
                          Case{litehtml::text_transform_none, "Ab", "Ab"}}) {
        // The text is changed in place. The multiplication sign, bytes C3 97, stands among the
        // accented capitals but is no letter, so lowercasing must leave it as it is.
        litehtml::tstring text(c.in);
        viewer.transform_text(text, c.tt);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

// Size and weight together pick one of five faces, and the height reported is that of the face,
// not the size asked for. Size 36 gives 22 in bold but 18 in normal weight, and only size 40
// reaches a height of 40.
TEST_F(HtmlViewerTest, FontsFollowSizeAndWeight)
{
    HTMLViewer viewer;
    struct Case
    {
        int size;
        int weight;
        int face;
        int height;
    };
    for (const Case& c : {Case{40, 400, 4, 40}, Case{36, 700, 2, 22}, Case{36, 400, 0, 18}, Case{18, 700, 1, 18},
                          Case{12, 700, 3, 18}}) {
        litehtml::font_metrics fm;
        const litehtml::uint_ptr font = viewer.create_font("", c.size, c.weight, litehtml::fontStyleNormal, 0, &fm);
        EXPECT_EQ(HTMLViewer::faceOf(font), c.face) << c.size << " " << c.weight;
        EXPECT_EQ(fm.height, c.height);
        // Ascent and descent must fill the line height exactly, as lines are placed by these three
        // values.
        EXPECT_EQ(fm.ascent + fm.descent, fm.height);
    }
}

// A page with a heading, a list, a table, a picture and a focused link, against its stored picture.
TEST_F(HtmlViewerTest, GoldenPage)
{
    data.write("gold/p.htm", page("<h1>Vela</h1><ul><li>one</li><li>two</li></ul><ol><li>first</li></ol>"
                                  "<table border=\"1\"><tr><td>A</td><td>B</td></tr></table>"
                                  "<img src=\"pic.png\" align=\"right\"><a href=\"x.htm\">link</a> text"));
    data.write("gold/pic.png", pictures::png(24, 24));
    HTMLViewer viewer;
    // Link 0 is given the focus from the start, so the stored picture also shows how a focused
    // link is marked.
    ASSERT_TRUE(viewer.loadHtml("gold/p.htm", 0, 0));
    paint(viewer);
    // One paint only finds out the size of the picture, which changes the layout. The further ones
    // draw it and bring the page to rest before the frame is taken.
    paint(viewer);
    paint(viewer);
    const QImage shot = frame().copy(0, 0, 320, kViewHeight);
    const QString golden = QString(VELA_TEST_DATA_DIR) + "/viewers/golden/HtmlPage.png";
    // With this variable set, the stored picture is replaced by the current one, and the
    // comparison below then reads back what was just saved. Look at the new picture before keeping
    // it.
    if (std::getenv("VELA_UPDATE_GOLDEN"))
        shot.save(golden);
    QImage expected(golden);
    ASSERT_FALSE(expected.isNull()) << "missing " << golden.toStdString();
    // Converted first because a loaded PNG may come in another pixel format, and images of
    // different formats do not compare as equal.
    EXPECT_TRUE(expected.convertToFormat(QImage::Format_RGB888) == shot);
}

// Pages that once crashed or hung the layout now load, lay out, scroll and paint.
TEST_F(HtmlViewerTest, PagesThatBrokeTheLayoutShowNormally)
{
    // Written before any page is loaded, so that a sheet is in place when a page refers to it.
    for (const findings::Finding& sheet : findings::sheets())
        data.write(sheet.name, sheet.text);
    for (const findings::Finding& finding : findings::pages()) {
        SCOPED_TRACE(finding.name);
        data.write(finding.name, finding.text);
        HTMLViewer viewer;
        ASSERT_TRUE(viewer.loadHtml(finding.name, 0, 0));
        paint(viewer);
        viewer.scrollToBottom();
        // Paints at a series of offsets on the way down, which draws the parts of the page between
        // top and bottom as well.
        settle(viewer);
        EXPECT_GT(viewer.pageHeight(), 0);
        // A loose bound of 1280 pixels, four times the view: a page may be wider than the view,
        // but its width must not run away.
        EXPECT_LE(viewer.pageWidth(), 320 * 4);
    }
}

} // namespace
