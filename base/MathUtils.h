#pragma once

#include <cstdint>

// Angles in whole degrees with results scaled by 4000 (the +-100 % scale), curve
// interpolation, linear mapping and clamps.
extern "C" {

// round(4000 * sin(d degrees)) for d = 0 ... 359.
extern const int16_t sinelut[360];

int isin(int deg);
int icos(int deg);
// Sine of angle / 10^decimals degrees, interpolated between whole degrees, scaled by 4000 * 10^decimals.
int isind(int angle, unsigned char decimals);
void rotate(int* x, int* y, int deg);

// Uniform Catmull-Rom between p1 (t = 0) and p2 (t = 1).
float getCatmul(float t, float p0, float p1, float p2, float p3);
// The same in integers, with t running 0 ... scale.
int spline(int t, int scale, int p0, int p1, int p2, int p3);
float mapf(float x, float inMin, float inMax, float outMin, float outMax);
int map(int x, int inMin, int inMax, int outMin, int outMax);
float lowpass(float previous, float input, float factor);

void checkLimits(int* value, int min, int max);
short constrain_int16(short value, short min, short max);
int constrain_int32(int value, int min, int max);
float constrain_float(float value, float min, float max);
int applyDeadband(int value, int band);

}
