#include "ui/main/TelemetryText.h"

#include "base/String.h"
#include "model/Telemetry.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/Config.h"

namespace {

constexpr int cMODEL_RUNNING = 4;

} // namespace

bool isTelemetryShown(const Telemetry& item)
{
    if (config.model.state != cMODEL_RUNNING)
        return false;
    return item.age != 255 || ((item.flags & Telemetry::FLAG_HAS_VALUE) && (Config::getTimestamp() & 1));
}

bool appendTelemetryValue(String& text, const Telemetry& item)
{
    if (!isTelemetryShown(item))
        return false;
    Telemetry shown = item;
    ConvertTelemValues(&shown);
    text.int2string(shown.startValue, shown.decimals);
    return true;
}
