#pragma once

#include "base/String.h"
#include "model/SwitchItem.h"

// Function codes; 14 … 29 are the user functions, 31 is the butterfly level of switch
// items and mixes, 35, 36, 41 and 42 are trim codes.
enum FunctionCode : short {
    FUNC_NONE = 0,
    FUNC_AILERON = 1,
    FUNC_ELEVATOR = 2,
    FUNC_RUDDER = 3,
    FUNC_THROTTLE = 4,
    FUNC_AIRBRAKE = 5,
    FUNC_FLAP = 6,
    FUNC_GEAR = 7,
    FUNC_HELI_ROLL = 8,
    FUNC_HELI_PITCH = 9,
    FUNC_COLLECTIVE = 10,
    FUNC_HELI_YAW = 11,
    FUNC_GYRO = 12,
    FUNC_GOVERNOR = 13,
    FUNC_USER1 = 14,
    FUNC_USER16 = 29,
    FUNC_BUTTERFLY = 31,
    FUNC_SNAP = 32,
    FUNC_GYRO2 = 33,
    FUNC_GYRO3 = 34,
    FUNC_TRIM = 35,
    FUNC_TRIM_ZERO = 36,
    FUNC_FLIGHT_MODE_CHANNEL = 37,
    FUNC_GIMBAL_ROLL = 38,
    FUNC_GIMBAL_PITCH = 39,
    FUNC_GIMBAL_YAW = 40,
    FUNC_TRIM_SPRING = 41,
    FUNC_TRIM_ROTATE = 42,
};

constexpr int cFUNC_NAMES_COUNT = 43;
// Three-letter short names by function code; "..." for a code without a name.
extern const char* const FUNC_NAMES[cFUNC_NAMES_COUNT];
const char* getFunctionShortName(int code);

// Order of the function list: user functions after every other function.
inline short functionSortKey(short code)
{
    return (code >= FUNC_USER1 && code <= FUNC_USER16) ? static_cast<short>(code + 114) : code;
}

enum CurveType : int {
    CURVE_STANDARD = 0,
    CURVE_CONSTANT = 1,
    CURVE_X_POSITIVE = 2,
    CURVE_X_NEGATIVE = 3,
    CURVE_ABSOLUTE = 4,
    CURVE_PLUS = 5,
    CURVE_MINUS = 6,
    CURVE_SYMMETRIC = 7,
    CURVE_3_POINT = 8,
    CURVE_5_POINT = 9,
    CURVE_7_POINT = 10,
    CURVE_9_POINT = 11,
    CURVE_GYRO = 12,
};

constexpr int cCURVE_POINTS = 9;

float GetCurve(float x, signed char* curveX, CurveType type, signed char* curveY, float* offsets, bool sameSign,
               bool smooth);
// Between the places of the curve chooser and the curve types.
CurveType indexToCurve(short index);
short curveToIndex(CurveType type);
// Message number of a curve type's name in the chooser; -1 for a type it does not offer.
int curveTypeMessage(CurveType type);
constexpr int cDUAL_RATE_POSITIONS = 3;

// One function of the model.
class ModelFunction
{
public:
    enum Flags : unsigned char {
        FLAG_TRAINER = 0x01,
        FLAG_TRAINER_REPLACES = 0x02,
        FLAG_GLOBAL_TRIM = 0x04,
        FLAG_GLOBAL_CURVE = 0x08,
        FLAG_GLOBAL_DR = 0x10,
    };

    short code = 0;
    String label;
    // The program gave label (a default name, which follows the language); a typed one clears
    // it. Model::isGivenLabel says whether the mark still holds.
    bool labelGiven = false;
    SwitchItem input;
    SwitchItem trimControl;
    unsigned char trimMax = 50;
    unsigned char flags = FLAG_GLOBAL_TRIM | FLAG_GLOBAL_CURVE | FLAG_GLOBAL_DR;
    signed char trainerValue = 100;
    unsigned char trainerChannel = 0;
    short curvePercent = 0;
    short delayedInput = 0;
    short delayedMirrored = 0;
    short output = 0;
    short output2 = 0;
    int linked = 0;
    int linked2 = 0;
    int previousLinked = 0;
    int previousLinked2 = 0;

    ModelFunction();
    explicit ModelFunction(short code);

    short updateInputs();
    short updateTrainerInputs(short pupil);
    short getTrimValue();

    short sortKey() const { return functionSortKey(code); }
    bool operator<(const ModelFunction& other) const { return sortKey() < other.sortKey(); }
    bool operator>(const ModelFunction& other) const { return sortKey() > other.sortKey(); }
    bool operator==(const ModelFunction& other) const { return sortKey() == other.sortKey(); }
    bool operator<(FunctionCode key) const { return sortKey() < functionSortKey(key); }
    bool operator>(FunctionCode key) const { return sortKey() > functionSortKey(key); }
    bool operator==(FunctionCode key) const { return sortKey() == functionSortKey(key); }
};

// The settings of one function in one flight mode.
class FunctionSpec
{
public:
    enum Flags : unsigned char {
        FLAG_FM_DELAY = 0x01,
        FLAG_SYMMETRIC = 0x02,
        FLAG_SMOOTH_DR = 0x04,
        FLAG_SMOOTH_CURVE = 0x08,
    };

    struct Rates {
        signed char positive;
        signed char negative;
    };

    short code = 0;
    signed char phaseTrim[4] = {0, 0, 0, 0};
    Rates expo[cDUAL_RATE_POSITIONS] = {{0, 0}, {0, 0}, {0, 0}};
    Rates dualRate[cDUAL_RATE_POSITIONS] = {{100, 100}, {100, 100}, {100, 100}};
    SwitchItem dualRateSwitch;
    unsigned char delayPositive = 0;
    unsigned char delayNegative = 0;
    unsigned char flags = FLAG_SYMMETRIC;
    int curveType = CURVE_STANDARD;
    signed char curveX[cCURVE_POINTS] = {};
    signed char curveY[cCURVE_POINTS] = {};

    FunctionSpec();
    explicit FunctionSpec(short code);

    // The exponential curve; named apart from the expo field it would otherwise clash with.
    static float expoCurve(float x, float e);
    unsigned char getExpoIndex(float* x);
    void getRawDrExpo(signed char* drNegative, signed char* drPositive, signed char* expoNegative,
                      signed char* expoPositive);
    void getRawDrExpo(signed char* drNegative, signed char* drPositive, signed char* expoNegative,
                      signed char* expoPositive, unsigned char position);
    void setRawDrExpo(signed char drNegative, signed char drPositive, signed char expoNegative,
                      signed char expoPositive, unsigned char position);
    unsigned char getRawDr(float* negative, float* positive);
    unsigned char getRawExpo(float* negative, float* positive);
    float getDualRate(float x, bool symmetric);
    float getExpo(float x, bool symmetric);
    float getCurve(float x, bool, bool smooth);
    float getCurve(float x, bool, float* offsets, bool sameSign, bool smooth);
    void getValue(short input, short dt, bool symmetric, short* output, short* delayed, short* curvePercent,
                  float* offsets, bool sameSign);

    short sortKey() const { return functionSortKey(code); }
    bool operator<(const FunctionSpec& other) const { return sortKey() < other.sortKey(); }
    bool operator>(const FunctionSpec& other) const { return sortKey() > other.sortKey(); }
    bool operator==(const FunctionSpec& other) const { return sortKey() == other.sortKey(); }
};
