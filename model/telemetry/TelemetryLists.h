#pragma once

#include "base/Vector.h"

class Model;
class String;
class TimerTelemList;

// Sections of a telemetry chooser, appended in this order: empty choice, built-in items, Lua
// windows, timers, sensor parameters, servo-telemetry slots.
enum TelemetryListSections : unsigned char {
    LIST_SENSORS = 0x01,
    LIST_TIMERS = 0x02,
    LIST_SERVO_TELEMETRY = 0x04,
    LIST_BUILT_IN = 0x08,
    LIST_EMPTY = 0x10,
    LIST_DATE_AND_GPS = 0x20,
    LIST_LUA = 0x40,
    LIST_DISPLAY_UNITS = 0x80,
};

// Appends a chooser's texts (owned by the caller) and, at the same positions, what they stand for.
void appendTelemetry(Model* model, Vector<String*>& texts, Vector<TimerTelemList>& entries, unsigned char what);
// A size in KB or MB with one decimal.
void appendFileSize(String& text, int bytes);
// prefix, then the memory pool's used and total size.
void fillExtRam(String& text, const char* prefix);
void fillIntRam(String& text, const char* prefix);
// Switches the transmitter off.
void TurnOff();
