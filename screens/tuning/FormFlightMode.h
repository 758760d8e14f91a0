#pragma once

#include "base/Vector.h"
#include "ui/Form.h"

class FormComponent;
class Inputbox;
class Intbox;
class Model;
class Textbox;

// The model's flight modes, one row each: name, switching delay, switch and announcement sound.
// The default mode (list position 0) is always the last row.
class FormFlightMode : public Form
{
public:
    explicit FormFlightMode(Model* model = nullptr);
    ~FormFlightMode() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 200; }
    int64_t returnValue() override { return 0; }

    void buildMenu();
    void checkButtons();
    // The list position a row shows: the last row is the default mode.
    int positionOfRow(int row) const;

    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void changedCallback(void* context, FormComponent* sender);
    static void btnCallback(void* context, FormComponent* sender);

    Model* model;
    Vector<Textbox*> names;
    Vector<Intbox*> delays;
    Vector<Inputbox*> switches;
};
