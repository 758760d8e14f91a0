#include "screens/devices/FormDevices.h"

FormDevices::FormDevices() : StandInScreen(548, 0, false)
{
}

Form* FormDevices::instance(void*)
{
    return new FormDevices();
}
