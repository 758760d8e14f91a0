#pragma once

#include "base/String.h"
#include "settings/Control.h"
#include "ui/Form.h"

#include <cstdint>

class Buttonbox;
class FormComponent;
class Intbox;
class Label;
class Model;
class Row;
class Selectbox;

// The sticks and switches setup: one control at a time, its type, switch thresholds, button
// memory and required pre-flight position, with its live position.
class FormSwitches : public Form
{
public:
    // Component indexes of the rows.
    enum RowIndex {
        ROW_CONTROL = 0,
        ROW_TYPE_LABEL = 1,
        ROW_TYPE_OPTIONS = 2,
        ROW_SPACER = 3,
        ROW_SWITCH_ON = 4,
        ROW_SWITCH_OFF = 5,
        ROW_MEMORY = 6,
        ROW_REQUIRED = 7,
        ROW_STATUS = 8,
    };
    static constexpr int cTYPE_OPTIONS = 6;

    explicit FormSwitches(int start);
    ~FormSwitches() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void setValues();
    static void changeCallback(void* form, FormComponent* sender);
    static void optionButtonCallback(void* form, FormComponent* sender);
    static void buttonChangeCallback(void* form, FormComponent* sender);
    static Form* instance(void*);

    // The table index shown at list position p: positions 2 and 3 show P3 and P4.
    static int tableIndex(int position);
    // The control's table index, -1 when none is selected.
    int selectedIndex() const;
    Row* row(int index) const;

    Control* controls;
    Model* model;
    String names[cMAX_CONTROLS];
    String* namePointers[cMAX_CONTROLS];
    String* typeOptions[cTYPE_OPTIONS];
    String* requiredOptions[4];
    Selectbox* controlList;
    Label* typeLabel;
    Label* optionsLabel;
    Selectbox* typeList;
    Intbox* switchOnBox;
    Intbox* switchOffBox;
    Selectbox* memoryList;
    Selectbox* requiredList;
    Intbox* statusBox;
    Buttonbox* statusPicture;
    uint8_t busy;

private:
    void storeInModel(const ControlItem& item);
};
