#pragma once

// Integer rules of a digital trim: its value on the output scale and one key step.

// a trim steps at the side's maximum percent: positive values rounded, negative truncated.
int trimScaled(int a, int maxPositive, int maxNegative);

// One key step up or down in stepping mode 0 (stop at the centre and at the ends, blocked
// sides stay at 0), 1 (wrap around) or 2 (jump to the end); any other mode keeps steps.
int trimStepUp(int steps, int step, int maxPositive, int maxNegative, int mode);
int trimStepDown(int steps, int step, int maxPositive, int maxNegative, int mode);
