#include "screens/tuning/FormGovernor.h"

FormGovernor::FormGovernor() : StandInScreen(342, 0, false)
{
}

Form* FormGovernor::instance(void*)
{
    return new FormGovernor();
}
