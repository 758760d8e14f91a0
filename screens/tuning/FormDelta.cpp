#include "screens/tuning/FormDelta.h"

FormDelta::FormDelta() : StandInScreen(386, 0, false)
{
}

Form* FormDelta::instance(void*)
{
    return new FormDelta();
}
