#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "ui/FlightModeScope.h"
#include "ui/Form.h"

class Buttonbox;
class FormComponent;
class Intbox;
class Model;
class Selectbox;

// The model's free mixes in the shown flight mode, one row each: source, target, master value
// and scope; Copy, Add (the new-mix dialog), Delete and Edit (the mix settings).
class FormMixer : public Form
{
public:
    FormMixer();
    ~FormMixer() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 100; }
    int64_t returnValue() override { return 0; }

    void buildMenu();
    void setValues();
    void checkButtons();
    // The active flight mode's value list has reached its limit.
    bool isFull();
    int focusedRow();

    static void indexChanged(void* context, FormComponent* sender);
    static void valueChanged(void* context, FormComponent* sender);
    static void globalLocalChanged(void* context, FormComponent* sender);

    Model* model;
    FlightModeScope scope;
    // The function choices: "...", the model's functions, then the source-only entries.
    Vector<String*> names;
    Vector<short> codes;
    int sourceOnlyCount;
    Vector<Selectbox*> sources;
    Vector<Selectbox*> targets;
    Vector<Intbox*> values;
    Vector<Buttonbox*> scopeIcons;

private:
    void openAdd();
    void openSettings(int index);
    void rebuildFocusing(int row);
};

// The first list position of a code; -1 when it is not listed among the first count entries.
int choicePosition(const Vector<short>& codes, int count, short code);
