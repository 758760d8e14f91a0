#include "app/DataFolder.h"
#include "base/MemoryPool.h"
#include "bench/BenchDisplay.h"
#include "tests/support/HeavyPages.h"
#include "tests/support/LayoutFindings.h"
#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/DisplayAdapter.h"
#include "viewers/HTMLViewer.h"
#include "viewers/HtmlPageView.h"
#include "viewers/HtmlPageRebuild.h"
#include "viewers/TxHelp.h"

#include <QFileInfo>
#include <QImage>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace {

// A long help page (headings, lists, a table, links, paragraphs) in a private folder made the
// working directory, written once; returns its name.
const char* largePage()
{
    static const bool written = [] {
        char name[] = "/tmp/vela-bench-html-XXXXXX";
        if (!mkdtemp(name) || chdir(name) != 0)
            return false;
        std::string body = "<html><head><title>Help</title></head><body><h1>Fine tuning</h1>";
        for (int section = 0; section < 12; ++section) {
            body += "<h2>Section " + std::to_string(section) + "</h2><p>";
            for (int word = 0; word < 60; ++word)
                body += word % 9 == 0 ? "<b>trim</b> " : "value ";
            body += "</p><ul><li>first item</li><li>second <a href=\"s" + std::to_string(section)
                    + ".htm\">link</a></li></ul><table border=\"1\"><tr><th>Input</th><th>Rate</th></tr>"
                      "<tr><td>Aileron</td><td>100 %</td></tr></table>";
        }
        body += "</body></html>";
        std::ofstream("large.htm") << body;
        return true;
    }();
    return written ? "large.htm" : nullptr;
}

void paint(HTMLViewer& viewer, Display& display)
{
    DisplayAdapter root(&display);
    DisplayAdapter view(&root);
    view.setDimensions(0, 30, 320, 185);
    viewer.drawHtml(&view, 40);
}

void HtmlLoadAndLayout(benchmark::State& state)
{
    Display& display = benchDisplay();
    SetColorProfile(0);
    const char* page = largePage();
    for (auto _ : state) {
        HTMLViewer viewer;
        if (!page || !viewer.loadHtml(page, -1, 0)) {
            state.SkipWithError("the page did not load");
            break;
        }
        paint(viewer, display);
        benchmark::DoNotOptimize(viewer.pageHeight());
    }
}
BENCHMARK(HtmlLoadAndLayout)->Unit(benchmark::kMillisecond);

// Goal: well under 5 ms, the form manager repaints every 40 ms.
void HtmlPaint(benchmark::State& state)
{
    Display& display = benchDisplay();
    SetColorProfile(0);
    HTMLViewer viewer;
    const char* page = largePage();
    if (!page || !viewer.loadHtml(page, -1, 0)) {
        state.SkipWithError("the page did not load");
        return;
    }
    paint(viewer, display);
    viewer.scrollDown(2);
    for (auto _ : state) {
        paint(viewer, display);
        benchmark::DoNotOptimize(display.getFrameBuffer());
    }
}
BENCHMARK(HtmlPaint)->Unit(benchmark::kMicrosecond);

// The largest built-in help page, put by the data-folder set-up into a private folder made the
// working directory; returns its path.
const std::string& largestHelpPage()
{
    static const std::string page = [] {
        char name[] = "/tmp/vela-bench-help-XXXXXX";
        if (!mkdtemp(name) || chdir(name) != 0)
            return std::string();
        DataFolder::copyHelpPages(".");
        std::string largest;
        qint64 largestSize = -1;
        for (const char* file : TxHelp::HTML_FILES) {
            if (!*file)
                continue;
            const std::string path = std::string("Help/en/") + file;
            const qint64 size = QFileInfo(QString::fromStdString(path)).size();
            if (size > largestSize) {
                largestSize = size;
                largest = path;
            }
        }
        return largest;
    }();
    return page;
}

// Goal: under 100 ms for the load and first layout of a help page.
void HelpPageLoadAndLayout(benchmark::State& state)
{
    Display& display = benchDisplay();
    SetColorProfile(0);
    const std::string& page = largestHelpPage();
    state.SetLabel(page);
    for (auto _ : state) {
        HTMLViewer viewer;
        if (page.empty() || !viewer.loadHtml(page.c_str(), -1, 0)) {
            state.SkipWithError("the help page did not load");
            break;
        }
        paint(viewer, display);
        benchmark::DoNotOptimize(viewer.pageHeight());
    }
}
BENCHMARK(HelpPageLoadAndLayout)->Unit(benchmark::kMillisecond);

// The heaviest pages the viewer still accepts, each at one of its limits; the goal for load and
// first layout is under 100 ms.
struct HeavyPage
{
    const char* name;
    std::string text;
};

const std::vector<HeavyPage>& heavyPages()
{
    static const std::vector<HeavyPage> pages = [] {
        const int depth = HTMLViewer::MAX_PAGE_DEPTH;
        const size_t bytes = HTMLViewer::MAX_PAGE_BYTES;
        std::vector<HeavyPage> out = {
            {"divs.htm", heavy::nested(depth - 2, "div")},
            {"spans.htm", heavy::nested(depth - 2, "span", heavy::words(bytes / 2, false))},
            {"tables.htm", heavy::nestedTables(HTMLViewer::MAX_TABLE_NESTING, 4)},
            {"grid.htm", heavy::table(25, (HTMLViewer::MAX_PAGE_ELEMENTS - 10) / 25 - 1)},
            {"floats.htm", heavy::floats(900)},
            {"lists.htm", heavy::lists(depth / 2 - 2, 4)},
            {"words.htm", heavy::words(bytes - 64, true)},
            {"text.txt", heavy::words(bytes - 64, false)},
            // At the rebuild's limits: spans at the column limit, spans pushing cells right,
            // boxes a style sheet would make table cells, the most selectors over the deepest
            // nesting, read through the most imports.
            {"colspans.htm", heavy::spannedTable(68, HtmlRebuild::MAX_COLUMNS)},
            {"staircase.htm", heavy::staircase((HTMLViewer::MAX_PAGE_ELEMENTS - 10) / 3)},
            {"css-cells.htm", findings::nestedDivs(depth - 3)},
            {"selectors.htm", heavy::selectors(depth - 4, 800)},
            {"rowspan.txt", findings::pages()[0].text},
            // One rule applied through each of its four selectors at the style limits.
            {"style-work.htm", heavy::styleWork(4, 800)},
        };
        for (const HeavyPage& page : out)
            std::ofstream(page.name) << page.text;
        for (int i = 0; i < HtmlRebuild::MAX_SHEETS - 1; ++i)
            std::ofstream("heavy" + std::to_string(i) + ".css")
                << heavy::importedSheet(i, HtmlRebuild::MAX_SHEETS - 1, 20);
        return out;
    }();
    return pages;
}

// Load and first layout of each heavy page; heap_kib is the C heap the laid out page holds.
void HtmlHeavyPage(benchmark::State& state)
{
    Display& display = benchDisplay();
    SetColorProfile(0);
    largePage();
    const HeavyPage& page = heavyPages()[static_cast<size_t>(state.range(0))];
    state.SetLabel(page.name);
    size_t held = 0;
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        HTMLViewer viewer;
        if (!viewer.loadHtml(page.name, -1, 0)) {
            state.SkipWithError("the page was refused");
            break;
        }
        paint(viewer, display);
        held = std::max(held, mallinfo2().uordblks - before);
        benchmark::DoNotOptimize(viewer.pageHeight());
    }
    state.counters["heap_kib"] = static_cast<double>(held) / 1024;
}
BENCHMARK(HtmlHeavyPage)->DenseRange(0, 13)->Unit(benchmark::kMillisecond);

// The pages that held the firmware's step when laid out in its own process, written once beside
// the large page, with 40 pictures of 600 x 400.
const std::vector<std::pair<std::string, std::string>>& pagesThatHeldTheStep()
{
    static const std::vector<std::pair<std::string, std::string>> pages = [] {
        largePage();
        const auto out = heavy::pagesThatHeldTheStep();
        for (const auto& page : out)
            std::ofstream(page.first) << page.second;
        QImage picture(600, 400, QImage::Format_RGB888);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 600; ++x)
                picture.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        for (int i = 0; i < 40; ++i)
            picture.save(QString("picture%1.png").arg(i));
        return out;
    }();
    return pages;
}

// In the firmware's process (the fuzz targets' path): the load, first layout and first paint
// together, which the step used to wait for; repaint_ms is a further paint, pool_kib the firmware
// pool and heap_kib the C heap the laid out and painted page holds.
void HtmlPageInProcess(benchmark::State& state)
{
    Display& display = benchDisplay();
    SetColorProfile(0);
    const auto& page = pagesThatHeldTheStep()[static_cast<size_t>(state.range(0))];
    state.SetLabel(page.first);
    double repaint = 0;
    size_t pool = 0;
    size_t heap = 0;
    for (auto _ : state) {
        const size_t poolBefore = tlsf_used_size();
        const size_t heapBefore = mallinfo2().uordblks;
        HTMLViewer viewer;
        if (!viewer.loadHtml(page.first.c_str(), -1, 0)) {
            state.SkipWithError("the page was refused");
            break;
        }
        paint(viewer, display);
        const auto start = std::chrono::steady_clock::now();
        paint(viewer, display);
        repaint = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        pool = tlsf_used_size() - poolBefore;
        heap = mallinfo2().uordblks - heapBefore;
    }
    state.counters["repaint_ms"] = repaint;
    state.counters["pool_kib"] = static_cast<double>(pool) / 1024;
    state.counters["heap_kib"] = static_cast<double>(heap) / 1024;
}
BENCHMARK(HtmlPageInProcess)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

// Through the renderer process, as the screen shows a page: from the load until the first band
// is on the screen (or the page failed); paint_ms is the longest paint call of the viewer side.
void HtmlPageThroughRenderer(benchmark::State& state)
{
    Display& display = benchDisplay();
    SetColorProfile(0);
    const auto& page = pagesThatHeldTheStep()[static_cast<size_t>(state.range(0))];
    state.SetLabel(page.first);
    double worstPaint = 0;
    bool shown = false;
    for (auto _ : state) {
        HtmlPageView viewer;
        viewer.loadHtml(page.first.c_str(), -1, 0);
        for (;;) {
            DisplayAdapter root(&display);
            DisplayAdapter view(&root);
            view.setDimensions(0, 30, 320, 185);
            const auto start = std::chrono::steady_clock::now();
            viewer.drawHtml(&view, 40);
            worstPaint = std::max(
                worstPaint, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (viewer.isSettled() || !viewer.hasDocument())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        shown = viewer.hasDocument();
    }
    state.counters["paint_ms"] = worstPaint;
    state.counters["shown"] = shown;
}
BENCHMARK(HtmlPageThroughRenderer)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
