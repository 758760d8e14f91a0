#pragma once

#include "ui/Form.h"

#include <cstdint>

class Buttonbox;
class FormComponent;
class Model;
class Textbox;

// "New Model": asks for the name and type of a model built beside the active one, then leads
// through its setup pages (image, basic properties, functions, servos and, for a helicopter
// whose swash plate the transmitter mixes, the swash mix). Yes to the final question makes it
// the active model and saves it; the servo settings follow and every screen closes.
class FormModelType : public Form
{
public:
    FormModelType();
    ~FormModelType() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 40; }
    void printForm(DisplayAdapter*) override {}

    void buildMenu();
    void checkButtons();
    static void selectedIndexChanged(void* context, FormComponent* sender);

    // Swash mixing applies to a helicopter whose swash plate is neither mechanical nor mixed
    // by a Spirit unit.
    static bool swashMixApplies(const Model* model);

    Model* model;
    bool ready;
    Textbox* nameBox;
    Buttonbox* typeButtons[4];

private:
    // Runs the pages from the image page on; true when the model became the active model.
    bool runPages();
    void leavePages();
};
