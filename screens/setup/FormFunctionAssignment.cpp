#include "screens/setup/FormFunctionAssignment.h"

FormFunctionAssignment::FormFunctionAssignment() : StandInScreen(62, 0, false)
{
}

Form* FormFunctionAssignment::instance(void*)
{
    return new FormFunctionAssignment();
}
