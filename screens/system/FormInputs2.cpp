#include "screens/system/FormInputs2.h"

FormInputs2::FormInputs2() : StandInScreen(233, 0, false)
{
}

Form* FormInputs2::instance(void*)
{
    return new FormInputs2();
}
