#pragma once

#include "ui/StandInScreen.h"

class DeviceStruct;
class Model;

// The settings screen of a detected device, built from its description file. Stand-in: a title
// only, closed with escape, result 0.
class FormDeviceEdit : public StandInScreen
{
public:
    FormDeviceEdit(Model* model, DeviceStruct* devices, unsigned int id);
};
