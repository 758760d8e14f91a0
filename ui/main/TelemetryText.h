#pragma once

class String;
class Telemetry;

// The shown value of a telemetry item in the user's units, with its decimals, into text
// (appended); false when the value is not valid now and "-" is to be shown instead.
bool appendTelemetryValue(String& text, const Telemetry& item);
// Whether an item's value may be shown: a current one, or a stale one in odd seconds when its
// flag asks for it, and only once the model runs.
bool isTelemetryShown(const Telemetry& item);
