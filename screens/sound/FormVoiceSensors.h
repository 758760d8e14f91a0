#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "ui/Form.h"

#include <cstdint>

class Buttonbox;
class FormComponent;
class Model;
class Selectbox;
class Telemetry;

// "Sensors & Variables": for the receiver values and each telemetry value of a model, whether it
// is announced on repeat and on trigger, and with which priority.
class FormVoiceSensors : public Form
{
public:
    enum RowKind : uint8_t { ROW_RECEIVER = 0, ROW_TELEMETRY = 1 };

    // One value row: a receiver value (param: 0 "U-Rx", 1 "A1", 2 "A2") or a telemetry value
    // found again by sensor id and parameter.
    struct ValueRow
    {
        uint8_t kind = ROW_RECEIVER;
        uint32_t id = 0;
        uint8_t param = 0;
        Buttonbox* repeat = nullptr;
        Buttonbox* trigger = nullptr;
        Selectbox* priority = nullptr;
    };

    explicit FormVoiceSensors(Model* model);
    ~FormVoiceSensors() override;

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override { return false; }
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void buildMenu();

    // Which telemetry items get a row: no GPS, no dated time, no nameless sensor entry.
    static bool isListed(const Telemetry& item);
    static bool isHeading(const Telemetry& item);

    static void selectedIndexChanged(void* context, FormComponent* sender);

    Model* model;
    Vector<ValueRow> rows;
    bool filling;

private:
    void addValueRow(const String& label, ValueRow row, bool repeat, bool trigger, int priority);
    void changed(FormComponent* sender);

    String priorityTexts[3];
    String* priorityOptions[3];
};
