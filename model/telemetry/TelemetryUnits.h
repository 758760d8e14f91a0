#pragma once

class String;
class Telemetry;

// Unit families of sensor values, by the item's own (metric) unit text.
enum TelemetryUnitType : int {
    TELEMETRY_UNIT_NONE = 0,
    TELEMETRY_UNIT_DISTANCE = 1,
    TELEMETRY_UNIT_SPEED = 2,
    TELEMETRY_UNIT_TEMPERATURE = 3,
    TELEMETRY_UNIT_PRESSURE = 4,
    TELEMETRY_UNIT_VOLUME = 5,
    TELEMETRY_UNIT_FLOW = 6,
};

// Display units and their factors from the metric unit, by unit index.
extern const char* const DistanceUnits[5];
extern const char* const SpeedUnits[5];
extern const char* const PressureUnits[5];
extern const char* const VolumeUnits[5];
extern const char* const FlowUnits[4];
extern const float DistanceCoeffs[5];
extern const float SpeedCoeffs[5];
extern const float PressureCoeffs[5];
extern const float VolumeCoeffs[5];
extern const float FlowCoeffs[4];

// The item's family, 0 … 6; a distance or speed item whose index is out of range is 0.
int GetTelemetryType(const Telemetry* item);
float ConvertTelemetryVal(float x, unsigned char type, unsigned char index);
// A newly learned item's display unit: feet for distance and speed when the system uses feet.
void ConvertUnitLabels(Telemetry* item);
// Converts a copy of an item to its display unit; values are rounded and held to 32 bits.
void ConvertTelemValues(Telemetry* item);
// Appends the display unit in UTF-8; the item's own index decides the temperature unit.
void appendUnitFromTelemetry(String& text, Telemetry* item);

// value (°C × 10^decimals) in °F × 10^decimals: positive values rounded, negative truncated.
int celsiusToFahrenheit(int value, unsigned char decimals);
int metresToFeet(int metres, unsigned char decimals);
// Signal bars 0 … 9 of a raw signal value.
unsigned char getSignalFromRaw(unsigned char raw);

// Appends a text of the sensor character set as UTF-8.
String& appendStringFromVelabox(String& text, const char* s);
String& appendStringFromVelabox(String& text, const char* s, bool plain);
String& loadStringFromVelabox(String& text, const char* s);
// The reverse for a label the user typed: "»", "«" and "°" go back to their bytes, any other
// character outside printable ASCII becomes '?'; at most size - 1 bytes, NUL-terminated.
void storeStringToVelabox(char* dest, int size, const char* text);

// Sensor families by product code, and the entry range of each family's parameters.
constexpr int cSENSOR_FAMILIES = 22;
constexpr int cSENSOR_RANGE_NUMBERS = 375;
extern const unsigned short pIDtabmin[cSENSOR_FAMILIES];
extern const unsigned short pIDtabmax[cSENSOR_FAMILIES];
// Per family: the start of its rows in pIDtabrang and its highest parameter number.
extern const unsigned short pIDtabindex[cSENSOR_FAMILIES][2];
// Rows {minimum, maximum, decimals}; parameter p of a family at start + 3p.
extern const int pIDtabrang[cSENSOR_RANGE_NUMBERS];

// The first family whose codes contain code, or -1.
int ID_indextab(unsigned short code);
// Row values of a parameter; -1, 0 and 0 for a parameter without a row.
int ID_minrange(unsigned char family, unsigned char param);
int ID_maxrange(unsigned char family, unsigned char param);
int ID_pointrange(unsigned char family, unsigned char param);
