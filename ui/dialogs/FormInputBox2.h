#pragma once

#include "ui/Form.h"

class SwitchItem;

// The switch chooser: edits the item in place and copies its working item over the target on
// confirmation; returnValue() is always 0. For now it closes at once and leaves the item as it is.
class FormInputBox2 : public Form
{
public:
    explicit FormInputBox2(SwitchItem* item);
    ~FormInputBox2() override;

    int64_t returnValue() override;

    SwitchItem* item;
};
