#include "screens/tuning/FormDifferential.h"

FormDifferential::FormDifferential() : StandInScreen(367, 0, false)
{
}

Form* FormDifferential::instance(void*)
{
    return new FormDifferential();
}
