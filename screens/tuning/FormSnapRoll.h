#pragma once

#include "model/SnapRoll.h"
#include "ui/FlightModeScope.h"
#include "ui/Form.h"

class Buttonbox;
class FormComponent;
class Inputbox;
class Intbox;
class Label;
class Model;
class Selectbox;
class String;
struct Image;

// The four snap rolls of the shown flight mode (up-right, down-right, up-left, down-left): their
// switches, deflections and delays, and the trigger mode with its master switch.
class FormSnapRoll : public Form
{
public:
    static constexpr int cDIRECTIONS = 4;

    FormSnapRoll();

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void setValues();
    // The record the widgets show.
    SnapRoll shownSnapRoll();
    // The icon of a direction 0 ... 3.
    static const Image* directionImage(int direction);

    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void globalLocalChanged(void* context, FormComponent* sender);

    Model* model;
    FlightModeScope scope;
    String* modeNames[2];
    Selectbox* modeBox;
    Label* masterLabel;
    Inputbox* masterSwitch;
    Buttonbox* scopeIcon;
    Intbox* aileron[cDIRECTIONS];
    Intbox* elevator[cDIRECTIONS];
    Intbox* rudder[cDIRECTIONS];
    Intbox* delayUp[cDIRECTIONS];
    Intbox* delayDown[cDIRECTIONS];
    Inputbox* switches[cDIRECTIONS];

private:
    void buildMenu();
    bool global() const;
    void showMaster(bool master);
};
