#include "screens/system/FormInputs.h"

FormInputs::FormInputs() : StandInScreen(232, 0, false)
{
}

Form* FormInputs::instance(void*)
{
    return new FormInputs();
}
