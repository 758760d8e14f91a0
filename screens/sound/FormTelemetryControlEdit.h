#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "model/TimerTelemList.h"
#include "ui/Form.h"

#include <cstdint>

class Buttonbox;
class CharSelectbox;
class FormComponent;
class Inputbox;
class Intbox;
class Intbox32;
class Label;
class Model;
class Selectbox;
class TelemetryControl;
class TelemetrySelectBox;
class Textbox;

// The conditions of a switch-type telemetry control, by its condition number.
extern const char* const strCondition[3];

// The editor of one telemetry control: label, source, type and either the proportional range and
// filter or the switch condition and duration, the default output and the enabling switch.
class FormTelemetryControlEdit : public Form
{
public:
    // Rows of the frame.
    enum Rows : int {
        ROW_NAME = 0,
        ROW_GAP = 1,
        ROW_SENSOR = 2,
        ROW_TYPE = 3,
        ROW_RANGE = 4,
        ROW_GAP2 = 5,
        ROW_FILTER = 6,
        ROW_CONDITION = 7,
        ROW_DURATION = 8,
        ROW_DEFAULT = 9,
    };
    static constexpr int LIMIT = 990000;
    static constexpr int TABLE_LIMIT = 999000;

    FormTelemetryControlEdit(Model* model, short index);
    ~FormTelemetryControlEdit() override;

    bool buttonClicked(ButtonCode key, int count) override;
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    void setValues(bool setRanges, FormComponent* changed);
    void setDecimals(int limit);
    void checkButtons();

    static void selectedIndexChanged(void* context, FormComponent* sender);

    Model* model;
    TelemetryControl* control;
    short index;
    // The sensor choices: texts and, at the same positions, {kind, sensor id, parameter}.
    Vector<String*> sensorTexts;
    Vector<TimerTelemList> sensorEntries;
    bool filling;

    Textbox* labelBox;
    Buttonbox* enabledButton;
    TelemetrySelectBox* sensorBox;
    Selectbox* typeBox;
    Intbox32* minBox;
    Intbox32* centerBox;
    Intbox32* maxBox;
    Label* rangeUnit;
    Intbox* filterBox;
    CharSelectbox* conditionBox;
    Intbox32* thresholdBox;
    Intbox32* toleranceBox;
    Label* conditionUnit;
    Intbox* durationBox;
    Intbox* defaultBox;
    Inputbox* switchBox;

private:
    void buildSensorList();
    void store(FormComponent* changed);
    // Decimals and range boxes for a newly chosen source.
    void takeSensor(unsigned int id, unsigned char param);
    void presetRange(unsigned int id, unsigned char param);
    void setRange(int minimum, int center, int maximum);

    String* typeOptions[2];
    String nameText;
    // The text of the live output; a fixed buffer, so drawing does not allocate.
    String outputText;
};
