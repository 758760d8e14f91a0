// The HTML viewer on the running firmware with its page renderer process: no page holds the step,
// a renderer that stalls or ends shows the error with the page's name, an idle page is not painted
// again, the page's pictures and layout stay out of the firmware's pool, and anchors are followed.

#include "base/MemoryPool.h"
#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "tests/graphics/PictureWriters.h"
#include "tests/support/FirmwareHarness.h"
#include "tests/support/HeavyPages.h"
#include "tests/support/LanguageHarness.h"
#include "tests/support/PageSettle.h"
#include "ui/ButtonCode.h"
#include "ui/FormManager.h"
#include "viewers/FormHtmlViewer.h"
#include "viewers/HTMLViewer.h"
#include "viewers/HtmlPageView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include <signal.h>
#include <unistd.h>

namespace {

std::string page(const std::string& body)
{
    return "<html><body>" + body + "</body></html>";
}

std::string paragraphs(int n, const char* word)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "<p>" + std::string(word) + " " + std::to_string(i) + "</p>";
    return out;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The page as its renderer draws it into a 320 x 200 view, and its height; on the test's thread
// (a display is a widget), while the firmware waits between steps. A null image when it fails.
QImage drawnByRenderer(const char* path, int* pageHeight = nullptr)
{
    QImage image;
    Display display;
    auto paint = [&display](HtmlPageView& viewer) {
        display.clear();
        DisplayAdapter root(&display);
        DisplayAdapter view(&root);
        view.setDimensions(0, 0, 320, 200);
        viewer.drawHtml(&view, 40);
    };
    HtmlPageView viewer;
    if (!viewer.loadHtml(path, -1, 0))
        return image;
    const auto start = std::chrono::steady_clock::now();
    do {
        paint(viewer);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (!viewer.isSettled() && msSince(start) < 10000);
    paint(viewer);
    if (!viewer.hasDocument())
        return image;
    if (pageHeight)
        *pageHeight = viewer.pageHeight();
    image = QImage(320, 200, QImage::Format_RGB888);
    for (int y = 0; y < 200; ++y)
        std::memcpy(image.scanLine(y), display.getFrameBuffer() + y * Display::BYTES_PER_ROW, Display::BYTES_PER_ROW);
    return image;
}

class HtmlRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(HtmlPageView::rendererPath().empty()) << "vela-html-renderer is built beside the tests";
        harness.start();
    }

    FormHtmlViewer* top() { return dynamic_cast<FormHtmlViewer*>(harness.manager()->getActiveForm()); }

    void open(const char* path)
    {
        harness.runOnFirmware([path] { FormManager::instance(nullptr)->addForm(new FormHtmlViewer(path), true); });
    }

    void tap(ButtonCode code)
    {
        harness.press(code);
        harness.step();
        harness.release();
        harness.step(2);
    }

    // Steps in real time until the viewer has no document (its page failed), or 10 s.
    bool stepUntilFailed()
    {
        const auto start = std::chrono::steady_clock::now();
        while (top() && top()->hasDocument()) {
            if (msSince(start) > 10000)
                return false;
            harness.step();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return top() != nullptr;
    }

    // Repaints during n steps.
    unsigned paintsDuring(int n)
    {
        const unsigned before = harness.manager()->getRedrawCount();
        harness.step(n);
        return harness.manager()->getRedrawCount() - before;
    }

    FirmwareHarness harness;
};

TEST_F(HtmlRendererTest, PagesThatHeldTheStepHoldItNoLongerAndEscapeIsAnswered)
{
    QImage picture(600, 400, QImage::Format_RGB888);
    picture.fill(qRgb(40, 120, 200));
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(picture.save(QString::fromStdString(harness.dataDir().path() + "/picture" + std::to_string(i) + ".png")));
    for (const auto& heavyPage : heavy::pagesThatHeldTheStep()) {
        SCOPED_TRACE(heavyPage.first);
        harness.dataDir().write(heavyPage.first, heavyPage.second);
        const auto opened = std::chrono::steady_clock::now();
        open(heavyPage.first.c_str());
        double worst = msSince(opened);
        ASSERT_NE(top(), nullptr);
        auto timedStep = [&] {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(harness.step());
            worst = std::max(worst, msSince(start));
        };
        auto atRest = [this] {
            return !top() || (top()->viewer.isSettled() && top()->viewer.getCurrentOffset() == top()->viewer.getTargetOffset());
        };
        // Until the page is laid out and on the screen, then to its end and back to its top.
        for (int i = 0; i < 3 || (!atRest() && msSince(opened) < 20000); ++i) {
            timedStep();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double load = msSince(opened);
        for (ButtonCode key : {KEY_1, KEY_2}) {
            harness.press(key);
            timedStep();
            harness.release();
            const auto pressed = std::chrono::steady_clock::now();
            for (int i = 0; i < 3 || (!atRest() && msSince(pressed) < 20000); ++i) {
                timedStep();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ASSERT_NE(top(), nullptr);
        const bool shown = top()->hasDocument();
        if (shown) {
            EXPECT_GT(top()->viewer.pageHeight(), 0);
        }
        // The same loose margin over the viewer's 100 ms bound as the applications' bound tests.
        EXPECT_LT(worst, 500.0);
        RecordProperty(heavyPage.first, std::to_string(worst));
        std::printf("page %-18s %s after %6.0f ms, worst step %6.1f ms\n", heavyPage.first.c_str(),
                    shown ? "shown " : "failed", load, worst);
        const auto escape = std::chrono::steady_clock::now();
        tap(KEY_ESC);
        EXPECT_LT(msSince(escape), 500.0);
        EXPECT_EQ(harness.manager()->getFormsCount(), 1);
    }
}

TEST_F(HtmlRendererTest, ARendererThatEndsOrStallsShowsTheErrorWithTheFailedPage)
{
    harness.dataDir().write("d/p0.htm", page("<a href=\"p1.htm\">next</a><a href=\"p2.htm\">other</a>"));
    harness.dataDir().write("d/p1.htm", page("<p>one</p>"));
    harness.dataDir().write("d/p2.htm", page("<p>two</p>"));
    open("d/p0.htm");
    ASSERT_TRUE(settlePage(harness));

    // Ended while it lays out the next page: the error at once, naming that page; back is p0.
    tap(KEY_UP);
    ASSERT_TRUE(settlePage(harness));
    int pid = top()->viewer.rendererPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    tap(KEY_ENTER);
    EXPECT_TRUE(top()->viewer.isLoading());
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(stepUntilFailed());
    EXPECT_STREQ(top()->errorPath(), "d/p1.htm");
    tap(KEY_ESC);
    ASSERT_TRUE(settlePage(harness));
    ASSERT_NE(top(), nullptr);
    EXPECT_STREQ(top()->viewer.getFileName(), "p0.htm");
    EXPECT_GT(top()->viewer.pageHeight(), 0);

    // Stalled: ended after its wall bound, the firmware stepping all the while.
    tap(KEY_UP);
    ASSERT_TRUE(settlePage(harness));
    pid = top()->viewer.rendererPid();
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    tap(KEY_ENTER);
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(stepUntilFailed());
    EXPECT_GE(msSince(asked), HtmlPageView::LOAD_WALL_MS - 100);
    EXPECT_STREQ(top()->errorPath(), "d/p2.htm");
    // The stalled renderer was ended and reaped.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(HtmlRendererTest, ARendererSlowedByABusyMachineStillShowsItsPage)
{
    harness.dataDir().write("start.htm", page("<a href=\"float-tables.htm\">tables</a>"));
    harness.dataDir().write("float-tables.htm", heavy::pagesThatHeldTheStep().front().second);
    open("start.htm");
    ASSERT_TRUE(settlePage(harness));
    tap(KEY_UP);
    ASSERT_TRUE(settlePage(harness));
    const int pid = top()->viewer.rendererPid();
    ASSERT_GT(pid, 0);

    // The renderer gets 2.5 % of a core, as on a machine far busier than its cores: it works all
    // the while, but takes longer than the wall bound.
    std::atomic<bool> starving{true};
    std::thread starver([&starving, pid] {
        while (starving.load()) {
            kill(pid, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(195));
            kill(pid, SIGCONT);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    tap(KEY_ENTER);
    const auto asked = std::chrono::steady_clock::now();
    bool settled = false;
    while (!settled && top() && top()->hasDocument() && msSince(asked) < HtmlPageView::MAX_WALL_MS + 5000) {
        harness.step();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        settled = top() && top()->viewer.isSettled() && std::strcmp(top()->viewer.getFileName(), "float-tables.htm") == 0;
    }
    const double took = msSince(asked);
    starving.store(false);
    starver.join();
    kill(pid, SIGCONT);

    ASSERT_NE(top(), nullptr);
    EXPECT_TRUE(settled) << "after " << took << " ms";
    EXPECT_TRUE(top()->hasDocument());
    EXPECT_GT(top()->viewer.pageHeight(), 0);
    std::printf("the starved renderer's page settled or failed after %.0f ms (wall bound %d ms)\n", took,
                HtmlPageView::LOAD_WALL_MS);
}

TEST_F(HtmlRendererTest, EscapeLeavesAPageStillBeingLaidOutAndEndsItsRenderer)
{
    harness.dataDir().write("a.htm", page("<a href=\"b.htm\">b</a>"));
    harness.dataDir().write("b.htm", page("<p>b</p>"));
    open("a.htm");
    ASSERT_TRUE(settlePage(harness));
    tap(KEY_UP);
    ASSERT_TRUE(settlePage(harness));
    const int pid = top()->viewer.rendererPid();
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    tap(KEY_ENTER);
    EXPECT_TRUE(top()->viewer.isLoading());
    tap(KEY_5);
    EXPECT_EQ(harness.manager()->getFormsCount(), 1);
    EXPECT_EQ(kill(pid, 0), -1);
}

TEST_F(HtmlRendererTest, AnIdlePageIsNotPaintedAgain)
{
    harness.dataDir().write("long.htm", page(paragraphs(60, "line")));
    open("long.htm");
    ASSERT_TRUE(settlePage(harness));
    harness.step(10);
    // As the idle main page: the clock's second at most.
    EXPECT_LE(paintsDuring(100), 2u);
    tap(KEY_1);
    EXPECT_GE(paintsDuring(5), 2u) << "the scroll is painted as it moves, at the regular pace";
    ASSERT_TRUE(settlePage(harness));
    harness.step(40);
    ASSERT_TRUE(settlePage(harness));
    harness.step(5);
    EXPECT_EQ(top()->viewer.getCurrentOffset(), top()->viewer.getTargetOffset());
    EXPECT_LE(paintsDuring(100), 2u);
}

TEST_F(HtmlRendererTest, PicturesAndLayoutStayOutOfThePool)
{
    QImage picture(600, 400, QImage::Format_RGB888);
    picture.fill(qRgb(200, 40, 40));
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(picture.save(QString::fromStdString(harness.dataDir().path() + "/picture" + std::to_string(i) + ".png")));
    harness.dataDir().write("pictures.htm", heavy::pictures(40));
    harness.step(2);
    const size_t before = tlsf_used_size();
    size_t most = before;
    size_t held = 0;
    open("pictures.htm");
    ASSERT_TRUE(settlePage(harness));
    ASSERT_TRUE(top()->hasDocument());
    // Each jump to the end draws pictures whose size the page learns, so the end moves on.
    for (int i = 0; i < 60; ++i) {
        tap(KEY_1);
        harness.step(10);
        ASSERT_TRUE(settlePage(harness));
        most = std::max(most, tlsf_used_size());
        held = std::max(held, top()->viewer.heldBytes());
    }
    EXPECT_LT(top()->viewer.getCurrentOffset(), -4000);
    EXPECT_GT(top()->viewer.pageHeight(), 10 * 400);
    EXPECT_LT(most - before, size_t(64) * 1024) << "the old viewer took 7.5 MiB of the pool for this page";
    EXPECT_GT(held, 0u);
    EXPECT_LE(held, HtmlPageView::MAX_HELD_BYTES);
    std::printf("pool taken %zu bytes, viewer side held %zu bytes\n", most - before, held);
}

// Where the page places the element named name, laid out as the screen lays it out.
int anchorTop(const std::string& path, const char* name, int width, int height)
{
    HTMLViewer viewer;
    EXPECT_TRUE(viewer.loadHtml(path.c_str(), -1, 0));
    viewer.layoutFor(width, height);
    int top = -1;
    viewer.forEachAnchor([&](const char* anchor, int y) {
        if (top < 0 && std::strcmp(anchor, name) == 0)
            top = y;
    });
    return top;
}

TEST_F(HtmlRendererTest, AnchorsOfThisPageAndOfOtherPagesAreScrolledTo)
{
    harness.dataDir().write("h/a.htm", page("<p><a href=\"#s3\">three</a></p>" + paragraphs(30, "a")
                                            + "<h2 id=\"s3\">Three</h2>" + paragraphs(30, "b")));
    harness.dataDir().write("h/c.htm", page("<p><a href=\"b.htm#n2\">b two</a></p>"));
    harness.dataDir().write("h/b.htm", page(paragraphs(25, "c") + "<a name=\"n2\"></a><h3>Two</h3>"
                                            + paragraphs(30, "d") + "<p id=\"end\">end</p>"));
    open("h/a.htm");
    ASSERT_TRUE(settlePage(harness));
    HtmlPageView& viewer = top()->viewer;
    const int width = viewer.getClientWidth();
    const int height = viewer.getClientHeight();
    const int s3 = anchorTop("h/a.htm", "s3", width, height);
    ASSERT_GT(s3, height);
    tap(KEY_UP);
    ASSERT_EQ(viewer.getFocusedLink(), 0);
    tap(KEY_ENTER);
    EXPECT_EQ(viewer.getTargetOffset(), -s3);
    EXPECT_STREQ(viewer.getFileName(), "a.htm");
    EXPECT_EQ(viewer.historyCount(), 0);
    tap(KEY_5);

    open("h/c.htm");
    ASSERT_TRUE(settlePage(harness));
    HtmlPageView& other = top()->viewer;
    tap(KEY_UP);
    tap(KEY_ENTER);
    ASSERT_TRUE(settlePage(harness));
    EXPECT_STREQ(other.getFileName(), "b.htm");
    const int n2 = anchorTop("h/b.htm", "n2", width, height);
    ASSERT_GT(n2, height);
    EXPECT_EQ(other.getCurrentOffset(), -n2);
    // Back returns to the link's page with the link focused.
    tap(KEY_ESC);
    ASSERT_TRUE(settlePage(harness));
    EXPECT_STREQ(other.getFileName(), "c.htm");
    EXPECT_EQ(other.getFocusedLink(), 0);
}

TEST_F(HtmlRendererTest, TheRenderersPictureIsTheOneDrawnInTheFirmwaresProcess)
{
    harness.dataDir().write("look.htm", page("<h1>Title</h1><p>Some <b>bold</b> and <a href=\"x.htm\">a link</a>.</p>"
                                             + heavy::lists(3, 3) + "<table border=1><tr><td>1</td><td>2</td></tr>"
                                             "</table>" + paragraphs(20, "row")));
    harness.dataDir().write("look.txt", "Plain <b>text</b>\n" + heavy::words(3000, false));
    for (const char* file : {"look.htm", "look.txt"}) {
        SCOPED_TRACE(file);
        // At the top, further down, and with the link focused (drawn in the focus style).
        for (auto [scroll, link] : {std::pair<int, int>{0, -1}, {-300, -1}, {0, 0}}) {
            QImage remote;
            QImage local;
            // On the test's thread (a display is a widget), while the firmware waits between steps.
            [&] {
                SetColorProfile(config.getColorProfile());
                Display display;
                auto grab = [&display](int rows) {
                    QImage image(320, rows, QImage::Format_RGB888);
                    for (int y = 0; y < rows; ++y)
                        std::memcpy(image.scanLine(y), display.getFrameBuffer() + y * Display::BYTES_PER_ROW,
                                    Display::BYTES_PER_ROW);
                    return image;
                };
                auto paint = [&display](auto& viewer) {
                    display.clear();
                    DisplayAdapter root(&display);
                    DisplayAdapter view(&root);
                    view.setDimensions(0, 0, 320, 200);
                    viewer.drawHtml(&view, 40);
                };
                HtmlPageView viewer;
                ASSERT_TRUE(viewer.loadHtml(file, link, scroll));
                const auto start = std::chrono::steady_clock::now();
                do {
                    paint(viewer);
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                } while (!viewer.isSettled() && msSince(start) < 10000);
                paint(viewer);
                remote = grab(200);
                HTMLViewer inProcess;
                ASSERT_TRUE(inProcess.loadHtml(file, link, scroll));
                paint(inProcess);
                paint(inProcess);
                local = grab(200);
            }();
            ASSERT_FALSE(local.isNull());
            EXPECT_TRUE(remote == local) << "scroll " << scroll << " link " << link;
        }
    }
}

class HtmlRendererLanguageTest : public HtmlRendererTest
{
protected:
    void SetUp() override
    {
        installBuiltInLanguages(harness);
        HtmlRendererTest::SetUp();
    }
    void TearDown() override
    {
        useLanguage(harness, "en");
        resetGlyphFiles();
    }

    QImage shown(const char* path, const std::string& keepAs)
    {
        const QImage image = drawnByRenderer(path);
        EXPECT_FALSE(image.isNull()) << path;
        if (const char* folder = std::getenv("VELA_SCREENSHOT_DIR")) {
            QDir().mkpath(folder);
            EXPECT_TRUE(image.save(QString::fromStdString(std::string(folder) + "/page-" + keepAs + ".png")));
        }
        return image;
    }
};

// A pilot's page draws every character the screens draw in the language set, from the same glyph
// files, and no other language's: Chinese text is drawn as the screens draw it with the
// transmitter set to Chinese, and as "?" with it set to English (the same renderer serving both).
TEST_F(HtmlRendererLanguageTest, APagesCharactersAreDrawnAsTheScreensDrawThem)
{
    useLanguage(harness, "zh");
    ASSERT_STREQ(config.getLanguage(), "zh");
    // Texts of the Chinese language file: the screens draw every character of them.
    const std::string chinese = std::string(locale.get(318)->c_str()) + " " + locale.get(10)->c_str();
    // The same text with "?" for every character the built-in faces lack.
    std::string marks;
    for (unsigned char c : chinese)
        if (c < 0x80)
            marks += static_cast<char>(c);
        else if ((c & 0xC0) != 0x80)
            marks += '?';
    ASSERT_GT(std::count(marks.begin(), marks.end(), '?'), 4);
    harness.dataDir().write("words.htm", page("<h2>" + chinese + "</h2><p>" + chinese + "</p>"));
    harness.dataDir().write("marks.htm", page("<h2>" + marks + "</h2><p>" + marks + "</p>"));
    harness.dataDir().write("words.txt", chinese + "\n");
    harness.dataDir().write("marks.txt", marks + "\n");

    for (const char* language : {"zh", "en", "zh"}) {
        SCOPED_TRACE(language);
        useLanguage(harness, language);
        ASSERT_STREQ(config.getLanguage(), language);
        const bool drawn = std::string(language) == "zh";
        for (const char* kind : {"htm", "txt"}) {
            const std::string words = std::string("words.") + kind;
            const std::string marked = std::string("marks.") + kind;
            const QImage withWords = shown(words.c_str(), std::string(language) + "-" + kind);
            const QImage withMarks = shown(marked.c_str(), std::string(language) + "-marks-" + kind);
            EXPECT_EQ(withWords == withMarks, !drawn) << kind;
        }
    }
}

// A page's links, pictures and style sheets reach no file out of the data folder through a
// symbolic link, as the file chooser and applications' requests reach none: the linked page is
// refused, the picture stays blank and the sheet is not applied. The same files linked from
// inside the folder are followed, drawn and applied.
TEST_F(HtmlRendererTest, LinksPicturesAndStyleSheetsDoNotLeaveTheDataFolderThroughLinks)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const std::string away = outside.path().toStdString();
    const std::string here = harness.dataDir().path();
    const std::string secret = page("<p>outside</p>");
    const std::string sheet = "p{font-size:40px}body{background-color:#c00000}";
    const std::string picture = pictures::png(64, 64);
    for (const auto& file : {std::pair<std::string, std::string>{"secret.htm", secret}, {"big.css", sheet},
                             {"pic.png", picture}}) {
        harness.dataDir().write("inside/" + file.first, file.second);
        FILE* out = std::fopen((away + "/" + file.first).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(file.second.data(), 1, file.second.size(), out), file.second.size());
        std::fclose(out);
        // d/out-* point out of the folder, d/in-* to the copy inside it.
        harness.dataDir().write("d/keep", "");
        ASSERT_EQ(symlink((away + "/" + file.first).c_str(), (here + "/d/out-" + file.first).c_str()), 0);
        ASSERT_EQ(symlink((here + "/inside/" + file.first).c_str(), (here + "/d/in-" + file.first).c_str()), 0);
    }
    // A whole folder linked out of the data folder, and the outside page named through it.
    ASSERT_EQ(symlink(away.c_str(), (here + "/d/away").c_str()), 0);

    // Pictures and style sheets: drawn and applied from inside only.
    auto withPicture = [](const char* src) {
        return page(std::string("<p>x</p><img src=\"") + src + "\" width=\"100\" height=\"100\"><p>y</p>");
    };
    auto withSheet = [](const char* href) {
        return "<html><head><link rel=\"stylesheet\" href=\"" + std::string(href)
               + "\"></head><body><p>a</p><p>b</p></body></html>";
    };
    struct Case
    {
        const char* name;
        std::string text;
        bool reachesTheFile;
    };
    const Case cases[] = {
        {"d/none-pic.htm", withPicture("none.png"), false},      {"d/in-pic.htm", withPicture("in-pic.png"), true},
        {"d/out-pic.htm", withPicture("out-pic.png"), false},    {"d/away-pic.htm", withPicture("away/pic.png"), false},
        {"d/none-css.htm", withSheet("none.css"), false},        {"d/in-css.htm", withSheet("in-big.css"), true},
        {"d/out-css.htm", withSheet("out-big.css"), false},      {"d/away-css.htm", withSheet("away/big.css"), false},
    };
    for (const Case& c : cases)
        harness.dataDir().write(c.name, c.text);
    for (const char* kind : {"pic", "css"}) {
        int blankHeight = 0;
        const QImage blank = drawnByRenderer((std::string("d/none-") + kind + ".htm").c_str(), &blankHeight);
        ASSERT_FALSE(blank.isNull());
        for (const Case& c : cases) {
            if (std::strstr(c.name, kind) == nullptr || std::strstr(c.name, "none"))
                continue;
            SCOPED_TRACE(c.name);
            int height = 0;
            const QImage image = drawnByRenderer(c.name, &height);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image == blank && height == blankHeight, !c.reachesTheFile);
        }
    }

    // Links: the outside page is refused with its name; the inside one opens.
    harness.dataDir().write("d/links.htm", page("<a href=\"in-secret.htm\">in</a><br><a href=\"out-secret.htm\">out</a>"
                                                "<br><a href=\"away/secret.htm\">away</a>"));
    struct LinkCase
    {
        int link;
        bool opens;
        const char* named;
    };
    for (const LinkCase& c : {LinkCase{0, true, "in-secret.htm"}, LinkCase{1, false, "out-secret.htm"},
                              LinkCase{2, false, "away/secret.htm"}}) {
        SCOPED_TRACE(c.named);
        open("d/links.htm");
        ASSERT_TRUE(settlePage(harness));
        for (int i = 0; i <= c.link; ++i)
            tap(KEY_UP);
        ASSERT_EQ(top()->viewer.getFocusedLink(), c.link);
        tap(KEY_ENTER);
        ASSERT_TRUE(settlePage(harness));
        EXPECT_EQ(top()->hasDocument(), c.opens);
        if (c.opens)
            EXPECT_STREQ(top()->viewer.getFileName(), c.named);
        else
            EXPECT_STREQ(top()->errorPath(), c.named);
        tap(KEY_5);
    }
    // Opened directly, the outside page is refused as well.
    HtmlPageView direct;
    EXPECT_FALSE(direct.loadHtml("d/out-secret.htm", -1, 0));
    EXPECT_FALSE(direct.loadHtml("d/away/secret.htm", -1, 0));
}

} // namespace
