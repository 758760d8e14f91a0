#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "devices/TelemetryParser.h"
#include "model/Telemetry.h"
#include "ui/Form.h"
#include "ui/ScreenRead.h"

#include <cstdint>
#include <memory>
#include <string>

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

// What the file worker read for the analyser: the settings file's bytes, or a log's header.
struct AnalyzerRead
{
    std::string path;
    int result = 0;
    std::string bytes;
    Vector<Telemetry> sensors{100};
    String modelName{};
};

// "Data Analyzer": picks a telemetry log and up to three of its values, sets the display units
// and opens the graph. The last log, the units and the picks of the last five models are kept
// in "./Analyzer.jsn". The settings and the log's header are read on the file worker; the screen
// takes no key but closing until what it asked for is in.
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

    // Parses the settings file's bytes; readResult is the read's code (0 read).
    int loadAnalyzer(int readResult, const std::string& bytes);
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
    // Used on the file worker only; handed back to it to be closed there.
    std::shared_ptr<TelemetryParser> parser;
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
    void settingsRead(AnalyzerRead& read);
    void headerRead(AnalyzerRead& read);

    ScreenRead<AnalyzerRead> reads;

    bool loadFailed;
    bool loading;
};
