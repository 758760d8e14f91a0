#pragma once

#include "devices/DeviceStruct.h"
#include "ui/Form.h"

#include <cstdint>

class Model;

// The device editor's menu: names the device, offers export, import and (when the device has
// one) its file browser, and shows the firmware version. It returns the choice; the editor
// carries it out.
class FormDeviceOptions : public Form
{
public:
    enum Choice : int32_t { CHOICE_NONE = 0, CHOICE_EXPORT = 1, CHOICE_IMPORT = 2, CHOICE_FILES = 3 };
    static constexpr uint8_t cFEATURE_BROWSER = 0x01;

    FormDeviceOptions(Model* model, unsigned id);
    ~FormDeviceOptions() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override { return false; }
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return choice; }

    void buildMenu();

    Model* model;
    // The device's table entry as it was at opening; empty when the id was not in the table.
    Device device;
    int32_t choice;
};
