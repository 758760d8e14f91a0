#include "screens/tuning/FormThrottleLimit.h"

FormThrottleLimit::FormThrottleLimit() : StandInScreen(461, 0, false)
{
}

Form* FormThrottleLimit::instance(void*)
{
    return new FormThrottleLimit();
}
