#pragma once

#include "base/String.h"
#include "ui/Form.h"

#include <cstdint>

class Label;
class Model;

// "Telemetry Controls": the model's sixteen telemetry controls with their type and live output;
// a control is edited in FormTelemetryControlEdit.
class FormTelemetryControl : public Form
{
public:
    static constexpr int ROW_HEIGHT = 22;

    FormTelemetryControl();
    ~FormTelemetryControl() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void buildMenu();

    Model* model;
    // The text of a live output; a fixed buffer, so drawing does not allocate.
    String outputText;

private:
    // Label and type text of row index from its control.
    void refreshRow(int index);
    void edit(int index);
};
