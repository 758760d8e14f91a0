/*
 * Converts servos, timers, logic switches, sequences, accelerometer settings and Lua controls
 * between the model and its JSON records. The save methods write through the Json writer they are
 * given; the load methods take the model and one parsed record and change the model directly.
 * Servo, logic switch and sequence records carry the number of the slot they fill, Lua controls go
 * by their place in the array, and timers are appended in loading order. The servo and logic
 * switch lists must therefore already have their slots when their records are loaded. Value ranges
 * are applied while loading.
 */
#include "base/Json.h"
#include "base/MathUtils.h"
#include "model/Model.h"
#include "model/file/ModelFile.h"

using namespace ModelFileIo;

namespace {

constexpr int cFIRST_SERVO_CODE = 256;
constexpr int cLAST_SERVO_CODE = 311;
// Lap times end up in unsigned short, which holds up to 65535, so 36000 survives the narrowing in
// restoreTimerRun. A signed short would not hold it.
constexpr int cMAX_LAP_TIME = 36000;
// Point values are stored as signed char, so this limit has to stay at or below 127.
constexpr int cMAX_POINT_VALUE = 125;
// The fields are app ID, number, label and short label, in the order saveLuaCtrl writes them.
constexpr int cLUA_CONTROL_FIELDS = 4;
// Counts characters without the terminator, so LuaControl::shortLabel needs room for four bytes.
constexpr int cLUA_SHORT_LABEL = 3;

// "Time-Reset" of the model: 0 keeps every timer's run across a reload, 1 only those of the long
// reset type, anything else none.
bool keepsTimerRun(uint32_t timeReset, const Timer& timer)
{
    // With timeReset 1, a RESET_LONG timer gets its saved time and laps back, while a RESET_SHORT
    // timer starts without them.
    return timeReset == 0 || (timeReset == 1 && timer.getResetType() == RESET_LONG);
}

// Brings back the elapsed time and the laps. The lap count comes from the number of values in
// "Round-Val", not from the "Round-Len" member that saveTimer also writes.
void restoreTimerRun(Timer& timer, Vector<JsonKeyValue*>* object)
{
    readInt(object, "Time", &timer.currentTime);
    // Laps are read as int first, so that the range is applied before they are narrowed to the
    // timer's unsigned short.
    int laps[cMAX_ROUND_TIMES];
    const int count = readClampedInts(object, "Round-Val", 0, cMAX_LAP_TIME, laps, cMAX_ROUND_TIMES);
    // Without laps in the record, the timer keeps the laps and lapCount it already has; only the
    // time may have changed.
    if (count == 0)
        return;
    for (int i = 0; i < count; ++i)
        timer.laps[i] = static_cast<unsigned short>(laps[i]);
    // lapCount is a signed char, so cMAX_ROUND_TIMES must not exceed 127.
    timer.lapCount = static_cast<signed char>(count);
}

// Writes two parallel arrays as one list of pairs: times {0, 20} with values {-100, 100} become
// [[0,-100],[20,100]]. A count of 0 gives an empty array, which readPoints accepts as no points.
void putPoints(Json& json, const char* key, const unsigned short* times, const signed char* values, int count)
{
    json.openObjectVar(key);
    json.openArray();
    for (int i = 0; i < count; ++i) {
        json.openArray();
        json.addInt(times[i]);
        json.addInt(values[i]);
        json.closeArray();
    }
    json.closeArray();
    json.closeObjectVar();
}

// [time, value] pairs up to the first entry that is not an array; a pair missing an element is
// skipped. insert keeps the list in time order.
void readPoints(Vector<JsonKeyValue*>* object, const char* key, Sequencer& sequencer,
                void (Sequencer::*insert)(unsigned short, signed char))
{
    // Points are inserted into what the sequencer already holds; nothing is cleared here. A null
    // list ends the loop before its first pass.
    Vector<JsonValue*>* points = Json::findArray(key, object);
    for (unsigned int i = 0; points && i < points->count(); ++i) {
        Vector<JsonValue*>* pair = Json::findArray(static_cast<int>(i), points);
        if (!pair)
            break;
        int* time = Json::findInt(0, pair);
        int* value = Json::findInt(1, pair);
        if (!time || !value)
            continue;
        // The value is limited as an int because the cast to signed char comes later: 200 becomes
        // 125 here, whereas casting 200 directly would give -56.
        int clamped = *value;
        checkLimits(&clamped, -cMAX_POINT_VALUE, cMAX_POINT_VALUE);
        (sequencer.*insert)(static_cast<unsigned short>(*time), static_cast<signed char>(clamped));
    }
}

// The three axes' field at offset member of each AccelerometerSetting::Axis.
template <typename T>
void putAxes(Json& json, const char* key, const AccelerometerSetting& setting, T AccelerometerSetting::Axis::*field)
{
    // The field sits in three separate Axis structs, so its values are gathered into one
    // contiguous array for the writer. The member pointer lets one template serve filter, rate,
    // dead zone and neutral.
    T values[3];
    for (int i = 0; i < 3; ++i)
        values[i] = setting.axes[i].*field;
    json.addIntArrayMember(key, values, 3);
}

template <typename T>
void readAxes(Vector<JsonKeyValue*>* object, const char* key, int min, int max, AccelerometerSetting& setting,
              T AccelerometerSetting::Axis::*field)
{
    int values[3];
    // Only as many axes change as the array has values: with two values, axes 0 and 1 are set and
    // axis 2 keeps its setting.
    const int count = readClampedInts(object, key, min, max, values, 3);
    for (int i = 0; i < count; ++i)
        setting.axes[i].*field = static_cast<T>(values[i]);
}

} // namespace

// The index is written into the record because loadServo finds the slot by it, not by the order of
// the records.
void Model::saveServo(Json& json, const ModelServo& servo, int index)
{
    openRecord(json, "Servo");
    json.addIntMember("Index", index);
    json.addIntMember("Servo-Code", servo.code);
    json.addIntMember("Middle", servo.middle);
    json.addIntMember("Max-Positive", servo.maxPositive);
    json.addIntMember("Max-Negative", servo.maxNegative);
    json.addIntMember("Max-Positive-Limit", servo.maxPositiveLimit);
    json.addIntMember("Max-Negative-Limit", servo.maxNegativeLimit);
    json.addIntMember("Fail-Safe-Pos", servo.failSafe);
    json.addIntMember("Delay-Positive", servo.delayPositive);
    json.addIntMember("Delay-Negative", servo.delayNegative);
    json.addIntMember("Offset", servo.offset);
    putFlag(json, "Servo-Reverse", servo.flags, ModelServo::FLAG_REVERSED);
    json.addIntArrayMember("Curve", servo.curve, cSERVO_CURVE_POINTS);
    json.closeObject();
}

// Updates an existing servo and never adds one. A missing or negative index returns 1, while an
// index past the end of the list returns 0, so a record for a servo this model lacks is passed
// over without an error.
int Model::loadServo(Model* model, Vector<JsonKeyValue*>* object)
{
    int index;
    if (!readInt(object, "Index", &index) || index < 0)
        return 1;
    // The count is cast to int so that both sides are signed. Negative indexes have already been
    // turned away, which also makes the cast to unsigned below harmless.
    if (index >= static_cast<int>(model->servos.count()))
        return 0;
    ModelServo& servo = model->servos[static_cast<unsigned int>(index)];
    readClampedTo(object, "Servo-Code", cFIRST_SERVO_CODE, cLAST_SERVO_CODE, &servo.code);
    readClampedTo(object, "Middle", -200, 200, &servo.middle);
    // Travel is stored with its sign: the positive side runs from 0 to 150 and the negative side
    // from -150 to 0. The two limit members follow the same pattern up to 200.
    readClampedTo(object, "Max-Positive", 0, 150, &servo.maxPositive);
    readClampedTo(object, "Max-Negative", -150, 0, &servo.maxNegative);
    readClampedTo(object, "Max-Positive-Limit", 0, 200, &servo.maxPositiveLimit);
    readClampedTo(object, "Max-Negative-Limit", -200, 0, &servo.maxNegativeLimit);
    readClampedTo(object, "Fail-Safe-Pos", -150, 150, &servo.failSafe);
    readClampedTo(object, "Delay-Positive", 0, 100, &servo.delayPositive);
    readClampedTo(object, "Delay-Negative", 0, 100, &servo.delayNegative);
    readClampedTo(object, "Offset", -4000, 4000, &servo.offset);
    readFlag(object, "Servo-Reverse", &servo.flags, ModelServo::FLAG_REVERSED);
    readClampedArray(object, "Curve", -100, 100, servo.curve);
    return 0;
}

void Model::saveTimer(Json& json, Timer& timer)
{
    openRecord(json, "Timer");
    json.addStringMember("Label", timer.label.c_str());
    json.addIntMember("ID", timer.id);
    json.addIntMember("Init-Time", timer.startTime);
    json.addIntMember("Dest-Time", timer.endTime);
    json.addIntMember("Tim-Type", timer.getType());
    json.addIntMember("Report-Type", timer.getReportType());
    json.addIntMember("Vib", timer.getVibrationType());
    putSwitch(json, "Switch", timer.startSwitch);
    putSwitch(json, "Sw-Rst", timer.resetSwitch);
    json.addIntMember("Reset-Type", timer.getResetType());
    json.addIntMember("All-Modes", timer.flightMode);
    json.addIntMember("Time", timer.currentTime);
    json.addIntMember("Round-Len", timer.lapCount);
    // Keeps the number of laps written within 0 and the size of the lap array, so a negative
    // lapCount writes an empty array and one that is too large cannot read past the end.
    // "Round-Len" above gets the count as it stands.
    const int laps = timer.lapCount > 0 ? (timer.lapCount < cMAX_ROUND_TIMES ? timer.lapCount : cMAX_ROUND_TIMES) : 0;
    json.addIntArrayMember("Round-Val", timer.laps, laps);
    json.closeObject();
}

// Builds the timer locally and appends it only when complete. If the label or one of the required
// numbers is missing, the record is dropped and 0 is still returned, so loading sees no error.
int Model::loadTimer(Model* model, Vector<JsonKeyValue*>* object)
{
    Timer timer;
    // The switches need a value of their own before reading, since the results of readSwitch are
    // not checked and setValues takes both.
    SwitchItem startSwitch(false, false);
    SwitchItem resetSwitch(false, false);
    readClampedTo(object, "ID", -32768, 32767, &timer.id);
    readSwitch(object, "Switch", startSwitch);
    readSwitch(object, "Sw-Rst", resetSwitch);

    String* label = Json::findString("Label", object);
    int startTime;
    int endTime;
    int type;
    int report;
    int reset;
    int allModes;
    if (!label || !readInt(object, "Init-Time", &startTime) || !readInt(object, "Dest-Time", &endTime)
        || !readClamped(object, "Tim-Type", TIMER_STANDARD, TIMER_LAPS, &type)
        || !readClamped(object, "Report-Type", REPORT_NONE, REPORT_VOICE_UP, &report)
        || !readClamped(object, "Reset-Type", RESET_SHORT, RESET_LONG, &reset) || !readInt(object, "All-Modes", &allModes))
        return 0;
    // "Vib" is optional, unlike the members checked above: its result is ignored, and this
    // starting value covers a record without it.
    int vibration = VIBRATION_ALLOW_ALL;
    readClamped(object, "Vib", VIBRATION_ALLOW_ALL, VIBRATION_ONLY_VIBRATION, &vibration);
    // This has to come before keepsTimerRun, which asks the timer for the reset type passed in
    // here.
    timer.setValues(*label, startTime, endTime, static_cast<TimerType>(type), static_cast<ReportType>(report),
                    startSwitch, static_cast<ResetType>(reset), static_cast<VibrationReportType>(vibration),
                    static_cast<signed char>(allModes), resetSwitch);
    if (keepsTimerRun(model->timeReset, timer))
        restoreTimerRun(timer, object);
    // Once the list holds cMAX_TIMERS, further timers are dropped and 0 is still returned.
    if (model->timers.count() < cMAX_TIMERS)
        model->timers.append(timer);
    return 0;
}

void Model::saveLogSwitch(Json& json, LogicSwitch& logicSwitch, int index)
{
    openRecord(json, "Log-Sw");
    json.addIntMember("Index", index);
    putFlag(json, "Enabled", logicSwitch.flags, LogicSwitch::FLAG_ENABLED);
    json.addStringMember("Label", logicSwitch.label.c_str());
    putSwitch(json, "Switch1", logicSwitch.switch1);
    putSwitch(json, "Switch2", logicSwitch.switch2);
    // Two conditions share one byte, the first in the low four bits and the second in the high
    // four. A value of 0x53 is written as Cond1 3 and Cond2 5. upDownType is split the same way.
    json.addIntMember("Cond1", logicSwitch.conditions & 0x0F);
    json.addIntMember("Cond2", logicSwitch.conditions >> 4);
    json.addIntMember("Value1", logicSwitch.value1);
    json.addIntMember("Value2", logicSwitch.value2);
    json.addIntMember("Log-Type", logicSwitch.logType);
    json.addIntMember("Up-Type", logicSwitch.upDownType & 0x0F);
    json.addIntMember("Dn-Type", logicSwitch.upDownType >> 4);
    json.addIntMember("Up-Time", logicSwitch.upTime);
    json.addIntMember("Dn-Time", logicSwitch.downTime);
    json.closeObject();
}

// Follows the same index rules as loadServo: 1 for a missing or negative index, 0 for one beyond
// the list, and otherwise the existing slot is updated in place.
int Model::loadLogSwitch(Model* model, Vector<JsonKeyValue*>* object)
{
    int index;
    if (!readInt(object, "Index", &index) || index < 0)
        return 1;
    if (index >= static_cast<int>(model->logicSwitches.count()))
        return 0;
    LogicSwitch& logicSwitch = model->logicSwitches[static_cast<unsigned int>(index)];
    readSwitch(object, "Switch1", logicSwitch.switch1);
    readSwitch(object, "Switch2", logicSwitch.switch2);
    if (String* label = Json::findString("Label", object))
        logicSwitch.label.assign(*label);
    // Mask and shift mirror the split in saveLogSwitch; the two must change together, or saved
    // conditions come back in the wrong half.
    readBits(object, "Cond1", 0, 6, &logicSwitch.conditions, 0x0F, 0);
    readBits(object, "Cond2", 0, 6, &logicSwitch.conditions, 0xF0, 4);
    int value;
    if (readInt(object, "Value1", &value))
        logicSwitch.value1 = static_cast<short>(value);
    if (readInt(object, "Value2", &value))
        logicSwitch.value2 = static_cast<short>(value);
    readClamped(object, "Log-Type", 0, 8, &logicSwitch.logType);
    readBits(object, "Up-Type", 0, 1, &logicSwitch.upDownType, 0x0F, 0);
    readBits(object, "Dn-Type", 0, 1, &logicSwitch.upDownType, 0xF0, 4);
    if (readInt(object, "Up-Time", &value))
        logicSwitch.upTime = static_cast<signed char>(value);
    if (readInt(object, "Dn-Time", &value))
        logicSwitch.downTime = static_cast<signed char>(value);
    readFlag(object, "Enabled", &logicSwitch.flags, LogicSwitch::FLAG_ENABLED);
    return 0;
}

// Writes the whole array with cMAX_SEQUENCES records, including sequences without points, so list
// must have at least that many elements.
void Model::saveSequence(Json& json, Sequencer* list)
{
    json.openArray();
    for (int i = 0; i < cMAX_SEQUENCES; ++i) {
        Sequencer& sequencer = list[i];
        openRecord(json, "Seq");
        // IDs in the file start at 1; loadSequence takes 1 off again, so list[0] is saved as 1 and
        // returns to sequencers[0].
        json.addIntMember("ID", i + 1);
        putSwitch(json, "Switch", sequencer.switchItem);
        json.addStringMember("Label", sequencer.label.c_str());
        json.addIntMember("Override", sequencer.override);
        putFlag(json, "Asymm", sequencer.flags, Sequencer::FLAG_ASYMMETRIC);
        putFlag(json, "Cycle", sequencer.flags, Sequencer::FLAG_CYCLE);
        putFlag(json, "Finish", sequencer.flags, Sequencer::FLAG_FINISH);
        putPoints(json, "Points", sequencer.pointTimes, sequencer.pointValues, sequencer.pointCount);
        putPoints(json, "PointsB", sequencer.pointTimesBack, sequencer.pointValuesBack, sequencer.pointCountBack);
        json.closeObject();
    }
    json.closeArray();
}

int Model::loadSequence(Model* model, Vector<JsonKeyValue*>* object)
{
    int id;
    if (!readInt(object, "ID", &id))
        return 5;
    // An ID outside 1 to cMAX_SEQUENCES is skipped without an error, and the check keeps id - 1
    // inside the array. Only a missing ID gives the error value 5.
    if (id < 1 || id > cMAX_SEQUENCES)
        return 0;
    Sequencer& sequencer = model->sequencers[id - 1];
    readSwitch(object, "Switch", sequencer.switchItem);
    if (String* label = Json::findString("Label", object))
        sequencer.label.assign(*label);
    readClampedTo(object, "Override", 0, cOUTPUT_CHANNELS, &sequencer.override);
    readFlag(object, "Asymm", &sequencer.flags, Sequencer::FLAG_ASYMMETRIC);
    readFlag(object, "Cycle", &sequencer.flags, Sequencer::FLAG_CYCLE);
    readFlag(object, "Finish", &sequencer.flags, Sequencer::FLAG_FINISH);
    readPoints(object, "Points", sequencer, &Sequencer::insertPoint);
    readPoints(object, "PointsB", sequencer, &Sequencer::insertPointBack);
    // Needs both the flags and the backward points, so it must stay after the reads above. A
    // sequence that is not asymmetric, or has no backward points, is left as loaded.
    if ((sequencer.flags & Sequencer::FLAG_ASYMMETRIC) && sequencer.pointCountBack > 0)
        sequencer.restAtBackwardEnd();
    return 0;
}

void Model::saveAccelerometer(Json& json, AccelerometerSetting& setting)
{
    openRecord(json, "Accel");
    putAxes(json, "Filter", setting, &AccelerometerSetting::Axis::filter);
    putAxes(json, "Rate", setting, &AccelerometerSetting::Axis::rate);
    putAxes(json, "DeadZ", setting, &AccelerometerSetting::Axis::deadZone);
    putAxes(json, "NeutrZ", setting, &AccelerometerSetting::Axis::neutral);
    json.closeObject();
}

int Model::loadAccelerometer(Model* model, Vector<JsonKeyValue*>* object)
{
    AccelerometerSetting& setting = model->accelerometer;
    readAxes(object, "Filter", 0, 10, setting, &AccelerometerSetting::Axis::filter);
    readAxes(object, "Rate", 0, 400, setting, &AccelerometerSetting::Axis::rate);
    readAxes(object, "DeadZ", 0, 100, setting, &AccelerometerSetting::Axis::deadZone);
    readAxes(object, "NeutrZ", -90, 90, setting, &AccelerometerSetting::Axis::neutral);
    return 0;
}

// Writes one array per control but no array around them, so the caller must have opened the
// enclosing one. loadLuaCtrl looks for it under "Data".
void Model::saveLuaCtrl(Json& json, LuaControl* list)
{
    for (int i = 0; i < cMAX_LUA_CONTROLS; ++i) {
        const LuaControl& control = list[i];
        json.openArray();
        json.addInt(static_cast<int>(control.appId));
        json.addInt(control.number);
        json.addString(control.label.c_str());
        json.addString(control.shortLabel);
        json.closeArray();
    }
}

int Model::loadLuaCtrl(Model* model, Vector<JsonKeyValue*>* object)
{
    Vector<JsonValue*>* data = Json::findArray("Data", object);
    if (!data)
        return 1;
    for (int i = 0; i < cMAX_LUA_CONTROLS; ++i) {
        Vector<JsonValue*>* entry = Json::findArray(i, data);
        // The position in the array is the slot number. The first element that is not an array
        // ends the load, and the remaining controls keep what they hold.
        if (!entry)
            break;
        int* appId = Json::findInt(0, entry);
        int* number = Json::findInt(1, entry);
        String* label = Json::findString(2, entry);
        String* shortLabel = Json::findString(cLUA_CONTROL_FIELDS - 1, entry);
        // The fields are checked before the control is reset, so an incomplete entry leaves its
        // own slot alone. Slots filled by earlier entries stay changed although 1 is returned.
        if (!appId || !number || !label || !shortLabel)
            return 1;
        LuaControl& control = model->luaControls[i];
        control.reset();
        control.appId = static_cast<unsigned int>(*appId);
        control.number = static_cast<unsigned char>(*number);
        control.label.assign(*label);
        // Cuts the text to three characters: "ABCDE" is stored as "ABC" with the terminator at
        // index 3, and "A" gets its terminator at index 1.
        const int length = shortLabel->length() < cLUA_SHORT_LABEL ? shortLabel->length() : cLUA_SHORT_LABEL;
        for (int k = 0; k < length; ++k)
            control.shortLabel[k] = shortLabel->c_str()[k];
        control.shortLabel[length] = '\0';
    }
    return 0;
}
