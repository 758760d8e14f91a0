#pragma once

#include "base/Vector.h"
#include "devices/DeviceStruct.h"
#include "ui/Form.h"

#include <cstdint>
#include <string>

#include "ui/FormComponent.h"

class BigRow;
class Model;
class String;
struct Image;

// A picture that does not take the focus, centred in its column; the image can be swapped.
class PictureBox : public FormComponent
{
public:
    PictureBox(const Image* image, short width);

    void printComponent(DisplayAdapter* view, bool focused) override;

    const Image* image;
};

// The device explorer: the tree of the devices the link knows with their states. Opens a device's
// configuration, its files and the model's device commands, and adds a device type by hand as an
// extension of another device.
class FormDevices : public Form
{
public:
    // The simulated receivers of the host; registered beside the model's own receivers.
    static constexpr uint32_t cSIM_RECEIVER_1 = 0x11111111u;
    static constexpr uint32_t cSIM_RECEIVER_2 = 0xFF00FF00u;
    static constexpr uint32_t cSIM_RECEIVER_900 = 0x99009900u;
    static constexpr int cMAX_DEPTH = 16;

    FormDevices();
    ~FormDevices() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 20; }
    int64_t returnValue() override { return 0; }

    void buildMenu();
    void listDevices(unsigned parent, unsigned char depth);
    void checkButtons();
    bool isDeviceIndex(int row) const;
    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void frameIndexChanged(void*, FormComponent*) {}
    void setValues() {}

    // The text of a device row: the name or the bracketed id, padded, the extension index.
    static void rowText(const Device& device, String& out);
    // The tree cells of a device row: the indent of its depth, the branch picture below a parent,
    // the row text and the state picture, which is returned.
    static PictureBox* addDeviceCells(BigRow* row, const Device& device, unsigned char depth);
    // Appends the device's name; the table's field may fill its array without a terminator.
    static void appendName(const Device& device, String& out);
    // "[", low 16 bits, ":", high 16 bits, "]", each half right-aligned in 5 characters.
    static void appendBracketedId(unsigned id, String& out, const char* open, const char* close);

    // The row's device id and its state picture.
    struct RowEntry
    {
        uint32_t id = 0;
        PictureBox* state = nullptr;
    };

    Vector<Device> devices;
    Vector<RowEntry> rowMap;
    Model* model;

private:
    // Registers the model's receivers and the simulated ones; inside the bracket.
    void registerReceivers();
    const Device* listedDevice(unsigned id) const;
    // The device of the focused row in the copy; null on other rows.
    const Device* focusedDevice() const;
    void addByHand();
    void openDevice();
    // Loads the application and opens its first form for the device; false when it cannot.
    // bytes: the application file as read on the file worker.
    bool openApplication(const char* appPath, unsigned id, const std::string& bytes);
    // A pseudo-random id for a device added by hand: never 0, never one in the table.
    static unsigned newDeviceId();
};
