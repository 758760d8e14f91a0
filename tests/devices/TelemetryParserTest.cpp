/*
 * Checks how telemetry logs are read in two passes. The header pass collects the model name and
 * the sensor descriptions; the series pass turns one parameter's samples within a time window into
 * a limited number of points, with minimum, maximum and events. Tests build the log text from
 * rows, write it to a temporary directory and let the fixture run the header pass before the
 * series pass on the same parser. Codes seen here are 0 for success, 3 for a series cut off at its
 * read limit, 5 for a file that cannot be read, 6 for a header cut off or a log without usable
 * lines, and 7 for a missing argument.
 */
#include "devices/TelemetryParser.h"
#include "tests/support/TelemetryLogGenerator.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <tuple>
#include <string>
#include <vector>

namespace {

constexpr const char* cLOG = "Log/20240101/10-00-00.log";

// Writes the time with nine digits and leading zeros. Tests that cut the first nine characters off
// a line to get its time depend on that width.
std::string row(unsigned int time, const char* id, const std::string& rest)
{
    char head[40];
    // A ten-digit id makes 21 characters, well within the 40; a much longer id would be cut
    // without notice.
    std::snprintf(head, sizeof head, "%09u;%s;", time, id);
    return head + rest + "\n";
}

// Samples of parameter 1 of device 1 ("0000100000") every stepMs from startMs.
std::string series(unsigned int startMs, unsigned int stepMs, int samples, int firstValue = 0)
{
    // Each sample is parameter 1, type 1, no decimals and a value that rises by one: series(4100,
    // 1000, 3, 50) gives 50, 51 and 52 at 4100, 5100 and 6100 ms.
    std::string text;
    for (int i = 0; i < samples; ++i)
        text += row(startMs + stepMs * static_cast<unsigned int>(i), "0000100000",
                    "1;1;0;" + std::to_string(firstValue + i));
    return text;
}

// Everything one series pass returns, copied out of the parser's buffers so that a test can
// compare it later. The result starts at -1, so it cannot pass for a success before it is set.
struct Series
{
    int result = -1;
    std::vector<Coord> points;
    std::vector<std::pair<unsigned int, std::string>> events;
    Telemetry item{1, 1};
    unsigned int bytesRead = 0;
};

class TelemetryParserTest : public ::testing::Test
{
protected:
    Series read(const std::string& log, unsigned int from, unsigned int to, int capacity = 128,
                Telemetry item = Telemetry(1, 1), int eventLimit = 20)
    {
        data.write(cLOG, log);
        // The header pass reopens the file, as the analyzer does for every log it opens.
        Vector<Telemetry> sensors(100);
        parser.getSensors(cLOG, &sensors);
        return readFile(cLOG, from, to, capacity, item, eventLimit);
    }

    Series readFile(const char* path, unsigned int from, unsigned int to, int capacity = 128,
                    Telemetry item = Telemetry(1, 1), int eventLimit = 20)
    {
        Series out;
        out.item = item;
        // Exactly as many points as the pass is told it may write.
        std::vector<Coord> points(static_cast<size_t>(capacity));
        Vector<AlarmCoord> list(static_cast<unsigned int>(eventLimit));
        Buffer128 buffer = {};
        // Goes in as the room available and comes back as the number of points stored, which must
        // not exceed the capacity for the copy below to be valid.
        int count = capacity;
        out.result = parser.getCoordinates(path, points.data(), &count, from, to, &out.item, &buffer, list);
        out.points.assign(points.begin(), points.begin() + count);
        for (const AlarmCoord& event : list)
            out.events.emplace_back(event.time, event.text.c_str());
        out.bytesRead = parser.getBytesRead();
        return out;
    }

    // Writes the log and runs the header pass alone. The model name is not returned; it stays in
    // the parser until a test asks for it.
    std::vector<Telemetry> header(const std::string& log, int* result = nullptr)
    {
        data.write(cLOG, log);
        Vector<Telemetry> sensors(100);
        const int code = parser.getSensors(cLOG, &sensors);
        if (result)
            *result = code;
        return std::vector<Telemetry>(sensors.begin(), sensors.end());
    }

    static std::vector<unsigned int> times(const Series& s)
    {
        std::vector<unsigned int> t;
        for (const Coord& c : s.points)
            t.push_back(c.time);
        return t;
    }

    TempDataDir data;
    TelemetryParser parser;
};

TEST_F(TelemetryParserTest, HeaderPass)
{
    struct Case
    {
        const char* name;
        std::string log;
        const char* model;
        std::vector<std::tuple<unsigned int, int, std::string, std::string>> sensors;
    };
    // A ten-digit id is two halves of five digits, the low one first: 0000100002 is 1 + 2 × 65536
    // = 131073, the same sensor as the plain 131073, so "Dup" loses to "Ten". Sensors come back
    // sorted by device id, labels are cut to 14 characters and units to 4, and a unit of blanks
    // becomes empty.
    const std::vector<Case> cases = {
        {"no comment, later comment ignored",
         row(0, "0000100000", "1;Alt;m") + "# Late\n" + row(1, "0000100000", "1;1;0;5"),
         "",
         {{1, 1, "Alt", "m"}}},
        {"model name after blanks",
         "#   My Plane\n" + row(0, "0000100000", "0;Dev; ") + row(0, "0000100000", "2;Speed;km/h"),
         "My Plane",
         {{1, 0, "Dev", ""}, {1, 2, "Speed", "km/h"}}},
        {"first description wins, sorted",
         row(0, "0000200000", "1;B;V") + row(0, "0000100000", "3;First;m") + row(0, "0000100000", "3;Second;m"),
         "",
         {{1, 3, "First", "m"}, {2, 1, "B", "V"}}},
        {"label and unit cut",
         row(0, "0000100000", "1;ABCDEFGHIJKLMNOPQRST;abcde"),
         "",
         {{1, 1, "ABCDEFGHIJKLMN", "abcd"}}},
        {"both id forms",
         row(0, "0000100002", "1;Ten;m") + row(0, "131073", "2;Six;m") + row(0, "131073", "1;Dup;m"),
         "",
         {{131073, 1, "Ten", "m"}, {131073, 2, "Six", "m"}}},
        {"missing fields dropped, unit absent",
         "000000000;0000100000;1\n" + row(0, "0000100000", "4;NoUnit"),
         "",
         {{1, 4, "NoUnit", ""}}},
        {"header ends at the first data line",
         row(0, "0000100000", "1;A;m") + row(200, "0000100000", "1;1;0;5") + row(0, "0000100000", "2;B;m"),
         "",
         {{1, 1, "A", "m"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int result = -1;
        const std::vector<Telemetry> sensors = header(c.log, &result);
        EXPECT_EQ(result, 0);
        EXPECT_STREQ(parser.getModelName().c_str(), c.model);
        // A wrong count has to stop the test here, because the loop below indexes both lists.
        ASSERT_EQ(sensors.size(), c.sensors.size());
        for (size_t i = 0; i < sensors.size(); ++i) {
            EXPECT_EQ(sensors[i].id, std::get<0>(c.sensors[i]));
            EXPECT_EQ(sensors[i].param, std::get<1>(c.sensors[i]));
            EXPECT_STREQ(sensors[i].label, std::get<2>(c.sensors[i]).c_str());
            EXPECT_STREQ(sensors[i].unit, std::get<3>(c.sensors[i]).c_str());
        }
    }
}

TEST_F(TelemetryParserTest, SeriesPassCases)
{
    struct Case
    {
        const char* name;
        std::string log;
        unsigned int from, to;
        int capacity;
        std::vector<unsigned int> times;
        std::vector<float> values;
        // Raw integers, before the decimals are applied: -5 and 7 go with the points -0.5 and 0.7.
        int minimum, maximum;
    };
    // One comment line that pushes the first sample 50,101 bytes into the file. The pass then
    // finds no start for the series and returns 0 with no points.
    const std::string padding(50100, '#');
    // Point times count from the parameter's first sample, so 2100 ms after a start at 100 is
    // 2000. The value 4294967291 is 2^32 - 5 and reads as -5. A line may carry several groups of
    // four fields, and the second case must skip parameter 2 to find the 3. The sensor's first
    // sample past the window is still stored, while another device's line past it only ends the
    // pass.
    const std::vector<Case> cases = {
        {"wrapped values", row(100, "0000100000", "1;1;1;-5") + row(2100, "0000100000", "1;1;1;4294967291") +
                               row(4100, "0000100000", "1;1;1;7"),
         0, 60000, 128, {0, 2000, 4000}, {0, -0.5f, 0.7f}, -5, 7},
        {"other parameters passed over", row(100, "0000100000", "2;1;0;9;1;1;0;3"), 0, 60000, 128, {0}, {3}, 3, 3},
        {"beyond the first 50,000 bytes", padding + "\n" + series(100, 100, 5), 0, 60000, 128, {}, {}, 0, 0},
        {"type 5 ends the series", series(100, 1000, 3) + row(3100, "0000100000", "1;5;0;99") +
                                       series(4100, 1000, 3, 50),
         0, 60000, 128, {0, 1000, 2000}, {0, 1, 2}, 0, 2},
        {"sample after the window is the last point", series(100, 1000, 8), 0, 5000, 128,
         {0, 1000, 2000, 3000, 4000, 5000, 6000}, {0, 1, 2, 3, 4, 5, 6}, 0, 6},
        {"other device past the window ends the pass",
         series(100, 1000, 3) + row(20000, "0000200000", "1;1;0;1") + series(30100, 1000, 3, 10), 0, 5000, 128,
         {0, 1000, 2000}, {0, 1, 2}, 0, 2},
        {"window start skips early samples", series(100, 1000, 10), 3000, 6000, 128,
         {3000, 4000, 5000, 6000, 7000}, {3, 4, 5, 6, 7}, 3, 7},
        {"crlf line ends", "# M\r\n000000100;0000100000;1;1;0;1\r\n", 0, 60000, 128, {0}, {1}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Series s = read(c.log, c.from, c.to, c.capacity);
        EXPECT_EQ(s.result, 0);
        EXPECT_EQ(times(s), c.times);
        ASSERT_EQ(s.points.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_FLOAT_EQ(s.points[i].value, c.values[i]);
        // Without points there is nothing to measure, so the limits are compared only for a series
        // that has some.
        if (!c.times.empty()) {
            EXPECT_EQ(s.item.minimum, c.minimum);
            EXPECT_EQ(s.item.maximum, c.maximum);
        }
    }
}

TEST_F(TelemetryParserTest, BucketsOfASixtySecondWindow)
{
    // Capacity 128 over 60 s: buckets of 937 ms keep each bucket's first and last rising sample;
    // the first sample opens the bucket that ends at 2 × 937 ms.
    const Series s = read(series(100, 100, 700), 0, 60000);
    ASSERT_GE(s.points.size(), 6u);
    const std::vector<unsigned int> all = times(s);
    const std::vector<unsigned int> head(all.begin(), all.begin() + 6);
    // Buckets end at 1874, 2811 and 3748 ms. The first holds 0 to 1800, the second 1900 to 2800,
    // and the third starts at 2900 and ends with 3700. Two points for each of about 64 buckets
    // keep the result within the capacity of 128.
    EXPECT_EQ(head, (std::vector<unsigned int>{0, 1800, 1900, 2800, 2900, 3700}));
    EXPECT_LE(s.points.size(), 128u);
}

TEST_F(TelemetryParserTest, CrlfReadsLikeLf)
{
    std::string lf = "# Model\n" + row(0, "0000100000", "1;Alt;m") + series(100, 300, 400) +
                     row(5000, "5789012345", "15;16;0;Motor on");
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Every call rewrites the same log file, so each result is taken before the next text goes in.
    const Series a = read(lf, 0, 60000);
    const std::vector<Telemetry> headerA = header(lf);
    const Series b = read(crlf, 0, 60000);
    const std::vector<Telemetry> headerB = header(crlf);
    EXPECT_EQ(times(a), times(b));
    EXPECT_EQ(a.events, b.events);
    ASSERT_EQ(headerA.size(), 1u);
    ASSERT_EQ(headerB.size(), 1u);
    EXPECT_STREQ(headerB[0].label, "Alt");
    // The last header pass read the CRLF text, so the name must come without a carriage return at
    // its end.
    EXPECT_STREQ(parser.getModelName().c_str(), "Model");
}

// An event needs the form 15;16 and an id that marks events. Its time counts from the first
// sample, so the row at 1100 is stored as 1000.
TEST_F(TelemetryParserTest, Events)
{
    // Span 60 s: events closer than 2 s to the last stored one are dropped.
    std::string log = series(100, 500, 100);
    log += row(1100, "5789012345", "15;16;0;Start");
    // Only 1000 ms after the stored "Start", so it is dropped; "Zero id" follows 3000 ms after
    // "Start" and stays.
    log += row(2100, "5789012345", "15;16;0;Too close");
    log += row(4100, "0000000000", "15;16;x;Zero id");
    // The id is that of an event, but the fields are an ordinary sample of parameter 3, so nothing
    // is stored.
    log += row(7100, "5789012345", "3;1;0;5");
    log += row(9100, "1234557890", "15;16;0;Not an event id");
    std::string sorted;
    // Rows in time order, as the writer writes them.
    std::vector<std::pair<unsigned int, std::string>> rows;
    size_t at = 0;
    while (at < log.size()) {
        const size_t end = log.find('\n', at);
        rows.emplace_back(std::stoul(log.substr(at, 9)), log.substr(at, end - at + 1));
        at = end + 1;
    }
    // The sort must be stable: the series has a sample at 1100 too, and it stays ahead of the
    // event with the same time.
    std::stable_sort(rows.begin(), rows.end(), [](auto& x, auto& y) { return x.first < y.first; });
    for (auto& r : rows)
        sorted += r.second;
    const Series s = read(sorted, 0, 60000);
    EXPECT_EQ(s.events, (std::vector<std::pair<unsigned int, std::string>>{{1000, "Start"}, {4000, "Zero id"}}));
    // With room for one event the second is left out, although its spacing would allow it.
    const Series full = read(sorted, 0, 60000, 128, Telemetry(1, 1), 1);
    EXPECT_EQ(full.events.size(), 1u);
}

// All five samples fall into the first bucket, so only the one at 0 is stored at once and the one
// at 400 is still pending. However the pass ends, it has to store that pending sample.
TEST_F(TelemetryParserTest, BucketInProgressIsStoredAtTheEnd)
{
    struct Case
    {
        const char* name;
        std::string tail;
    };
    const std::vector<Case> cases = {
        {"end of file", ""},
        {"line past the window", row(90000, "0000200000", "1;1;0;0")},
        {"type 9 sample", row(700, "0000100000", "1;9;0;0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Series s = read(series(100, 100, 5, 10) + c.tail, 0, 60000);
        EXPECT_EQ(s.result, 0);
        EXPECT_EQ(times(s), (std::vector<unsigned int>{0, 400}));
    }
}

TEST_F(TelemetryParserTest, SamplesRightAfterTheOriginAreRead)
{
    // Enough file after the origin for the bisection to run; a window from 0 must keep them all.
    std::string log = row(0, "0000100000", "1;Alt;m") + row(1000, "0000100000", "1;1;0;0") +
                      row(1010, "0000100000", "1;1;0;5000") + series(1020, 10, 3000, 1);
    // The value 5000 occurs only in the line at 1010, as the long series stops at 3000. A search
    // that began reading after that line would lose both the second point and the maximum.
    const Series s = read(log, 0, 60000);
    ASSERT_GE(s.points.size(), 2u);
    EXPECT_EQ(s.points[0].time, 0u);
    EXPECT_EQ(s.points[1].time, 10u);
    EXPECT_FLOAT_EQ(s.points[1].value, 5000);
    EXPECT_EQ(s.item.maximum, 5000);
}

// Opening a pipe that has no writer normally blocks, so a parser that simply opened it would hang
// here instead of failing.
TEST_F(TelemetryParserTest, OnlyRegularFilesAreRead)
{
    ASSERT_EQ(::mkdir("Log", 0700), 0);
    ASSERT_EQ(::mkfifo("Log/pipe.log", 0600), 0);
    Vector<Telemetry> sensors(100);
    EXPECT_EQ(parser.getSensors("Log/pipe.log", &sensors), 5);
    const Series s = readFile("Log/pipe.log", 0, 60000);
    EXPECT_EQ(s.result, 5);
    EXPECT_TRUE(s.points.empty());
    EXPECT_EQ(parser.getSensors("Log/missing.log", &sensors), 5);
}

TEST_F(TelemetryParserTest, MissingArguments)
{
    data.write(cLOG, series(100, 100, 3));
    Coord points[4];
    int count = 4;
    Vector<AlarmCoord> events;
    Buffer128 buffer = {};
    EXPECT_EQ(parser.getCoordinates(cLOG, points, &count, 0, 1000, nullptr, &buffer, events), 7);
    Telemetry item(1, 1);
    EXPECT_EQ(parser.getCoordinates(cLOG, points, &count, 0, 1000, &item, nullptr, events), 7);
    // The count went in as 4. A refused call sets it to 0, so a caller that loops over it reads no
    // points.
    EXPECT_EQ(count, 0);
    String line("1;");
    EXPECT_EQ(parser.parseLine(&line, nullptr), -1);
    // The line stops after its time, with neither id nor fields.
    const Series s = read("000000100;\n", 0, 1000);
    EXPECT_EQ(s.result, 6);
}

// A window in a long log must be reached by skipping and not by reading everything before it.
TEST_F(TelemetryParserTest, LongLogWindowReadsLittle)
{
    const std::string log = generateTelemetryLog(6u << 20);
    // The search starts before the final line break, so it finds the break ahead of the last line;
    // the nine characters after that are the last time.
    const unsigned int lastTime = static_cast<unsigned int>(std::stoul(log.substr(log.rfind('\n', log.size() - 2) + 1, 9)));
    data.write(cLOG, log);
    Vector<Telemetry> sensors(100);
    ASSERT_EQ(parser.getSensors(cLOG, &sensors), 0);
    ASSERT_EQ(sensors.count(), 54u);
    // A 600 s window in the middle of the log.
    ASSERT_GT(lastTime, 1200000u);
    // The check above makes half of the time at least 600000, so the subtraction cannot wrap below
    // zero.
    const unsigned int from = lastTime / 2 - 300000, to = lastTime / 2 + 300000;
    const Series s = readFile(cLOG, from, to, 128, Telemetry(generatedDeviceId(3), 5));
    EXPECT_EQ(s.result, 0);
    ASSERT_GE(s.points.size(), 64u);
    EXPECT_LE(s.points.front().time, from + 1000);
    EXPECT_GE(s.points.back().time, to - 10000);
    EXPECT_GT(parser.getLargestSkip(), 0u);
    // The window's share of the file by time: a log of 2,400,000 ms would give a quarter of its
    // bytes. Reading less than a third of that share means lines are skipped inside the window as
    // well.
    const unsigned int windowBytes = static_cast<unsigned int>(log.size() * 600000.0 / lastTime);
    EXPECT_LT(s.bytesRead, windowBytes / 3);
}

// Files that would keep a pass reading for seconds end it at the pass's read limit.
TEST_F(TelemetryParserTest, HeaderPassStopsAtItsReadLimit)
{
    const size_t beyond = TelemetryParser::cHEADER_READ_LIMIT + 4096;
    // Appends whole lines until the limit is passed, so the text never ends within a line.
    auto repeated = [beyond](const std::string& line) {
        std::string text;
        while (text.size() < beyond)
            text += line;
        return text;
    };
    struct Case
    {
        const char* name;
        std::string text;
        // Zero leaves the file as written; another value stretches it to that size.
        off_t sparseSize;
    };
    const Case cases[] = {
        {"description lines", "# Model\n" + repeated(row(0, "0000100000", "1;Altitude;m")), 0},
        {"comment lines", repeated("# a comment that goes on\n"), 0},
        {"one line without end", std::string(beyond, 'x'), 0},
        {"a sparse file of zeros", "", off_t(64) << 20},
    };
    for (const Case& c : cases) {
        data.write(cLOG, c.text);
        // Growing a file with truncate fills it with zeros that take no writing, here 64 MiB
        // without a single line break.
        if (c.sparseSize)
            ASSERT_EQ(::truncate(cLOG, c.sparseSize), 0);
        Vector<Telemetry> sensors(100);
        EXPECT_EQ(parser.getSensors(cLOG, &sensors), 6) << c.name;
    }
    // A header just below the limit still reads whole.
    std::string log = "# Model\n";
    // The last row added is 34 bytes and the two samples after it 58, so the 1024 bytes left free
    // keep the whole log under the limit. The repeated descriptions name one sensor and count
    // once.
    while (log.size() < TelemetryParser::cHEADER_READ_LIMIT - 1024)
        log += row(0, "0000100000", "1;Altitude;m");
    int result = -1;
    EXPECT_EQ(header(log + series(100, 100, 2), &result).size(), 1u);
    EXPECT_EQ(result, 0);
}

TEST_F(TelemetryParserTest, SeriesPassStopsAtItsReadLimitKeepingItsPoints)
{
    const size_t beyond = TelemetryParser::cSERIES_READ_LIMIT + 4096;
    // The sensor's first samples, then lines that never end the window.
    const std::string start = series(100, 100, 3, 5);
    // All three begin with the same samples, so there is something to keep when the limit ends the
    // pass.
    std::string otherDevice = start, comments = start, endless = start;
    // The time 400 stays inside the window, so no line tells the pass that the window is over.
    while (otherDevice.size() < beyond)
        otherDevice += row(400, "0000200000", "1;1;0;7");
    while (comments.size() < beyond)
        comments += "# a comment that goes on\n";
    endless += std::string(beyond, 'x');
    struct Case
    {
        const char* name;
        std::string text;
        unsigned int from;
    };
    const Case cases[] = {
        {"another device's lines", otherDevice + series(500, 100, 3), 0},
        {"comment lines", comments + series(500, 100, 3), 0},
        {"one line without end", endless, 0},
        // The bisection towards a late window reads through the comments too.
        {"comments before a late window", comments + series(200000, 100, 3), 150000},
    };
    for (const Case& c : cases) {
        const Series s = read(c.text, c.from, c.from + 60000);
        // Code 3 still comes with usable points, unlike the header pass, which reports 6 at its
        // limit.
        EXPECT_EQ(s.result, 3) << c.name;
        EXPECT_LE(s.bytesRead, TelemetryParser::cSERIES_READ_LIMIT) << c.name;
        // The late window starts long after the first three samples, so no point can be expected
        // of it.
        if (c.from == 0) {
            // At least the sample that set the origin; the search for the window may spend the rest.
            ASSERT_FALSE(s.points.empty()) << c.name;
            EXPECT_EQ(s.points.front().time, 0u) << c.name;
        }
    }
}

} // namespace
