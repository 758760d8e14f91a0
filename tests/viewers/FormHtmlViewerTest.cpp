/*
 * Opens HTML and text pages in the viewer, directly or by help number, and checks links,
 * scrolling, language fallback, errors and repainting. Pages are written to the data folder first
 * and rendered apart from the firmware steps, so the key and open helpers wait for the page to
 * settle before a test reads any state. A form count of 1 means that the viewer has closed or did
 * not stay open. The last test uses a viewer subclass that makes rendered content arrive in the
 * middle of a paint.
 */
#include "graphics/Display.h"
#include "graphics/Images.h"
#include "settings/Config.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/HeavyPages.h"
#include "tests/support/PageSettle.h"
#include "ui/ButtonCode.h"
#include "ui/Form.h"
#include "ui/FormManager.h"
#include "viewers/FormHtmlViewer.h"
#include "viewers/TxHelp.h"

#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string page(const std::string& body)
{
    return "<html><body>" + body + "</body></html>";
}

class FormHtmlViewerTest : public ::testing::Test
{
protected:
    void SetUp() override { harness.start(); }

    void key(ButtonCode code)
    {
        harness.press(code);
        harness.step();
        harness.release();
        harness.step(2);
        ASSERT_TRUE(settlePage(harness));
    }

    // The screen is built on the firmware thread, as its opener would: it shows the wait screen first.
    void openViewer(const char* path)
    {
        harness.runOnFirmware([path] { FormManager::instance(nullptr)->addForm(new FormHtmlViewer(path), true); });
        ASSERT_TRUE(settlePage(harness));
    }

    // Null when the active form is not the viewer, so tests assert on it before looking inside.
    FormHtmlViewer* top() { return dynamic_cast<FormHtmlViewer*>(harness.manager()->getActiveForm()); }

    // Whether the help page can be read is the renderer's answer: the screen settles on the page,
    // its English fallback, or closes.
    void runHelp(unsigned char index)
    {
        harness.runOnFirmware([index] { TxHelp::RunHelp(index); });
        ASSERT_TRUE(settlePage(harness));
    }

    FirmwareHarness harness;
};

TEST_F(FormHtmlViewerTest, HelpNumbersOutsideTheTableOpenNothing)
{
    // Numbers 0 and 39 have no page and 91 has one. Of the numbers tried below, 0 is such a gap,
    // 92 follows the last one checked here and 255 is the largest an unsigned char can hold.
    EXPECT_EQ(TxHelp::HTML_FILES[0][0], '\0');
    EXPECT_EQ(TxHelp::HTML_FILES[39][0], '\0');
    EXPECT_STREQ(TxHelp::HTML_FILES[91], "mainmenu/finetun/vtailmix.htm");
    for (unsigned char index : {0, 92, 255}) {
        harness.runOnFirmware([index] { TxHelp::RunHelp(index); });
        EXPECT_EQ(harness.manager()->getFormsCount(), 1);
        // Unlike a page that is missing on disk, a number without a page leaves no message.
        EXPECT_STREQ(Form::getStatusMessage(), "");
    }
}

TEST_F(FormHtmlViewerTest, MissingLanguageFallsBackToEnglishThenToTheStatusLine)
{
    // Only the English page exists at first, so the base URL shows which language folder was used.
    // Once the German page is written as well, it is preferred.
    std::strcpy(config.language, "de");
    harness.dataDir().write("Help/en/mainmenu/finetun/vtailmix.htm", page("<p>V-tail</p>"));
    runHelp(91);
    ASSERT_NE(top(), nullptr);
    EXPECT_STREQ(top()->viewer.getBaseUrl(), "Help/en/mainmenu/finetun/");
    key(KEY_5);
    EXPECT_EQ(harness.manager()->getFormsCount(), 1);

    harness.dataDir().write("Help/de/mainmenu/finetun/vtailmix.htm", page("<p>V-Leitwerk</p>"));
    runHelp(91);
    ASSERT_NE(top(), nullptr);
    EXPECT_STREQ(top()->viewer.getBaseUrl(), "Help/de/mainmenu/finetun/");
    key(KEY_ESC);
    EXPECT_EQ(harness.manager()->getFormsCount(), 1) << "ESC on the first page closes";

    // Page 90 exists in neither language. No viewer stays open, and the message names the page
    // without its language folder.
    runHelp(90);
    EXPECT_EQ(harness.manager()->getFormsCount(), 1);
    EXPECT_STREQ(Form::getStatusMessage(), "Error opening file\nmainmenu/tmrsnsr/voiceout.htm");
    // The configuration is shared with the tests that follow, so the language is put back.
    std::strcpy(config.language, "en");
}

TEST_F(FormHtmlViewerTest, HelpAskedForWhileHelpIsOpenDoesNotStack)
{
    harness.dataDir().write("Help/en/mainmenu/finetun/vtailmix.htm", page("<p>V-tail</p>"));
    harness.dataDir().write("Help/en/mainmenu/tmrsnsr/voiceout.htm", page("<p>Voice</p>"));
    runHelp(91);
    ASSERT_NE(top(), nullptr);
    // While help is open, further requests are dropped: the count stays at 2 and the first page
    // stays on show. After it closes, the same request opens its page.
    for (int i = 0; i < 3; ++i)
        runHelp(90);
    EXPECT_EQ(harness.manager()->getFormsCount(), 2);
    EXPECT_STREQ(top()->viewer.getFileName(), "vtailmix.htm");
    key(KEY_5);
    EXPECT_EQ(harness.manager()->getFormsCount(), 1) << "one press closes it";
    runHelp(90);
    ASSERT_NE(top(), nullptr);
    EXPECT_STREQ(top()->viewer.getFileName(), "voiceout.htm");
    key(KEY_5);
}

TEST_F(FormHtmlViewerTest, ATooDeepHelpPageIsReportedOnTheStatusLine)
{
    // Nested 5000 levels deep, the page exists but cannot be shown, and help reports it just as it
    // reports a missing file.
    harness.dataDir().write("Help/en/mainmenu/finetun/vtailmix.htm", heavy::nested(5000, "div"));
    runHelp(91);
    EXPECT_EQ(harness.manager()->getFormsCount(), 1);
    EXPECT_STREQ(Form::getStatusMessage(), "Error opening file\nmainmenu/finetun/vtailmix.htm");

    // An ordinary help page, with lists and a table a few levels deep, opens.
    harness.dataDir().write("Help/en/mainmenu/finetun/vtailmix.htm",
                            heavy::lists(4, 6) + heavy::nestedTables(2, 3) + heavy::table(12, 4));
    runHelp(91);
    ASSERT_NE(top(), nullptr);
    EXPECT_TRUE(top()->hasDocument());
    key(KEY_5);
}

TEST_F(FormHtmlViewerTest, KeysFollowLinksGoBackAndClose)
{
    // Each page links to the next, p0 to p1 and so on. The test follows five links, so it ends on
    // p5, whose own link is not used.
    for (int i = 0; i <= 6; ++i)
        harness.dataDir().write("d/p" + std::to_string(i) + ".htm",
                                page("<a href=\"p" + std::to_string(i + 1) + ".htm\">next</a>"));
    openViewer("d/p0.htm");
    ASSERT_NE(top(), nullptr);
    for (int i = 0; i < 5; ++i) {
        // The first key puts the focus on the page's only link, the second follows it.
        key(KEY_UP);
        key(KEY_ENTER);
    }
    EXPECT_STREQ(top()->viewer.getFileName(), "p5.htm");
    // Five presses go back through the five pages visited, from p5 to p0. With no earlier page
    // left, the next ESC closes the viewer.
    for (int i = 0; i < 5; ++i)
        key(KEY_ESC);
    ASSERT_NE(top(), nullptr);
    EXPECT_STREQ(top()->viewer.getFileName(), "p0.htm");
    key(KEY_ESC);
    EXPECT_EQ(harness.manager()->getFormsCount(), 1);
}

TEST_F(FormHtmlViewerTest, ReversedNavigationSwapsTheRotaryKeys)
{
    harness.dataDir().write("r.htm", page("<a href=\"a.htm\">a</a> <a href=\"b.htm\">b</a>"));
    config.reversedNavigation = 1;
    openViewer("r.htm");
    // No link has the focus at first, so one press takes the first link and another the second.
    // With the keys swapped, KEY_DOWN goes forward and KEY_UP back.
    key(KEY_DOWN);
    EXPECT_EQ(top()->viewer.getFocusedLink(), 0);
    key(KEY_DOWN);
    EXPECT_EQ(top()->viewer.getFocusedLink(), 1);
    key(KEY_UP);
    EXPECT_EQ(top()->viewer.getFocusedLink(), 0);
    config.reversedNavigation = 0;
}

// F1 goes to the end of a page and F2 to its top; a page shorter than the view has no end
// below its top and stays there.
TEST_F(FormHtmlViewerTest, JumpKeysMoveToTheEndsAndAShortPageStaysAtTheTop)
{
    harness.dataDir().write("s.htm", page("<p>short</p>"));
    openViewer("s.htm");
    // Refers into the open form and is valid only until KEY_5 closes it, so the long page below
    // gets a reference of its own.
    HtmlPageView& viewer = top()->viewer;
    // Offsets run from 0 at the top down to view height minus page height. A view of 200 and a
    // page of 500 would end at -300; here the difference is positive, so there is nowhere to
    // scroll to.
    ASSERT_GT(viewer.getClientHeight() - viewer.pageHeight(), 0);
    EXPECT_EQ(top()->buttons[0].content, &Images::ButtonDown);
    EXPECT_EQ(top()->buttons[1].content, &Images::ButtonUp);
    key(KEY_1);
    EXPECT_EQ(viewer.getTargetOffset(), 0);
    // Gives a scroll that had wrongly begun time to show in the current offset.
    harness.step(20);
    ASSERT_TRUE(settlePage(harness));
    EXPECT_EQ(viewer.getCurrentOffset(), 0);
    key(KEY_5);

    std::string body;
    for (int i = 0; i < 40; ++i)
        body += "<p>" + std::to_string(i) + "</p>";
    harness.dataDir().write("long.htm", page(body));
    openViewer("long.htm");
    HtmlPageView& longViewer = top()->viewer;
    ASSERT_TRUE(settlePage(harness));
    const int bottom = longViewer.getClientHeight() - longViewer.pageHeight();
    ASSERT_LT(bottom, 0);
    key(KEY_1);
    // The target jumps at once while the current offset follows over the next steps, so the two
    // are checked at different times.
    EXPECT_EQ(longViewer.getTargetOffset(), bottom);
    harness.step(40);
    ASSERT_TRUE(settlePage(harness));
    EXPECT_EQ(longViewer.getCurrentOffset(), bottom);
    key(KEY_2);
    EXPECT_EQ(longViewer.getTargetOffset(), 0);
}

TEST_F(FormHtmlViewerTest, UnreadablePageShowsTheErrorAndTheScrollBarFollowsTheOffset)
{
    // Opened directly, a missing page keeps the viewer on screen without a document, whereas help
    // closes it and uses the status line.
    openViewer("nothing.htm");
    ASSERT_NE(top(), nullptr);
    EXPECT_FALSE(top()->hasDocument());
    harness.step(2);
    key(KEY_5);
    EXPECT_EQ(harness.manager()->getFormsCount(), 1);

    std::string body;
    for (int i = 0; i < 40; ++i)
        body += "<p>" + std::to_string(i) + "</p>";
    harness.dataDir().write("long.htm", page(body));
    openViewer("long.htm");
    harness.step(2);
    const QImage atTop = harness.frame();
    key(KEY_1);
    harness.step(40);
    ASSERT_TRUE(settlePage(harness));
    harness.step();
    const QImage atEnd = harness.frame();
    // The thumb sits in the rightmost 4 columns: near the top first, near the bottom at the end.
    auto thumbRow = [](const QImage& image) {
        // Takes the background from a point in the page area. The thumb is the first row where the
        // pixels at y, y + 10 and y + 19 all differ from it, so a thin line is not taken for the
        // thumb.
        const QRgb background = image.pixel(300, 60);
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(Display::WIDTH - 2, y) != background && image.pixel(Display::WIDTH - 2, y + 10) != background
                && image.pixel(Display::WIDTH - 2, y + 19) != background)
                return y;
        return -1;
    };
    EXPECT_LT(thumbRow(atTop), thumbRow(atEnd));
}

// A viewer that, like a busy machine, gets the renderer's band while the screen is still being
// painted: after the paint has drawn and before the step notes what the screen shows.
class LateBandViewer : public FormHtmlViewer
{
public:
    using FormHtmlViewer::FormHtmlViewer;

    void printForm(DisplayAdapter* view) override
    {
        // Draws first, so the screen holds the page without the late band. The wait then blocks
        // this paint until the renderer has delivered, for at most 20 seconds; if nothing came, a
        // later paint tries again.
        FormHtmlViewer::printForm(view);
        if (tookLate || viewer.isLoading() || viewer.isSettled())
            return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!viewer.isSettled() && std::chrono::steady_clock::now() < end) {
            viewer.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        tookLate = viewer.isSettled();
    }
    // No repaint at each new second, which would hide a missed one for up to a second.
    bool viewStateCoversTime() const override { return true; }

    // Set once the band has arrived inside a paint. It ends the test's loop and makes later paints
    // ordinary ones.
    bool tookLate = false;
};

TEST_F(FormHtmlViewerTest, ABandThatArrivesDuringAPaintIsShownAtTheNextStep)
{
    harness.dataDir().write("notes.txt", "First line\nSecond line\nThird line\n");
    LateBandViewer* late = nullptr;
    harness.runOnFirmware([&late] {
        late = new LateBandViewer("notes.txt");
        FormManager::instance(nullptr)->addForm(late, true);
    });
    ASSERT_EQ(top(), late);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    // The short sleep gives the renderer real time to work between steps. The 40 seconds are twice
    // the wait inside one paint, which leaves room for a second attempt.
    while (!late->tookLate && std::chrono::steady_clock::now() < end) {
        harness.step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(late->tookLate);
    // The next regular repaint (every other step) shows the text.
    harness.step(3);
    const QImage frame = harness.frame();
    // Leaves out the right edge, so the scroll bar cannot pass for text.
    const int width = late->viewer.getClientWidth() - 8;
    const int height = late->viewer.getClientHeight();
    ASSERT_GT(height, 40);
    bool ink = false;
    for (int y = 0; y < height && !ink; ++y)
        for (int x = 0; x < width && !ink; ++x)
            ink = qGray(frame.pixel(x, y)) < 128;
    EXPECT_TRUE(ink) << "the page area is still blank";
    EXPECT_TRUE(late->paintIsCurrent());
}

} // namespace
