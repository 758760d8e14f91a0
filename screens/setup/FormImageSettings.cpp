#include "screens/setup/FormImageSettings.h"

FormImageSettings::FormImageSettings() : StandInScreen(627, 0, false)
{
}

Form* FormImageSettings::instance(void*)
{
    return new FormImageSettings();
}
