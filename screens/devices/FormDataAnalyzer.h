#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "devices/TelemetryParser.h"
#include "model/Telemetry.h"
#include "ui/Form.h"

#include <cstdint>

class FormComponent;
class Json;
class Label;
class Selectbox;

// The sensor values picked for the logs of one model; a record with an empty name is free.
struct ParamSensorModel
{
    uint8_t params[3] = {0, 0, 0};
    uint32_t ids[3] = {0, 0, 0};
    String modelName;

    void clear();
};

// Display unit choices of the analyzer, in the order of its settings page.
enum AnalyzerUnit : uint8_t {
    UNIT_DISTANCE = 0,
    UNIT_SPEED = 1,
    UNIT_TEMPERATURE = 2,
    UNIT_PRESSURE = 3,
    UNIT_VOLUME = 4,
    UNIT_FLOW = 5,
    UNIT_COUNT = 6,
};

// "Data Analyzer": picks a telemetry log and up to three of its values, sets the display units
// and opens the graph. The last log, the units and the picks of the last five models are kept
// in "./Analyzer.jsn".
class FormDataAnalyzer : public Form
{
public:
    static constexpr int cRECORDS = 5;
    static constexpr int cMAX_SENSORS = 100;
    static constexpr uint8_t cUNIT_COUNTS[UNIT_COUNT] = {5, 5, 2, 5, 5, 4};
    static const char* const cSETTINGS_FILE;

    FormDataAnalyzer();
    ~FormDataAnalyzer() override;

    static Form* instance(void*);

    bool buttonClicked(ButtonCode key, int count) override;
    int getTimeout() override { return 0; }
    int64_t returnValue() override { return 0; }
    void printForm(DisplayAdapter* view) override;

    int loadAnalyzer();
    int saveAnalyzer();
    void saveAnalyzerItem(Json& json, ParamSensorModel& record);
    void openLog();
    void convertUnitLabels(Telemetry* item);
    void addGraph();
    void buildMenu();
    void checkButtons();
    static void selectedIndexChanged(void* context, FormComponent* sender);

    bool isLogOpen() const { return !logPath.isEmpty(); }
    // The option index each box shows (0 for none).
    int chosenOption(int series) const;

    Label* logLabel;
    TelemetryParser parser;
    Vector<Telemetry> sensors;
    Vector<String*> options;
    Vector<short> optionMap;
    Selectbox* boxes[3];
    String logPath;
    ParamSensorModel* currentRecord;
    ParamSensorModel records[cRECORDS];
    uint8_t units[UNIT_COUNT];
    uint8_t modified;

private:
    void freeOptions();
    void selectLog();
    void openSettings();
    // Moves record `index` to the front, the ones before it one place down.
    void moveToFront(int index);
    int boxSeries(FormComponent* sender) const;

    bool loadFailed;
    bool loading;
};
