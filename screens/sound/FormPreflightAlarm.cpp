#include "screens/sound/FormPreflightAlarm.h"

FormPreflightAlarm::FormPreflightAlarm() : StandInScreen(-1, 0, false)
{
}

Form* FormPreflightAlarm::instance(void*)
{
    return new FormPreflightAlarm();
}
