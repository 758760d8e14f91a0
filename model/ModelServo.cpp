/*
 * Puts an output channel back to its default values, both on construction and when
 * Model::clearFunctions resets the servos.
 */
#include "model/ModelServo.h"

void ModelServo::init()
{
    code = -1;
    middle = 0;
    maxPositive = 100;
    maxNegative = -100;
    maxPositiveLimit = 125;
    maxNegativeLimit = -125;
    failSafe = 0;
    delayPositive = 0;
    delayNegative = 0;
    for (signed char& point : curve)
        point = 0;
    offset = 0;
    testSpeed = 0;
    // Clears the test and reverse bits and sets FLAG_TEST_UP again; bits outside these three are
    // kept.
    flags = static_cast<unsigned char>((flags & ~(FLAG_TEST_UP | FLAG_TEST_ON | FLAG_REVERSED)) | FLAG_TEST_UP);
    transition = 0;
    transitionStep = 0;
    lastValue = 0;
    lastValueNoCurve = 0;
    passSum = 0;
    trimAdd = 0;
    centreAdd = 0;
    trimMode = TRIM_MODE_CENTERED;
}
