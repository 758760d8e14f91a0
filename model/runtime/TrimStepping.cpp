/*
 * Turns trim steps into output values and works out where one key press moves a trim within -100
 * to 100. The two step functions mirror each other and share blockSide for a side without travel.
 */
#include "model/runtime/TrimStepping.h"

namespace {

int blockSide(int n, int maxPositive, int maxNegative)
{
    if ((n > 0 && maxPositive == 0) || (n < 0 && maxNegative == 0))
        return 0;
    return n;
}

} // namespace

int trimScaled(int a, int maxPositive, int maxNegative)
{
    // Adding 2 rounds to the nearest: 1 at 33 percent gives 35 / 5 = 7, while -1 gives -33 / 5 =
    // -6.
    if (a >= 0)
        return (a * maxPositive + 2) / 5;
    return a * maxNegative / 5;
}

int trimStepUp(int steps, int step, int maxPositive, int maxNegative, int mode)
{
    int n = steps + step;
    switch (mode) {
    case 0:
        // A step across the centre stops there: -3 plus 5 gives 0, not 2.
        if (steps < 0 && n >= 0)
            return 0;
        if (n > 100)
            n = 100;
        return blockSide(n, maxPositive, maxNegative);
    case 1:
        // With step 30 the upward positions end at 80 and wrap to -100; trimStepDown goes from
        // -100 back to 100 - 20 = 80.
        return n > 100 ? -100 : n;
    case 2:
        return 100;
    default:
        return steps;
    }
}

int trimStepDown(int steps, int step, int maxPositive, int maxNegative, int mode)
{
    int n = steps - step;
    switch (mode) {
    case 0:
        if (steps > 0 && n < 0)
            return 0;
        if (n < -100)
            n = -100;
        return blockSide(n, maxPositive, maxNegative);
    case 1:
        // A zero step cannot leave the range; guard the modulo all the same.
        if (n < -100)
            return 100 - (step > 0 ? 200 % step : 0);
        return n;
    case 2:
        return -100;
    default:
        return steps;
    }
}
