#include "screens/system/FormViolatedInputs.h"

FormViolatedInputs::FormViolatedInputs() : StandInScreen(695, 0, false)
{
}
