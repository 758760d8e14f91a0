#include "screens/system/FormMainScreenSettings.h"

FormMainScreenSettings::FormMainScreenSettings() : StandInScreen(526, 0, false)
{
}

Form* FormMainScreenSettings::instance(void*)
{
    return new FormMainScreenSettings();
}
