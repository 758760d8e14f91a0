#pragma once

#include "graphics/Font.h"
#include "model/SwitchItem.h"
#include "ui/FormComponent.h"

class Command;

namespace InputGauge {

// Proportional values within 200 of either end of the +-4000 scale become that end.
short snap(short value);
// The gauge left of the right edge r, h high: a centred one over +-fullScale or one growing
// from the bottom over 0 ... 4000.
void print(DisplayAdapter* view, int r, int h, int value, int fullScale, bool centred, bool focused);

} // namespace InputGauge

// An input source of the model (a switch or proportional control) with its live state; KEY_ENTER
// opens the switch chooser on the box's own item.
class Inputbox : public FormComponent
{
public:
    Inputbox(SwitchItem* item, Font_Enum font);
    ~Inputbox() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool buttonClicked(ButtonCode key, int count) override;

    // The box's own item: screens copy it into the model in their callback.
    SwitchItem* selectedSwitch() { return &item; }

    SwitchItem item;
    Font_Enum font;
};

// A small centred gauge of a signed value; fullScale fills half of it.
class InputViewbox : public FormComponent
{
public:
    InputViewbox(short fullScale, short value);
    ~InputViewbox() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    void setValue(short v) { value = v; }

    short value;
    short fullScale;
};

// One command of a device description with its live raw value; its screen writes description
// and rawValue. KEY_ENTER opens the command overview with the command.
class InputDevicebox : public FormComponent
{
public:
    static constexpr int DescriptionSize = 10;

    InputDevicebox(Command* command, Font_Enum font);
    ~InputDevicebox() override;

    void printComponent(DisplayAdapter* view, bool focused) override;
    bool buttonClicked(ButtonCode key, int count) override;

    Command* command;
    Font_Enum font;
    char description[DescriptionSize];
    short rawValue;
};
