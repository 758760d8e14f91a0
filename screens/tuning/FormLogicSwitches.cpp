#include "screens/tuning/FormLogicSwitches.h"

FormLogicSwitches::FormLogicSwitches() : StandInScreen(356, 0, false)
{
}

Form* FormLogicSwitches::instance(void*)
{
    return new FormLogicSwitches();
}
