#include "screens/system/FormPowerSwitchSetting.h"

FormPowerSwitchSetting::FormPowerSwitchSetting() : StandInScreen(517, 0, false)
{
}

Form* FormPowerSwitchSetting::instance(void*)
{
    return new FormPowerSwitchSetting();
}
