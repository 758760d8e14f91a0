#pragma once

#include "graphics/DevicePositions.h"
#include "ui/Form.h"

#include <cstddef>
#include <cstdint>

class Model;

// The pre-flight warning: the transmitter picture with the controls that are out of their
// required position blinking; it closes by itself once they are all back.
class FormViolated : public Form
{
public:
    FormViolated();
    ~FormViolated() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 500; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    // The control rectangles of this transmitter line; their count goes to *count.
    static const ControlRect* getPositions(unsigned char* count);
    static Form* instance(void*);
    // The names of the out-of-position controls without a rectangle: odd ids left, even right,
    // each list ", "-separated in buffers of size bytes.
    static void getNames(char* left, char* right, size_t size);

    static constexpr size_t cNAMES_SIZE = 128;

    bool blink;
    Model* model;

private:
    bool savedPowerFormDisabled;
};

// The part both control warnings draw: the white view, the transmitter picture and the colour
// the marks are filled with.
void drawDevicePicture(DisplayAdapter* view);
// The bar under the picture with up to two texts, each centred on its half (or one centred on
// the whole width when right is null).
void drawDeviceBar(DisplayAdapter* view, const char* left, const char* right);
