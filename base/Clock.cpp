#include "base/Clock.h"
#include "base/ThreadSafety.h"

#include "base/DebugLog.h"
#include "base/HostClock.h"

#include <QtGlobal>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

const uint8_t monthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool isLeapYear(unsigned year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int64_t daysBeforeYear(int64_t y)
{
    if (y == 2000)
        return 0;
    return (y - 1) / 400 + 365 * y + (y + 3) / 4 - (y - 1) / 100 - 730485;
}

} // namespace

// The desktop transmitter has no clock chip: the date and time of day are fixed and only
// the seconds follow the host, so that anything waiting on the clock still sees it tick.
int rtc_gettime(RTC_t* time)
{
    if (!time)
        return 0;
    int64_t seconds = hostClock().epochSeconds() % 60;
    if (seconds < 0)
        seconds += 60;
    time->year = 2012;
    time->month = 3;
    time->day = 1;
    time->wday = 1;
    time->hour = 12;
    time->min = 22;
    time->sec = static_cast<uint8_t>(seconds);
    time->dst = 0;
    time->reserved = 0;
    time->msec = 0;
    return 1;
}

int rtc_settime(const RTC_t* time)
{
    if (!time)
        return 0;
    RTC_t normalized = *time;
    counter_to_struct(struct_to_counter(time), &normalized);
    qCDebug(lcClock, "Date: %d. %d. %d, day: %d", normalized.day, normalized.month, normalized.year, normalized.wday);
    return 1;
}

void counter_to_struct(unsigned int seconds, RTC_t* time)
{
    if (!time)
        return;
    time->sec = static_cast<uint8_t>(seconds % 60);
    time->min = static_cast<uint8_t>(seconds / 60 % 60);
    time->hour = static_cast<uint8_t>(seconds / 3600 % 24);
    unsigned days = seconds / 86400;
    time->wday = static_cast<int8_t>((days + 6) % 7);

    unsigned year = 2000;
    for (;;) {
        const unsigned length = isLeapYear(year) ? 366 : 365;
        if (days < length)
            break;
        days -= length;
        ++year;
    }
    if (!isLeapYear(year) && days >= 59)
        ++days;
    unsigned month = 0;
    while (days >= monthDays[month]) {
        days -= monthDays[month];
        ++month;
    }
    time->year = static_cast<uint16_t>(year);
    time->month = static_cast<uint8_t>(month + 1);
    time->day = static_cast<uint8_t>(days + 1);
}

unsigned int struct_to_counter(const RTC_t* time)
{
    if (!time)
        return 0;
    int64_t days = daysBeforeYear(time->year);
    // A month outside 1 ... 12 would read past the table; count no or all months instead.
    const unsigned month = time->month > 12 ? 13 : time->month;
    for (unsigned m = 1; m < month; ++m)
        days += monthDays[m - 1];
    if (month > 2 && !isLeapYear(time->year))
        --days;
    days += static_cast<int64_t>(time->day) - 1;
    const int64_t seconds = days * 86400 + time->hour * 3600 + time->min * 60 + time->sec;
    return static_cast<unsigned int>(static_cast<uint64_t>(seconds));
}

unsigned int RTC_GetCounter(void)
{
    return static_cast<unsigned int>(hostClock().epochSeconds());
}

namespace {

// The local start of 2000 in epoch seconds, worked out once per zone: mktime reads the zone (and
// allocates) on every call, and the step reads the clock often.
// Guards no word (the start is an atomic): it makes one thread do mktime while the others wait.
Mutex zoneLock;
std::atomic<bool> zoneKnown{false};
std::atomic<int64_t> localStart2000{0};

} // namespace

void hostTimeZoneChanged()
{
    zoneKnown.store(false, std::memory_order_release);
}

unsigned int hostTimestamp()
{
    if (!zoneKnown.load(std::memory_order_acquire)) {
        MutexLock guard(zoneLock);
        if (!zoneKnown.load(std::memory_order_acquire)) {
            std::tm start = {};
            start.tm_year = 100;
            start.tm_mon = 0;
            start.tm_mday = 1;
            start.tm_isdst = -1;
            localStart2000.store(static_cast<int64_t>(std::mktime(&start)), std::memory_order_relaxed);
            zoneKnown.store(true, std::memory_order_release);
        }
    }
    const int64_t start = localStart2000.load(std::memory_order_relaxed);
    return static_cast<unsigned int>(static_cast<uint64_t>(hostClock().epochSeconds() - start));
}
