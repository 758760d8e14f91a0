#include "screens/tuning/FormFuncCurveDisplay.h"

FormFuncCurveDisplay::FormFuncCurveDisplay() : StandInScreen(70, 0, false)
{
}

Form* FormFuncCurveDisplay::instance(void*)
{
    return new FormFuncCurveDisplay();
}
