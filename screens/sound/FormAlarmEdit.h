#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "model/TimerTelemList.h"
#include "ui/Form.h"
#include "ui/widgets/SoundFileChoice.h"

class AlarmSound;
class Buttonbox;
class FileSelectbox;
class FormComponent;
class Inputbox;
class Intbox32;
class KeyValueSelectbox;
class Label;
class Model;
class Selectbox;
class Telemetry;
class TelemetrySelectBox;

// Condition texts of an alarm, by its "greater" bit.
extern const char* const strConditionAlarm[2];

// Appends a sensor's label or unit field (not always terminated) in the terminal-box mapping.
void appendVelaboxField(String& text, const char* field, size_t size, bool plain);

// One telemetry alarm of the active model, edited in place: every change is stored at once.
class FormAlarmEdit : public Form
{
public:
    static constexpr int cVIBRATION_OPTIONS = 9;

    explicit FormAlarmEdit(int index);
    ~FormAlarmEdit() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    void checkButtons();
    // The threshold box's decimals, step and unit for the chosen sensor.
    void checkValue();
    void updateValue();
    // Children from the gap on follow "Active"; the receiver alarm's extra rows stay hidden.
    void updateVisibility(bool active);

    // The live value line of an alarm: "N/A", "-" or the value with its unit, and with a unit
    // choice also the converted value and threshold. The caller holds the editing bracket.
    static void composeValue(Model* model, const AlarmSound& alarm, String& out);

    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void enabledChanged(void* context, FormComponent* sender);
    static void alrmRepeatChanged(void* context, FormComponent* sender);

    Model* model;
    int index;
    bool receiver;
    // Set while the widgets are filled: their callbacks store nothing then.
    bool loading;

    Vector<String*> sensorTexts;
    Vector<TimerTelemList> sensorEntries;
    SoundFileChoice files;
    String conditionTexts[2];
    String* conditionOptions[2];
    String* vibrationOptions[cVIBRATION_OPTIONS];
    short vibrationKeys[cVIBRATION_OPTIONS];
    String valueText;

    TelemetrySelectBox* sensorBox;
    Buttonbox* activeButton;
    Selectbox* conditionBox;
    Intbox32* thresholdBox;
    Label* valueLine;
    FileSelectbox* fileBox;
    Inputbox* switchBox;
    Label* repeatTimes;
    Buttonbox* repeatButton;
    Buttonbox* voiceButton;
    Buttonbox* throttleButton;
    Buttonbox* preflightButton;
    KeyValueSelectbox* vibrationBox;

private:
    // The chosen sensor entry; "..." when nothing is chosen.
    TimerTelemList chosenSensor() const;
    void setButtonImage(Buttonbox* button, bool on);
};
