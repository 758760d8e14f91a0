#pragma once

// Integer travel laws and the 13-point correction curve of a servo output.

// The travel of one servo: value shaped by the trim mode's law with the servo's travel
// (percent, negative <= 0), its centre add and trim add; reversal mirrors the law.
// Returns the output before the servo's middle is added.
int servoTravel(int value, int trimMode, bool reversed, int maxPositive, int maxNegative,
                int centreAdd, int trimAdd);

// The servo curve: 13 corrections in percent at -6000 ... +6000, spline-interpolated and
// added to v at a tenth of their scale value.
int servoCurve(const signed char* curve, int v);
