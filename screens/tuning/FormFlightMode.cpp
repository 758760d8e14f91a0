#include "screens/tuning/FormFlightMode.h"

FormFlightMode::FormFlightMode() : StandInScreen(65, 0, false)
{
}

Form* FormFlightMode::instance(void*)
{
    return new FormFlightMode();
}
