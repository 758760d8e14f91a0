#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "devices/DeviceStruct.h"
#include "ui/Form.h"

#include <cstdint>

class FormComponent;
class Model;
class PictureBox;

// The file browser: "SD Card" opens the data folder in the file chooser and shows the chosen
// picture or page in its viewer; below it the devices that offer file access, with their
// answering state; ENTER on a device opens its file transfer screen.
class FormExplorer : public Form
{
public:
    static constexpr uint8_t cFEATURE_FILES = 0x04;

    struct RowEntry
    {
        uint32_t id;
        PictureBox* state;
    };

    FormExplorer();

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 20; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter*) override {}

    void buildMenu();
    void listDevices(unsigned parentId, unsigned char depth);
    static void linkClicked(void* context, FormComponent* sender);
    // Opens the chosen file in its viewer: pictures, pages and text files (telemetry logs too);
    // 1 when one opened. A file of another kind but a sound is named unsupported on the status line.
    int openFile(const String& chosen);

    String lastPath;
    Vector<Device> devices;
    Vector<RowEntry> rows;
    Model* model;
};
