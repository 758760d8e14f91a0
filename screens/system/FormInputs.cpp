#include "screens/system/FormInputs.h"

FormInputs::FormInputs() : StandInScreen(77, 0, false)
{
}
