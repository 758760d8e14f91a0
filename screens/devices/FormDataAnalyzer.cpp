/*
 * Runs the log screen as two chained background reads. The constructor asks for the settings
 * bytes, settingsRead() parses them and, when a log path is stored, openLog() asks for that log's
 * header, which headerRead() turns into the options of the three boxes. A box's option index leads
 * through optionMap to an index in sensors, so these lists are rebuilt together. Picks are kept by
 * sensor id and param in currentRecord, a pointer into records, while loading stops box callbacks
 * from altering it during a rebuild. saveAnalyzer() runs after the settings page and in the
 * destructor, and writes when modified is set.
 */
#include "screens/devices/FormDataAnalyzer.h"

#include "base/FileHelpers.h"
#include "base/FileWork.h"
#include "base/Json.h"
#include "graphics/DisplayAdapter.h"
#include "graphics/Images.h"
#include "model/telemetry/TelemetryUnits.h"
#include "screens/devices/FormDataAnalyzerConfig.h"
#include "screens/devices/FormDataGraph.h"
#include "screens/devices/FormDataSelectLog.h"
#include "settings/BadFileCopy.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "settings/WholeFileSave.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Selectbox.h"

#include <strings.h>

#include <cstring>
#include <new>

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_DATA_ANALYZER = 56;
constexpr int cMESSAGE_RESULT_BASE = 313;
constexpr int cMESSAGE_SELECT_LOG = 529;
constexpr int cMESSAGE_SELECT_VARIABLE = 530;
constexpr int cHELP_DATA_ANALYZER = 17;
constexpr int cRESULT_SAVE_CONFIG = 18;
constexpr int cLOG_ROW = 2;
// Counts the components in the order buildMenu() adds them: heading 0, spacer 1, log row 2, then
// the part that is hidden while no log is chosen.
constexpr int cFIRST_HIDDEN_ROW = 3;
constexpr int cFIRST_BOX_ROW = 5;
constexpr int cBAR_Y[3] = {87, 109, 131};
constexpr int cNUMBER_COLUMN = 65;
const char cLOG_FOLDER[] = "./Log/";
const char cNO_CHOICE[] = "...\xC2\xBB";
// Indexed by AnalyzerUnit and used for both loading and saving. A renamed key is not found in an
// existing file, and that unit then keeps its default.
const char* const cUNIT_KEYS[UNIT_COUNT] = {"Dist", "Speed", "Temp", "Press", "Vol", "Flow"};

// A path read from the settings file is used only when it names something inside "./Log".
bool isLogPath(const char* path)
{
    // sizeof counts the terminating zero, so the prefix is 6 characters. The bare folder "./Log/"
    // is refused by the path[prefix] test, which is reached after the prefix has matched and so
    // stays inside the string.
    const size_t prefix = sizeof cLOG_FOLDER - 1;
    return path && std::strncmp(path, cLOG_FOLDER, prefix) == 0 && path[prefix] != '\0' &&
           isConfinedName(path + prefix);
}

bool unitIs(const Telemetry& item, const char* unit)
{
    // The whole text has to match, not just its start: "m" differs from "m/s" at the second
    // character.
    return std::strncmp(item.unit, unit, sizeof item.unit) == 0;
}

void showResult(int code)
{
    // Result codes are offsets into the message table: code 18 shows message 313 + 18 = 331.
    Form::setStatusMessage(locale.get(cMESSAGE_RESULT_BASE + code), 3);
}

} // namespace

const char* const FormDataAnalyzer::cSETTINGS_FILE = "./Analyzer.jsn";

void ParamSensorModel::clear()
{
    for (int k = 0; k < 3; ++k) {
        params[k] = 0;
        ids[k] = 0;
    }
    modelName.clear();
}

FormDataAnalyzer::FormDataAnalyzer()
    : logLabel(nullptr), parser(std::make_shared<TelemetryParser>()), sensors(cMAX_SENSORS), options(), optionMap(),
      boxes{}, logPath(60), currentRecord(nullptr), units{}, modified(0), loadFailed(false), loading(true)
{
    // Defaults from the general configuration; units not set here stay at index 0. loadAnalyzer()
    // later overwrites those that the settings file holds.
    const bool feet = config.getDistanceUnit() == DISTANCE_FEET;
    units[UNIT_DISTANCE] = feet ? 2 : 0;
    units[UNIT_SPEED] = feet ? 2 : 0;
    units[UNIT_TEMPERATURE] = config.getTemperatureUnit() == TEMPERATURE_FAHRENHEIT ? 1 : 0;

    setButtonIcon(2, &Images::Options);
    setButtonIcon(3, &Images::Graph);
    setButtonText(4, locale.get(cMESSAGE_OK));
    setHelp(cHELP_DATA_ANALYZER);
    setTitle(locale.get(cMESSAGE_DATA_ANALYZER));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));

    buildMenu();
    modified = 0;
    checkButtons();
    // The reading function touches nothing but the read object. Members are used in the second
    // function, which hands the result to settingsRead().
    reads.ask(
        std::make_shared<AnalyzerRead>(),
        [](AnalyzerRead& read) { read.result = readWholeFile(cSETTINGS_FILE, &read.bytes); },
        [this](AnalyzerRead& read) { settingsRead(read); });
}

FormDataAnalyzer::~FormDataAnalyzer()
{
    // The completion functions capture this, so outstanding reads are dropped before the members
    // they use go away.
    reads.drop();
    const int saved = saveAnalyzer();
    if (saved != 0)
        showResult(saved);
    freeOptions();
    // Takes back the true set by selectedIndexChanged() and by a failed headerRead().
    powerFormDisabled = false;
    // The log stays open in the parser: it is closed on the worker, after every read handed to it.
    FileWork::postRead(
        [kept = std::move(parser)]() mutable {
            kept.reset();
            return 0;
        },
        nullptr);
}

void FormDataAnalyzer::settingsRead(AnalyzerRead& read)
{
    // Loading changes nothing of its own.
    const uint8_t changed = modified;
    // The menu is rebuilt after loading because the log label takes its text from logPath when it
    // is created. currentRecord is still null here, so openLog() copies nothing from the new,
    // empty boxes, and headerRead() finds the record by model name.
    loadAnalyzer(read.result, read.bytes);
    buildMenu();
    modified = changed;
    loading = false;
    if (!logPath.isEmpty())
        openLog();
    checkButtons();
}

Form* FormDataAnalyzer::instance(void*)
{
    return new FormDataAnalyzer();
}

// The options vector owns its strings, and the boxes were given a pointer into it. A caller that
// keeps the form alive must give the boxes a new list afterwards, as both paths of headerRead()
// do.
void FormDataAnalyzer::freeOptions()
{
    for (String* text : options)
        delete text;
    options.clear();
    optionMap.clear();
}

int FormDataAnalyzer::loadAnalyzer(int readResult, const std::string& bytes)
{
    Json json;
    Vector<JsonKeyValue*>* root = nullptr;
    if (readResult == 0 && json.parseBytes(bytes) == JSON_OK)
        root = json.root.getObject();
    if (!root) {
        // Kept aside before the first save replaces it (nothing is kept when there is no file).
        loadFailed = true;
        return 5;
    }
    // A path outside the log folder becomes empty, which counts as no log chosen.
    if (String* path = Json::findString("Path", root))
        logPath.assign(isLogPath(path->c_str()) ? path->c_str() : "");
    for (int u = 0; u < UNIT_COUNT; ++u) {
        if (int* value = Json::findInt(cUNIT_KEYS[u], root)) {
            const int top = cUNIT_COUNTS[u] - 1;
            // Keeps the index inside the unit's choices: for "Temp", with two choices, a stored 7
            // becomes 1 and a stored -3 becomes 0.
            units[u] = static_cast<uint8_t>(*value < 0 ? 0 : (*value > top ? top : *value));
        }
    }
    if (Vector<JsonValue*>* data = Json::findArray("Data", root)) {
        // Element r fills record r. An element without a name leaves a free record and loading
        // goes on, while one that is not an array ends the loop.
        for (int r = 0; r < cRECORDS && r < static_cast<int>(data->count()); ++r) {
            Vector<JsonValue*>* element = Json::findArray(r, data);
            if (!element)
                break;
            ParamSensorModel& record = records[r];
            record.clear();
            String* name = Json::findString(0, element);
            if (!name || name->isEmpty())
                continue;
            record.modelName.assign(*name);
            // The name is at position 0, followed by id and param pairs at 1 and 2, 3 and 4, 5 and
            // 6. An incomplete pair stays 0, which later selects the "no choice" entry.
            for (int k = 0; k < 3; ++k) {
                int* id = Json::findInt(1 + 2 * k, element);
                int* param = Json::findInt(2 + 2 * k, element);
                if (id && param) {
                    record.ids[k] = static_cast<uint32_t>(*id);
                    record.params[k] = static_cast<uint8_t>(*param);
                }
            }
        }
    }
    return 0;
}

// The order written here must match the positions read in loadAnalyzer().
void FormDataAnalyzer::saveAnalyzerItem(Json& json, ParamSensorModel& record)
{
    json.openArray();
    json.addString(record.modelName.c_str());
    for (int k = 0; k < 3; ++k) {
        // An id above 0x7FFFFFFF goes out as a negative number, for example 0xFFFFFFFE as -2. The
        // cast back to unsigned in loadAnalyzer() restores it.
        json.addInt(static_cast<int32_t>(record.ids[k]));
        json.addInt(record.params[k]);
    }
    json.closeArray();
}

// Returns 0 when there is nothing to save, when the configuration is locked, and when the bytes
// were handed to the worker. A non-zero result means that building the JSON failed; write errors
// are reported by the callback below.
int FormDataAnalyzer::saveAnalyzer()
{
    if (!modified || config.isLocked())
        return 0;
    std::string bytes;
    Json json;
    json.openFile(WriteString, &bytes);
    json.openObject();
    json.addStringMember("Path", logPath.c_str());
    for (int u = 0; u < UNIT_COUNT; ++u)
        json.addIntMember(cUNIT_KEYS[u], units[u]);
    json.openObjectVar("Data");
    json.openArray();
    int written = 0;
    // The current model goes first and the others follow in their order. Free records are skipped,
    // so current A, a free record and C are stored as A, C.
    if (currentRecord && !currentRecord->modelName.isEmpty()) {
        saveAnalyzerItem(json, *currentRecord);
        ++written;
    }
    for (int r = 0; r < cRECORDS && written < cRECORDS; ++r) {
        if (&records[r] == currentRecord || records[r].modelName.isEmpty())
            continue;
        saveAnalyzerItem(json, records[r]);
        ++written;
    }
    json.closeArray();
    json.closeObjectVar();
    json.closeObject();
    if (json.closeFile() != JSON_OK)
        return cRESULT_SAVE_CONFIG;
    // Written on the file worker; a failure is said even when the screen has closed by then. A
    // file that failed to load is kept aside by every save of this screen: which of them lands
    // first is not known here.
    saveWholeFileInBackground(FileKind::Analyser, cSETTINGS_FILE, std::move(bytes), loadFailed, [](int result) {
        // No member is used here, because the form may be gone by now: the destructor itself calls
        // saveAnalyzer().
        if (result != 0)
            showResult(cRESULT_SAVE_CONFIG);
    });
    modified = 0;
    return 0;
}

// Clears the frame and creates everything anew, so logLabel and boxes point to new components
// after each call. The boxes have no options until headerRead() fills them. Adding or moving a
// component shifts the row constants and the fixed bar positions in cBAR_Y.
void FormDataAnalyzer::buildMenu()
{
    Frame* frame = rootFrame;
    frame->clearComponents();
    frame->addComponent(new Label(*locale.get(cMESSAGE_SELECT_LOG), FONT_BOLD));
    frame->addComponent(new Spacer(-1, 4));
    auto* logRow = new Row(2);
    auto* icon = new Buttonbox(&Images::GraphSmall);
    icon->disableFocus(true);
    logRow->addComponent(icon, 30);
    logLabel = new Label(logPath.isEmpty() ? "..." : logPath.c_str(), FONT_NORMAL);
    logRow->addComponent(logLabel, 280);
    frame->addComponent(logRow);
    frame->addComponent(new Spacer(-1, 8));
    frame->addComponent(new Label(*locale.get(cMESSAGE_SELECT_VARIABLE), FONT_BOLD));
    static const char* const numbers[3] = {"1)", "2)", "3)"};
    for (int s = 0; s < 3; ++s) {
        auto* row = new Row(2);
        // The number's column holds the series colour sample drawn at x 30 ... 59, clear of
        // the choice box's text.
        row->addComponent(new Label(numbers[s], FONT_NORMAL), cNUMBER_COLUMN);
        boxes[s] = new Selectbox(nullptr, 0, FONT_NORMAL, false);
        boxes[s]->setCallback(selectedIndexChanged, this);
        // Makes the row as wide as the log row: 65 + 245 = 310 = 30 + 280.
        row->addComponent(boxes[s], 310 - cNUMBER_COLUMN);
        frame->addComponent(row);
    }
    frame->setFocus(true, cLOG_ROW);
    frame->disableAnimating();
}

// Must run again when logPath becomes empty or gets set. The test looks at the path alone, so the
// rows can show before the log's header has arrived.
void FormDataAnalyzer::checkButtons()
{
    const bool open = isLogOpen();
    for (int row = cFIRST_HIDDEN_ROW; row < rootFrame->getComponentsCount(); ++row)
        rootFrame->getComponent(row)->setVisible(open);
    setButtonIcon(3, &Images::Graph, open ? BUTTON_ICON : BUTTON_ICON_ALT);
}

// The bars are painted at fixed positions instead of being components, so setVisible() does not
// reach them and the log test is repeated here.
void FormDataAnalyzer::printForm(DisplayAdapter* view)
{
    if (!isLogOpen())
        return;
    for (int s = 0; s < 3; ++s) {
        view->setColor(GetGRaphColor(s));
        view->filledRectangle(30, cBAR_Y[s], 30, 5);
    }
}

// Selects the display unit from the unit stored in the log: "kPa" with units[UNIT_PRESSURE] at 3
// gives unitIndex 3. Unknown units get 0. For temperature, whatever single byte comes before the
// "C" is accepted, so the match does not depend on how the degree sign is encoded. The index is
// set once per header read, so changed units need another openLog().
void FormDataAnalyzer::convertUnitLabels(Telemetry* item)
{
    if (!item)
        return;
    uint8_t index = 0;
    if (unitIs(*item, "m"))
        index = units[UNIT_DISTANCE];
    else if (unitIs(*item, "m/s"))
        index = units[UNIT_SPEED];
    else if (unitIs(*item, "kPa"))
        index = units[UNIT_PRESSURE];
    else if (unitIs(*item, "ml"))
        index = units[UNIT_VOLUME];
    else if (unitIs(*item, "mlM"))
        index = units[UNIT_FLOW];
    else if (item->unit[0] != '\0' && item->unit[1] == 'C' && item->unit[2] == '\0')
        index = units[UNIT_TEMPERATURE];
    item->unitIndex = index;
}

int FormDataAnalyzer::chosenOption(int series) const
{
    const int index = boxes[series] ? boxes[series]->selectedIndex() : -1;
    // No box and no selection both fold onto entry 0, the "no choice" entry.
    return index < 0 ? 0 : index;
}

void FormDataAnalyzer::moveToFront(int index)
{
    if (index <= 0)
        return;
    // Copied first because the loop overwrites this slot. With index 2, A B C D E becomes C A B D
    // E. A pointer into records then refers to another model, so headerRead() sets currentRecord
    // again after the call.
    ParamSensorModel moved = records[index];
    for (int r = index; r > 0; --r)
        records[r] = records[r - 1];
    records[0] = moved;
}

// Stores the visible picks in the current record before asking for the header, since headerRead()
// rebuilds the boxes and selects again by id and param. loading stays true until that has
// finished.
void FormDataAnalyzer::openLog()
{
    loading = true;
    logLabel->setLabel(logPath);
    if (currentRecord) {
        for (int s = 0; s < 3; ++s) {
            const int option = chosenOption(s);
            // A box on "no choice" leaves the stored pick alone, so a value missing from this log
            // is still remembered for the model's other logs.
            if (option <= 0 || option >= static_cast<int>(optionMap.count()) || optionMap[option] < 0)
                continue;
            const Telemetry& sensor = sensors[static_cast<unsigned>(optionMap[option])];
            currentRecord->ids[s] = sensor.id;
            currentRecord->params[s] = sensor.param;
        }
    }

    // The worker gets its own copy of the path and its own reference to the parser, so it does not
    // touch the form's members.
    auto read = std::make_shared<AnalyzerRead>();
    read->path = logPath.c_str();
    reads.ask(
        read,
        [reader = parser](AnalyzerRead& header) {
            header.result = reader->getSensors(header.path.c_str(), &header.sensors);
            header.modelName.assign(reader->getModelName());
        },
        [this](AnalyzerRead& header) { headerRead(header); });
}

// Replaces the sensors, finds or creates the model's record, and rebuilds the options with that
// record's picks selected. The option texts are freed first, so both outcomes have to give the
// boxes a new list.
void FormDataAnalyzer::headerRead(AnalyzerRead& read)
{
    sensors.clear();
    for (const Telemetry& sensor : read.sensors)
        sensors.append(sensor);
    const int opened = read.result;
    freeOptions();
    if (opened != 0) {
        for (Selectbox* box : boxes)
            box->setOptions(nullptr, 0);
        currentRecord = nullptr;
        // With the path cleared and modified set, the next save drops this log, so it is not tried
        // again when the screen is next opened.
        logPath.clear();
        logLabel->setLabel("");
        modified = 1;
        powerFormDisabled = true;
        showResult(opened);
        checkButtons();
        loading = false;
        return;
    }

    // Entry 0 means "no choice" and maps to -1. A map entry is added after its text has gone into
    // options, which keeps both lists on the same index.
    String* none = new (std::nothrow) String(cNO_CHOICE);
    if (none && options.append(none) == 0)
        optionMap.append(-1);
    else
        delete none;
    setStatusMessage(read.modelName.c_str(), 1);

    const char* name = read.modelName.c_str();
    // The same model, ignoring case, keeps its record and so the picks openLog() has just stored.
    // Another model's record is moved to the front. An unknown model gets a cleared record 0, and
    // the last of the five is dropped.
    if (!currentRecord || strcasecmp(currentRecord->modelName.c_str(), name) != 0) {
        int found = -1;
        for (int r = 0; r < cRECORDS && found < 0; ++r)
            if (!records[r].modelName.isEmpty() && strcasecmp(records[r].modelName.c_str(), name) == 0)
                found = r;
        if (found >= 0) {
            moveToFront(found);
        } else {
            for (int r = cRECORDS - 1; r > 0; --r)
                records[r] = records[r - 1];
            records[0].clear();
            records[0].modelName.assign(name);
        }
        currentRecord = &records[0];
    }

    int shown[3] = {0, 0, 0};
    String deviceName;
    unsigned int device = 0;
    bool firstSensor = true;
    for (unsigned i = 0; i < sensors.count(); ++i) {
        Telemetry& sensor = sensors[i];
        convertUnitLabels(&sensor);
        // The flag is needed because the first device may have id 0, the start value of device.
        // Clearing the name keeps a device without a name entry from showing the previous one's.
        if (firstSensor || sensor.id != device) {
            deviceName.clear();
            device = sensor.id;
            firstSensor = false;
        }
        // An entry with param 0 carries the device's name and is not selectable. Followed by a
        // value labelled "A1" of the same id, the name "Rx" gives an option starting with "Rx:
        // A1".
        if (sensor.param == 0) {
            loadStringFromVelabox(deviceName, sensor.label);
            continue;
        }
        String* text = new (std::nothrow) String();
        if (!text)
            break;
        text->append(deviceName);
        text->append(": ");
        appendStringFromVelabox(*text, sensor.label);
        text->append("  [");
        appendUnitFromTelemetry(*text, &sensor);
        text->append("]");
        if (options.append(text) != 0) {
            delete text;
            break;
        }
        // Name entries make the indexes differ: for name, value, value, name, value the map
        // becomes -1, 1, 2, 4.
        optionMap.append(static_cast<short>(i));
        // The option just appended is at count - 1. The first match is kept if an id and param
        // pair occurs twice.
        for (int s = 0; s < 3; ++s)
            if (currentRecord->ids[s] == sensor.id && currentRecord->params[s] == sensor.param && shown[s] == 0)
                shown[s] = static_cast<int>(options.count()) - 1;
    }
    for (int s = 0; s < 3; ++s) {
        // All three boxes share this one array, so its address is taken after the last append,
        // which could have moved it.
        boxes[s]->setOptions(options.begin(), static_cast<int>(options.count()));
        boxes[s]->setIndex(shown[s]);
    }
    checkButtons();
    loading = false;
}

int FormDataAnalyzer::boxSeries(FormComponent* sender) const
{
    for (int s = 0; s < 3; ++s)
        if (boxes[s] == sender)
            return s;
    return -1;
}

// Changes made while lists are being rebuilt are ignored; otherwise filling the boxes could
// overwrite the stored picks.
void FormDataAnalyzer::selectedIndexChanged(void* context, FormComponent* sender)
{
    auto* self = static_cast<FormDataAnalyzer*>(context);
    const int series = self->boxSeries(sender);
    if (self->loading || series < 0 || !self->currentRecord)
        return;
    const int option = self->chosenOption(series);
    // Zeros stand for "no choice": entries with param 0 are never offered as options, so
    // headerRead() finds no match and shows entry 0.
    uint32_t id = 0;
    uint8_t param = 0;
    if (option > 0 && option < static_cast<int>(self->optionMap.count()) && self->optionMap[option] >= 0) {
        const Telemetry& sensor = self->sensors[static_cast<unsigned>(self->optionMap[option])];
        id = sensor.id;
        param = sensor.param;
    }
    self->currentRecord->ids[series] = id;
    self->currentRecord->params[series] = param;
    self->modified = 1;
    powerFormDisabled = true;
}

void FormDataAnalyzer::addGraph()
{
    if (!isLogOpen())
        return;
    // These point into sensors and hold until the next headerRead() replaces its contents. A
    // series without a pick is passed as null.
    Telemetry* items[3] = {nullptr, nullptr, nullptr};
    for (int s = 0; s < 3; ++s) {
        const int option = chosenOption(s);
        if (option > 0 && option < static_cast<int>(optionMap.count()) && optionMap[option] >= 0)
            items[s] = &sensors[static_cast<unsigned>(optionMap[option])];
    }
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->addForm(new FormDataGraph(&logPath, parser.get(), items[0], items[1], items[2]), true);
}

void FormDataAnalyzer::selectLog()
{
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return;
    // The form writes into this local string, so the code relies on addForm() returning after the
    // form has closed. A return value other than 1, or an empty name, leaves the present log as it
    // is.
    String chosen(60);
    manager->addForm(new FormDataSelectLog(&chosen), true);
    if (manager->lastReturnValue != 1 || chosen.isEmpty())
        return;
    logPath.assign(chosen);
    openLog();
    modified = 1;
}

void FormDataAnalyzer::openSettings()
{
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager)
        return;
    manager->addForm(new FormDataAnalyzerConfig(this), true);
    if (manager->lastReturnValue != 1)
        return;
    // Reading the header again applies the new units to the sensors and option texts. openLog()
    // stores the picks before it queues the read, so the save below already includes them.
    if (isLogOpen())
        openLog();
    const int saved = saveAnalyzer();
    if (saved != 0)
        showResult(saved);
}

bool FormDataAnalyzer::buttonClicked(ButtonCode key, int)
{
    // A waiting read uses the parser and will replace sensors, and addGraph() hands out both.
    if (reads.pending() && key != KEY_5 && key != KEY_ESC)
        return false;
    switch (key) {
    case KEY_ENTER:
        if (rootFrame->getFocusIndex() == cLOG_ROW)
            selectLog();
        else
            addGraph();
        return true;
    case KEY_4:
        addGraph();
        return true;
    case KEY_3:
        openSettings();
        return true;
    case KEY_5:
    case KEY_ESC:
        removeForm();
        return true;
    default:
        return false;
    }
}
