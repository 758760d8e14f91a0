#include "screens/system/FormOutputPower.h"

FormOutputPower::FormOutputPower() : StandInScreen(-1, 0, false)
{
}
