#include "ui/main/FormPowerRx.h"

FormPowerRx::FormPowerRx(bool, bool) : StandInScreen(-1, 0, true)
{
}
