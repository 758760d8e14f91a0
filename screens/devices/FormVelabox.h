#pragma once

#include "base/String.h"
#include "ui/Form.h"

#include <cstdint>

class FormComponent;

// The terminal box: the two 16-character lines of the selected receiver's box, soft keys 1 to 4
// as the box's arrow keys (through KBButtons) and soft key 5 switching between the boxes.
class FormVelabox : public Form
{
public:
    // Box numbers in bits 1 and 2 of the box byte.
    enum Box : uint8_t { BOX_FIRST = 0, BOX_SECOND = 1, BOX_900 = 2 };

    FormVelabox();
    ~FormVelabox() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 20; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void setValues() {}
    void checkButtons() {}
    void buildMenu() {}
    static void selectedIndexChanged(void*, FormComponent*) {}
    static void frameIndexChanged(void*, FormComponent*) {}

    Box box() const { return static_cast<Box>((boxByte >> 1) & 0x03); }

    String line;
    uint8_t boxByte = 0x01;
    String keyText;
    int16_t closing = 0;

private:
    void selectBox(Box next);
    // Whether the model has a box beside the first one.
    static bool hasOtherBoxes();
};
