#include "screens/sound/FormAlarms.h"

FormAlarms::FormAlarms() : StandInScreen(354, 0, false)
{
}

Form* FormAlarms::instance(void*)
{
    return new FormAlarms();
}
