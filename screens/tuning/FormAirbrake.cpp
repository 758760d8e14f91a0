#include "screens/tuning/FormAirbrake.h"

FormAirbrake::FormAirbrake() : StandInScreen(441, 0, false)
{
}

Form* FormAirbrake::instance(void*)
{
    return new FormAirbrake();
}
