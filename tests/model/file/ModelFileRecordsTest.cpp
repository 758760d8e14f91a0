/*
 * Checks how model records pass through a model file. Some tests fill a whole model, save it, load
 * it into a fresh Model and compare the text or the fields. Others hand small JSON records to
 * Model::parseJsonCallback, through runCases or directly, and look at what the model holds
 * afterwards. The expectSame helpers compare field by field and take the loaded record first.
 * Cases build their JSON from string pieces, so it matters which helper leaves a trailing comma or
 * an open brace.
 */
#include "base/Json.h"
#include "model/Model.h"
#include "model/file/ModelFile.h"
#include "tests/support/FullModel.h"
#include "tests/support/JsonMemoryIo.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads in binary mode so the bytes arrive unchanged. A file that cannot be opened gives an empty
// string and no error here, which is why a caller has to check for it.
std::string readFixture(const std::string& name)
{
    std::ifstream in(std::string(VELA_TEST_DATA_DIR) + "/model/file/data/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sections of a model file that hold the records of functions, flight modes, mixes,
// servos, timers, logical switches, sequencers, the accelerometer and the Lua controls.
const std::vector<std::string> cRecordSections = {"Servos", "LogSwitch", "Functions", "Mixes-Main", "Timers",
                                                  "Flight-Modes", "Function-Specs", "Mixes-Values", "SnapRolls",
                                                  "Accel", "Sequence", "Lua-Ctrl"};

// One top-level member of a file as compact text; empty when it is missing.
std::string section(const std::string& fileText, const std::string& key)
{
    Json json;
    EXPECT_EQ(parseText(json, fileText), 0);
    Vector<JsonKeyValue*>* object = json.root.getObject();
    // The object test in the loop condition covers a root that is not an object: the loop does not
    // run and the result is empty.
    for (unsigned int i = 0; object && i < object->count(); ++i) {
        if (key == (*object)[i]->key.c_str())
            return compact(&(*object)[i]->value);
    }
    return std::string();
}

// The file a model writes, read back.
std::string savedText(TempDataDir& dir, Model& model)
{
    model.state = 1;
    // Written whatever it held when loaded: the text of this version, not the file read.
    model.savedDigestKnown = false;
    EXPECT_EQ(model.save(true), 0);
    // fileName is read only after the save, so a model that had none is found under the name the
    // save gave it.
    return dir.read(std::string("Model/") + model.fileName);
}

// The 24 codes fill the function list of a Model(24). Their order matters: functions,
// specifications and mix connections below are all built by position in this array, not by the
// size of the code.
const short cFullFunctionCodes[] = {1, 2, 3, 4, 5, 6, 7, 12, 13, 31, 32, 33, 34, 37, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};

// What the fixture of the earlier format carries: the function codes, ten flight modes with id
// and label, one default specification per function and one default value per mix in each,
// the thirty mix connections; everything else at its defaults and no timer.
std::unique_ptr<Model> earlierFormatModel()
{
    std::unique_ptr<Model> model(new Model(24));
    model->name.assign("Landed lists");
    for (short code : cFullFunctionCodes)
        model->functions.append(ModelFunction(code));
    // Connects the function at i % 24 with the one five places further on, wrapping at the end.
    // For i = 25 the source is index 1, code 2, and the destination index 30 % 24 = 6, code 7,
    // with flags 25 % 4 = 1.
    for (int i = 0; i < cMAX_MIXES; ++i) {
        FunctionMixDest mix;
        mix.source = cFullFunctionCodes[i % 24];
        mix.destination = cFullFunctionCodes[(i + 5) % 24];
        mix.flags = static_cast<unsigned char>(i % 4);
        model->mixes.append(mix);
    }
    for (int m = 0; m < cMAX_FLIGHT_MODES; ++m) {
        FlightMode& mode = model->flightModes[m];
        // Starts from a default mode, so that the lists appended to below are empty whatever the
        // constructor put in this slot.
        mode = FlightMode();
        mode.id = static_cast<unsigned short>(m + 1);
        mode.label.assign(("Mode " + std::to_string(m + 1)).c_str());
        for (short code : cFullFunctionCodes)
            mode.specs.append(FunctionSpec(code));
        for (int i = 0; i < cMAX_MIXES; ++i)
            mode.mixValues.append(FunctionMix());
    }
    // The modes were filled in place, so the count has to be set by hand.
    model->flightModeCount = cMAX_FLIGHT_MODES;
    return model;
}

using fullmodel::assign;
using fullmodel::filledTimer;
using fullmodel::fullModel;

// Compares a whole array member at once. sizeof needs the real array type, so this works on
// members but not on a pointer to their first element. The field name goes into the message, as
// memcmp alone would only report a non-zero number.
#define EXPECT_SAME_BYTES(a, b, field) EXPECT_EQ(0, std::memcmp((a).field, (b).field, sizeof (a).field)) << #field

// Turns a switch item into its file text, so two items count as equal when the file would hold the
// same for both. Values worked out while reading, such as the control index, take no part.
std::string text(const SwitchItem& item)
{
    char buffer[SwitchItem::cTEXT_SIZE];
    item.toText(buffer, sizeof buffer);
    return buffer;
}


void expectSameFunction(const ModelFunction& a, const ModelFunction& b)
{
    EXPECT_EQ(a.code, b.code);
    EXPECT_STREQ(a.label.c_str(), b.label.c_str());
    EXPECT_EQ(text(a.input), text(b.input));
    EXPECT_EQ(text(a.trimControl), text(b.trimControl));
    EXPECT_EQ(a.trimMax, b.trimMax);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.trainerValue, b.trainerValue);
    EXPECT_EQ(a.trainerChannel, b.trainerChannel);
}

// Arrays are compared as bytes over their full length, including curve points beyond those the
// curve type uses, so the test model has to hold values there that a load reproduces.
void expectSameSpec(const FunctionSpec& a, const FunctionSpec& b)
{
    EXPECT_EQ(a.code, b.code);
    EXPECT_SAME_BYTES(a, b, phaseTrim);
    for (int p = 0; p < cDUAL_RATE_POSITIONS; ++p) {
        EXPECT_EQ(a.expo[p].positive, b.expo[p].positive);
        EXPECT_EQ(a.expo[p].negative, b.expo[p].negative);
        EXPECT_EQ(a.dualRate[p].positive, b.dualRate[p].positive);
        EXPECT_EQ(a.dualRate[p].negative, b.dualRate[p].negative);
    }
    EXPECT_EQ(text(a.dualRateSwitch), text(b.dualRateSwitch));
    EXPECT_EQ(a.delayPositive, b.delayPositive);
    EXPECT_EQ(a.delayNegative, b.delayNegative);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.curveType, b.curveType);
    EXPECT_SAME_BYTES(a, b, curveX);
    EXPECT_SAME_BYTES(a, b, curveY);
}

// Both output rows are compared, since the loader fills missing negative entries from the positive
// row and a lost negative key could otherwise pass unseen.
void expectSameMix(const FunctionMix& a, const FunctionMix& b)
{
    EXPECT_EQ(a.intensity, b.intensity);
    EXPECT_EQ(a.delayPositive, b.delayPositive);
    EXPECT_EQ(a.delayNegative, b.delayNegative);
    EXPECT_EQ(a.switchDelayPositive, b.switchDelayPositive);
    EXPECT_EQ(a.switchDelayNegative, b.switchDelayNegative);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_SAME_BYTES(a, b, outputPositive);
    EXPECT_SAME_BYTES(a, b, outputNegative);
    EXPECT_EQ(a.smoothCurve, b.smoothCurve);
    EXPECT_EQ(a.curveType, b.curveType);
    EXPECT_SAME_BYTES(a, b, curveX);
    EXPECT_SAME_BYTES(a, b, curveY);
    EXPECT_EQ(text(a.switchItem), text(b.switchItem));
}

void expectSameSwitches(const SwitchItem* a, const SwitchItem* b, int count)
{
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(text(a[i]), text(b[i])) << i;
}

// The model type decides which keys a flight mode has in the file, so only the fields of that kind
// are compared after the common ones. brakeMix belongs to the common part: in a heli model the
// throttle limiter lives in the same bytes.
void expectSameFlightMode(const FlightMode& a, const FlightMode& b, ModelType type)
{
    EXPECT_EQ(a.id, b.id);
    EXPECT_STREQ(a.label.c_str(), b.label.c_str());
    EXPECT_EQ(a.delay, b.delay);
    EXPECT_EQ(text(a.modeSwitch), text(b.modeSwitch));
    EXPECT_STREQ(a.announcement, b.announcement);
    for (int k = 0; k < cMAX_TRIMS; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(a.trims[k].code, b.trims[k].code);
        EXPECT_EQ(a.trims[k].steps, b.trims[k].steps);
        EXPECT_EQ(a.trims[k].stored, b.trims[k].stored);
        EXPECT_EQ(a.trims[k].step, b.trims[k].step);
        EXPECT_EQ(a.trims[k].maxPositive, b.trims[k].maxPositive);
        EXPECT_EQ(a.trims[k].maxNegative, b.trims[k].maxNegative);
        // groupMode packs the trim group and the trim mode into one value, so this covers
        // getGroup() and getTrimMode() together.
        EXPECT_EQ(a.trims[k].groupMode, b.trims[k].groupMode);
    }
    EXPECT_EQ(text(a.trimControl5), text(b.trimControl5));
    EXPECT_EQ(text(a.trimControl6), text(b.trimControl6));
    EXPECT_EQ(text(a.brakeSwitch), text(b.brakeSwitch));
    EXPECT_SAME_BYTES(a, b, brakeMix);
    expectSameSwitches(a.gyroSwitches, b.gyroSwitches, 9);
    if (type == MODEL_HELI) {
        expectSameSwitches(a.governorSwitches, b.governorSwitches, 3);
    } else {
        EXPECT_SAME_BYTES(a, b, diffPositive);
        EXPECT_SAME_BYTES(a, b, diffNegative);
        EXPECT_EQ(a.diffValue, b.diffValue);
        EXPECT_EQ(text(a.diffSwitch), text(b.diffSwitch));
        EXPECT_SAME_BYTES(a, b, tailMix);
        EXPECT_EQ(a.brakeDelayUp, b.brakeDelayUp);
        EXPECT_EQ(a.brakeDelayDown, b.brakeDelayDown);
        EXPECT_EQ(a.brakeOffset, b.brakeOffset);
        EXPECT_EQ(a.brakeSmooth, b.brakeSmooth);
        EXPECT_SAME_BYTES(a, b, brakeDiff);
        EXPECT_EQ(a.brakeElevatorCurve.type, b.brakeElevatorCurve.type);
        EXPECT_SAME_BYTES(a, b, brakeElevatorCurve.x);
        EXPECT_SAME_BYTES(a, b, brakeElevatorCurve.y);
        EXPECT_EQ(text(a.brakeAdjustSwitch), text(b.brakeAdjustSwitch));
        EXPECT_SAME_BYTES(a, b, brakeAdjust);
    }
    const SnapRoll& x = a.snapRoll;
    const SnapRoll& y = b.snapRoll;
    EXPECT_EQ(x.flags, y.flags);
    EXPECT_EQ(text(x.masterSwitch), text(y.masterSwitch));
    EXPECT_SAME_BYTES(x, y, aileron);
    EXPECT_SAME_BYTES(x, y, elevator);
    EXPECT_SAME_BYTES(x, y, rudder);
    EXPECT_SAME_BYTES(x, y, delayUp);
    EXPECT_SAME_BYTES(x, y, delayDown);
    expectSameSwitches(x.directionSwitches, y.directionSwitches, 4);
}

void expectSameServo(const ModelServo& a, const ModelServo& b)
{
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.middle, b.middle);
    EXPECT_EQ(a.maxPositive, b.maxPositive);
    EXPECT_EQ(a.maxNegative, b.maxNegative);
    EXPECT_EQ(a.maxPositiveLimit, b.maxPositiveLimit);
    EXPECT_EQ(a.maxNegativeLimit, b.maxNegativeLimit);
    EXPECT_EQ(a.failSafe, b.failSafe);
    EXPECT_EQ(a.delayPositive, b.delayPositive);
    EXPECT_EQ(a.delayNegative, b.delayNegative);
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_SAME_BYTES(a, b, curve);
}

void expectSameTimer(const Timer& a, const Timer& b)
{
    EXPECT_STREQ(a.label.c_str(), b.label.c_str());
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.startTime, b.startTime);
    EXPECT_EQ(a.endTime, b.endTime);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(text(a.startSwitch), text(b.startSwitch));
    EXPECT_EQ(text(a.resetSwitch), text(b.resetSwitch));
    EXPECT_EQ(a.flags, b.flags);
    // These three are the timer's run, not its settings. They come back only where the model's
    // timeReset and the timer's reset type allow it; otherwise the loader puts the start values
    // there.
    EXPECT_EQ(a.currentTime, b.currentTime);
    EXPECT_EQ(a.lapCount, b.lapCount);
    EXPECT_SAME_BYTES(a, b, laps);
    EXPECT_EQ(a.flightMode, b.flightMode);
}

void expectSameLogicSwitch(const LogicSwitch& a, const LogicSwitch& b)
{
    EXPECT_STREQ(a.label.c_str(), b.label.c_str());
    EXPECT_EQ(text(a.switch1), text(b.switch1));
    EXPECT_EQ(text(a.switch2), text(b.switch2));
    EXPECT_EQ(a.conditions, b.conditions);
    EXPECT_EQ(a.value1, b.value1);
    EXPECT_EQ(a.value2, b.value2);
    EXPECT_EQ(a.logType, b.logType);
    EXPECT_EQ(a.upDownType, b.upDownType);
    EXPECT_EQ(a.upTime, b.upTime);
    EXPECT_EQ(a.downTime, b.downTime);
    // Only the enabled bit is demanded of the flags; the remaining bits may differ between the
    // saved and the loaded switch.
    EXPECT_EQ(a.flags & LogicSwitch::FLAG_ENABLED, b.flags & LogicSwitch::FLAG_ENABLED);
}

void expectSameSequencer(const Sequencer& a, const Sequencer& b)
{
    EXPECT_EQ(text(a.switchItem), text(b.switchItem));
    EXPECT_STREQ(a.label.c_str(), b.label.c_str());
    EXPECT_EQ(a.override, b.override);
    // These three flags describe the sequence itself. FLAG_FORWARD and FLAG_MOVING belong to a run
    // and are left out, because loading sets an asymmetric sequence with backward points to rest.
    const unsigned char stored = Sequencer::FLAG_ASYMMETRIC | Sequencer::FLAG_CYCLE | Sequencer::FLAG_FINISH;
    EXPECT_EQ(a.flags & stored, b.flags & stored);
    EXPECT_EQ(a.pointCount, b.pointCount);
    EXPECT_SAME_BYTES(a, b, pointTimes);
    EXPECT_SAME_BYTES(a, b, pointValues);
    EXPECT_EQ(a.pointCountBack, b.pointCountBack);
    EXPECT_SAME_BYTES(a, b, pointTimesBack);
    EXPECT_SAME_BYTES(a, b, pointValuesBack);
}

void expectSameLuaControl(const LuaControl& a, const LuaControl& b)
{
    EXPECT_EQ(a.appId, b.appId);
    EXPECT_EQ(a.number, b.number);
    EXPECT_STREQ(a.label.c_str(), b.label.c_str());
    EXPECT_STREQ(a.shortLabel, b.shortLabel);
}

// Compares samples instead of whole lists: the last entry of a list, with some earlier ones for
// the longer lists. The last entry matters most, as a limit that is one too small in the saver or
// the loader would lose it.
void expectSameTelemetryRecords(const Model& a, const Model& b)
{
    // ASSERT leaves this helper at once, so the fixed indexes below are not used on a loaded list
    // that is shorter than the saved one.
    ASSERT_EQ(a.telemetry.count(), b.telemetry.count());
    ASSERT_EQ(a.voiceTelemetry.count(), b.voiceTelemetry.count());
    ASSERT_EQ(a.alarms.count(), b.alarms.count());
    ASSERT_EQ(a.eventSounds.count(), b.eventSounds.count());
    for (unsigned int i : {0u, 37u, 79u}) {
        SCOPED_TRACE(i);
        const Telemetry& x = a.telemetry[i];
        const Telemetry& y = b.telemetry[i];
        EXPECT_EQ(x.id, y.id);
        EXPECT_EQ(x.param, y.param);
        EXPECT_EQ(x.flags, y.flags);
        EXPECT_EQ(x.priority, y.priority);
        EXPECT_STREQ(x.label, y.label);
        EXPECT_STREQ(x.unit, y.unit);
        EXPECT_EQ(x.decimals, y.decimals);
        EXPECT_EQ(x.dataType, y.dataType);
        EXPECT_EQ(x.unitIndex, y.unitIndex);
    }
    for (unsigned int i : {0u, 15u}) {
        SCOPED_TRACE(i);
        const TelemetryControl& x = a.telemetryControls[i];
        const TelemetryControl& y = b.telemetryControls[i];
        EXPECT_EQ(x.flags, y.flags);
        EXPECT_STREQ(x.label.c_str(), y.label.c_str());
        EXPECT_EQ(x.sensorId, y.sensorId);
        EXPECT_EQ(x.param, y.param);
        EXPECT_EQ(x.decimals, y.decimals);
        EXPECT_EQ(x.defaultPercent, y.defaultPercent);
        EXPECT_EQ(text(x.switchItem), text(y.switchItem));
        // The kind flag decides which group of values the record carries: Prop-Data for a
        // proportional control, Bin-Data for an on/off one. The other group is not compared.
        if (x.flags & TelemetryControl::FLAG_PROPORTIONAL) {
            EXPECT_EQ(x.proportional.minimum, y.proportional.minimum);
            EXPECT_EQ(x.proportional.center, y.proportional.center);
            EXPECT_EQ(x.proportional.maximum, y.proportional.maximum);
            EXPECT_EQ(x.proportional.filter, y.proportional.filter);
        } else {
            EXPECT_EQ(x.binary.condition, y.binary.condition);
            EXPECT_EQ(x.binary.hold, y.binary.hold);
            EXPECT_EQ(x.binary.threshold, y.binary.threshold);
            EXPECT_EQ(x.binary.band, y.binary.band);
        }
    }
    const VoiceTelemetry& voiceA = a.voiceTelemetry[9];
    const VoiceTelemetry& voiceB = b.voiceTelemetry[9];
    EXPECT_EQ(voiceA.id, voiceB.id);
    EXPECT_EQ(voiceA.param, voiceB.param);
    EXPECT_EQ(voiceA.flags, voiceB.flags);
    EXPECT_EQ(text(voiceA.switchItem), text(voiceB.switchItem));
    const OXNParam& slotA = a.oxnParams[15];
    const OXNParam& slotB = b.oxnParams[15];
    EXPECT_EQ(slotA.deviceId, slotB.deviceId);
    EXPECT_EQ(slotA.pin, slotB.pin);
    EXPECT_EQ(slotA.protocol, slotB.protocol);
    EXPECT_EQ(slotA.entry, slotB.entry);
    EXPECT_EQ(slotA.address, slotB.address);
    EXPECT_EQ(slotA.size, slotB.size);
    EXPECT_EQ(slotA.decimals, slotB.decimals);
    EXPECT_STREQ(slotA.label, slotB.label);
    EXPECT_STREQ(slotA.unit, slotB.unit);
    for (unsigned int i : {0u, 39u}) {
        SCOPED_TRACE(i);
        const AlarmSound& x = a.alarms[i];
        const AlarmSound& y = b.alarms[i];
        EXPECT_EQ(x.sensorId, y.sensorId);
        EXPECT_EQ(x.param, y.param);
        EXPECT_EQ(text(x.trigger), text(y.trigger));
        EXPECT_STREQ(x.file, y.file);
        EXPECT_EQ(x.mode, y.mode);
        EXPECT_EQ(x.flags, y.flags);
        EXPECT_EQ(x.vibration, y.vibration);
        EXPECT_EQ(x.value, y.value);
        EXPECT_EQ(x.decimals, y.decimals);
    }
    const EventSound& eventA = a.eventSounds[39];
    const EventSound& eventB = b.eventSounds[39];
    EXPECT_EQ(text(eventA.trigger), text(eventB.trigger));
    EXPECT_STREQ(eventA.file, eventB.file);
    EXPECT_EQ(eventA.delay, eventB.delay);
    EXPECT_EQ(eventA.repeat, eventB.repeat);
    const SoundOfControl& soundA = a.soundsOfControls[5];
    const SoundOfControl& soundB = b.soundsOfControls[5];
    EXPECT_EQ(text(soundA.control), text(soundB.control));
    EXPECT_EQ(soundA.type, soundB.type);
    EXPECT_STREQ(soundA.file, soundB.file);
    EXPECT_STREQ(a.audioPlayer.path.c_str(), b.audioPlayer.path.c_str());
    EXPECT_EQ(text(a.audioPlayer.next), text(b.audioPlayer.next));
    EXPECT_EQ(text(a.audioPlayer.prev), text(b.audioPlayer.prev));
    EXPECT_EQ(a.audioPlayer.playerFlags, b.audioPlayer.playerFlags);
    EXPECT_EQ(text(a.voiceRecSettings.pushToTalk), text(b.voiceRecSettings.pushToTalk));
    EXPECT_EQ(a.voiceRecSettings.mode, b.voiceRecSettings.mode);
    EXPECT_EQ(a.voiceRecSettings.active, b.voiceRecSettings.active);
    EXPECT_EQ(a.vario.mode, b.vario.mode);
    EXPECT_EQ(text(a.vario.switchItem), text(b.vario.switchItem));
    for (int i = 0; i < Vario::cSETTINGS; ++i) {
        SCOPED_TRACE(i);
        const VarioSettings& x = a.vario.settings[i];
        const VarioSettings& y = b.vario.settings[i];
        EXPECT_EQ(x.enabled, y.enabled);
        EXPECT_EQ(x.sensorId, y.sensorId);
        EXPECT_EQ(x.param, y.param);
        EXPECT_EQ(x.deadZonePos, y.deadZonePos);
        EXPECT_EQ(x.deadZoneNeg, y.deadZoneNeg);
        EXPECT_EQ(x.min, y.min);
        EXPECT_EQ(x.center, y.center);
        EXPECT_EQ(x.max, y.max);
        EXPECT_EQ(x.decimals, y.decimals);
    }
    const VoiceConfig& x = a.voiceConfig;
    const VoiceConfig& y = b.voiceConfig;
    EXPECT_EQ(x.timerId, y.timerId);
    EXPECT_EQ(text(x.timerSwitch), text(y.timerSwitch));
    EXPECT_EQ(x.timerPrevious, y.timerPrevious);
    EXPECT_EQ(x.timeout, y.timeout);
    EXPECT_EQ(text(x.repeatSwitch), text(y.repeatSwitch));
    EXPECT_EQ(text(x.triggerSwitch), text(y.triggerSwitch));
    EXPECT_EQ(x.voiceFlags, y.voiceFlags);
    EXPECT_EQ(x.voicePriorities, y.voicePriorities);
}

} // namespace

// Saves a full model, loads the file into a fresh model and saves that again; the two texts have
// to match exactly. A value that the loader clamps or drops, or a list whose order changes, shows
// as a difference. Both model types run, since their flight modes carry different keys.
TEST(ModelFileRecords, FullModelsSurviveSaveLoadSaveByteForByte)
{
    for (ModelType type : {MODEL_AERO, MODEL_HELI}) {
        SCOPED_TRACE(type);
        TempDataDir dir;
        std::unique_ptr<Model> model = fullModel(type);
        const std::string first = savedText(dir, *model);
        Model again(24);
        ASSERT_EQ(again.load(model->fileName, false), 0);
        EXPECT_EQ(savedText(dir, again), first);
    }
}

// Identical bytes cannot show a key that the saver and the loader both miss: the loaded fields
// are compared with those saved.
TEST(ModelFileRecords, LoadedRecordsHoldTheSavedFields)
{
    for (ModelType type : {MODEL_AERO, MODEL_HELI}) {
        SCOPED_TRACE(type);
        TempDataDir dir;
        std::unique_ptr<Model> model = fullModel(type);
        // Called for the file it writes; the returned text is not needed here.
        savedText(dir, *model);
        Model loaded(24);
        ASSERT_EQ(loaded.load(model->fileName, false), 0);
        ASSERT_EQ(loaded.functions.count(), 24u);
        ASSERT_EQ(loaded.flightModeCount, cMAX_FLIGHT_MODES);
        ASSERT_EQ(loaded.timers.count(), 10u);
        // First, middle and last entry: a limit that is one too small loses the last, and a slip
        // in the order can show at the middle.
        for (int i : {0, 13, 23})
            expectSameFunction(loaded.functions[i], model->functions[i]);
        for (int m : {0, 9}) {
            SCOPED_TRACE(m);
            const FlightMode& mode = loaded.flightModes[m];
            ASSERT_EQ(mode.specs.count(), 24u);
            ASSERT_EQ(mode.mixValues.count(), 30u);
            expectSameFlightMode(mode, model->flightModes[m], type);
            for (int i : {0, 11, 23})
                expectSameSpec(mode.specs[i], model->flightModes[m].specs[i]);
            for (int i : {0, 17, 29})
                expectSameMix(mode.mixValues[i], model->flightModes[m].mixValues[i]);
        }
        for (int i : {0, 23})
            expectSameServo(loaded.servos[i], model->servos[i]);
        for (int i : {0, 7})
            expectSameTimer(loaded.timers[i], model->timers[i]);
        for (int i : {0, 23})
            expectSameLogicSwitch(loaded.logicSwitches[i], model->logicSwitches[i]);
        for (int i : {0, 9})
            expectSameSequencer(loaded.sequencers[i], model->sequencers[i]);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(loaded.accelerometer.axes[a].filter, model->accelerometer.axes[a].filter);
            EXPECT_EQ(loaded.accelerometer.axes[a].rate, model->accelerometer.axes[a].rate);
            EXPECT_EQ(loaded.accelerometer.axes[a].deadZone, model->accelerometer.axes[a].deadZone);
            EXPECT_EQ(loaded.accelerometer.axes[a].neutral, model->accelerometer.axes[a].neutral);
        }
        for (int i : {0, 9})
            expectSameLuaControl(loaded.luaControls[i], model->luaControls[i]);
        EXPECT_EQ(loaded.timeReset, model->timeReset);
        expectSameTelemetryRecords(loaded, *model);
    }
}

// Written by the saver of the earlier format for a model with every list of these records full
// (its ten timers included); that format kept only each record's type and slot key.
TEST(ModelFileRecords, FileOfTheEarlierFormatGivesTheModelItGaveBefore)
{
    TempDataDir dir;
    const std::string fixture = readFixture("landed-full-lists.jsn");
    // readFixture returns empty text for a missing file, and the comparison below would then blame
    // the loader.
    ASSERT_FALSE(fixture.empty());
    dir.write("Model/0001Land.jsn", fixture);
    Model loaded(24);
    ASSERT_EQ(loaded.load("0001Land.jsn", false), 0);
    EXPECT_EQ(loaded.functions.count(), 24u);
    EXPECT_EQ(loaded.flightModeCount, cMAX_FLIGHT_MODES);
    // The fixture had ten timers, but a timer record without its required keys is dropped, so the
    // list stays empty.
    EXPECT_EQ(loaded.timers.count(), 0u);

    std::unique_ptr<Model> expected = earlierFormatModel();
    // A name of its own keeps the two saves below from writing the same file.
    std::strcpy(expected->fileName, "0001Expe.jsn");
    const std::string expectedText = savedText(dir, *expected);
    const std::string loadedText = savedText(dir, loaded);
    // Both texts come from the same saver, so a difference in a section points to a difference in
    // the records the two models hold. Sections outside the list are not compared.
    for (const std::string& key : cRecordSections)
        EXPECT_EQ(section(loadedText, key), section(expectedText, key)) << key;
}

namespace {

// Records dispatched in file order by the load's own callback into a reset model.
struct RecordCase
{
    // name is printed with a failure, prepare runs on the reset model before the records are
    // parsed, and result is the value parseText has to return, 0 when no record fails.
    const char* name;
    std::string records; // the elements of a JSON array of records
    // Runs also when the parse was expected to fail, so a case can state what was kept up to the
    // failing record.
    std::function<void(Model&)> check;
    std::function<void(Model&)> prepare = nullptr;
    int result = 0;
};

// Gives flight modes with ids 1 to count, which land at indexes 0 to count - 1. Each record ends
// with a comma so that others can follow directly; runCases removes one that is left at the end.
std::string flightModeRecords(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "{\"Type\":\"Fl-Mode\",\"ID\":" + std::to_string(i + 1) + "},";
    return text;
}

// The quotes are part of the text, so it can be put into a record as a JSON string. The item has
// control id 3, is reversed and has the value -2000, none of which are defaults.
const std::string cSwitchA = "\"3,1,0,1,1,-2000,-1,0\"";

// Runs each case on a model of its own: reset it, apply prepare, parse the records as one JSON
// array, compare the result and then call check. The order matters, because prepare sets values
// that the loader consults or has to keep, and a later init would reset them.
void runCases(const std::vector<RecordCase>& cases)
{
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Model> model(new Model(24));
        model->init(true);
        if (c.prepare)
            c.prepare(*model);
        Json json;
        std::string records = c.records;
        // Lists built by flightModeRecords end with a comma, which would make the array invalid
        // JSON.
        if (!records.empty() && records.back() == ',')
            records.pop_back();
        EXPECT_EQ(parseText(json, "[" + records + "]", Model::parseJsonCallback, model.get()), c.result);
        c.check(*model);
    }
}

} // namespace

// The cases show the rules a loader applies to odd values: clamp to a range, take the low bits,
// replace by a default, or skip the record. The expected result is 0 unless a case names another
// one.
TEST(ModelFileRecords, EdgeCasesOfTheRecords)
{
    runCases({
        {"repeated and missing flight-mode ids take the highest + 1",
         R"({"Type":"Fl-Mode","ID":3},{"Type":"Fl-Mode","ID":3},{"Type":"Fl-Mode","ID":0},{"Type":"Fl-Mode","ID":-4})",
         [](Model& m) {
             // The first 3 is free and stays. The second 3 is taken and becomes 3 + 1 = 4, and 0
             // and -4 count as missing and become 5 and 6, each one above the highest so far.
             ASSERT_EQ(m.flightModeCount, 4);
             EXPECT_EQ(m.flightModes[0].id, 3);
             EXPECT_EQ(m.flightModes[1].id, 4);
             EXPECT_EQ(m.flightModes[2].id, 5);
             EXPECT_EQ(m.flightModes[3].id, 6);
         }},
        {"a trim entry without step, maxima and mode gets 2, 100, 100 and 0",
         R"({"Type":"Fl-Mode","ID":1,"DigiTrim":[{"Value":7,"Group":5,"FuncID":2},{"Step":9,"Mode":4,"FuncID":1}]})",
         [](Model& m) {
             // The first entry gives only value, group and code, so step and maxima come from the
             // loader; the second shows that a given step and mode are kept.
             const TrimParams& trim = m.flightModes[0].trims[0];
             EXPECT_EQ(trim.step, 2);
             EXPECT_EQ(trim.maxPositive, 100);
             EXPECT_EQ(trim.maxNegative, 100);
             EXPECT_EQ(trim.getTrimMode(), 0);
             EXPECT_EQ(trim.getGroup(), 5);
             EXPECT_EQ(trim.steps, 7);
             EXPECT_EQ(m.flightModes[0].trims[1].step, 9);
             EXPECT_EQ(m.flightModes[0].trims[1].getTrimMode(), 4);
         }},
        {"without a trim array every trim keeps its defaults",
         R"({"Type":"Fl-Mode","ID":1})",
         [](Model& m) {
             const TrimParams fresh;
             for (const TrimParams& trim : m.flightModes[0].trims)
                 EXPECT_TRUE(trim.code == fresh.code && trim.step == fresh.step && trim.groupMode == fresh.groupMode);
         }},
        {"trim codes 36 and 41 drop the value, 42 sets it to -100",
         R"({"Type":"Fl-Mode","DigiTrim":[{"Value":50,"FuncID":36},{"Value":50,"FuncID":41},{"Value":50,"FuncID":42},{"Value":50,"FuncID":99}]})",
         [](Model& m) {
             // Code 99 is clamped to 43 and keeps its 50; the special treatment of the value is
             // tied to the codes 36, 41 and 42 named in the case.
             EXPECT_EQ(m.flightModes[0].trims[0].steps, 0);
             EXPECT_EQ(m.flightModes[0].trims[1].steps, 0);
             EXPECT_EQ(m.flightModes[0].trims[2].steps, -100);
             EXPECT_EQ(m.flightModes[0].trims[3].steps, 50);
             EXPECT_EQ(m.flightModes[0].trims[3].code, 43);
         }},
        {"a trim without a code takes the function on its stick; a throttle trim gets mode 2",
         R"({"Type":"Function","ID":4,"Control":"3,0,1,1,1,0,-1,0"},{"Type":"Function","ID":1,"Control":"1,0,1,1,1,0,-1,0"},
            {"Type":"Fl-Mode","DigiTrim":[{"Mode":1},{"Mode":1},{"Mode":1},{"Mode":1},{"Mode":1}]})",
         [](Model& m) {
             // Trim entry 0 belongs to control id 1 and entry 3 to control id 3. The function
             // records come first, so the sticks are already taken when the flight mode looks for
             // the function on them. The mode 1 of the file survives for the aileron and becomes 2
             // for the throttle.
             const TrimParams* trims = m.flightModes[0].trims;
             EXPECT_EQ(trims[0].code, FUNC_AILERON);
             EXPECT_EQ(trims[0].getTrimMode(), 1);
             EXPECT_EQ(trims[3].code, FUNC_THROTTLE);
             EXPECT_EQ(trims[3].getTrimMode(), 2);
             EXPECT_EQ(trims[1].code, 0) << "no function on that stick";
             EXPECT_EQ(trims[4].code, 0);
         }},
        {"a General model driving both directions keeps the throttle trim's mode",
         R"({"Type":"Function","ID":4,"Control":"3,0,1,1,1,0,-1,0"},{"Type":"Fl-Mode","DigiTrim":[{"Stored":0},{"Stored":0},{"Stored":0},{"Mode":1}]})",
         [](Model& m) {
             EXPECT_EQ(m.flightModes[0].trims[3].code, FUNC_THROTTLE);
             EXPECT_EQ(m.flightModes[0].trims[3].getTrimMode(), 1);
         },
         [](Model& m) {
             // Both conditions have to hold before the flight mode is read: the General type and a
             // cleared single-direction flag.
             m.modelType = MODEL_GENERAL;
             m.statusFlags &= static_cast<uint8_t>(~Model::STATUS_SINGLE_DIRECTION);
         }},
        {"the fifth and sixth trim entries carry their control",
         R"({"Type":"Fl-Mode","DigiTrim":[{"Control":)" + cSwitchA + R"(},{"Stored":0},{"Stored":0},{"Stored":0},{"Control":)" + cSwitchA
             + R"(},{"Control":)" + cSwitchA + R"(}]})",
         [](Model& m) {
             // Entries 4 and 5, counted from 0, have a control to store. What becomes of the one
             // given in entry 0 is not checked.
             EXPECT_EQ(text(m.flightModes[0].trimControl5), "3,1,0,1,1,-2000,-1,0");
             EXPECT_EQ(text(m.flightModes[0].trimControl6), "3,1,0,1,1,-2000,-1,0");
         }},
        {"brake adjust entries 0 ... 3 fill elements 1, 2, 3, 0",
         R"({"Type":"Fl-Mode","BrakeAdjust":[10,20,30,40],"BkSmth":7})",
         [](Model& m) {
             // Entry i goes to element (i + 1) % 4, so the last value, 40, comes to stand at
             // element 0. Smoothing 7 is stored as 1.
             const signed char expected[4] = {40, 10, 20, 30};
             EXPECT_EQ(0, std::memcmp(m.flightModes[0].brakeAdjust, expected, 4));
             EXPECT_EQ(m.flightModes[0].brakeSmooth, 1);
         }},
        {"heli limiter keys fill the bytes of the brake mix",
         R"({"Type":"Fl-Mode","ThrLimRangeP":200,"ThrLimRangeN":20,"ThrLimDelayP":30,"ThrLimDelayN":300,"ThrLimExpo":-120,
             "BrakeAdjust":[10,20,30,40],"Governor":["1,0,0,0,1,0,-1,0","2,0,0,0,1,0,-1,0","3,0,0,0,1,0,-1,0","4,0,0,0,1,0,-1,0"]})",
         [](Model& m) {
             // 200 is cut to 150, 300 to 250 and -120 to -100, while 20 and 30 are in range. The
             // expo is signed but stored in an unsigned byte, so it needs the cast to compare as
             // -100.
             unsigned char* limiter = m.flightModes[0].throttleLimiter();
             EXPECT_EQ(limiter[0], 150);
             EXPECT_EQ(limiter[1], 20);
             EXPECT_EQ(limiter[2], 30);
             EXPECT_EQ(limiter[3], 250);
             EXPECT_EQ(static_cast<signed char>(limiter[4]), -100);
             EXPECT_EQ(m.flightModes[0].brakeAdjust[1], 0) << "aero keys are not read in a heli model";
             // The record has four governor texts but the mode has three switches; index 2 is the
             // last.
             EXPECT_EQ(m.flightModes[0].governorSwitches[2].id, 3);
         },
         [](Model& m) { m.modelType = MODEL_HELI; }},
        {"gyro switches: nine of eleven, or up to the first entry that is not a string",
         R"({"Type":"Fl-Mode","Gyro":["1,0,0,0,1,0,-1,0","2,0,0,0,1,0,-1,0","3,0,0,0,1,0,-1,0","4,0,0,0,1,0,-1,0",
             "5,0,0,0,1,0,-1,0","6,0,0,0,1,0,-1,0","7,0,0,0,1,0,-1,0","8,0,0,0,1,0,-1,0","9,0,0,0,1,0,-1,0",
             "10,0,0,0,1,0,-1,0","11,0,0,0,1,0,-1,0"]},
            {"Type":"Fl-Mode","Gyro":["1,0,0,0,1,0,-1,0","2,0,0,0,1,0,-1,0","3,0,0,0,1,0,-1,0",4,"5,0,0,0,1,0,-1,0"]})",
         [](Model& m) {
             // The first mode fills its nine switches and leaves texts 10 and 11 out. In the
             // second the number 4 ends the reading, so the valid text after it is not used and
             // switch 4 keeps id 0.
             EXPECT_EQ(m.flightModes[0].gyroSwitches[8].id, 9);
             EXPECT_EQ(m.flightModes[1].gyroSwitches[2].id, 3);
             EXPECT_EQ(m.flightModes[1].gyroSwitches[3].id, 0);
             EXPECT_EQ(m.flightModes[1].gyroSwitches[4].id, 0);
         },
         [](Model& m) { m.modelType = MODEL_COPTER; }},
        {"an announcement of 13 bytes is kept; a longer one or one leaving its folder is not",
         R"({"Type":"Fl-Mode","Audio":"announc13.wav"},{"Type":"Fl-Mode","Audio":"announce14.wav"},{"Type":"Fl-Mode","Audio":"announce15x.wav"},
            {"Type":"Fl-Mode","Audio":"../up.wav"})",
         [](Model& m) {
             // The field takes 13 characters and a terminator. A longer name is refused as a whole
             // instead of being cut, since a cut name would point to another file; a name with a
             // .. step is refused too.
             EXPECT_STREQ(m.flightModes[0].announcement, "announc13.wav");
             EXPECT_STREQ(m.flightModes[1].announcement, "");
             EXPECT_STREQ(m.flightModes[2].announcement, "");
             EXPECT_STREQ(m.flightModes[3].announcement, "");
         }},
        {"the negative output row takes the positive row's entries it lacks",
         flightModeRecords(1) + R"({"Type":"Mix","Flight-Mode":0,"S-Output":[10,20,30,40]},
            {"Type":"Mix","Flight-Mode":0,"S-Output":[10,20,30,40],"S-OutputN":[5]},
            {"Type":"Mix","Flight-Mode":0,"M-Link":7,"S-Link":2,"Direction":0,"S-Diff":0,"SmthCrv":9})",
         [](Model& m) {
             // The first mix has no negative row and copies all four positive values; the second
             // has one entry and copies the other three. In the third, master link 7 is cut to 2
             // beside the valid slave link 2, and smoothing 9 becomes 1.
             const Vector<FunctionMix>& mixes = m.flightModes[0].mixValues;
             ASSERT_EQ(mixes.count(), 3u);
             const unsigned char first[4] = {10, 20, 30, 40};
             const unsigned char second[4] = {5, 20, 30, 40};
             EXPECT_EQ(0, std::memcmp(mixes[0].outputNegative, first, 4));
             EXPECT_EQ(0, std::memcmp(mixes[1].outputNegative, second, 4));
             EXPECT_EQ(mixes[2].flags, (2 << FunctionMix::MASTER_LINK_SHIFT) | (2 << FunctionMix::SLAVE_LINK_SHIFT));
             EXPECT_EQ(mixes[2].smoothCurve, 1);
         }},
        {"trainer value 3 is on and adding",
         R"({"Type":"Function","ID":5,"Trainer-Enabled":3,"Trainer-Channel":40,"Trim-Max":-3},{"Type":"Function","ID":6,"Trainer-Enabled":2})",
         [](Model& m) {
             // Value 3 sets the trainer flag alone, and 2 sets it with the replace flag. Channel
             // 40 is cut to 24 and the negative trim maximum becomes 0.
             EXPECT_EQ(m.functions[0].flags & 0x03, ModelFunction::FLAG_TRAINER);
             EXPECT_EQ(m.functions[0].trainerChannel, 24);
             EXPECT_EQ(m.functions[0].trimMax, 0);
             EXPECT_EQ(m.functions[1].flags & 0x03, ModelFunction::FLAG_TRAINER | ModelFunction::FLAG_TRAINER_REPLACES);
         }},
        {"a specification for a flight mode not loaded is ignored",
         flightModeRecords(3) + R"({"Type":"Function-Spec","Flight-Mode":5,"Function-Id":1},{"Type":"Mix","Flight-Mode":3})",
         [](Model& m) {
             // Three modes give the indexes 0 to 2, so 5 and 3 are both past the end. Adding the
             // two counts checks with one number that neither list grew.
             for (int i = 0; i < 3; ++i)
                 EXPECT_EQ(m.flightModes[i].specs.count() + m.flightModes[i].mixValues.count(), 0u);
         }},
        {"a snap roll for a flight mode not loaded fails",
         flightModeRecords(3) + R"({"Type":"SnapRoll","Flight-Mode":5})", [](Model&) {}, nullptr, 1},
        {"an unassigned servo code reads as 256",
         R"({"Type":"Servo","Index":3,"Servo-Code":-1,"Max-Negative":20,"Curve":[150,-150]})",
         [](Model& m) {
             // Index 3 counts from 0. A maximum of 20 on the negative side becomes 0, and the
             // curve points are held within -100 to 100.
             EXPECT_EQ(m.servos[3].code, 256);
             EXPECT_EQ(m.servos[3].maxNegative, 0);
             EXPECT_EQ(m.servos[3].curve[0], 100);
             EXPECT_EQ(m.servos[3].curve[1], -100);
         }},
        {"conditions and type are clamped; values and times are taken as 16 and 8 bits",
         R"({"Type":"Log-Sw","Index":2,"Cond1":9,"Cond2":-3,"Log-Type":-1,"Value1":70000,"Up-Time":300,"Dn-Type":5,"Enabled":4})",
         [](Model& m) {
             // The two conditions share a byte: 9 is cut to 6 and -3 to 0, which gives 0x06. 70000
             // keeps its low 16 bits, 4464, and 300 its low 8 bits, 44. Dn-Type 5 is cut to 1 and
             // sits in the upper half of its byte.
             const LogicSwitch& s = m.logicSwitches[2];
             EXPECT_EQ(s.conditions, 0x06);
             EXPECT_EQ(s.logType, 0);
             EXPECT_EQ(s.value1, static_cast<short>(70000));
             EXPECT_EQ(s.upTime, static_cast<signed char>(300));
             EXPECT_EQ(s.upDownType, 0x10);
             EXPECT_EQ(s.flags & LogicSwitch::FLAG_ENABLED, LogicSwitch::FLAG_ENABLED);
         }},
        {"sequence points stay in time order; a repeated time is not added",
         R"({"Type":"Seq","ID":4,"Points":[[30,50],[10,20],[30,90],[20],[70000,200]],"PointsB":[[5,-300],7,[6,6]]})",
         [](Model& m) {
             // Id 4 fills slot 3. The second 30 is refused, so 50 stays, and the entry with a time
             // but no value adds nothing. 70000 is taken as 4464 in 16 bits and sorts last; 200 is
             // cut to 125.
             const Sequencer& s = m.sequencers[3];
             ASSERT_EQ(s.pointCount, 3);
             EXPECT_EQ(s.pointTimes[0], 10);
             EXPECT_EQ(s.pointValues[0], 20);
             EXPECT_EQ(s.pointTimes[1], 30);
             EXPECT_EQ(s.pointValues[1], 50);
             EXPECT_EQ(s.pointTimes[2], static_cast<unsigned short>(70000));
             EXPECT_EQ(s.pointValues[2], 125);
             ASSERT_EQ(s.pointCountBack, 1) << "reading stops at the first entry that is not an array";
             EXPECT_EQ(s.pointValuesBack[0], -125);
         }},
        {"an asymmetric sequence with backward points rests at the end of its backward run",
         R"({"Type":"Seq","ID":1,"Asymm":1,"Points":[[10,20]],"PointsB":[[40,10],[25,-20]]},
            {"Type":"Seq","ID":2,"Points":[[10,20]],"PointsB":[[40,10]]},{"Type":"Seq","ID":3,"Asymm":1,"Points":[[10,20]]})",
         [](Model& m) {
             // The last backward time is 40, and 40 * 100 gives 4000. The second sequence lacks
             // the asymmetric mark and the third has no backward points, so both start at 0.
             EXPECT_EQ(m.sequencers[0].elapsed, 4000);
             EXPECT_EQ(m.sequencers[0].flags & (Sequencer::FLAG_FORWARD | Sequencer::FLAG_MOVING), 0);
             EXPECT_EQ(m.sequencers[1].elapsed, 0);
             EXPECT_EQ(m.sequencers[2].elapsed, 0);
         }},
        {"a Lua control keeps three bytes of its short label",
         R"({"Type":"Lua-Ctrl","Data":[[7,300,"Gear","ABCD"],[8,1,"Flaps","F"]]})",
         [](Model& m) {
             // The position in Data picks the slot, and slot 2 stays empty. The number 300 is kept
             // in 8 bits as 44.
             EXPECT_EQ(m.luaControls[0].appId, 7u);
             EXPECT_EQ(m.luaControls[0].number, static_cast<unsigned char>(300));
             EXPECT_STREQ(m.luaControls[0].label.c_str(), "Gear");
             EXPECT_STREQ(m.luaControls[0].shortLabel, "ABC");
             EXPECT_STREQ(m.luaControls[1].shortLabel, "F");
             EXPECT_EQ(m.luaControls[2].appId, 0u);
         }},
        {"accelerometer entries are clamped; a missing entry keeps its value",
         R"({"Type":"Accel","Filter":[11,-1],"Rate":[500],"NeutrZ":[-100,100,3]})",
         [](Model& m) {
             // Filter 11 becomes 10 and -1 becomes 0, rate 500 becomes 400, and the neutral values
             // stop at -90 and 90. Axis 2 has no filter entry and axis 1 no rate entry, so they
             // keep 1 and 100.
             const AccelerometerSetting::Axis* axes = m.accelerometer.axes;
             EXPECT_EQ(axes[0].filter, 10);
             EXPECT_EQ(axes[1].filter, 0);
             EXPECT_EQ(axes[2].filter, 1);
             EXPECT_EQ(axes[0].rate, 400);
             EXPECT_EQ(axes[1].rate, 100);
             EXPECT_EQ(axes[0].neutral, -90);
             EXPECT_EQ(axes[1].neutral, 90);
             EXPECT_EQ(axes[2].deadZone, 0);
         }},
    });
}

// "Time-Reset" of the model decides whether a timer's run comes back.
TEST(ModelFileRecords, TimersKeepTheirRunAsTheModelsTimeResetAllows)
{
    struct Case
    {
        uint32_t timeReset;
        int resetType;
        int expected;
    };
    // A run of 12000 comes back with timeReset 0, and with timeReset 1 for the timer whose reset
    // type is 1. With 2 it comes back for neither reset type. Where it does not, the timer stands
    // at its Init-Time of 500.
    const Case cases[] = {{0, 0, 12000}, {1, 0, 500}, {2, 0, 500}, {1, 1, 12000}, {2, 1, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.timeReset << " " << c.resetType);
        Model model(24);
        model.init(true);
        // The loader consults this while it handles the timer record, so it has to be set before
        // the parse.
        model.timeReset = c.timeReset;
        Json json;
        const std::string record = R"({"Type":"Timer","Label":"T","Init-Time":500,"Dest-Time":0,"Tim-Type":2,)"
                                   R"("Report-Type":1,"All-Modes":0,"Time":12000,"Round-Val":[3,4],"Reset-Type":)"
                                   + std::to_string(c.resetType) + "}";
        ASSERT_EQ(parseText(json, record, Model::parseJsonCallback, &model), 0);
        ASSERT_EQ(model.timers.count(), 1u);
        EXPECT_EQ(model.timers[0].currentTime, c.expected);
        // The laps share the fate of the time: two from Round-Val, which needs no Round-Len, or -1
        // for a timer not started.
        EXPECT_EQ(model.timers[0].lapCount, c.expected == 12000 ? 2 : -1);
    }
}

TEST(ModelFileRecords, LapsComeBackUpToFortyAndClamped)
{
    Model model(24);
    model.init(true);
    model.timeReset = 0;
    std::string laps;
    // Lap i gets the value i, except lap 3, which gets 50000 to test the upper limit. The comma is
    // put before each lap but the first.
    for (int i = 0; i < 45; ++i)
        laps += std::string(i ? "," : "") + (i == 3 ? "50000" : std::to_string(i));
    Json json;
    ASSERT_EQ(parseText(json,
                        R"([{"Type":"Timer","Label":"T","Init-Time":0,"Dest-Time":0,"Tim-Type":2,"Report-Type":0,)"
                        R"("Reset-Type":0,"All-Modes":0,"Round-Val":[)" + laps + R"(]},)"
                        R"({"Type":"Timer","Label":"U","Init-Time":0,"Dest-Time":0,"Tim-Type":2,"Report-Type":0,)"
                        R"("Reset-Type":0,"All-Modes":0,"Round-Len":0,"Round-Val":[]}])",
                        Model::parseJsonCallback, &model),
              0);
    ASSERT_EQ(model.timers.count(), 2u);
    // Laps 40 to 44 are dropped, so index 39 holds the last one. 50000 is cut to 36000.
    EXPECT_EQ(model.timers[0].lapCount, 40);
    EXPECT_EQ(model.timers[0].laps[3], 36000);
    EXPECT_EQ(model.timers[0].laps[39], 39);
    EXPECT_EQ(model.timers[1].lapCount, -1);

    // A lap timer started but without a lap yet is written with no laps and comes back unstarted.
    TempDataDir dir;
    Model source(24);
    source.timeReset = 0;
    source.timers.append(filledTimer(1, false));
    source.timers[0].lapCount = 0;
    const std::string saved = section(savedText(dir, source), "Timers");
    // The text is checked before the load, so a failure tells the two halves apart: the saver
    // wrote something else, or the loader read it differently.
    EXPECT_NE(saved.find("\"Round-Len\":0,\"Round-Val\":[]"), std::string::npos) << saved;
    Model again(24);
    ASSERT_EQ(again.load(source.fileName, false), 0);
    EXPECT_EQ(again.timers[0].lapCount, -1);
}

// Results 1 and 5 make the whole load fail; the other records are dropped or ignored.
TEST(ModelFileRecords, FailureResultsAndDrops)
{
    // Two flight modes and function 1, the ground on which specifications, mixes and snap rolls
    // can be tried. It ends with a comma because each case appends a record.
    const std::string modes = flightModeRecords(2) + R"({"Type":"Function","ID":1},)";
    const auto nothing = [](Model&) {};
    const auto noTimer = [](Model& m) { EXPECT_EQ(m.timers.count(), 0u); };
    // Just the seven required keys, without Type and without braces; the loop further down takes
    // them out one by one.
    const std::string timer = R"("Label":"T","Init-Time":1,"Dest-Time":2,"Tim-Type":0,"Report-Type":0,"Reset-Type":0,"All-Modes":0)";
    // A missing or negative index, a missing or out-of-range code and a code used twice give 1; a
    // sequence without an id gives 5. For servos and logical switches an index past the end is not
    // an error, and the record is ignored with result 0.
    std::vector<RecordCase> cases = {
        {"function without an id", R"({"Type":"Function","Label":"x"})", nothing, nullptr, 1},
        {"function code 0", R"({"Type":"Function","ID":0})", nothing, nullptr, 1},
        {"function code 43", R"({"Type":"Function","ID":43})", nothing, nullptr, 1},
        {"function code twice", modes + R"({"Type":"Function","ID":1})", nothing, nullptr, 1},
        {"specification without a flight mode", modes + R"({"Type":"Function-Spec","Function-Id":1})", nothing, nullptr, 1},
        {"specification without a code", modes + R"({"Type":"Function-Spec","Flight-Mode":0})", nothing, nullptr, 1},
        {"specification for flight mode -1", modes + R"({"Type":"Function-Spec","Flight-Mode":-1,"Function-Id":1})",
         nothing, nullptr, 1},
        {"specification code 43", modes + R"({"Type":"Function-Spec","Flight-Mode":0,"Function-Id":43})", nothing,
         nullptr, 1},
        {"specification code twice in a flight mode",
         modes + R"({"Type":"Function-Spec","Flight-Mode":1,"Function-Id":1},{"Type":"Function-Spec","Flight-Mode":1,"Function-Id":1})",
         nothing, nullptr, 1},
        {"mix without a flight mode", modes + R"({"Type":"Mix","Intensity":5})", nothing, nullptr, 1},
        {"mix for flight mode -1", modes + R"({"Type":"Mix","Flight-Mode":-1})", nothing, nullptr, 1},
        {"snap roll without a flight mode", modes + R"({"Type":"SnapRoll","Mode":1})", nothing, nullptr, 1},
        {"snap roll for flight mode -1", modes + R"({"Type":"SnapRoll","Flight-Mode":-1})", nothing, nullptr, 1},
        {"servo without an index", R"({"Type":"Servo","Middle":5})", nothing, nullptr, 1},
        {"servo index -1", R"({"Type":"Servo","Index":-1})", nothing, nullptr, 1},
        {"logical switch without an index", R"({"Type":"Log-Sw","Cond1":2})", nothing, nullptr, 1},
        {"logical switch index -1", R"({"Type":"Log-Sw","Index":-1})", nothing, nullptr, 1},
        {"sequence without an id", R"({"Type":"Seq","Label":"S"})", nothing, nullptr, 5},
        {"Lua controls without data", R"({"Type":"Lua-Ctrl"})", nothing, nullptr, 1},
        {"Lua control of three elements", R"({"Type":"Lua-Ctrl","Data":[[1,2,"Gear"]]})", nothing, nullptr, 1},
        {"Lua control with a number for its label", R"({"Type":"Lua-Ctrl","Data":[[1,2,3,"G"]]})", nothing, nullptr, 1},
        {"servo and logical switch past the list are ignored",
         R"({"Type":"Servo","Index":24,"Middle":5},{"Type":"Log-Sw","Index":24,"Cond1":2})",
         [](Model& m) {
             // Index 24 is the first one past the 24 entries; the lists must not grow to take it.
             EXPECT_EQ(m.servos.count(), 24u);
             EXPECT_EQ(m.logicSwitches.count(), 24u);
         }},
        {"sequence ids outside 1 ... 10 are ignored", R"({"Type":"Seq","ID":0,"Label":"A"},{"Type":"Seq","ID":11,"Label":"B"})",
         [](Model& m) {
             for (const Sequencer& s : m.sequencers)
                 EXPECT_EQ(s.label.length(), 0);
         }},
        {"Lua controls: reading stops at the first entry that is not an array, and after ten",
         R"({"Type":"Lua-Ctrl","Data":[[1,2,"A","a"],5,[3,4,5]]})",
         [](Model& m) {
             // The 5 stops the reading before [3,4,5]. With three elements that entry would have
             // made the record fail with 1, so the result 0 shows that it was not reached.
             EXPECT_EQ(m.luaControls[0].appId, 1u);
             EXPECT_EQ(m.luaControls[1].appId, 0u);
         }},
    };
    // Builds one record per required key with that key cut out, and expects the timer to be
    // dropped without an error.
    for (const char* key : {"Label", "Init-Time", "Dest-Time", "Tim-Type", "Report-Type", "Reset-Type", "All-Modes"}) {
        std::string record = "{\"Type\":\"Timer\"," + timer + "}";
        const size_t at = record.find(std::string("\"") + key + "\"");
        // The value ends at the next comma or closing brace after the key's colon; no value here
        // contains either.
        const size_t end = record.find_first_of(",}", record.find(':', at));
        // Removes key, value and the comma after them. The last key is followed by the brace, so
        // there the comma before it goes instead: starting one character earlier with the same
        // length stops just before the brace.
        if (record[end] == ',')
            record.erase(at, end - at + 1);
        else
            record.erase(at - 1, end - at + 1);
        cases.push_back({"timer without a required key is dropped", record, noTimer});
    }
    // Each list gets more records than it holds: 12 flight modes for 10, 25 functions and 25
    // specifications for 24, 31 mixes for 30 and 11 timers for 10. The codes 1 to 25 are within
    // the accepted range, so the last one is dropped for lack of room and not refused.
    std::string limits = flightModeRecords(11) + R"({"Type":"Fl-Mode","ID":50},)";
    for (int code = 1; code <= 25; ++code)
        limits += "{\"Type\":\"Function\",\"ID\":" + std::to_string(code) + "},";
    for (int code = 1; code <= 25; ++code)
        limits += "{\"Type\":\"Function-Spec\",\"Flight-Mode\":0,\"Function-Id\":" + std::to_string(code) + "},";
    for (int i = 0; i < 31; ++i)
        limits += R"({"Type":"Mix","Flight-Mode":1},)";
    for (int i = 0; i < 11; ++i)
        limits += "{\"Type\":\"Timer\"," + timer + "},";
    cases.push_back({"records past their list's limit are dropped", limits, [](Model& m) {
                         EXPECT_EQ(m.flightModeCount, cMAX_FLIGHT_MODES);
                         EXPECT_EQ(m.functions.count(), 24u);
                         EXPECT_EQ(m.flightModes[0].specs.count(), 24u);
                         EXPECT_EQ(m.flightModes[1].mixValues.count(), 30u);
                         EXPECT_EQ(m.timers.count(), 10u);
                     }});
    runCases(cases);
}

// A loader's failure fails the load: result 21 and a fresh model.
TEST(ModelFileRecords, ARecordThatFailsFailsTheLoad)
{
    TempDataDir dir;
    // In runCases records like these give different results, 1 for the snap roll, 5 for the
    // sequence and 2 for the telemetry item, yet load reports the same failure for all of them.
    for (const std::string& record : {std::string(R"({"Type":"SnapRoll","Flight-Mode":5})"),
                                      std::string(R"({"Type":"Seq","Label":"S"})"),
                                      std::string(R"({"Type":"Lua-Ctrl","Data":[[1]]})"),
                                      std::string(R"({"Type":"Telem-Dx","ID":4})"),
                                      std::string(R"({"Type":"Tel-Ctrl","Index":0,"Prop":1})")}) {
        SCOPED_TRACE(record);
        // The name and four flight modes stand before the failing record, so they have been read
        // by the time it is reached.
        dir.write("Model/bad.jsn", R"({"Global":{"Type":"Global","Name":"Bad"},"Flight-Modes":{"Type":"Flight-Modes","Data":[)"
                                       + flightModeRecords(3) + R"({"Type":"Fl-Mode","Label":"Last"}]},"Rest":[)" + record
                                       + "]}");
        Model model(24);
        EXPECT_EQ(model.load("bad.jsn", false), cMODEL_LOAD_FAILED);
        // One mode and no name are what a fresh model has; anything else would be left from the
        // half-read file.
        EXPECT_EQ(model.flightModeCount, 1);
        EXPECT_EQ(model.name.length(), 0);
    }
}

// Arrays longer than their fields fill the field and leave everything after it alone.
TEST(ModelFileRecords, LongerArraysNeverWritePastTheirField)
{
    // Element i holds i + 1, so an expected value tells at once which element landed there. Both
    // lists are longer than the fields they are used for.
    const std::string seven = "[1,2,3,4,5,6,7]";
    const std::string fifteen = "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]";
    runCases({
        {"specification arrays", flightModeRecords(1) + R"({"Type":"Function-Spec","Flight-Mode":0,"Function-Id":2,"Ph-Trim":)"
                                     + seven + R"(,"Expo-Pos":)" + seven + R"(,"DR-Neg":)" + seven + "}",
         [](Model& m) {
             // phaseTrim ends at index 3 and the rate arrays at index 2. The positive and negative
             // values of a position lie in one element, so the surplus of Expo-Pos has to stay out
             // of negative as well.
             const FunctionSpec& spec = m.flightModes[0].specs[0];
             EXPECT_EQ(spec.phaseTrim[3], 4);
             EXPECT_EQ(spec.expo[2].positive, 3);
             EXPECT_EQ(spec.expo[2].negative, 0);
             EXPECT_EQ(spec.dualRate[2].negative, 3);
             EXPECT_EQ(spec.delayPositive, 0);
         }},
        {"flight-mode arrays", R"({"Type":"Fl-Mode","ADiffPos":)" + seven + R"(,"ADiffNeg":)" + seven
                                   + R"(,"VTail-Delta-Ailv":)" + fifteen + R"(,"BrakeMix":)" + fifteen
                                   + R"(,"BrakeDiff":)" + seven + R"(,"BrakeAdjust":)" + seven + "}",
         [](Model& m) {
             // Beside the last elements the check looks at fields that have to keep their
             // defaults: diffValue, brakeSwitch, brakeSmooth and the first snap-roll value.
             const FlightMode& mode = m.flightModes[0];
             EXPECT_EQ(mode.diffPositive[3], 4);
             EXPECT_EQ(mode.diffNegative[3], 4);
             EXPECT_EQ(mode.diffValue, 0);
             EXPECT_EQ(mode.tailMix[7], 8);
             EXPECT_EQ(mode.brakeMix[11], 12);
             EXPECT_EQ(text(mode.brakeSwitch), text(FlightMode().brakeSwitch));
             EXPECT_EQ(mode.brakeDiff[3], 4);
             EXPECT_EQ(mode.brakeSmooth, 0);
             // Element 0 takes the fourth entry of the file, the order the brake-adjust case above
             // describes.
             EXPECT_EQ(mode.brakeAdjust[0], 4);
             EXPECT_EQ(mode.snapRoll.aileron[0], 100);
         }},
        {"mix and snap-roll arrays", flightModeRecords(1) + R"({"Type":"Mix","Flight-Mode":0,"S-Output":)" + seven
                                         + R"(,"S-OutputN":)" + seven + R"(},{"Type":"SnapRoll","Flight-Mode":0,"Ail":)"
                                         + seven + R"(,"DelN":)" + seven + "}",
         [](Model& m) {
             const FunctionMix& mix = m.flightModes[0].mixValues[0];
             EXPECT_EQ(mix.outputPositive[3], 4);
             EXPECT_EQ(mix.outputNegative[3], 4);
             EXPECT_EQ(mix.curveType, 0);
             // The aileron takes four values, and the elevator must still hold its default of
             // -100; a copy that ran on could put a 5 there.
             EXPECT_EQ(m.flightModes[0].snapRoll.aileron[3], 4);
             EXPECT_EQ(m.flightModes[0].snapRoll.elevator[0], -100);
             EXPECT_EQ(m.flightModes[0].snapRoll.delayDown[3], 4);
         }},
        {"servo curve and accelerometer arrays",
         R"({"Type":"Servo","Index":0,"Curve":)" + fifteen + R"(},{"Type":"Accel","Filter":)" + seven + R"(,"Rate":)" + seven
             + R"(,"DeadZ":)" + seven + R"(,"NeutrZ":)" + seven + "}",
         [](Model& m) {
             // Thirteen points fit the curve. The servo's own offset and the first point of servo
             // 1 must keep 0.
             EXPECT_EQ(m.servos[0].curve[12], 13);
             EXPECT_EQ(m.servos[0].offset, 0);
             EXPECT_EQ(m.servos[1].curve[0], 0);
             // The arrays run over the three axes, so a fourth value has no axis to go to; roll
             // has to stay 0.
             EXPECT_EQ(m.accelerometer.axes[2].filter, 3);
             EXPECT_EQ(m.accelerometer.axes[2].neutral, 3);
             EXPECT_EQ(m.accelerometer.roll, 0.0f);
         }},
    });
}

namespace {

// Builds one nine-element entry. n gives the device id 1000 + n and the pin n + 1, so a slot shows
// which entry filled it. label is inserted as raw JSON and brings its own quotes, which lets a
// case pass a number instead.
std::string oxnEntry(int n, const std::string& label = "\"Temp\"")
{
    return "[" + std::to_string(1000 + n) + "," + std::to_string(n + 1) + ",2,3,4,18," + label + ",\"degC\",1]";
}

std::string oxnRecords(int count)
{
    std::string entries;
    for (int i = 0; i < count; ++i)
        entries += (i ? "," : "") + oxnEntry(i);
    return R"({"Type":"OXNData","Data":[)" + entries + "]}";
}

// Joins copies with commas between them and none at the end, so the result can stand last in an
// array; flightModeRecords, by contrast, ends with one.
std::string repeated(const std::string& entry, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? "," : "") + entry;
    return text;
}

// The object is left open, and a case closes it, with or without further keys. The values stand in
// the record itself instead of in a Setting array, which is the older layout.
const std::string cVarioOld = R"({"Type":"Vario","Mode":2,"Sensor-ID":77,"Sensor-Par":3,"Min":-200,"Max":300,"Decimals":9)";

// Checks that a control holds what a new one does. The two limits are given as numbers, because a
// comparison with a fresh object alone would not notice a changed default.
void expectResetControl(const TelemetryControl& control)
{
    TelemetryControl fresh;
    EXPECT_EQ(control.flags, fresh.flags);
    EXPECT_EQ(control.sensorId, fresh.sensorId);
    EXPECT_EQ(control.label.length(), 0);
    EXPECT_EQ(control.proportional.minimum, -100);
    EXPECT_EQ(control.proportional.maximum, 100);
    EXPECT_EQ(control.binary.condition, 0u);
    EXPECT_EQ(text(control.switchItem), text(fresh.switchItem));
}

// Every setting is looked at, since a record of the older layout writes to all of them at once.
void expectResetVario(const Vario& vario)
{
    const Vario fresh;
    EXPECT_EQ(vario.mode, fresh.mode);
    EXPECT_EQ(text(vario.switchItem), text(fresh.switchItem));
    for (int i = 0; i < Vario::cSETTINGS; ++i) {
        EXPECT_EQ(vario.settings[i].enabled, 0) << i;
        EXPECT_EQ(vario.settings[i].min, -10) << i;
        EXPECT_EQ(vario.settings[i].max, 10) << i;
    }
}

} // namespace

// Telemetry, alarm and sound records follow the same pattern, with one more rule: telemetry labels
// and units that are too long are cut, while file names that are too long are ignored.
TEST(ModelFileRecords, EdgeCasesOfTelemetryAlarmAndSoundRecords)
{
    const std::string twenty = "abcdefghijklmnopqrst";
    runCases({
        {"a five-byte unit keeps four bytes, a 20-byte label fourteen",
         R"({"Type":"Telem-Dx","ID":5,"Param":2,"Unit":"mAh/s","Label":")" + twenty + R"(","Prio":7,"Decimal":12,"Saving":0,"Rep":3})",
         [&](Model& m) {
             // Label and unit are cut to fit, priority 7 becomes 2 and decimals 12 become 10.
             // Saving 0 leaves its flag clear, so FLAG_REPEAT stands alone, set by a Rep of 3.
             ASSERT_EQ(m.telemetry.count(), 1u);
             EXPECT_STREQ(m.telemetry[0].unit, "mAh/");
             EXPECT_EQ(std::string(m.telemetry[0].label), twenty.substr(0, 14));
             EXPECT_EQ(m.telemetry[0].priority, 2);
             EXPECT_EQ(m.telemetry[0].decimals, 10);
             EXPECT_EQ(m.telemetry[0].flags, Telemetry::FLAG_REPEAT);
         }},
        {"an object without a type that has a unit index is a telemetry item; items past 80 are dropped",
         R"({"ID":9,"Param":1,"UnitIDX":300,"Label":"Old"},)"
             + repeated(R"({"Type":"Telem-Dx","ID":1,"Param":1})", 85),
         [](Model& m) {
             // 1 + 85 records arrive and 80 stay. The first has no Type and is known by its
             // UnitIDX; the index 300 is kept in 8 bits as 44.
             ASSERT_EQ(m.telemetry.count(), 80u);
             EXPECT_EQ(m.telemetry[0].id, 9u);
             EXPECT_EQ(m.telemetry[0].unitIndex, static_cast<unsigned char>(300));
             EXPECT_STREQ(m.telemetry[0].label, "Old");
         }},
        {"a label that is a number is no label",
         R"({"Type":"Telem-Dx","ID":5,"Param":2,"Label":12})",
         [](Model& m) { EXPECT_STREQ(m.telemetry[0].label, ""); }},
        {"proportional data: filter 20 becomes 10; a longer array is read up to four",
         R"({"Type":"Tel-Ctrl","Index":2,"Prop":1,"Prop-Data":[-50,0,50,20]},{"Type":"Tel-Ctrl","Index":3,"Prop":1,"Prop-Data":[1,2,3,4,5,6,7]})",
         [](Model& m) {
             // Index 2 counts from 0. Of the seven values in the longer array the filter takes the
             // fourth, 4, and control 4 must still be as reset, so the surplus did not run on.
             const TelemetryControl& control = m.telemetryControls[2];
             EXPECT_EQ(control.proportional.minimum, -50);
             EXPECT_EQ(control.proportional.maximum, 50);
             EXPECT_EQ(control.proportional.filter, 10);
             EXPECT_EQ(m.telemetryControls[3].proportional.filter, 4);
             expectResetControl(m.telemetryControls[4]);
         }},
        {"without Prop a new control stays on/off and reads its on/off data, clamped",
         R"({"Type":"Tel-Ctrl","Index":0,"Enabled":2,"Label":"Height","Default":-300,"Bin-Data":[7,900,-40,5]})",
         [](Model& m) {
             // Without Prop the kind is taken from the control as it stands, here on/off.
             // Condition 7 is cut to 2 and hold 900 to 250; -40 and 5 pass. The default -300 is
             // not clamped but kept in 8 bits as -44.
             const TelemetryControl& control = m.telemetryControls[0];
             EXPECT_EQ(control.flags, TelemetryControl::FLAG_ENABLED);
             EXPECT_STREQ(control.label.c_str(), "Height");
             EXPECT_EQ(control.defaultPercent, static_cast<signed char>(-300));
             EXPECT_EQ(control.binary.condition, 2u);
             EXPECT_EQ(control.binary.hold, 250);
             EXPECT_EQ(control.binary.threshold, -40);
             EXPECT_EQ(control.binary.band, 5);
         }},
        {"without Prop a proportional control keeps its kind and reads its proportional data",
         R"({"Type":"Tel-Ctrl","Index":1,"Prop-Data":[-10,1,10,3]})",
         [](Model& m) { EXPECT_EQ(m.telemetryControls[1].proportional.center, 1); },
         [](Model& m) { m.telemetryControls[1].flags = TelemetryControl::FLAG_PROPORTIONAL; }},
        {"a control index of 16 is ignored", R"({"Type":"Tel-Ctrl","Index":16,"Prop":1})",
         [](Model& m) { EXPECT_EQ(m.telemetryControls.count(), 16u); }},
        {"a control record with only its index keeps the reset control",
         R"({"Type":"Tel-Ctrl","Index":6})", [](Model& m) { expectResetControl(m.telemetryControls[6]); }},
        {"voice entries: kind clamped, bit 0 set, ten at most, reading stops at a non-object",
         R"({"Type":"Telem-Voice","Data":[{"ID":1,"Param":300,"T":9,"Sw":)" + cSwitchA + R"(},{"ID":2,"Param":1},)"
             + repeated(R"({"ID":3,"Param":1,"T":2})", 10) + R"(]},{"Type":"Telem-Voice","Data":[7,{"ID":4,"Param":1}]})",
         [](Model& m) {
             // Twelve entries arrive and ten stay, so index 9 is the eighth of the repeated ones.
             // Kind 9 is cut to 4, and parameter 300 is kept in 8 bits as 44. The second entry has
             // no Sw key and keeps the switch of a new item.
             ASSERT_EQ(m.voiceTelemetry.count(), 10u);
             EXPECT_EQ(m.voiceTelemetry[0].param, static_cast<unsigned char>(300));
             EXPECT_EQ(m.voiceTelemetry[0].flags, VoiceTelemetry::FLAG_WAS_ON | 4 << VoiceTelemetry::KIND_SHIFT);
             EXPECT_EQ(m.voiceTelemetry[0].switchItem.id, 3);
             EXPECT_EQ(m.voiceTelemetry[1].flags, VoiceTelemetry::FLAG_WAS_ON);
             EXPECT_EQ(text(m.voiceTelemetry[1].switchItem), text(SwitchItem()));
             EXPECT_EQ(m.voiceTelemetry[9].id, 3u);
         }},
        {"20 servo-telemetry entries fill 16 slots; width keeps its low 4 bits",
         oxnRecords(20),
         [](Model& m) {
             // Entry 15 is the last that finds a slot: 1000 + 15 and 15 + 1. The width 18 is 0x12,
             // and its low four bits are 2.
             EXPECT_EQ(m.oxnParams[15].deviceId, 1015u);
             EXPECT_EQ(m.oxnParams[15].pin, 16);
             EXPECT_EQ(m.oxnParams[0].size, 2);
             EXPECT_EQ(m.oxnParams[0].address, 4);
             EXPECT_STREQ(m.oxnParams[0].label, "Temp");
             EXPECT_EQ(m.oxnParams[0].decimals, 1);
         }},
        {"servo-telemetry texts are cut, extra elements ignored, missing decimals 0, an empty entry keeps its slot",
         R"({"Type":"OXNData","Data":[[5,1,2,3,4,1,"A label of many bytes","Volts",9,9,9,9],[],[6,1,2,3,4,4,"B","V"],3,[7,1,2,3,4,1,"C","V"]]})",
         [](Model& m) {
             // Label and unit are cut to 14 and 4 bytes. An empty entry still uses up its slot, so
             // the next one goes to slot 2. The number 3 ends the reading, and the valid entry
             // after it does not reach slot 3.
             EXPECT_STREQ(m.oxnParams[0].label, "A label of man");
             EXPECT_STREQ(m.oxnParams[0].unit, "Volt");
             EXPECT_EQ(m.oxnParams[0].decimals, 9);
             EXPECT_EQ(m.oxnParams[1].deviceId, 0u);
             EXPECT_EQ(m.oxnParams[2].decimals, 0);
             EXPECT_EQ(m.oxnParams[3].deviceId, 0u) << "reading stops at the first element that is not an array";
         }},
        {"alarm keys: start values, clamps, kind 5 and above ignored, forty at most",
         R"({"Type":"Alarm","Sensor-ID":8,"Value":-1},{"Type":"Alarm","SType":5,"Repeat":9,"Decimals":-3,"Active":4,"Vibr":300},)"
             + repeated(R"({"Type":"Alarm","SType":4})", 40),
         [](Model& m) {
             // Forty-two records arrive and forty stay. The first gives no kind and no repeat and
             // gets the start values 2 and 1.
             ASSERT_EQ(m.alarms.count(), 40u);
             const AlarmSound& first = m.alarms[0];
             EXPECT_EQ(first.sensorId, 8u);
             EXPECT_EQ(first.param, 0);
             EXPECT_EQ(first.mode, 2 | 1 << AlarmSound::REPEAT_SHIFT);
             EXPECT_EQ(first.flags, AlarmSound::FLAG_RAISED);
             EXPECT_EQ(text(first.trigger), text(SwitchItem(false, false)));
             // Kind 5 is not clamped but ignored, so the start value 2 stays, while Repeat 9 is
             // cut to 2 and decimals -3 to 0. Vibr 300 is kept in 8 bits as 44.
             const AlarmSound& second = m.alarms[1];
             EXPECT_EQ(second.mode, 2 | 2 << AlarmSound::REPEAT_SHIFT);
             EXPECT_EQ(second.decimals, 0);
             EXPECT_EQ(second.flags, AlarmSound::FLAG_RAISED | AlarmSound::FLAG_ACTIVE);
             EXPECT_EQ(second.vibration, static_cast<unsigned char>(300));
             EXPECT_EQ(m.alarms[2].mode & AlarmSound::KIND_MASK, 4);
         }},
        {"a bare alarm record holds no alarm", R"({"Type":"Alarm"})", [](Model& m) { EXPECT_EQ(m.alarms.count(), 0u); }},
        {"event sounds: delay clamped, repeat a flag, 15-byte names ignored, forty at most",
         R"({"Type":"Event-Sounds","Data":[{"Delay":300,"Repeat":5,"File":"fifteen-bytes.x"},{"Delay":-1,"File":"ok.wav"},)"
             + repeated(R"({"Delay":1})", 40) + "]}",
         [](Model& m) {
             // 300 is cut to 250 and -1 to 0. The 15-byte file name is ignored and its field stays
             // empty, but the rest of that entry is loaded.
             ASSERT_EQ(m.eventSounds.count(), 40u);
             EXPECT_EQ(m.eventSounds[0].delay, 250);
             EXPECT_EQ(m.eventSounds[0].repeat, 1);
             EXPECT_STREQ(m.eventSounds[0].file, "");
             EXPECT_EQ(m.eventSounds[1].delay, 0);
             EXPECT_STREQ(m.eventSounds[1].file, "ok.wav");
             EXPECT_EQ(m.eventSounds[2].delay, 1);
         }},
        {"control sounds: the fourth element is not read, six at most, an empty entry keeps its sound",
         R"({"Type":"CtrlSound","Data":[[)" + cSwitchA + R"(,2,"a.wav","b.wav"],[],[)" + cSwitchA
             + R"(,-1,"c.wav"],[)" + cSwitchA + R"(,1,""],[)" + cSwitchA + R"(,1,""],[)" + cSwitchA + R"(,1,""],[)" + cSwitchA
             + R"(,1,"g.wav"],[1]]})",
         [](Model& m) {
             // The empty second entry uses up slot 1 without changing it. The sixth entry fills
             // the last slot with an empty name, and g.wav comes seventh. The [1] at the end would
             // fail with result 1 if it were read, so 0 shows that reading stopped at six.
             EXPECT_EQ(text(m.soundsOfControls[0].control), "3,1,0,1,1,-2000,-1,0");
             EXPECT_EQ(m.soundsOfControls[0].type, 2);
             EXPECT_STREQ(m.soundsOfControls[0].file, "a.wav");
             EXPECT_EQ(m.soundsOfControls[1].type, 0);
             EXPECT_EQ(text(m.soundsOfControls[1].control), text(SoundOfControl().control));
             EXPECT_EQ(m.soundsOfControls[2].type, -1);
             EXPECT_STREQ(m.soundsOfControls[5].file, "");
         }},
        {"older vario with En 1: three copies, all enabled",
         cVarioOld + R"(,"En":1})",
         [](Model& m) {
             // One set of values in the record serves all three settings. Decimals 9 are cut to 5,
             // and En 1 enables each copy.
             for (int i = 0; i < Vario::cSETTINGS; ++i) {
                 EXPECT_EQ(m.vario.settings[i].min, -200) << i;
                 EXPECT_EQ(m.vario.settings[i].max, 300) << i;
                 EXPECT_EQ(m.vario.settings[i].sensorId, 77u) << i;
                 EXPECT_EQ(m.vario.settings[i].decimals, 5) << i;
                 EXPECT_EQ(m.vario.settings[i].enabled, 1) << i;
             }
             EXPECT_EQ(m.vario.mode, 2u);
         }},
        {"older vario without En: records 0 and 1 disabled, record 2 enabled",
         cVarioOld + "}",
         [](Model& m) {
             // prepare enabled setting 2. Without En the first two are switched off and the third
             // keeps what it held; the values are copied all the same.
             EXPECT_EQ(m.vario.settings[0].enabled, 0);
             EXPECT_EQ(m.vario.settings[1].enabled, 0);
             EXPECT_EQ(m.vario.settings[2].enabled, 1);
             EXPECT_EQ(m.vario.settings[1].min, -200);
         },
         [](Model& m) { m.vario.settings[2].enabled = 1; }},
        {"vario: mode 3 stays, 9 becomes 3; settings past three and missing objects are ignored",
         R"({"Type":"Vario","Mode":3,"Setting":[{"Min":-1},5,{"Max":2,"En":1},{"Min":-4},{"Min":-5}]},{"Type":"Vario","Mode":9,"Setting":[]})",
         [](Model& m) {
             // The 5 is skipped and, unlike in the arrays above, reading goes on after it: the
             // third element still fills setting 2. Fields an object lacks keep their values, such
             // as the -10 here. The second record ends in mode 3 by the clamp.
             EXPECT_EQ(m.vario.mode, 3u);
             EXPECT_EQ(m.vario.settings[0].min, -1);
             EXPECT_EQ(m.vario.settings[1].min, -10);
             EXPECT_EQ(m.vario.settings[2].max, 2);
             EXPECT_EQ(m.vario.settings[2].enabled, 1);
             EXPECT_EQ(m.vario.settings[2].min, -10);
         }},
        {"a bare vario record leaves its settings", R"({"Type":"Vario"})", [](Model& m) { expectResetVario(m.vario); }},
        {"voice arrays: missing elements leave their bits, priorities keep two bits, longer arrays read up to three",
         R"({"Type":"Voice","Timer-ID":70000,"Timer-Prev":5,"Timeout":999,"U-Rx":[1],"A1":[0,1,7,1,1],"A2":[1,0,2]})",
         [](Model& m) {
             const VoiceConfig& voice = m.voiceConfig;
             EXPECT_EQ(voice.timerId, static_cast<short>(70000));
             EXPECT_EQ(voice.timerPrevious, 1);
             EXPECT_EQ(voice.timeout, 250);
             // 0x09 was set by prepare and stays; 0x02, 0x10 and 0x80 come from the arrays of the
             // record.
             EXPECT_EQ(voice.voiceFlags, 0x02 | 0x01 | 0x08 | 0x10 | 0x80);
             // Each priority takes two bits: 7 is kept as 3 in the lower pair, and 2 becomes 0x08
             // in the upper pair in place of the 0x04 set by prepare.
             EXPECT_EQ(voice.voicePriorities, 0x03 | 0x08);
             EXPECT_EQ(voice.timerSwitchWasOn, 1);
         },
         [](Model& m) {
             m.voiceConfig.voiceFlags = 0x09;
             m.voiceConfig.voicePriorities = 0x04;
         }},
        {"voice recognition: mode clamped, active taken as 32 bits",
         R"({"Type":"VoiceRec","Mode":5,"Active":-2,"PTT":)" + cSwitchA + "}",
         [](Model& m) {
             EXPECT_EQ(m.voiceRecSettings.mode, 2);
             // -2 read as an unsigned 32-bit number is 0xFFFFFFFE, so no bit is lost or clamped.
             EXPECT_EQ(m.voiceRecSettings.active, 0xFFFFFFFEu);
             EXPECT_EQ(m.voiceRecSettings.pushToTalk.id, 3);
         }},
        {"audio player", R"({"Type":"Audioplay","Path":"Audio/Rock","Cont":3,"Next":)" + cSwitchA + "}",
         [](Model& m) {
             EXPECT_STREQ(m.audioPlayer.path.c_str(), "Audio/Rock");
             EXPECT_EQ(m.audioPlayer.playerFlags, 0x07);
             EXPECT_EQ(m.audioPlayer.next.id, 3);
         }},
    });
}

// Telemetry items and voice entries fail with 2; telemetry controls, servo-telemetry entries and
// control sounds fail with 1. Entries read before the failing one stay in the model here; it is
// load() that goes back to a fresh model.
TEST(ModelFileRecords, FailureResultsOfTelemetryAndSoundRecords)
{
    const auto nothing = [](Model&) {};
    const std::string sound = cSwitchA + R"(,1,"a.wav")";
    runCases({
        {"telemetry item without an id", R"({"Type":"Telem-Dx","Param":1})", nothing, nullptr, 2},
        {"telemetry item without a parameter", R"({"Type":"Telem-Dx","ID":1,"Label":"x"})", nothing, nullptr, 2},
        {"older telemetry object without a parameter", R"({"ID":1,"UnitIDX":2})", nothing, nullptr, 2},
        {"voice entry without a parameter keeps the entries before it",
         R"({"Type":"Telem-Voice","Data":[{"ID":1,"Param":1},{"ID":2}]})",
         [](Model& m) { EXPECT_EQ(m.voiceTelemetry.count(), 1u); }, nullptr, 2},
        {"voice entry without an id", R"({"Type":"Telem-Voice","Data":[{"Param":1,"T":1}]})", nothing, nullptr, 2},
        {"telemetry control without an index", R"({"Type":"Tel-Ctrl","Prop":1,"Prop-Data":[1,2,3,4]})", nothing, nullptr, 1},
        {"telemetry control index -1", R"({"Type":"Tel-Ctrl","Index":-1})", nothing, nullptr, 1},
        {"proportional control without its data", R"({"Type":"Tel-Ctrl","Index":0,"Prop":1})", nothing, nullptr, 1},
        {"proportional data of three", R"({"Type":"Tel-Ctrl","Index":0,"Prop":1,"Prop-Data":[1,2,3]})", nothing, nullptr, 1},
        {"on/off control with proportional data only", R"({"Type":"Tel-Ctrl","Index":0,"Prop-Data":[1,2,3,4]})", nothing,
         nullptr, 1},
        {"on/off data with a text", R"({"Type":"Tel-Ctrl","Index":0,"Prop":0,"Bin-Data":[1,"2",3,4]})", nothing, nullptr, 1},
        {"servo-telemetry entry without its unit", R"({"Type":"OXNData","Data":[[1,2,3,4,5,1,"Label"]]})", nothing, nullptr, 1},
        {"servo-telemetry entry whose label is a number", R"({"Type":"OXNData","Data":[)" + oxnEntry(0) + "," + oxnEntry(1, "12") + "]}",
         [](Model& m) { EXPECT_EQ(m.oxnParams[0].deviceId, 1000u); }, nullptr, 1},
        {"servo-telemetry entry with a text for its pin", R"({"Type":"OXNData","Data":[[1,"2",3,4,5,1,"L","U"]]})", nothing,
         nullptr, 1},
        {"control sound without a file keeps the sounds before it",
         R"({"Type":"CtrlSound","Data":[[)" + sound + R"(],[)" + cSwitchA + R"(,1]]})",
         [](Model& m) { EXPECT_STREQ(m.soundsOfControls[0].file, "a.wav"); }, nullptr, 1},
        {"control sound without a type", R"({"Type":"CtrlSound","Data":[[)" + cSwitchA + R"(,"1","a.wav"]]})", nothing, nullptr, 1},
        {"control sound whose control is a number", R"({"Type":"CtrlSound","Data":[[3,1,"a.wav"]]})", nothing, nullptr, 1},
        {"control sound with a 15-byte file", R"({"Type":"CtrlSound","Data":[[)" + cSwitchA + R"(,1,"fifteen-bytes.x"]]})",
         nothing, nullptr, 1},
        {"wrappers without data load nothing",
         R"({"Type":"Telem-Voice"},{"Type":"OXNData"},{"Type":"Event-Sounds"},{"Type":"CtrlSound"})",
         [](Model& m) {
             // The four wrappers are accepted with result 0, in contrast to Lua-Ctrl, which fails
             // without its Data.
             EXPECT_EQ(m.voiceTelemetry.count(), 0u);
             EXPECT_EQ(m.eventSounds.count(), 0u);
         }},
    });
}

// Names read from a file never leave their folder: such a name is ignored and the field keeps
// its value, the rest of the record loads.
TEST(ModelFileRecords, HostileSoundNamesAndPlayerPathAreIgnored)
{
    // Names that start with a slash or contain a .. step are refused by the loader. The cases also
    // check other keys of the same records, such as Sensor-ID, Delay and Cont, to show that these
    // were still read.
    runCases({
        {"alarm, event sound and control sound names",
         R"({"Type":"Alarm","File":"../up.wav","Sensor-ID":3},{"Type":"Alarm","File":"/etc/passwd"},)"
         R"({"Type":"Event-Sounds","Data":[{"File":"/abs.wav","Delay":4},{"File":"a/../../b"}]},)"
         R"({"Type":"CtrlSound","Data":[[)" + cSwitchA + R"(,2,"../../x.wav"]]})",
         [](Model& m) {
             ASSERT_EQ(m.alarms.count(), 2u);
             EXPECT_STREQ(m.alarms[0].file, "");
             EXPECT_EQ(m.alarms[0].sensorId, 3u);
             EXPECT_STREQ(m.alarms[1].file, "");
             ASSERT_EQ(m.eventSounds.count(), 2u);
             EXPECT_STREQ(m.eventSounds[0].file, "");
             EXPECT_EQ(m.eventSounds[0].delay, 4);
             EXPECT_STREQ(m.eventSounds[1].file, "");
             // prepare put this name in, and the refused one does not replace it, while the type
             // beside it is taken from the record.
             EXPECT_STREQ(m.soundsOfControls[0].file, "kept.wav");
             EXPECT_EQ(m.soundsOfControls[0].type, 2);
         },
         [](Model& m) { std::strcpy(m.soundsOfControls[0].file, "kept.wav"); }},
        {"audio player paths", R"({"Type":"Audioplay","Path":"../../home"},{"Type":"Audioplay","Path":"/tmp","Cont":1})",
         [](Model& m) {
             // Neither path replaces the Audio set by prepare, and the second record still
             // switches on the continuous flag.
             EXPECT_STREQ(m.audioPlayer.path.c_str(), "Audio");
             EXPECT_EQ(m.audioPlayer.playerFlags & AudioPlayerSetting::FLAG_CONTINUOUS, AudioPlayerSetting::FLAG_CONTINUOUS);
         },
         [](Model& m) { m.audioPlayer.path.assign("Audio"); }},
    });
}

// The earlier savers wrote bare entries for these sections; such a file gives the model it gave.
TEST(ModelFileRecords, FileOfTheEarlierFormatKeepsResetTelemetryRecords)
{
    TempDataDir dir;
    dir.write("Model/0001Land.jsn", readFixture("landed-full-lists.jsn"));
    Model loaded(24);
    ASSERT_EQ(loaded.load("0001Land.jsn", false), 0);
    ASSERT_EQ(loaded.alarms.count(), 1u);
    const AlarmSound& alarm = loaded.alarms[0];
    EXPECT_EQ(alarm.sensorId, 0u);
    EXPECT_EQ(alarm.param, 1);
    EXPECT_EQ(alarm.value, 450);
    EXPECT_EQ(alarm.decimals, 2);
    // Kind 2 and repeat 1 are the start values of an alarm, as the alarm case above shows.
    EXPECT_EQ(alarm.mode, 2 | 1 << AlarmSound::REPEAT_SHIFT);
    EXPECT_EQ(loaded.telemetry.count(), 0u);
    EXPECT_EQ(loaded.voiceTelemetry.count(), 0u);
    EXPECT_EQ(loaded.eventSounds.count(), 0u);
    for (const OXNParam& slot : loaded.oxnParams) {
        EXPECT_EQ(slot.deviceId, 0u);
        EXPECT_EQ(slot.pin, 0);
        EXPECT_EQ(slot.age, OXNParam::cNO_VALUE);
        EXPECT_STREQ(slot.label, "");
    }
    const SoundOfControl fresh;
    for (const SoundOfControl& sound : loaded.soundsOfControls) {
        EXPECT_EQ(text(sound.control), text(fresh.control));
        EXPECT_EQ(sound.type, SoundOfControl::TYPE_NONE);
        EXPECT_STREQ(sound.file, "");
    }
    // This list has a fixed length: the sixteen controls exist without any record and have to be
    // as reset.
    ASSERT_EQ(loaded.telemetryControls.count(), 16u);
    for (const TelemetryControl& control : loaded.telemetryControls)
        expectResetControl(control);
    expectResetVario(loaded.vario);
}
