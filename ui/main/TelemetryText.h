#pragma once

class String;
class Telemetry;
class ViewState;

// The shown value of a telemetry item in the user's units, with its decimals, into text
// (appended); false when the value is not valid now and "-" is to be shown instead.
bool appendTelemetryValue(String& text, const Telemetry& item);
// Whether an item's value may be shown: a current one, or a stale one in odd seconds when its
// flag asks for it, and only once the model runs.
bool isTelemetryShown(const Telemetry& item);
// A date (non-zero decimals: year/month/day) or a time (hours only when set) of data type 5.
void appendDateTime(String& text, const Telemetry& item);
// A GPS coordinate of data type 9: degrees, minutes with three decimals and the hemisphere
// letter, the character at position "decimals" of message 376 when the text has that position.
void appendGpsCoordinate(String& text, const Telemetry& item);
// A number of at least two digits, zero-filled.
void appendTwoDigits(String& text, int value);
// Adds what a paint of an item's value reads (value, statistics, age, flags, units) to a view
// state; `refreshDue`: the next paint takes the current value as the shown one.
void addTelemetryViewState(ViewState& state, const Telemetry& item, bool refreshDue);
