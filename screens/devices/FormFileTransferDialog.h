#pragma once

#include "ui/StandInScreen.h"

class DeviceStruct;
class Model;

// The file browser of a device that offers file transfer. Stand-in: closes at once, result 0.
class FormFileTransferDialog : public StandInScreen
{
public:
    FormFileTransferDialog(Model* model, DeviceStruct* devices, unsigned int id);
};
