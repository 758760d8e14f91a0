#include "screens/system/FormUsb.h"

FormUsb::FormUsb() : StandInScreen(310, 0, false)
{
}

Form* FormUsb::instance(void*)
{
    return new FormUsb();
}
