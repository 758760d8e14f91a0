#include "model/TrimParams.h"

#include "model/Model.h"

short TrimParams::getValue(bool mirror) const
{
    if (code == 0)
        return 0;
    int a = stored + steps;
    if (mirror)
        a = -a;
    if (a >= 0)
        return static_cast<short>((a * maxPositive + 2) / 5);
    return static_cast<short>(a * maxNegative / 5);
}


// Stand-in until trim controls and momentary trims are checked each step.
void Model::checkTrims(short)
{
}

// Stand-ins until the trim keys move trims: the trim stays where it is.
short Model::trimUp(short trim)
{
    return getTrim(trim, false, nullptr);
}

short Model::trimDown(short trim)
{
    return getTrim(trim, false, nullptr);
}
