#include "screens/tuning/FormGyro2.h"

FormGyro2::FormGyro2() : StandInScreen(339, 0, false)
{
}

Form* FormGyro2::instance(void*)
{
    return new FormGyro2();
}
