#include "screens/devices/FormVelabox.h"

FormVelabox::FormVelabox() : StandInScreen(395, 0, false)
{
}

Form* FormVelabox::instance(void*)
{
    return new FormVelabox();
}
