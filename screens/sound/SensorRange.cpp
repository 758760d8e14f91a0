/*
 * Keeps a minimum, centre and maximum in order while one of them is edited, and fills them from
 * the built-in range tables by sensor family.
 */
#include "screens/sound/SensorRange.h"

#include "model/telemetry/TelemetryUnits.h"

#include <algorithm>

void orderRange(SensorRange& r, const FormComponent* changed, const FormComponent* minimumBox,
                const FormComponent* centerBox, const FormComponent* maximumBox)
{
    if (changed == minimumBox) {
        // Works outward from the changed value: with 0, 50, 100, a new minimum of 120 lifts the
        // centre to 120, and that lifts the maximum to 120.
        r.center = std::max(r.center, r.minimum);
        r.maximum = std::max(r.maximum, r.center);
    } else if (changed == centerBox) {
        r.maximum = std::max(r.maximum, r.center);
        r.minimum = std::min(r.minimum, r.center);
    } else if (changed == maximumBox) {
        r.center = std::min(r.center, r.maximum);
        r.minimum = std::min(r.minimum, r.center);
    }
}

unsigned char sensorFamily(unsigned int sensorId)
{
    if (sensorId == 0)
        return 255;
    const int family = ID_indextab(static_cast<unsigned short>(sensorId & 0xFFFF));
    return family < 0 ? 255 : static_cast<unsigned char>(family);
}

bool sensorTableRange(unsigned int sensorId, unsigned char param, int limit, SensorRange& range)
{
    const unsigned char family = sensorFamily(sensorId);
    if (family == 255)
        return false;
    // Parameters count from 1 but the tables from 0.
    const unsigned char index = static_cast<unsigned char>(param - 1);
    range.minimum = std::max(-limit, std::min(ID_minrange(family, index), limit));
    range.maximum = std::max(-limit, std::min(ID_maxrange(family, index), limit));
    // Zero counts as positive here, so 0 to 100 gets the centre 50, while -20 to 100 gets 0. The
    // sum is widened so that it cannot overflow.
    const bool sameSign = (range.minimum < 0) == (range.maximum < 0);
    range.center = sameSign ? static_cast<int>((static_cast<long long>(range.minimum) + range.maximum) / 2) : 0;
    return true;
}
