#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "ui/Form.h"

class Buttonbox;
class FlightMode;
class FormComponent;
class Inputbox;
class Intbox;
class Model;
class Selectbox;
struct Image;

// The six digital trims of the shown flight mode on two pages: target, scope, current and
// stored value; trim mode, step and the two rates.
class FormDigitalTrim : public Form
{
public:
    static constexpr int cTRIMS = 6;
    static constexpr int cMODES = 5;

    FormDigitalTrim();
    ~FormDigitalTrim() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    void setValues();
    void checkButtons();
    void checkModeVisibility(FlightMode* mode);

    // The picture of trim 0 ... 3 (the trim pads); null for the others.
    static const Image* trimPicture(int trim);

    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void globalLocalIndexChanged(void* context, FormComponent* sender);
    static void pageChanged(void* context, FormComponent* sender);

    struct TrimRow
    {
        Intbox* negative;
        Intbox* positive;
        Intbox* step;
        Intbox* stored;
        Intbox* current;
        Selectbox* mode;
        Selectbox* target;
        Buttonbox* scope;
        Inputbox* control;
    };

    Model* model;
    uint8_t page;
    bool pageChangePending;
    uint8_t focusRequest;
    bool updating;
    Vector<String*> targetLabels;
    Vector<short> targetCodes;
    String* modeNames[cMODES];
    TrimRow rows[cTRIMS];

private:
    void switchPage();
    // The current-value boxes follow the trims as they move.
    void refreshCurrentValues();
    // Copies trim t of the shown mode into the modes its scope shares it with.
    void shareTrim(int t);
};
