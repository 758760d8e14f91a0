#include "screens/sound/FormTimers.h"

FormTimers::FormTimers() : StandInScreen(71, 0, false)
{
}

Form* FormTimers::instance(void*)
{
    return new FormTimers();
}
