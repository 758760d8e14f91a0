#pragma once

// Single-precision shaping of function values: the rate limiter, expo, dual rate and the
// point curves. The model's records call these; they keep no state of their own.

// One step of a delayed quantity: moves current toward target by dt * 8000 / (delay * 100),
// at least 1; a delay of 0 in the direction of travel jumps to the target.
short delayStep(short target, short current, unsigned char up, unsigned char down, short dt);

// The exponential curve on a normalised input; e is the expo fraction -1 ... 1.
float expoShape(float x, float e);

// Expo with separate fractions for the two sides; the asymmetric form shapes from the low end.
float expoPair(float x, float expoNegative, float expoPositive, bool symmetric);

// Dual rate with the two rates as fractions; the asymmetric form maps -1 to -negative
// and +1 to positive.
float dualRatePair(float x, float negative, float positive, bool symmetric);

// The smooth dual-rate blend of three position values: x -1 ... 0 goes from position 0 to 1,
// 0 ... +1 from position 1 to 2.
float blendPositions(float x, float position0, float position1, float position2);

// A curve of the given type on a normalised input (points in percent). offsets, when
// given, shift the output points (one per point); sameSign zeroes a shifted point whose
// sign changed.
float curveShape(float x, const signed char* curveX, int type, const signed char* curveY,
                 const float* offsets, bool sameSign, bool smooth);

// Number of points a curve type evaluates; 0 for a type outside 0 ... 12.
int curvePointCount(int type);

// Rounded to the nearest integer, halves away from zero.
int roundToInt(float value);
