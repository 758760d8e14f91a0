#include "screens/devices/FormDeviceEdit.h"

FormDeviceEdit::FormDeviceEdit(Model*, DeviceStruct*, unsigned int) : StandInScreen(548, 0, false)
{
}
