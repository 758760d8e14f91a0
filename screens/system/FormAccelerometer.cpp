#include "screens/system/FormAccelerometer.h"

FormAccelerometer::FormAccelerometer() : StandInScreen(484, 0, false)
{
}

Form* FormAccelerometer::instance(void*)
{
    return new FormAccelerometer();
}
