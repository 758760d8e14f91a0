#pragma once

#include "base/Vector.h"
#include "model/TimerTelemList.h"
#include "ui/Form.h"

#include <cstdint>

class FormComponent;
class Inputbox;
class Model;
class String;
class TelemetrySelectBox;

// "Voice Output" of single announcements: each a source announced by its own switch, at most 10.
class FormVoiceSingleOutput : public Form
{
public:
    explicit FormVoiceSingleOutput(Model* model);
    ~FormVoiceSingleOutput() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    // The choice shown for a stored source: "..." for none, else the first entry with the same
    // parameter, id and kind (telemetry and built-in values counting as one), else the first.
    int findEntry(unsigned int id, unsigned char param, unsigned char kind) const;

    static void selectedIndexChanged(void* context, FormComponent* sender);

    Model* model;
    Vector<String*> texts;
    Vector<TimerTelemList> entries;
    Vector<Inputbox*> switchBoxes;
    Vector<TelemetrySelectBox*> sourceBoxes;
    bool filling;

private:
    void changed(FormComponent* sender);
    void add();
    bool deleteFocused();
    int focusedRow() const;
};
