#include "screens/system/FormViolated.h"

FormViolated::FormViolated() : StandInScreen(-1, 0, false)
{
}

Form* FormViolated::instance(void*)
{
    return new FormViolated();
}
