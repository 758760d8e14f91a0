#include "screens/system/FormSwitches.h"

FormSwitches::FormSwitches(int) : StandInScreen(77, 0, false)
{
}

Form* FormSwitches::instance(void*)
{
    return new FormSwitches(0);
}
