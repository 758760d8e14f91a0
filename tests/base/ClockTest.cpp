/*
 * Checks the conversion between calendar dates and a counter of seconds since 1 January 2000, and
 * the clock calls built on the host's time. The conversions are held against a table of chosen
 * dates and against gmtime_r; the clock calls run on a FakeClock set to a given Unix time. The
 * time zone and the log handler belong to the whole process, so the tests that change them put
 * them back.
 */
#include "base/Clock.h"
#include "tests/support/FakeClock.h"

#include <QString>
#include <QtGlobal>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

struct DateCase
{
    unsigned seconds;
    int year, month, day, wday, hour, min, sec;
};

// Edges of the calendar: the leap day of 2000 and the day after it, the start of the next year,
// 2100, which has no leap day, and the largest 32-bit counter. wday is 0 on Sunday, so 1 January
// 2000, a Saturday, has 6.
const DateCase dateCases[] = {
    {0, 2000, 1, 1, 6, 0, 0, 0},
    {5097600, 2000, 2, 29, 2, 0, 0, 0},
    {5184000, 2000, 3, 1, 3, 0, 0, 0},
    {31622400, 2001, 1, 1, 1, 0, 0, 0},
    {36720000, 2001, 3, 1, 4, 0, 0, 0},
    {131414399, 2004, 2, 29, 0, 23, 59, 59},
    {679602605, 2021, 7, 14, 3, 18, 30, 5},
    {3160857600u, 2100, 3, 1, 1, 0, 0, 0},
    {4294967295u, 2136, 2, 7, 2, 6, 28, 15},
};

RTC_t makeDate(int year, int month, int day, int hour = 0, int min = 0, int sec = 0)
{
    RTC_t t = {};
    t.year = static_cast<uint16_t>(year);
    t.month = static_cast<uint8_t>(month);
    t.day = static_cast<uint8_t>(day);
    t.hour = static_cast<uint8_t>(hour);
    t.min = static_cast<uint8_t>(min);
    t.sec = static_cast<uint8_t>(sec);
    return t;
}

// Sets TZ while it lives, then restores the old value or removes the variable if there was none.
// After each change both the C library and the clock code are told, as either could go on with the
// former zone.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            hadOld_ = true;
            // Copied, because setenv may change the storage that getenv points to.
            old_ = old;
        }
        setenv("TZ", zone, 1);
        tzset();
        hostTimeZoneChanged();
    }
    ~ScopedTimeZone()
    {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        hostTimeZoneChanged();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

std::vector<std::string> capturedDebug;

void captureDebug(QtMsgType, const QMessageLogContext&, const QString& text)
{
    capturedDebug.push_back(text.toStdString());
}

} // namespace

TEST(Clock, CounterConvertsToDateAndBack)
{
    for (const DateCase& c : dateCases) {
        SCOPED_TRACE(c.seconds);
        RTC_t t;
        // The pattern makes a field that the conversion leaves out show up.
        std::memset(&t, 0x55, sizeof t);
        counter_to_struct(c.seconds, &t);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.wday, c.wday);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.min, c.min);
        EXPECT_EQ(t.sec, c.sec);
        EXPECT_EQ(struct_to_counter(&t), c.seconds);
    }
}

TEST(Clock, ConversionsAgreeWithTheCLibraryOverTheWholeCounter)
{
    // The fixed seed repeats the same 20000 counters in each run, drawn from the full 32-bit
    // range.
    std::mt19937 random(12345);
    for (int i = 0; i < 20000; ++i) {
        const unsigned seconds = static_cast<unsigned>(random());
        // 946684800 is the Unix time of the counter's zero.
        const time_t epoch = static_cast<time_t>(946684800) + seconds;
        std::tm expected = {};
        ASSERT_NE(gmtime_r(&epoch, &expected), nullptr);
        RTC_t t = {};
        counter_to_struct(seconds, &t);
        // tm counts years from 1900 and months from 0, while RTC_t holds both as they are written.
        ASSERT_EQ(t.year, expected.tm_year + 1900) << seconds;
        ASSERT_EQ(t.month, expected.tm_mon + 1) << seconds;
        ASSERT_EQ(t.day, expected.tm_mday) << seconds;
        ASSERT_EQ(t.wday, expected.tm_wday) << seconds;
        ASSERT_EQ(t.hour, expected.tm_hour) << seconds;
        ASSERT_EQ(t.min, expected.tm_min) << seconds;
        ASSERT_EQ(t.sec, expected.tm_sec) << seconds;
        ASSERT_EQ(struct_to_counter(&t), seconds);
    }
}

TEST(Clock, StructToCounterNormalizesOutOfRangeFields)
{
    RTC_t noLeapDay = makeDate(2001, 2, 29);
    RTC_t marchFirst = makeDate(2001, 3, 1);
    EXPECT_EQ(struct_to_counter(&noLeapDay), struct_to_counter(&marchFirst));

    // Day 0 is the day before the first, here the leap day of 2004.
    RTC_t dayZero = makeDate(2004, 3, 0);
    RTC_t leapDay = makeDate(2004, 2, 29);
    EXPECT_EQ(struct_to_counter(&dayZero), struct_to_counter(&leapDay));

    // Months outside 1 ... 12 must not read past the month table.
    RTC_t monthThirteen = makeDate(2001, 13, 1);
    RTC_t nextYear = makeDate(2002, 1, 1);
    EXPECT_EQ(struct_to_counter(&monthThirteen), struct_to_counter(&nextYear));
    // Month 0 is taken as January and does not go back to December, whereas month 13 above carries
    // into the next year.
    RTC_t monthZero = makeDate(2001, 0, 1);
    RTC_t january = makeDate(2001, 1, 1);
    EXPECT_EQ(struct_to_counter(&monthZero), struct_to_counter(&january));
}

TEST(Clock, RtcAnswersTheFixedDateWithTheHostSeconds)
{
    // The host says 01:00:37 on 1 January 2000, but only the 37 seconds come through; date, hour
    // and minute are fixed.
    FakeClock clock(946684800 + 3600 + 37);
    RTC_t t;
    std::memset(&t, 0x55, sizeof t);
    EXPECT_EQ(rtc_gettime(&t), 1);
    EXPECT_EQ(t.year, 2012);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.wday, 1);
    EXPECT_EQ(t.hour, 12);
    EXPECT_EQ(t.min, 22);
    EXPECT_EQ(t.sec, 37);
    EXPECT_EQ(t.dst, 0);
    EXPECT_EQ(t.msec, 0);

    // 37 + 25 = 62, so the seconds come round to 2, with no carry into the fixed minute.
    clock.advance(25000);
    ASSERT_EQ(rtc_gettime(&t), 1);
    EXPECT_EQ(t.sec, 2);
    EXPECT_EQ(t.min, 22);
}

TEST(Clock, RtcSetTimeLogsTheNormalizedDate)
{
    capturedDebug.clear();
    QLoggingCategory::setFilterRules("vela.clock.debug=true");
    const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
    const RTC_t t = makeDate(2001, 2, 29, 10, 0, 0);
    const int result = rtc_settime(&t);
    // Put back before the checks, so that a failing ASSERT cannot leave the handler installed.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(result, 1);
    ASSERT_EQ(capturedDebug.size(), 1u);
    // 29 February 2001 turns into 1 March, a Thursday.
    EXPECT_EQ(capturedDebug[0], "Date: 1. 3. 2001, day: 4");
}

TEST(Clock, HostTimestampCountsFromLocalMidnightOf2000)
{
    {
        ScopedTimeZone utc("UTC0");
        FakeClock clock(946684800 + 3600);
        EXPECT_EQ(hostTimestamp(), 3600u);
        // The half second is cut off: 3600 + 5.
        clock.advance(5500);
        EXPECT_EQ(hostTimestamp(), 3605u);
        EXPECT_EQ(RTC_GetCounter(), 946684800u + 3605u);
    }
    {
        // One hour east of UTC: local midnight came an hour earlier.
        ScopedTimeZone east("XXX-1");
        FakeClock clock(946684800 + 3600);
        // POSIX zones count west as positive, so XXX-1 lies east. 01:00 UTC is 02:00 there, 7200
        // seconds after midnight.
        EXPECT_EQ(hostTimestamp(), 7200u);
    }
}
