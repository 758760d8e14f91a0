/*
 * Opens the graph screen on generated logs and checks zooming, paging, the cursor, the axis labels
 * and the layout of the curves. writeLog() has to run before openGraph(), which hands the graph
 * the path and parser along with the items naming the series to show. Values come from functions
 * of time, so the expected extremes can be worked out by hand. Tests on drawing go through
 * shape(), which lets the screen paint before its layout is read.
 */
#include "screens/devices/FormDataGraph.h"
#include "tests/screens/devices/DataAnalyzerFixture.h"
#include "tests/ui/widgets/WidgetScreen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Used for the rows of the log and for the items given to the graph, which have to name the same
// device for samples to be found.
constexpr unsigned cDEVICE = 0x20007;

class DataGraphTest : public DataAnalyzerFixture
{
protected:
    // A log whose parameter p of the device holds values[p - 1] as a function of the second.
    void writeLog(const std::vector<std::function<int(unsigned)>>& values, unsigned seconds, unsigned stepMs,
                  const std::string& extra = "")
    {
        // Parameter 0 carries the device's name; the measured parameters start at 1.
        std::string log = "# Graph\n" + describe(cDEVICE, 0, "Vario");
        const char* labels[] = {"Altitude", "Speed", "Temp"};
        // The literal is split because a hex escape takes in every hex digit that follows, so
        // "\xB0C" would be read as one escape that is too large.
        const char* units[] = {"m", "m/s", "\xB0" "C"};
        for (size_t p = 0; p < values.size(); ++p)
            log += describe(cDEVICE, static_cast<int>(p + 1), labels[p], units[p]);
        // The first sample is at stepMs, not at 0. t / 1000 drops the fraction, so with 500 ms
        // steps the samples at 1000 and 1500 have the same value. Values are written with one
        // decimal place: 50 stands for 5.0.
        for (unsigned t = stepMs; t <= seconds * 1000; t += stepMs) {
            for (size_t p = 0; p < values.size(); ++p)
                log += sample(t, cDEVICE, static_cast<int>(p + 1), values[p](t / 1000), 1);
        }
        harness.dataDir().write("Log/20240101/10-00-00.log", log + extra);
    }
    FormDataGraph* openGraph(bool first, bool second, bool third)
    {
        const char* labels[] = {"Altitude", "Speed", "Temp"};
        const char* units[] = {"m", "m/s", "\xB0" "C"};
        for (int s = 0; s < 3; ++s) {
            // Item s stands for parameter s + 1, matching the order in which writeLog() numbers
            // its functions.
            items[s] = Telemetry(cDEVICE, static_cast<unsigned char>(s + 1));
            std::snprintf(items[s].label, sizeof items[s].label, "%s", labels[s]);
            std::snprintf(items[s].unit, sizeof items[s].unit, "%s", units[s]);
        }
        // A null pointer leaves that series out, while the others keep their index: with the
        // second absent, the third is still series 2.
        Telemetry* a = first ? &items[0] : nullptr;
        Telemetry* b = second ? &items[1] : nullptr;
        Telemetry* c = third ? &items[2] : nullptr;
        // The graph gets pointers to members of the fixture, so they remain valid after this
        // method has returned.
        return openScreen<FormDataGraph>([this, a, b, c] { return new FormDataGraph(&path, &parser, a, b, c); });
    }
    // The layout of the next paint.
    GraphLayout& shape(FormDataGraph* graph)
    {
        // The layout is made while painting, so the screen has to run before it is read. The
        // returned reference is to the graph's own layout: a later paint changes what an earlier
        // reference shows, so check one before asking for the next.
        harness.step(3);
        return graph->shape;
    }

    String path{"./Log/20240101/10-00-00.log"};
    TelemetryParser parser;
    Telemetry items[3];
};

TEST_F(DataGraphTest, ZoomSteps)
{
    std::vector<int> out{60};
    while (out.size() < 6)
        out.push_back(FormDataGraph::zoomOut(out.back()));
    // Zooming out doubles the window up to 480 and then stops at 600; the last step, from 600,
    // stays there.
    EXPECT_EQ(out, (std::vector<int>{60, 120, 240, 480, 600, 600}));
    std::vector<int> in{600};
    for (int i = 0; i < 8; ++i)
        in.push_back(FormDataGraph::zoomIn(in.back()));
    // Zooming in from 600 goes back to 480, not to half. Further down whole-number halves are
    // taken, 15 to 7, and the last step ends at 5 rather than 3.
    EXPECT_EQ(in, (std::vector<int>{600, 480, 240, 120, 60, 30, 15, 7, 5}));
    EXPECT_EQ(FormDataGraph::zoomOut(5), 7);
    EXPECT_EQ(FormDataGraph::zoomOut(7), 15);

    writeLog({[](unsigned t) { return static_cast<int>(t); }}, 100, 1000);
    FormDataGraph* graph = openGraph(true, false, false);
    // Four steps lead from the initial 60 s to 600: 120, 240, 480, 600.
    for (int i = 0; i < 4; ++i)
        tap(KEY_3);
    EXPECT_EQ(graph->windowLength, 600);
    EXPECT_EQ(graph->buttons[2].type, BUTTON_ICON_ALT);
    tap(KEY_3);
    EXPECT_EQ(graph->windowLength, 600) << "refused";
    // Eight steps lead from 600 to 5, so the ninth tap also tries the lower end.
    for (int i = 0; i < 9; ++i)
        tap(KEY_4);
    EXPECT_EQ(graph->windowLength, 5);
    EXPECT_EQ(graph->buttons[3].type, BUTTON_ICON_ALT);
}

TEST_F(DataGraphTest, AWindowThatWouldReadOnAndOnShowsWhatWasReadAndSaysSo)
{
    // After ten seconds of samples the device repeats one moment without end.
    std::string flood;
    // These rows belong to another device and all carry the time 10000, so they add no point to
    // the series and never move past the end of the 60 s window.
    const std::string stuck = sample(10000, cDEVICE + 1, 1, 7);
    // The flood alone is made longer than the read limit, so reading cannot reach the end of the
    // file first.
    while (flood.size() <= TelemetryParser::cSERIES_READ_LIMIT)
        flood += stuck;
    writeLog({[](unsigned t) { return static_cast<int>(t); }}, 10, 500, flood);
    FormDataGraph* graph = openGraph(true, false, false);
    EXPECT_EQ(status(), "Timeout has been reached");
    EXPECT_GT(graph->counts[0], 0);
    // The device's own sample at 10000 belongs to the moment that never finishes, so the last
    // point is the one a step earlier, at 9500.
    EXPECT_EQ(graph->points[0][graph->counts[0] - 1].time, 9500u);
    EXPECT_LE(parser.getBytesRead(), TelemetryParser::cSERIES_READ_LIMIT);
}

TEST_F(DataGraphTest, TimeAxisLabelsFollowTheWindow)
{
    EXPECT_EQ(FormDataGraph::tickStep(60), 10);
    EXPECT_EQ(FormDataGraph::tickStep(600), 100);
    EXPECT_EQ(FormDataGraph::tickStep(5), 1);
    EXPECT_EQ(FormDataGraph::tickStep(7), 1);

    writeLog({[](unsigned t) { return static_cast<int>(t); }}, 100, 500);
    FormDataGraph* graph = openGraph(true, false, false);
    GraphLayout& sixty = shape(graph);
    EXPECT_EQ(std::vector<int>(sixty.labelValue, sixty.labelValue + sixty.labelCount),
              (std::vector<int>{0, 10, 20, 30, 40, 50, 60}));
    // The 60 s window spans x = 50 to 300, so labels 10 s apart are about 41 px apart. The first
    // sits on the axis and needs no tick; at this spacing there is no room for ticks in between.
    EXPECT_EQ(sixty.labelX[0], 50);
    EXPECT_FALSE(sixty.labelTick[0]);
    EXPECT_EQ(sixty.labelX[6], 300);
    EXPECT_TRUE(sixty.labelTick[6]);
    EXPECT_EQ(sixty.midTickCount, 0);

    while (graph->windowLength > 5)
        tap(KEY_4);
    GraphLayout& five = shape(graph);
    EXPECT_EQ(std::vector<int>(five.labelValue, five.labelValue + five.labelCount),
              (std::vector<int>{0, 1, 2, 3, 4, 5}));

    // Two steps out from 5 give 7 and then 15. With 250 px for 15 s, labels 10 s apart lie 166 px
    // from each other.
    tap(KEY_3);
    tap(KEY_3);
    ASSERT_EQ(graph->windowLength, 15);
    EXPECT_GT(shape(graph).midTickCount, 0) << "labels 166 px apart get a tick between them";
}

TEST_F(DataGraphTest, ValueRangeZeroLineAndFlatSeries)
{
    // With one decimal place and t from 1 to 40, the series run from 1.1 to 5.0, from -1.9 to 2.0,
    // and constantly at 7.0.
    writeLog({[](unsigned t) { return static_cast<int>(10 + t); }, [](unsigned t) { return static_cast<int>(t) - 20; },
              [](unsigned) { return 70; }},
             40, 1000);
    FormDataGraph* graph = openGraph(true, true, true);
    GraphLayout& g = shape(graph);
    // The bottom is 0 rather than the minimum of 1.1, since a series with only positive values is
    // drawn from 0.
    EXPECT_FLOAT_EQ(g.series[0].bottom, 0.0f);
    EXPECT_FLOAT_EQ(g.series[0].top, 5.0f);
    EXPECT_FALSE(g.zeroLine) << "all positive: 0 at the bottom";
    // The curve area reaches from y = 126 at the bottom to y = 16 at the top. The last sample is
    // the maximum, so it lies on the top edge.
    EXPECT_FLOAT_EQ(g.series[0].points[g.series[0].count - 1].y, 16.0f);
    for (int i = 0; i < g.series[2].count; ++i)
        EXPECT_FLOAT_EQ(g.series[2].points[i].y, 16.0f) << "a flat series runs along the top";

    tap(KEY_5);
    EXPECT_EQ(graph->activeSeries, 1);
    GraphLayout& negative = shape(graph);
    EXPECT_FLOAT_EQ(negative.series[1].bottom, -1.9f);
    EXPECT_TRUE(negative.zeroLine);
    // The range is 3.9 high and 0 lies 1.9 above its bottom: 126 - 53.6 gives 72.4, cut to 72.
    EXPECT_EQ(negative.zeroY, static_cast<int>(126 - 110 * 1.9f / 3.9f));
    EXPECT_EQ(negative.order[2], 1) << "the active series is drawn last";
}

TEST_F(DataGraphTest, GapsBreakTheLineOnlyInShortWindows)
{
    // Samples are 5 s apart. In the 60 s window every step between neighbouring points counts as a
    // gap, hence count - 1; one zoom step out, at 120 s, the same spacing counts as none.
    writeLog({[](unsigned t) { return static_cast<int>(t); }}, 200, 5000);
    FormDataGraph* graph = openGraph(true, false, false);
    GraphLayout& sixty = shape(graph);
    ASSERT_GT(sixty.series[0].count, 5);
    EXPECT_EQ(sixty.series[0].gapCount, sixty.series[0].count - 1);
    tap(KEY_3);
    EXPECT_EQ(shape(graph).series[0].gapCount, 0);
}

TEST_F(DataGraphTest, SeriesKeyCyclesThroughPresentSeriesAndEnterTogglesTheStep)
{
    writeLog({[](unsigned t) { return static_cast<int>(t); }, [](unsigned t) { return static_cast<int>(t); },
              [](unsigned t) { return static_cast<int>(t); }},
             100, 1000);
    // The second series is left out, so KEY_5 has to go from 0 straight to 2 and then back to 0.
    FormDataGraph* graph = openGraph(true, false, true);
    harness.step();
    tap(KEY_UP);
    tap(KEY_UP);
    EXPECT_EQ(graph->cursor, 2);
    // The time is remembered because the cursor is an index into the active series. Changing the
    // series must keep the moment, whatever index that gives.
    const unsigned time = graph->points[0][2].time;
    tap(KEY_5);
    EXPECT_EQ(graph->activeSeries, 2);
    EXPECT_EQ(graph->points[2][graph->cursor].time, time);
    tap(KEY_5);
    EXPECT_EQ(graph->activeSeries, 0);

    tap(KEY_ENTER);
    EXPECT_EQ(status(), "x10");
    EXPECT_TRUE(graph->coarse);
    tap(KEY_ENTER);
    EXPECT_EQ(status(), "x1");
    EXPECT_EQ(top<Form>(), graph);
}

TEST_F(DataGraphTest, PagingKeys)
{
    writeLog({[](unsigned t) { return static_cast<int>(t); }}, 300, 1000);
    FormDataGraph* graph = openGraph(true, false, false);
    EXPECT_EQ(graph->buttons[0].type, BUTTON_ICON_ALT);
    tap(KEY_1);
    EXPECT_EQ(graph->windowStart, 0) << "refused at the start";
    // KEY_2 moves on by a whole window, from 0 to 60, and puts the cursor on the first point.
    tap(KEY_2);
    EXPECT_EQ(graph->windowStart, 60);
    EXPECT_EQ(graph->cursor, 0);
    ASSERT_GT(graph->counts[0], 0);
    // The limit leaves room for one sample from before the window's start, as samples are 1000 ms
    // apart.
    EXPECT_GE(graph->points[0][0].time, 59000u);
    harness.step();
    // The bound of 200 ends the loop should the window never move; a 60 s window holds about 60
    // points.
    for (int i = 0; i < 200 && graph->windowStart == 60; ++i)
        tap(KEY_UP);
    EXPECT_EQ(graph->windowStart, 90) << "the cursor's end moves the window by half";
    // KEY_1 goes back by a whole window, from 90 to 30, although the cursor had moved it by only
    // half of one.
    tap(KEY_1);
    EXPECT_EQ(graph->windowStart, 30);
}

TEST_F(DataGraphTest, GoldenThreeSeriesWithEventsAndCursor)
{
    writeLog({[](unsigned t) { return static_cast<int>(t * t % 700); },
              [](unsigned t) { return static_cast<int>(t * 13 % 90) - 30; }, [](unsigned t) { return static_cast<int>(200 + t); }},
             80, 500);
    std::string log = harness.dataDir().read("Log/20240101/10-00-00.log");
    // Rows start with the time in nine digits. Searching with the newline finds the first row of
    // that moment, and at + 1 puts the event directly before it.
    const size_t at = log.find("\n000012000;");
    log.insert(at + 1, event(12000, "Motor on"));
    // Searched only after the first insertion, which shifted everything behind it.
    const size_t later = log.find("\n000040000;");
    log.insert(later + 1, event(40000, "Flaps"));
    harness.dataDir().write("Log/20240101/10-00-00.log", log);
    FormDataGraph* graph = openGraph(true, true, true);
    harness.step();
    // Brings the cursor to the first point at or after 11 s, close to the event at 12 s, so that
    // the golden picture includes an event text.
    for (int i = 0; i < 60 && graph->points[0][graph->cursor].time < 11000; ++i)
        tap(KEY_UP);
    harness.step(3);
    ASSERT_EQ(graph->events.count(), 2u);
    EXPECT_GE(graph->shape.series[0].eventText, 0);
    expectGolden(harness.frame(), "DataGraph.png");
}

} // namespace
