#include "screens/setup/FormServoParams.h"

FormServoParams::FormServoParams() : StandInScreen(64, 0, false)
{
}

Form* FormServoParams::instance(void*)
{
    return new FormServoParams();
}
