/*
 * Adds a trim's stored value and steps, negates the sum for mirror, and scales it.
 */
#include "model/TrimParams.h"

#include "model/runtime/TrimStepping.h"

short TrimParams::getValue(bool mirror) const
{
    if (code == 0)
        return 0;
    int a = stored + steps;
    return static_cast<short>(trimScaled(mirror ? -a : a, maxPositive, maxNegative));
}
