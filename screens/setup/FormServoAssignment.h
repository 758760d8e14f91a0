#pragma once

#include "base/Vector.h"
#include "screens/setup/WizardPage.h"
#include "ui/Form.h"

#include <cstdint>

class FormComponent;
class Model;
class Selectbox;
class String;

// "Servo Assignment": which servo position of the model drives each output channel. Opened on
// the active model from the menus, or as a wizard page on a model flagged NEW_MODEL (F1 back
// gives 1, F5 forward gives 5).
class FormServoAssignment : public Form, public WizardPage
{
public:
    // The codes a Spirit flybarless unit expects on outputs 1 ... 6.
    static const short SpiritCodes[6];

    // On the given model, or on the active model when null.
    explicit FormServoAssignment(Model* model);
    ~FormServoAssignment() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return pageResult(); }

    static void changedCallback(void* context, FormComponent* sender);
    // Position of the first entry with that code; 0 ("...") when none.
    int findServoCodeIndex(short code) const;
    void loadServoLabels();
    void buildMenu(bool automatic);

    Model* model;
    bool noticeShown;
    Vector<String*> options;
    Vector<short> codes;
    Vector<Selectbox*> rows;

private:
    bool spiritRow(int output) const;
    void writeAssignment();
    void showNotice();
    void addOption(String* text, short code);
    void clearOptions();
};
