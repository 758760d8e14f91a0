#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "ui/Form.h"

#include <cstdint>

class FormComponent;
class Label;
class Model;
class Selectbox;
class Telemetry;

// "Sensors/Logging Setup": the active model's telemetry items with their logging flag and
// display unit, sensor renaming and deletion, the receiver logging bit and the way to the
// transmitter status logging screen.
class FormSensorSetup : public Form
{
public:
    enum RowKind : uint8_t { ROW_FIXED = 0, ROW_ITEM = 2 };
    static constexpr int FIXED_ROWS = 3;
    static constexpr int MAX_DELETED = 80;

    // What a frame child shows: a fixed row or gap (id all ones), or a telemetry item.
    struct RowItem
    {
        uint8_t kind = ROW_FIXED;
        uint32_t id = 0xFFFFFFFFu;
        uint8_t param = 0;
    };
    struct DeletedItem
    {
        uint32_t id = 0;
        uint8_t param = 0;
    };

    FormSensorSetup();
    ~FormSensorSetup() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    bool timerCallback() override;
    int getTimeout() override { return 200; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    void buildMenu();
    void checkButtons();

    static void frameIndexChanged(void* context, FormComponent* sender);
    static void selectedIndexChanged(void* context, FormComponent* sender);
    static void nameChanged(void* context, FormComponent* sender);

    // The live text of a value item: a date, a time, a GPS coordinate, or the converted value
    // with its unit while it may be shown, else "-".
    static void composeLiveValue(String& text, const Telemetry& item);

    Model* model;
    Vector<RowItem> rowItems;
    Vector<Selectbox*> loggingBoxes;
    Vector<Selectbox*> unitBoxes;
    Vector<DeletedItem> deletedItems;
    Selectbox* receiverBox;
    int itemCount;
    String countText;
    String liveText;

private:
    void addRow(FormComponent* row, const RowItem& item, Selectbox* logging, Selectbox* unit);
    void addItemRows(const Telemetry& item);
    void writeBack();
    void rename();
    void deleteFocused();
    void reset();
    const RowItem* focusedRow() const;
    void sensorTitle(String& text, const Telemetry& item) const;

    String unitTexts[5][5];
    String* unitOptions[5][5];
};
