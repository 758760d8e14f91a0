#include "screens/devices/FormInputDevicebox.h"

FormInputDevicebox::FormInputDevicebox(Command* given) : command(given)
{
    removeForm();
}

FormInputDevicebox::~FormInputDevicebox() = default;

int64_t FormInputDevicebox::returnValue()
{
    return 0;
}
