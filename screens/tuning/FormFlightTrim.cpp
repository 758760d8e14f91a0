#include "screens/tuning/FormFlightTrim.h"

FormFlightTrim::FormFlightTrim() : StandInScreen(66, 0, false)
{
}

Form* FormFlightTrim::instance(void*)
{
    return new FormFlightTrim();
}
