#include "screens/devices/FormFileTransferDialog.h"

FormFileTransferDialog::FormFileTransferDialog(Model*, DeviceStruct*, unsigned int) : StandInScreen(704, 0, true)
{
}
