#pragma once

#include "base/Vector.h"
#include "screens/setup/WizardPage.h"
#include "ui/Form.h"

#include <cstdint>

class FormComponent;
class Inputbox;
class Intbox;
class Model;
class ModelFunction;
class Textbox;

// "Functions Assignment": the model's functions with their labels, controls, trim controls and
// trim ranges; adds user functions, deletes functions and re-applies the automatic assignment.
// Also holds the rules that give a model its default functions from its type and configuration.
// As a wizard page on a model flagged NEW_MODEL, F1 back gives 1 and F5 forward gives 5.
class FormFunctionAssignment : public Form, public WizardPage
{
public:
    // On the given model, or on the active model when null.
    explicit FormFunctionAssignment(Model* model);
    ~FormFunctionAssignment() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override { return true; }
    int getTimeout() override { return 200; }
    int64_t returnValue() override { return pageResult(); }
    void printForm(DisplayAdapter*) override {}

    void buildMenu();
    void checkButtons();
    static void changedCallback(void* context, FormComponent* sender);
    static void indexChangedCallback(void* context, FormComponent* sender);

    // Adds the functions the configuration calls for and removes gyro, governor and gimbal
    // functions it no longer calls for; takes the editing bracket itself.
    static void assignDefault(Model* model);
    // Gives every function its default control again (labels stay), deletes the ones the
    // configuration no longer calls for and resets the digital trims of every flight mode.
    static void reAssignDefault(Model* model);
    // The code, the settings' control for it and, below 720, the label of that message.
    static void setFunction(ModelFunction& function, short code, int label);
    // The same with no control.
    static void setFunctionOff(ModelFunction& function, short code, int label);

    Model* model;
    Vector<Textbox*> labelBoxes;
    Vector<Inputbox*> controlBoxes;
    Vector<Inputbox*> trimBoxes;
    Vector<Intbox*> trimMaxBoxes;

private:
    static void assignDefaultAero(Model* model);
    static void assignDefaultHeli(Model* model);
    static void assignDefaultCopter(Model* model);
    static void assignDefaultGeneral(Model* model);
    static void reAssignDefaultAero(Model* model);
    static void reAssignDefaultHeli(Model* model);
    static void reAssignDefaultCopter(Model* model);
    static void reAssignDefaultGeneral(Model* model);
    static void reAssignDefaultGearGyro(Model* model, bool gear, bool gyro1, bool gyro2, bool gyro3);
    static void resetTrims(Model* model);
    void clearLists();
    int focusedRow() const;
};
