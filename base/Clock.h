#pragma once

#include <cstdint>

// A date and time of the real-time clock.
struct RTC_t
{
    uint16_t year;   // full year, e.g. 2021
    uint8_t month;   // 1 ... 12
    uint8_t day;     // 1 ... 31
    int8_t wday;     // 0 = Sunday ... 6 = Saturday
    uint8_t hour;
    uint8_t min;
    uint8_t sec;
    uint8_t dst;     // daylight saving; the clock keeps 0
    uint8_t reserved;
    int16_t msec;    // the clock keeps 0; timers put milliseconds here
};

extern "C" {

// Fills the record from the clock; returns 1.
int rtc_gettime(RTC_t* time);
// Sets the clock; the desktop clock only logs the normalized date. Returns 1.
int rtc_settime(const RTC_t* time);
// Seconds since 2000-01-01 00:00 to a record, and back.
void counter_to_struct(unsigned int seconds, RTC_t* time);
unsigned int struct_to_counter(const RTC_t* time);
// Host time as seconds since 1970-01-01 00:00 UTC.
unsigned int RTC_GetCounter(void);

}

// Whole seconds from 2000-01-01 00:00 local time to now, from the host clock. The time zone is
// read at the first call; the program never changes it while it runs.
unsigned int hostTimestamp();
// Reads the time zone again at the next hostTimestamp() (after TZ was changed and tzset called).
void hostTimeZoneChanged();
