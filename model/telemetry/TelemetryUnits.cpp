/*
 * Converts sensor values and unit texts between the metric form the sensors send and the form
 * shown to the user. The family is derived from the metric unit text, and the item's unit index
 * then selects a parallel entry of unit and factor tables; temperature has no table and is handled
 * separately. Since the text decides the family, values must be converted before or together with
 * the replacement of that text. The remaining code translates the sensor character set to and from
 * UTF-8 and looks up parameter ranges, where a product code first yields a family and family plus
 * parameter then yield a table row.
 */
#include "model/telemetry/TelemetryUnits.h"

#include "base/String.h"
#include "model/Telemetry.h"
#include "model/runtime/Saturate.h"
#include "settings/Config.h"

#include <cmath>
#include <cstdint>
#include <cstring>

const char* const DistanceUnits[5] = {"m", "km", "ft.", "yd.", "mi."};
const char* const SpeedUnits[5] = {"m/s", "km/h", "ft/s", "mph", "kt."};
const char* const PressureUnits[5] = {"kPa", "hPa", "psi", "atm", "b"};
const char* const VolumeUnits[5] = {"ml", "l", "hl", "floz", "gal"};
const char* const FlowUnits[4] = {"ml/m", "l/m", "oz/m", "gpm"};
const float DistanceCoeffs[5] = {1.0f, 0.001f, 3.28084f, 1.09361f, 0.000621371f};
const float SpeedCoeffs[5] = {1.0f, 3.6f, 3.28084f, 2.23694f, 1.94384f};
const float PressureCoeffs[5] = {1.0f, 10.0f, 0.145038f, 0.00986923f, 0.01f};
const float VolumeCoeffs[5] = {1.0f, 0.001f, 0.00001f, 0.033814f, 0.00026417f};
const float FlowCoeffs[4] = {1.0f, 0.001f, 0.03381f, 0.0002641f};

const unsigned short pIDtabmin[cSENSOR_FAMILIES] = {
    42308, 43009, 43041, 43057, 43061, 43089, 43093, 43105, 43109, 43121, 43137,
    43141, 43169, 43185, 43201, 43217, 43281, 41729, 41728, 43313, 42020, 43649,
};
const unsigned short pIDtabmax[cSENSOR_FAMILIES] = {
    42665, 43012, 43044, 43060, 43064, 43092, 43096, 43108, 43112, 43124, 43140,
    43144, 43172, 43188, 43204, 43220, 43304, 41729, 41728, 43348, 42020, 43651,
};
// Family 2 starts at 9, so its parameter 1 is the row at 9 + 3 = 12, which reads 0, 80000, 1. The
// starts do not rise from family to family, so a row's extent can't be taken from the next entry.
const unsigned short pIDtabindex[cSENSOR_FAMILIES][2] = {
    {0, 3},   {102, 14}, {9, 5},   {24, 2},   {24, 2},   {30, 4},   {30, 4},  {30, 4},
    {30, 4},  {30, 4},   {42, 2},  {42, 2},   {48, 2},   {54, 9},   {81, 3},  {90, 4},
    {144, 9}, {171, 17}, {222, 18}, {276, 7}, {297, 15}, {342, 11},
};
// Each family's first row is the previous family's last one.
const int pIDtabrang[cSENSOR_RANGE_NUMBERS] = {
    32, 84, 1, 0, 9, 0, 0, 9, 0,
    -999, 999, 1, 0, 80000, 1, -1000, 20000, 1, 94000, 109000, 2, -400, 1500, 1,
    0, 65000, 0, 0, 65000, 0,
    0, 600, 1, 0, 2000, 1, 0, 8000, 0, 0, 0, 0,
    -550, 3000, 1, -550, 3000, 1,
    0, 1000, 1, -200, 1250, 1,
    0, 4400, 3, 0, 4400, 3, 0, 4400, 3, 0, 4400, 3, 0, 4400, 3, 0, 4400, 3, 0, 4400, 3,
    1, 6, 0, 0, 26400, 3,
    0, 99, 1, 0, 200, 1, 0, 200, 1,
    0, 99, 1, 0, 99, 1, 40, 60, 1, -20, 125, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 15, 0, -200, 8000, 0, 0, 2000, 0, 0, 150, 0,
    -200, 8000, 0, 0, 360, 0, 0, 360, 0, 0, 2500, 3, 0, 5000, 0, 0, 0, 0,
    0, 750, 1, 0, 512, 0, 0, 99, 1, 0, 250, 1, 0, 40000, 0, 0, 299999, 0, -25, 175, 0, 0, 0, 0,
    -100, 100, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10000, 1, -5000, 40000, 1, -5000, 40000, 1,
    -1000, 1000, 1, 0, 3599, 1, 0, 3599, 1, 0, 3599, 1, 0, 5000, 0, 0, 10000, 2, 0, 12, 0,
    350, 1000, 2, 30000, 110000, 2, 0, 99, 0,
    0, 8000, 2, -10000, 50000, 2, -30000, 30000, 0, 0, 1000, 2, -5000, 40000, 1, -1000, 1000, 1,
    0, 300000, 0, -10000, 10000, 0, -8000, 40000, 0, 30000, 110000, 2, 500, 2500, 0, 500, 2500, 0,
    0, 5000, 3, 0, 6, 0, -1000, 30000, 1, -1000, 30000, 1, -1000, 30000, 1, -200, 600, 1,
    0, 750, 1, 0, 512, 0, 0, 40000, 0, 0, 299999, 0, -25, 175, 0, 0, 0, 0, -100, 100, 0,
    -1000, 20000, 1, -9999, 9999, 2, -9999, 9999, 2, 0, 750, 1, -500, 4000, 1, 0, 800, 2,
    -550, 3000, 1, 0, 400, 0, 0, 0, 0, 0, 0, 0, -200, 8000, 0, 0, 360, 0, 0, 400, 0, 0, 2000, 0,
    0, 360, 0,
    -9999, 9999, 2, 0, 80000, 1, -1000, 20000, 1, 94000, 109000, 2, -400, 1500, 1, 1000, 2000, 3,
    -1000, 20000, 1, -9999, 9999, 2, 0, 1, 0, 0, 1, 0, 0, 10, 0,
};

namespace {

struct UnitFamily {
    const char* const* units;
    const float* coeffs;
    unsigned char count;
};

// Indexed by TelemetryUnitType, so the order must match that enum. The entries for no family and
// for temperature hold null tables and must be kept out by isMetricFamily before any access.
const UnitFamily FAMILIES[] = {
    {nullptr, nullptr, 0},
    {DistanceUnits, DistanceCoeffs, 5},
    {SpeedUnits, SpeedCoeffs, 5},
    {nullptr, nullptr, 0},
    {PressureUnits, PressureCoeffs, 5},
    {VolumeUnits, VolumeCoeffs, 5},
    {FlowUnits, FlowCoeffs, 4},
};

// The literal is split because a hex escape takes in all hex digits that follow, and the F would
// become part of it.
const char cFAHRENHEIT_SENSOR[] = "\xDF"
                                  "F";
const char cFAHRENHEIT_UTF8[] = "\xC2\xB0"
                                "F";

bool unitIs(const Telemetry* item, const char* text)
{
    // Compares the whole field, so "m" does not match "m/s", and stays within the field even if it
    // has no terminating NUL.
    return std::strncmp(item->unit, text, sizeof item->unit) == 0;
}

bool isTemperatureUnit(const Telemetry* item)
{
    // Accepts any first byte before the C, so the family does not depend on which byte stands for
    // the degree sign.
    return item->unit[0] != '\0' && item->unit[1] == 'C' && item->unit[2] == '\0';
}

// The family by the unit text alone, whatever the unit index.
int unitFamily(const Telemetry* item)
{
    if (unitIs(item, "m"))
        return TELEMETRY_UNIT_DISTANCE;
    if (unitIs(item, "m/s"))
        return TELEMETRY_UNIT_SPEED;
    if (isTemperatureUnit(item))
        return TELEMETRY_UNIT_TEMPERATURE;
    if (unitIs(item, "kPa"))
        return TELEMETRY_UNIT_PRESSURE;
    if (unitIs(item, "ml"))
        return TELEMETRY_UNIT_VOLUME;
    if (unitIs(item, "mlM"))
        return TELEMETRY_UNIT_FLOW;
    return TELEMETRY_UNIT_NONE;
}

bool isMetricFamily(int family)
{
    return family != TELEMETRY_UNIT_NONE && family != TELEMETRY_UNIT_TEMPERATURE;
}

bool fahrenheitWanted()
{
    return config.getTemperatureUnit() == TEMPERATURE_FAHRENHEIT;
}

int scaled(int value, float factor)
{
    // Rounds to the nearest integer in double precision and then clamps. 1234 m in feet is 4048.56
    // and becomes 4049; the item's decimals stay valid because only a factor is applied.
    return saturate32(std::llround(static_cast<double>(value) * static_cast<double>(factor)));
}

void setUnit(Telemetry* item, const char* text)
{
    std::memset(item->unit, 0, sizeof item->unit);
    std::strncpy(item->unit, text, sizeof item->unit - 1);
}

int64_t powerOfTen(unsigned char decimals)
{
    int64_t p = 1;
    // The cap at 10^12 keeps the product with 32 in celsiusToFahrenheit within 64 bits; the result
    // is far beyond 32 bits by then and is clamped there anyway.
    for (unsigned char i = 0; i < decimals && p < INT64_C(1000000000000); ++i)
        p *= 10;
    return p;
}

bool hasRow(unsigned char family, unsigned char param)
{
    if (family >= cSENSOR_FAMILIES || param > pIDtabindex[family][1])
        return false;
    // The parameter limit alone is not enough: family 21 starts at 342, so its parameter 11 would
    // begin at 375, just past the end of the table.
    return pIDtabindex[family][0] + 3 * param + 2 < cSENSOR_RANGE_NUMBERS;
}

int rowValue(unsigned char family, unsigned char param, int column, int absent)
{
    if (!hasRow(family, param))
        return absent;
    return pIDtabrang[pIDtabindex[family][0] + 3 * param + column];
}

} // namespace

int GetTelemetryType(const Telemetry* item)
{
    const int family = unitFamily(item);
    // Applies to all five families with a table, so a caller that gets one of them back may index
    // its units with unitIndex unchecked.
    if (isMetricFamily(family) && item->unitIndex >= FAMILIES[family].count)
        return TELEMETRY_UNIT_NONE;
    return family;
}

float ConvertTelemetryVal(float x, unsigned char type, unsigned char index)
{
    // Works on real degrees, not on scaled integers: 20 becomes 68. An unknown type or an index
    // out of range returns x unchanged.
    if (type == TELEMETRY_UNIT_TEMPERATURE)
        return index != 0 ? x * 9.0f / 5.0f + 32.0f : x;
    if (type > TELEMETRY_UNIT_FLOW || !isMetricFamily(type) || index >= FAMILIES[type].count)
        return x;
    return x * FAMILIES[type].coeffs[index];
}

void ConvertUnitLabels(Telemetry* item)
{
    item->unitIndex = 0;
    const int family = unitFamily(item);
    if ((family == TELEMETRY_UNIT_DISTANCE || family == TELEMETRY_UNIT_SPEED)
        && config.getDistanceUnit() == DISTANCE_FEET)
        item->unitIndex = 2;
}

void ConvertTelemValues(Telemetry* item)
{
    const int family = unitFamily(item);
    // The factor is fetched before setUnit overwrites the text, and the value and its statistics
    // use the same one, so they remain comparable. An index out of range falls back to the metric
    // unit.
    if (isMetricFamily(family)) {
        const UnitFamily& f = FAMILIES[family];
        if (item->unitIndex >= f.count)
            item->unitIndex = 0;
        const float factor = f.coeffs[item->unitIndex];
        setUnit(item, f.units[item->unitIndex]);
        item->value = scaled(item->value, factor);
        item->startValue = scaled(item->startValue, factor);
        item->maximum = scaled(item->maximum, factor);
        item->minimum = scaled(item->minimum, factor);
    } else if (family == TELEMETRY_UNIT_TEMPERATURE && fahrenheitWanted()) {
        item->value = celsiusToFahrenheit(item->value, item->decimals);
        item->startValue = celsiusToFahrenheit(item->startValue, item->decimals);
        item->maximum = celsiusToFahrenheit(item->maximum, item->decimals);
        item->minimum = celsiusToFahrenheit(item->minimum, item->decimals);
        setUnit(item, "F");
    }
}

const char* Telemetry::getConvertedUnit() const
{
    const int family = unitFamily(this);
    if (isMetricFamily(family) && unitIndex < FAMILIES[family].count)
        return FAMILIES[family].units[unitIndex];
    if (family == TELEMETRY_UNIT_TEMPERATURE && fahrenheitWanted())
        return cFAHRENHEIT_SENSOR;
    // This pointer is into the item itself and is valid only as long as the item, unlike the
    // constant texts returned above.
    return unit;
}

void appendUnitFromTelemetry(String& text, Telemetry* item)
{
    const int family = GetTelemetryType(item);
    if (isMetricFamily(family)) {
        text.append(FAMILIES[family].units[item->unitIndex]);
        return;
    }
    if (family == TELEMETRY_UNIT_TEMPERATURE && item->unitIndex != 0) {
        text.append(cFAHRENHEIT_UTF8);
        return;
    }
    // The extra zero byte ends the text even when the unit fills its whole field.
    char own[sizeof item->unit + 1] = {};
    std::memcpy(own, item->unit, sizeof item->unit);
    appendStringFromVelabox(text, own);
}

int celsiusToFahrenheit(int value, unsigned char decimals)
{
    // The offset of 32 is scaled like the value. 21.2 °C arrives as 212 with one decimal: 1908 / 5
    // is 381 with remainder 3, which rounds to 382, and adding 320 gives 702, or 70.2 °F. Negative
    // remainders are never above 2, so they add nothing.
    const int64_t t = static_cast<int64_t>(value) * 9;
    const int64_t q = t / 5;
    const int64_t r = t - 5 * q;
    return saturate32(q + (r > 2 ? 1 : 0) + 32 * powerOfTen(decimals));
}

int metresToFeet(int metres, unsigned char)
{
    // 10 m gives 328080, which is 32 with remainder 8080, and rounds up to 33. The decimals are
    // not needed because a pure factor is the same at every scale.
    const int64_t t = static_cast<int64_t>(metres) * 32808;
    const int64_t q = t / 10000;
    return saturate32(q + (t % 10000 > 5000 ? 1 : 0));
}

unsigned char getSignalFromRaw(unsigned char raw)
{
    // Each entry is the highest raw value still shown with that many bars: 0 and 1 give no bar, 10
    // gives 4, and anything above 31 gives 9.
    static const unsigned char upper[9] = {1, 3, 6, 9, 12, 16, 20, 25, 31};
    unsigned char bars = 0;
    while (bars < 9 && raw > upper[bars])
        ++bars;
    return bars;
}

String& appendStringFromVelabox(String& text, const char* s)
{
    if (!s)
        return text;
    for (; *s; ++s) {
        // Without the unsigned cast, bytes from 0x80 up could be negative, pass the first
        // comparison and be appended as invalid UTF-8.
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c <= 0x7D)
            text.append(static_cast<char>(c));
        else if (c == 0x7E)
            text.append("\xC2\xBB");
        else if (c == 0x7F)
            text.append("\xC2\xAB");
        else if (c == 0xB0 || c == 0xDF)
            text.append("\xC2\xB0");
        else
            text.append('?');
    }
    return text;
}

String& appendStringFromVelabox(String& text, const char* s, bool plain)
{
    if (plain) {
        text.append(s);
        return text;
    }
    return appendStringFromVelabox(text, s);
}

String& loadStringFromVelabox(String& text, const char* s)
{
    text.clear();
    return appendStringFromVelabox(text, s);
}

void storeStringToVelabox(char* dest, int size, const char* text)
{
    if (!dest || size <= 0)
        return;
    // Each character takes one byte in dest, however long its UTF-8 form is, so the limit counts
    // characters and can't split one.
    int n = 0;
    const char* p = text ? text : "";
    while (*p && n < size - 1) {
        int code = -1;
        const char* next = String::utf8_decode(p, &code);
        // An undecodable byte is stored as '?', and decoding resumes one byte later, so the loop
        // always moves on.
        if (!next) {
            code = -1;
            next = p + 1;
        }
        char c = '?';
        if (code >= 0x20 && code <= 0x7E)
            c = static_cast<char>(code);
        else if (code == 0xBB)
            c = 0x7E;
        else if (code == 0xAB)
            c = 0x7F;
        else if (code == 0xB0)
            c = static_cast<char>(0xB0);
        dest[n++] = c;
        p = next;
    }
    dest[n] = '\0';
}

int ID_indextab(unsigned short code)
{
    // A linear search, because the ranges are not in ascending order. Both ends belong to the
    // range.
    for (int family = 0; family < cSENSOR_FAMILIES; ++family) {
        if (pIDtabmin[family] <= code && code <= pIDtabmax[family])
            return family;
    }
    return -1;
}

int ID_minrange(unsigned char family, unsigned char param)
{
    // A -1 from ID_indextab narrows to family 255, which hasRow rejects, so a failed search ends
    // in the absent values here and in the two functions below.
    return rowValue(family, param, 0, -1);
}

int ID_maxrange(unsigned char family, unsigned char param)
{
    return rowValue(family, param, 1, 0);
}

int ID_pointrange(unsigned char family, unsigned char param)
{
    return rowValue(family, param, 2, 0);
}
