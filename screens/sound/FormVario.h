#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "model/TimerTelemList.h"
#include "ui/Form.h"

#include <cstdint>

class Buttonbox;
class FormComponent;
class Inputbox;
class Intbox;
class Label;
class Model;
class Selectbox;
class Vario;

// "Vario": where the vario's tone comes from and, for a measured value, how each of the three
// settings (chosen by the mode switch) scales it; the tone is shown live as a bar.
class FormVario : public Form
{
public:
    // Rows of the frame.
    enum Rows : int {
        ROW_MODE = 0,
        ROW_SWITCH = 1,
        ROW_SENSOR = 2,
        ROW_DEAD_ZONE = 3,
        ROW_RANGE = 4,
        ROW_GAP1 = 5,
        ROW_GAP2 = 6,
        ROW_TONE = 7,
        ROW_COUNT = 8,
    };
    // What is shown: the mode, or 4 for a measured value whose setting is off; -1 before the first.
    enum VisibilityState : int {
        STATE_NONE = -1,
        STATE_OFF = 0,
        STATE_MEASURED = 2,
        STATE_DISABLED = 4,
    };

    FormVario();
    ~FormVario() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    void setValues();
    void checkButtons();

    static void modeIndexChanged(void* context, FormComponent* sender);
    static void enabledChanged(void* context, FormComponent* sender);
    static void selectedIndexChanged(void* context, FormComponent* sender);

    Model* model;
    Vario* vario;
    int settingsIndex;
    // The sensor choices: texts and, at the same positions, {kind, sensor id, parameter}.
    Vector<String*> sensorTexts;
    Vector<TimerTelemList> sensorEntries;
    int lastState;
    String key1Text;
    bool filling;

    Selectbox* modeBox;
    Inputbox* switchBox;
    Buttonbox* enabledButton;
    Selectbox* sensorBox;
    Intbox* deadZoneNegBox;
    Intbox* deadZonePosBox;
    Intbox* minBox;
    Intbox* centerBox;
    Intbox* maxBox;
    Label* deadZoneUnit;
    Label* rangeUnit;
    Label* valueLabel;
    Intbox* toneBar;

private:
    void buildSensorList();
    void pickSensor();
    void store(FormComponent* changed);
    void toggleEnabled();
    const TimerTelemList* chosenEntry() const;

    String luaText;
    String* modeOptions[4];
};
