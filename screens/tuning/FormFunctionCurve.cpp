#include "screens/tuning/FormFunctionCurve.h"

FormFunctionCurve::FormFunctionCurve(Model*, int) : StandInScreen(70, 0, false)
{
}
