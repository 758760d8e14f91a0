#pragma once

#include "ui/Form.h"

class Model;

// The add question of the flight-mode list: a copy of the highlighted mode, or a blank mode
// built on the default one. Without a highlighted mode a blank mode is added at once.
class FormFlightModeEdit : public Form
{
public:
    FormFlightModeEdit(Model* model, int position);

    bool buttonClicked(ButtonCode key, int count) override;
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return result; }

    // Appends a mode with the default mode's settings, no name, delay, switch or sound.
    void addBlankMode();

    Model* model;
    int32_t position;
    int32_t result;
};
