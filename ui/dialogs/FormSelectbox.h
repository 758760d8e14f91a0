#pragma once

#include "ui/Form.h"

#include <cstdint>

class CharSelectbox;
class KeyValueSelectbox;
class Selectbox;

// The full-screen pick list of a choice widget in dialog mode. It writes the chosen option into
// the widget itself; returnValue() is 1 when the widget now holds another option.
class FormSelectbox : public Form
{
public:
    explicit FormSelectbox(Selectbox* box);
    explicit FormSelectbox(KeyValueSelectbox* box);
    explicit FormSelectbox(CharSelectbox* box);
    ~FormSelectbox() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    int32_t initialIndex;
    int32_t result;
    // 0 CharSelectbox, 1 Selectbox, 2 KeyValueSelectbox.
    uint8_t boxKind;
    void* box;

private:
    void build(int count);
    const char* optionText(int i) const;
    void choose(int i);
};
