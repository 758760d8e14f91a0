#pragma once

#include "base/Vector.h"
#include "model/SwitchItem.h"
#include "ui/Form.h"

#include <cstdint>

class Control;
class FlightMode;
class FormComponent;
class Intbox;
class Model;

// "Select Input Control": picks and tunes the source of a SwitchItem. Detect face: a moved
// hardware control is taken, or a source is chosen from twelve kind lists with live values. Edit
// face: switch point, threshold, proportional, centred, reversed, clear. The working item is
// copied over the target (which may be null) only on confirmation; returnValue() is always 0.
class FormInputBox2 : public Form
{
public:
    static constexpr int cKIND_LISTS = 12;
    static constexpr int cMAX_ROWS = 32;

    explicit FormInputBox2(SwitchItem* target);
    ~FormInputBox2() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override;
    int64_t returnValue() override;
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    void initValues();
    void parseButtons();
    void disableSelecting();
    static void linkClicked(void* context, FormComponent* sender);
    // The edit face's line over the threshold scale: "Switch On: « " percent "% »".
    void thresholdText(String& out) const;

    Model* model;
    Control* controls;
    SwitchItem* target;
    Vector<int16_t> startValues;
    Vector<int16_t> ids;
    SwitchItem item;
    uint8_t detecting;
    uint8_t modified;
    uint8_t rebuildRequested;
    int32_t kindList;
    int32_t rememberedRow;
    int32_t rowKinds[cKIND_LISTS];

    // The source of each row of a kind list (after the back link) and its live-value box.
    struct Source
    {
        int8_t kind;
        int16_t id;
        Intbox* box;
    };
    Source sources[cMAX_ROWS];
    uint8_t sourceCount;

private:
    // A three-slot row; boxWidth 0 leaves out the live-value box, bar draws it as a centred bar. A lead
    // component (owned by the row from here on) takes a first slot of leadColumn px.
    void addSource(int kind, int id, const char* name, const char* description, short nameColumn, short boxWidth,
                   bool bar, FormComponent* lead = nullptr, short leadColumn = 0);
    void addFlightMode(FlightMode* mode, int index);
    // The live value of a row of the current kind list; false while its box is hidden.
    bool liveValue(const Source& s, short* value) const;
    void buildKindList();
    void refreshLiveValues();
    bool detectControl();
    void confirm();
    // Closes; a change is applied when the question is answered yes.
    void closeAsking();
    void clearItem();
    void toggleMode();
    void setSwitchPoint();
    bool onControl() const;
    bool thresholdEditable() const;
    short sourceRaw() const;
};

// v / 40 truncated, plus 1 when the remainder exceeds 20.
int roundedPercent(int v);
