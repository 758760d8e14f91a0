#include "screens/tuning/FormDigitalTrim.h"

FormDigitalTrim::FormDigitalTrim() : StandInScreen(361, 0, false)
{
}

Form* FormDigitalTrim::instance(void*)
{
    return new FormDigitalTrim();
}
