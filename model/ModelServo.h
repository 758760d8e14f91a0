#pragma once

// The travel law of a servo, also the mode of a trim.
enum TrimMode : int {
    TRIM_MODE_CENTERED = 0,
    TRIM_MODE_LINEAR = 1,
    TRIM_MODE_THRO_LOW = 2,
    TRIM_MODE_THRO_LOW_50 = 3,
    TRIM_MODE_THRO_HIGH = 4,
};

constexpr int cSERVO_CURVE_POINTS = 13;

// One output channel of the model.
class ModelServo
{
public:
    enum Flags : unsigned char {
        FLAG_TEST_UP = 0x01,
        FLAG_TEST_ON = 0x02,
        FLAG_REVERSED = 0x04,
    };

    short code = -1;
    short middle = 0;
    short maxPositive = 100;
    short maxNegative = -100;
    short maxPositiveLimit = 125;
    short maxNegativeLimit = -125;
    short failSafe = 0;
    short delayPositive = 0;
    short delayNegative = 0;
    signed char curve[cSERVO_CURVE_POINTS] = {};
    short offset = 0;
    short testSpeed = 0;
    unsigned char flags = FLAG_TEST_UP;
    short transition = 0;
    short transitionStep = 0;
    unsigned char outputIndex = 0;
    short lastValue = 0;
    short lastValueNoCurve = 0;
    short passSum = 0;
    short trimAdd = 0;
    short centreAdd = 0;
    int trimMode = TRIM_MODE_CENTERED;

    ModelServo() { init(); }

    // Back to the defaults; the channel index stays.
    void init();
    short getLastValue() const { return lastValue; }
    short getLastValueNoCurve() const { return lastValueNoCurve; }
};
