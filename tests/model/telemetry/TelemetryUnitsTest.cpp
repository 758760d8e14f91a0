/*
 * Checks the conversion of telemetry values and unit texts, and the table of sensor value ranges.
 * An item carries its unit as text plus a unitIndex that selects the display unit, while
 * temperatures mostly follow the system setting in config. The Units tests therefore change config
 * and rely on the fixture to restore it. The remaining tests call plain functions with literal
 * arguments and need no setup.
 */
#include "base/String.h"
#include "model/Telemetry.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/Config.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace {

// The degree sign is the single byte 0xDF. The literal is split because the C would otherwise be
// read as another hex digit of the escape.
const char DEGREES_C[] = "\xDF"
                         "C";

// Units shorter than the array are padded with zeros by strncpy, and the last byte is not written
// at all.
Telemetry makeItem(const char* unit, unsigned char unitIndex, int value, unsigned char decimals)
{
    Telemetry item(1000, 1);
    std::strncpy(item.unit, unit, sizeof item.unit - 1);
    item.unitIndex = unitIndex;
    // The same number goes into all four fields, so a conversion that misses one of them shows up.
    item.value = item.startValue = item.minimum = item.maximum = value;
    item.decimals = decimals;
    return item;
}

// The system temperature and distance units for one test, restored after it.
class Units : public ::testing::Test
{
protected:
    void SetUp() override
    {
        temperature = config.temperatureUnit;
        distance = config.distanceUnit;
    }
    void TearDown() override
    {
        config.temperatureUnit = temperature;
        config.distanceUnit = distance;
    }

private:
    uint32_t temperature = 0;
    uint32_t distance = 0;
};

// The first five fields set up the item and the system temperature unit; the last three are what
// the conversion must leave behind.
struct ConversionCase {
    const char* unit;
    unsigned char unitIndex;
    int value;
    unsigned char decimals;
    bool fahrenheit;
    int expected;
    const char* expectedUnit;
    unsigned char expectedIndex;
};

TEST_F(Units, ConvertTelemValuesAsTheTablesSay)
{
    const ConversionCase cases[] = {
        {"m", 2, 1234, 2, false, 4049, "ft.", 2},
        {"m", 1, 1500, 0, false, 2, "km", 1},
        {"m", 1, -1500, 0, false, -2, "km", 1},
        {"m/s", 7, 120, 1, false, 120, "m/s", 0},
        {"m/s", 1, 100, 0, false, 360, "km/h", 1},
        {"m/s", 1, INT_MAX, 0, false, INT_MAX, "km/h", 1},
        {"m/s", 1, INT_MIN, 0, false, INT_MIN, "km/h", 1},
        {"kPa", 2, 1000, 0, false, 145, "psi", 2},
        {"ml", 4, 100000, 0, false, 26, "gal", 4},
        {"mlM", 3, 10000, 0, false, 3, "gpm", 3},
        {"mlM", 4, 10000, 0, false, 10000, "ml/m", 0},
        {DEGREES_C, 0, 215, 1, true, 707, "F", 0},
        {DEGREES_C, 0, -5, 0, true, 23, "F", 0},
        {DEGREES_C, 1, 215, 1, false, 215, DEGREES_C, 1},
        {"V", 3, 1234, 2, true, 1234, "V", 3},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " index " + std::to_string(c.unitIndex) + " value " + std::to_string(c.value));
        // Only this setting decides about temperatures: with Celsius, an item of index 1 keeps its
        // value and unit, and with Fahrenheit index 0 is converted.
        config.temperatureUnit = c.fahrenheit ? TEMPERATURE_FAHRENHEIT : TEMPERATURE_CELSIUS;
        Telemetry item = makeItem(c.unit, c.unitIndex, c.value, c.decimals);
        ConvertTelemValues(&item);
        EXPECT_EQ(item.value, c.expected);
        EXPECT_EQ(item.startValue, c.expected);
        EXPECT_EQ(item.minimum, c.expected);
        EXPECT_EQ(item.maximum, c.expected);
        EXPECT_STREQ(item.unit, c.expectedUnit);
        EXPECT_EQ(item.unitIndex, c.expectedIndex);
        EXPECT_EQ(item.decimals, c.decimals);
    }
}

// A unit gets its type code only while its index is in range: m at index 4 is type 1, at index 5
// it is 0. Temperature is type 3 even at index 9 and with either degree byte, 0xDF or 0xB0, but a
// bare C is not a temperature.
TEST_F(Units, TypeCodesInTheirOrder)
{
    struct Case {
        const char* unit;
        unsigned char unitIndex;
        int type;
    };
    const Case cases[] = {
        {"m", 4, 1},      {"m", 5, 0},  {"m/s", 4, 2}, {"m/s", 7, 0}, {DEGREES_C, 9, 3}, {"\xB0" "C", 0, 3},
        {"C", 0, 0},      {"kPa", 4, 4}, {"ml", 4, 5},  {"mlM", 3, 6}, {"mlM", 4, 0},     {"mm", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        const Telemetry item = makeItem(c.unit, c.unitIndex, 0, 0);
        EXPECT_EQ(GetTelemetryType(&item), c.type) << c.unit << " " << int(c.unitIndex);
    }
    // The arguments are value, type code and unit index. Here the index chooses the temperature
    // unit, so 10 degrees become 50 at index 1 and stay 10 at index 0.
    EXPECT_FLOAT_EQ(ConvertTelemetryVal(10.0f, 3, 1), 50.0f);
    EXPECT_FLOAT_EQ(ConvertTelemetryVal(10.0f, 3, 0), 10.0f);
    EXPECT_FLOAT_EQ(ConvertTelemetryVal(1000.0f, 1, 1), 1.0f);
    EXPECT_FLOAT_EQ(ConvertTelemetryVal(7.0f, 0, 1), 7.0f);
}

TEST_F(Units, NewItemsTakeFeetWhenTheSystemDoes)
{
    config.distanceUnit = DISTANCE_FEET;
    for (const char* unit : {"m", "m/s"}) {
        // Index 4 is neither the feet index 2 nor the default 0, so the result must have been
        // written by the call.
        Telemetry item = makeItem(unit, 4, 0, 0);
        ConvertUnitLabels(&item);
        EXPECT_EQ(item.unitIndex, 2) << unit;
    }
    // Temperature items go back to index 0 even when the system uses feet.
    Telemetry temperature = makeItem(DEGREES_C, 1, 0, 0);
    ConvertUnitLabels(&temperature);
    EXPECT_EQ(temperature.unitIndex, 0);
    config.distanceUnit = DISTANCE_METERS;
    Telemetry height = makeItem("m", 3, 0, 0);
    ConvertUnitLabels(&height);
    EXPECT_EQ(height.unitIndex, 0);
}

TEST_F(Units, DisplayUnitTexts)
{
    config.temperatureUnit = TEMPERATURE_FAHRENHEIT;
    EXPECT_STREQ(makeItem(DEGREES_C, 0, 0, 0).getConvertedUnit(), "\xDF" "F");
    EXPECT_STREQ(makeItem("m", 3, 0, 0).getConvertedUnit(), "yd.");
    // An index past the last display unit falls back to the item's own unit text.
    EXPECT_STREQ(makeItem("m", 5, 0, 0).getConvertedUnit(), "m");
    EXPECT_STREQ(makeItem("V", 1, 0, 0).getConvertedUnit(), "V");

    config.temperatureUnit = TEMPERATURE_CELSIUS;
    EXPECT_STREQ(makeItem(DEGREES_C, 0, 0, 0).getConvertedUnit(), DEGREES_C);

    struct Case {
        const char* unit;
        unsigned char unitIndex;
        const char* text;
    };
    // The item's own index decides the temperature unit, whatever the system uses.
    const Case cases[] = {
        {DEGREES_C, 1, "\xC2\xB0" "F"}, {DEGREES_C, 0, "\xC2\xB0" "C"}, {"mlM", 3, "gpm"},
        {"mlM", 4, "mlM"},              {"ml", 3, "floz"},               {"kPa", 4, "b"},
        {"\x7E\x80", 0, "\xC2\xBB?"},
    };
    // These texts are UTF-8, so the degree byte becomes two bytes, and a byte with no counterpart,
    // such as 0x80, becomes a question mark. A flow at index 4 keeps the raw text mlM here,
    // whereas ConvertTelemValues() renames it to ml/m.
    for (const Case& c : cases) {
        Telemetry item = makeItem(c.unit, c.unitIndex, 0, 0);
        String text;
        appendUnitFromTelemetry(text, &item);
        EXPECT_STREQ(text.c_str(), c.text) << c.unit;
    }
}

// The second argument is the number of decimals, so 0 degrees with two decimals gives 3200,
// meaning 32.00. The inexact Fahrenheit results here are rounded up: 33.8 to 34, 35.6 to 36 and
// 30.2 to 31. Results too large or too small for int are held at its limits.
TEST(UnitHelpers, TemperatureLengthAndSignal)
{
    EXPECT_EQ(celsiusToFahrenheit(1, 0), 34);
    EXPECT_EQ(celsiusToFahrenheit(0, 2), 3200);
    EXPECT_EQ(celsiusToFahrenheit(-5, 0), 23);
    EXPECT_EQ(celsiusToFahrenheit(-1, 0), 31);
    EXPECT_EQ(celsiusToFahrenheit(2, 0), 36);
    EXPECT_EQ(celsiusToFahrenheit(INT_MAX, 0), INT_MAX);
    EXPECT_EQ(celsiusToFahrenheit(INT_MIN, 0), INT_MIN);
    EXPECT_EQ(metresToFeet(100, 0), 328);
    EXPECT_EQ(metresToFeet(2, 0), 7);
    EXPECT_EQ(metresToFeet(INT_MAX, 0), INT_MAX);

    // Pairs of raw reading and expected level, mostly placed at the edges of a level: 3 still
    // gives 1 and 4 gives 2. From 32 upwards the level stays at 9.
    const unsigned char bars[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {6, 2}, {7, 3}, {12, 4}, {13, 5},
                                     {16, 5}, {17, 6}, {21, 7}, {25, 7}, {26, 8}, {31, 8}, {32, 9}, {200, 9}};
    for (const auto& b : bars)
        EXPECT_EQ(getSignalFromRaw(b[0]), b[1]) << int(b[0]);
}

TEST(UnitHelpers, SensorTextsBecomeUtf8)
{
    String text;
    appendStringFromVelabox(text, "12\xDF" "C");
    EXPECT_STREQ(text.c_str(), "12\xC2\xB0" "C");
    // Loading replaces the text gathered so far, whereas appending adds to it.
    loadStringFromVelabox(text, "\x7F\x80\xB0\x7E");
    EXPECT_STREQ(text.c_str(), "\xC2\xAB?\xC2\xB0\xC2\xBB");
    // With the last argument true the bytes are taken over unchanged, so 0x80 does not become a
    // question mark.
    appendStringFromVelabox(text, "\x80", true);
    EXPECT_STREQ(text.c_str(), "\xC2\xAB?\xC2\xB0\xC2\xBB\x80");
}

// Several sensor ids can share one family, as 42308 and 42665 do, and an unknown id gives -1.
// Family and parameter together select the row with the limits.
TEST(SensorRanges, FamiliesAndRows)
{
    EXPECT_EQ(ID_indextab(43042), 2);
    EXPECT_EQ(ID_indextab(41730), -1);
    EXPECT_EQ(ID_indextab(42308), 0);
    EXPECT_EQ(ID_indextab(42665), 0);
    EXPECT_EQ(ID_indextab(41728), 18);
    EXPECT_EQ(ID_indextab(43651), 21);

    // The limits are whole numbers in the scale given by decimals: 0 to 4400 with three decimals
    // means 0 to 4.4. A minimum of -1 with a maximum of 0 is the answer for a family or parameter
    // without a row, which differs from the 0 to 0 of family 1, parameter 0.
    struct Row {
        unsigned char family;
        unsigned char param;
        int minimum;
        int maximum;
        int decimals;
    };
    const Row rows[] = {
        {0, 0, 32, 84, 1},       {0, 3, -999, 999, 1},       {2, 0, -999, 999, 1},     {2, 5, 0, 65000, 0},
        {4, 2, 0, 600, 1},       {9, 4, -550, 3000, 1},      {13, 6, 0, 4400, 3},      {13, 8, 0, 26400, 3},
        {1, 0, 0, 0, 0},         {1, 11, 0, 2500, 3},        {1, 14, 0, 750, 1},       {16, 5, 0, 299999, 0},
        {17, 15, 30000, 110000, 2}, {18, 6, 0, 300000, 0},   {18, 18, 0, 750, 1},      {19, 7, -1000, 20000, 1},
        {20, 15, -9999, 9999, 2}, {21, 5, 1000, 2000, 3},    {21, 10, 0, 10, 0},
        {3, 3, -1, 0, 0},        {21, 11, -1, 0, 0},         {21, 12, -1, 0, 0},       {22, 0, -1, 0, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ID_minrange(r.family, r.param), r.minimum) << int(r.family) << "/" << int(r.param);
        EXPECT_EQ(ID_maxrange(r.family, r.param), r.maximum) << int(r.family) << "/" << int(r.param);
        EXPECT_EQ(ID_pointrange(r.family, r.param), r.decimals) << int(r.family) << "/" << int(r.param);
    }
}

} // namespace
