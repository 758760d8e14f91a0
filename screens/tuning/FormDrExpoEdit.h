#pragma once

#include "ui/FlightModeScope.h"
#include "ui/Form.h"

class Row;
class Buttonbox;
class FormComponent;
class Inputbox;
class Intbox;
class Label;
class Model;
class Poly;
class FunctionSpec;

// The dual rates and expo of one function in the shown flight mode: three switch positions with
// negative and positive rate and expo, the dual-rate switch, "Prop." and (aileron, rudder) the
// symmetric dual rate; a graph beside it draws the response with the live input marker.
class FormDrExpoEdit : public Form
{
public:
    FormDrExpoEdit(Model* model, int functionIndex);
    ~FormDrExpoEdit() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void setValues();
    void checkButtons();
    void buildMenu();

    static void changedCallback(void* context, FormComponent* sender);
    static void buttonChanged(void* context, FormComponent* sender);
    static void globalLocalIndexChanged(void* context, FormComponent* sender);
    static void indexChanged(void* context, FormComponent* sender);

    // Frame lines.
    enum Line { LINE_TITLE = 0, LINE_POSITION = 2, LINE_RATE = 3, LINE_EXPO = 4, LINE_SWITCH = 5, LINE_SYMMETRIC = 6 };

    Model* model;
    int functionIndex;
    FlightModeScope scope;
    unsigned char position;
    short input;
    short output;
    bool twoSided;
    bool symmetricRow;

    Buttonbox* scopeIcon;
    Label* positionLabel;
    Row* rateRow;
    Row* expoRow;
    Intbox* drNegative;
    Intbox* drPositive;
    Intbox* expoNegative;
    Intbox* expoPositive;
    Inputbox* switchPicker;
    Buttonbox* propButton;
    Buttonbox* symmetricIcon;
    Buttonbox* symmetricButton;
    Poly* poly;

private:
    FunctionSpec* shownSpec();
    bool global();
    // Moves the focus inside row from one box to another, carrying an edit in progress.
    static void handOver(Row* row, Intbox* from, Intbox* to);
};
