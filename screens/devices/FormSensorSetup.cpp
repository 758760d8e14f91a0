#include "screens/devices/FormSensorSetup.h"

FormSensorSetup::FormSensorSetup() : StandInScreen(72, 0, false)
{
}

Form* FormSensorSetup::instance(void*)
{
    return new FormSensorSetup();
}
