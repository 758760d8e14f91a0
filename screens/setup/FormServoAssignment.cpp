#include "screens/setup/FormServoAssignment.h"

FormServoAssignment::FormServoAssignment() : StandInScreen(63, 0, false)
{
}

Form* FormServoAssignment::instance(void*)
{
    return new FormServoAssignment();
}
