#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "model/ModelLimits.h"
#include "ui/Form.h"

#include <cstdint>

class Buttonbox;
class FormComponent;
class InputViewbox;
class Inputbox;
class Intbox;
class Label;
class Model;
class Selectbox;

// "Wireless Modes/Trainer": the radio-link mode (default, student, teacher, teacher with PPM
// input, double path), receiver pairing, the 900 MHz backup and 24-channel options, the trainer
// table of the model's functions, four emulated controls, and transmission on/off on soft key 1.
class FormTrainer : public Form
{
public:
    // Fixed rows of the frame; the function rows follow the table header.
    enum RowIndex : int {
        ROW_MODE = 0,
        ROW_TRAINER_SWITCH = 1,
        ROW_PAIR_PRIMARY = 2,
        ROW_PAIR_SECONDARY = 3,
        ROW_BACKUP_900 = 4,
        ROW_PAIR_900 = 5,
        ROW_ALARM = 7,
        ROW_24_CHANNELS = 8,
        ROW_TABLE_HEADER = 9,
        ROW_FIRST_FUNCTION = 10,
    };
    static constexpr int cMODE_COUNT = 5;
    static constexpr int cMODULE_OPTIONS = 5;
    static constexpr int16_t cPAIRING_HOLD_OFF = 1000;
    static constexpr int16_t cSECONDARY_LIMIT = 10000;

    FormTrainer();
    ~FormTrainer() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    // Selects the entry carrying this mode value (none: index -1).
    void setSelectedTrainerMode(int mode);
    // The selected entry's mode value, 0 when nothing is selected.
    int getSelectedTrainerMode() const;

    static void modeChangeCallback(void* context, FormComponent* sender);
    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void buttonIndexChanged(void* context, FormComponent* sender);

    Model* model;
    String* modeLabels[cMODE_COUNT];
    short modeValues[cMODE_COUNT];
    String* moduleLabels[cMODULE_OPTIONS];
    String* alarmLabels[4];
    Selectbox* modeList;
    Selectbox* moduleList;
    Selectbox* alarmList;
    Inputbox* trainerSwitch;
    Buttonbox* pairPrimary;
    Buttonbox* pairSecondary;
    Buttonbox* backup900;
    Buttonbox* pair900;
    Buttonbox* channels24;
    // Per function, then (the last four of all but valueBoxes and stateLabels) per emulated control.
    Vector<Intbox*> valueBoxes;
    Vector<Intbox*> channelBoxes;
    Vector<Buttonbox*> enableButtons;
    Vector<InputViewbox*> bars;
    Vector<Label*> stateLabels;
    Inputbox* controlSwitches[cMAX_TRAINER_CHANNELS];
    uint8_t busy;
    int functionCount;
    int controlsHeaderRow;
    int16_t pairingHoldOff;
    int16_t secondaryLimit;

private:
    void buildMenu();
    void addFunctionRow(int index);
    void addControlRows();
    void applyVisibility(int mode);
    void updatePairingButtons();
    void updateOnlineKey();
    bool transmitting() const;
    // Asks "Disable transmission?"; true on yes.
    static bool confirmDisable();
    void switchTransmission();
};
