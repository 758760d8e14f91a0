#pragma once

// Integer rules of the airbrake, the aileron differential and the throttle limiter. Every
// division truncates toward zero in the order of the formulas; products are taken in 64 bits.

// Airbrake level for an input value: starts once the input passes offset percent and reaches
// 4000 at full input; 0 while below the offset or with an offset of 100 % or more.
int airbrakeTarget(int value, int offset);

// Compensation of an aileron or flap servo for airbrake level B and adjustment level A:
// (B * mix + A * adjust * B / 4000) / 100, limited to +-8000.
int airbrakeServoCompensation(int level, int adjustLevel, int mix, int adjust);

// Compensation of an elevator servo: curve * (adjust * A / 100 + mix * 40), rounded, limited
// to +-8000. curve is the elevator curve at B / 4000.
int airbrakeElevatorCompensation(float curve, int adjustLevel, int mix, int adjust);

// The airbrake's extra differential d: (brakeDiff * B + A * B * adjust / 4000) / 100.
int airbrakeDifferential(int brakeDiff, int level, int adjustLevel, int adjust);

// A value through the differential of one aileron servo: with the side the value moves to
// (right equal to value >= 0) the gain is (positive + adj) * 40 + max(d, 0), otherwise
// (negative - adj) * 40 - min(d, 0); the gain is held to 0 ... 5000, result value * gain / 4000.
int differedValue(int value, bool right, int diffPositive, int diffNegative, int adj, int brakeDiff);

// The limiter's target for its switch value: a proportional switch that is not centred
// (0 ... 4000) is stretched to the full range.
int throttleLimiterTarget(int switchValue, bool assigned, bool proportionalUncentred);

// The allowed throttle maximum from the shaped level t (-4000 ... 4000): (N + P) * (t + 4000)
// / 200 - N * 40, with P and N the two ranges in percent.
int throttleLimitFromLevel(int shapedLevel, int rangePositive, int rangeNegative);

// Snap-roll throw: throw percent * level / 100.
int snapRollThrow(int throwPercent, int level);
