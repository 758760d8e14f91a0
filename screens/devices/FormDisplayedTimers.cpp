#include "screens/devices/FormDisplayedTimers.h"

FormDisplayedTimers::FormDisplayedTimers() : StandInScreen(73, 0, false)
{
}

Form* FormDisplayedTimers::instance(void*)
{
    return new FormDisplayedTimers();
}
