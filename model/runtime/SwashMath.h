#pragma once

// Integer rules of the cyclic swash plate: servo angles, the swash ring and the projection of
// pitch and roll onto one servo by its angle and lever length. Divisions truncate toward zero
// in the order of the formulas.

// Angle in degrees of swash servo code 281 ... 284 for swash type 0 (three servos) or 1 (four
// servos at 90 degrees); rear is the "Servo-Rear" setting.
int swashServoAngle(int swashType, int code, int rotation, int servoAngle, bool rear);

// Limits the cyclic vector (x pitch, y roll) to the ring radius 4000 * ringValue / 100.
void swashRing(int x, int y, int ringValue, int* pitch, int* roll);

// Pitch share of a swash servo: elev * (-(lever * (pitch * icos(angle) / 4000) / 100)) / 100.
int swashPitchShare(int pitch, int elevatorRate, int lever, int angle);

// Pitch trim share: lever * ((-(trim * elev / 100)) * icos(angle) / 4000) / 100.
int swashPitchTrimShare(int trim, int elevatorRate, int lever, int angle);

// Roll share: ail * (lever * (roll * isin(angle) / 4000) / 100) / 100.
int swashRollShare(int roll, int aileronRate, int lever, int angle);

// Roll trim share: lever * (trim * ail / 100 * isin(angle) / 4000) / 100.
int swashRollTrimShare(int trim, int aileronRate, int lever, int angle);
