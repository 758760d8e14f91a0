/*
 * Reads the current value and the display name of whatever a SwitchItem is bound to. A negative
 * source means a physical control, and other sources are number ranges for logic switches,
 * telemetry, timers, servos and so on. getValue first lets an active trainer student override the
 * item, then fetches a raw value and shapes it through applyPropAndCenter and applyBinarySwitch.
 * getLabel follows the same ranges. Model data is read inside a ReadBracket, and the last switch
 * state lives in the item's flags.
 */
#include "model/SwitchItem.h"

#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "voicerec/VoiceRecognitionData.h"

#include <cmath>

// While set, getValue looks for a matching trainer channel before it reads the local source.
bool TeacherActive = false;

// Also used by Model::buildSwitches, so timer names agree in both places.
const char* const TIMER_NAMES[cMAX_TIMERS] = {"T01", "T02", "T03", "T04", "T05",
                                              "T06", "T07", "T08", "T09", "T10"};

namespace {

constexpr short cON = 4000;
constexpr short cOFF = -4000;
constexpr int cHYSTERESIS = 99;
// Wide enough for a loose student signal yet less than half the distance between -4000, 0 and
// 4000, so those positions cannot overlap: value 4000 is on from 2668 upward.
constexpr int cTRAINER_SWITCH_BAND = 1332;

enum SourceKind : int {
    SOURCE_LOGIC_FIRST = 0,
    SOURCE_LOGIC_LAST = 31,
    SOURCE_VOICE_FIRST = 32,
    SOURCE_VOICE_LAST = 47,
    SOURCE_TELEMETRY_FIRST = 48,
    SOURCE_TELEMETRY_LAST = 63,
    SOURCE_ACCEL_FIRST = 64,
    SOURCE_ACCEL_HYSTERESIS_LAST = 66,
    SOURCE_ACCEL_LAST = 71,
    SOURCE_TIMER = 76,
    SOURCE_FUNCTION = 77,
    SOURCE_SERVO = 78,
    SOURCE_FLIGHT_MODE = 79,
    SOURCE_SEQUENCER_FIRST = 80,
    SOURCE_SEQUENCER_LAST = 89,
    SOURCE_PPM_FIRST = 90,
    SOURCE_PPM_LAST = 97,
    SOURCE_TRIM_FIRST = 106,
    SOURCE_TRIM_LAST = 111,
    SOURCE_LUA_FIRST = 116,
    SOURCE_LUA_LAST = 125,
    SOURCE_ALWAYS_ON = 127,
};

// Indexed by source - 64 without a bounds check, so the table needs an entry for each source from
// 64 to 71.
const char* const ACCELR_NAMES[] = {"GX", "GY", "GZ", "G/L", "G/R", "GXL", "GXR", "GHi"};
const char* const CHANNEL_NAMES[] = {"O1",  "O2",  "O3",  "O4",  "O5",  "O6",  "O7",  "O8",
                                     "O9",  "O10", "O11", "O12", "O13", "O14", "O15", "O16",
                                     "O17", "O18", "O19", "O20", "O21", "O22", "O23", "O24"};
const char* const FM_NAMES[] = {"FM0", "FM1", "FM2", "FM3", "FM4", "FM5", "FM6", "FM7", "FM8", "FM9"};
const char* const SEQUENCER_NAMES[] = {"Q1", "Q2", "Q3", "Q4", "Q5", "Q6", "Q7", "Q8", "Q9", "Q10"};
const char* const PPM_NAMES[] = {"CH1", "CH2", "CH3", "CH4", "CH5", "CH6", "CH7", "CH8"};
const char* const TRIM_NAMES[] = {"Tr1", "Tr2", "Tr3", "Tr4", "Tr5", "Tr6"};
const char* const MISSING = "??";

// Taking the array by reference makes a plain pointer fail to compile instead of giving a wrong
// count.
template <typename T, int N>
constexpr int countOf(T (&)[N])
{
    return N;
}

// Clamps before narrowing; a raw 40000 becomes 4000 instead of wrapping in the cast to short.
short limit(int value)
{
    return static_cast<short>(value < cOFF ? cOFF : (value > cON ? cON : value));
}

// Opens the edit bracket for the time of one read when nobody holds it.
class ReadBracket
{
public:
    // Remembers whether this object opened the bracket, so a nested read does not close one that
    // an outer caller still holds.
    ReadBracket() : opened_(Model::startEditingIf()) {}
    ~ReadBracket()
    {
        if (opened_)
            config.model.finishEditing(false);
    }
    // A copy would close the same bracket a second time.
    ReadBracket(const ReadBracket&) = delete;
    ReadBracket& operator=(const ReadBracket&) = delete;

private:
    bool opened_;
};

} // namespace

// Compares raw with the threshold and records the decision in FLAG_LAST_ON. With hysteresis, a raw
// value within 99 of the threshold keeps the last state: for threshold 0 an item that is on stays
// on down to -99 and goes off at -100.
short SwitchItem::applyBinarySwitch(short raw, bool hysteresis)
{
    bool on;
    // A threshold at either end of the range could otherwise not be reached: raw 4000 is not
    // greater than 4000, and the hysteresis band would hold the old state.
    if (value == cON && raw >= cON) {
        on = true;
    } else if (value == cOFF && raw <= cOFF) {
        on = false;
    } else if (hysteresis && std::abs(raw - value) <= cHYSTERESIS) {
        return (flags & FLAG_LAST_ON) ? cON : cOFF;
    } else {
        on = raw > value;
    }
    if (on) {
        flags |= FLAG_LAST_ON;
        return cON;
    }
    flags &= static_cast<unsigned char>(~FLAG_LAST_ON);
    return cOFF;
}

short SwitchItem::applyPropAndCenter(short raw, bool hysteresis)
{
    if (!isProportional())
        return applyBinarySwitch(raw, hysteresis);
    if (isCentered())
        return raw;
    // Maps -4000 ... 4000 to 0 ... 4000. The reversed form is shifted below zero because the
    // caller negates it afterwards: raw 2000 gives 3000, then -1000, and finally 1000.
    const short half = static_cast<short>((raw + 4000) / 2);
    return isReversed() ? static_cast<short>(half - 4000) : half;
}

short SwitchItem::getValue()
{
    if (TeacherActive) {
        for (const TrainerChannel& entry : config.model.trainerChannels) {
            const SwitchItem& item = entry.switchItem;
            // Channels are counted from 1, so 0 or less means that none is chosen. The first
            // active entry with the same id and source decides.
            if (!entry.flag || !item.isAssigned() || entry.channel <= 0)
                continue;
            if (item.id != id || item.source != source)
                continue;
            const short s = config.control.getStudentInput(static_cast<unsigned char>(entry.channel - 1));
            short result;
            if (!isProportional()) {
                // For a physical control the student must be near the item's position; for other
                // sources value acts as a threshold.
                const bool on = source < 0 ? std::abs(value - s) <= cTRAINER_SWITCH_BAND : s > value;
                result = on ? cON : cOFF;
            } else if (isCentered()) {
                result = s;
            } else {
                result = static_cast<short>((s + 4000) / 2);
            }
            return isReversed() ? static_cast<short>(-result) : result;
        }
    }

    if (!isAssigned())
        return 0;
    // Held until the function returns, so the lookups below and the use of their results fall
    // within one bracket.
    ReadBracket bracket;
    Model& model = config.model;
    const bool reversed = isReversed();
    // Limits, converts and then negates for reversal. The order matters, since applyPropAndCenter
    // prepares reversed half-range values for this sign change.
    auto shaped = [this, reversed](int raw, bool hysteresis) {
        const short v = applyPropAndCenter(limit(raw), hysteresis);
        return reversed ? static_cast<short>(-v) : v;
    };
    // Applies reversal alone, for results that need no threshold or range conversion.
    auto unshaped = [reversed](short v) { return reversed ? static_cast<short>(-v) : v; };

    if (source < 0) {
        ControlItem* control = config.control.getItem(controlIndex);
        if (!control)
            return 0;
        if (isProportional()) {
            const short r = control->getValue(true);
            if (isCentered())
                return reversed ? static_cast<short>(-r) : r;
            // Does the half-range conversion itself: r = 2000 gives 3000, or 1000 when reversed,
            // the same as shaped would.
            const short half = static_cast<short>((r + 4000) / 2);
            return reversed ? static_cast<short>(4000 - half) : half;
        }
        if (isSpecial())
            return unshaped(applyBinarySwitch(control->getValue(true), true));
        // An ordinary switch is on only at exactly the stored position, while a special control
        // above is compared with a threshold.
        return unshaped(control->getValue(false) == value ? cON : cOFF);
    }

    if (source <= SOURCE_LOGIC_LAST) {
        const LogicSwitch* logicSwitch = model.getLogicSwitch(source);
        return logicSwitch ? shaped(logicSwitch->lastValue, true) : 0;
    }
    // Source 32 stands for command 1, hence the offset of 31.
    if (source <= SOURCE_VOICE_LAST)
        return unshaped(config.voiceRecognition.recognised == source - 31 ? cON : cOFF);
    if (source <= SOURCE_TELEMETRY_LAST) {
        const TelemetryControl* control = model.getTelemetryControl(source - SOURCE_TELEMETRY_FIRST);
        return control ? shaped(control->output, false) : 0;
    }
    if (source <= SOURCE_ACCEL_LAST) {
        const short r = model.accelerometer.getAxis(static_cast<unsigned char>(source - SOURCE_ACCEL_FIRST), true);
        // The first three axes go through thresholds and half range; the others are passed on with
        // just the sign applied.
        return source <= SOURCE_ACCEL_HYSTERESIS_LAST ? shaped(r, true) : unshaped(r);
    }
    switch (source) {
    case SOURCE_TIMER: {
        const Timer* timer = model.getTimerById(id);
        // A timer that no longer exists counts as raw 0 and is still shaped, so an uncentred
        // proportional item reads 2000, not 0.
        return shaped(timer ? timer->getPropControlTime() : 0, false);
    }
    case SOURCE_FUNCTION: {
        int raw = 0;
        // This function takes its value from airbrakeWork instead of a function's output.
        if (id == FUNC_BUTTERFLY) {
            raw = model.airbrakeWork[0];
        } else if (const ModelFunction* function = model.getFunctionById(id, nullptr)) {
            raw = function->output;
        }
        return shaped(raw, true);
    }
    case SOURCE_SERVO: {
        const ModelServo* servo = model.getServo(id);
        return shaped(servo ? servo->getLastValue() : 0, true);
    }
    case SOURCE_FLIGHT_MODE: {
        const FlightMode* mode = model.getActualFlightMode(false);
        return unshaped(mode && static_cast<short>(mode->id) == id ? cON : cOFF);
    }
    case SOURCE_ALWAYS_ON:
        // An uncentred proportional item spans 0 ... 4000, so its reversed end is 0 and not -4000.
        if (isProportional() && !isCentered())
            return reversed ? 0 : cON;
        return reversed ? cOFF : cON;
    default:
        break;
    }
    if (source >= SOURCE_SEQUENCER_FIRST && source <= SOURCE_SEQUENCER_LAST) {
        Sequencer* sequencer = model.getSequencer(source - SOURCE_SEQUENCER_FIRST);
        return sequencer ? shaped(sequencer->getValue(true), false) : 0;
    }
    if (source >= SOURCE_PPM_FIRST && source <= SOURCE_PPM_LAST)
        return shaped(config.control.getPPMInput(static_cast<unsigned char>(source - SOURCE_PPM_FIRST)), true);
    // Trim is scaled by 40 to the common range: 25 becomes 1000.
    if (source >= SOURCE_TRIM_FIRST && source <= SOURCE_TRIM_LAST)
        return shaped(model.getTrim(source - SOURCE_TRIM_FIRST, false, nullptr) * 40, false);
    if (source >= SOURCE_LUA_FIRST && source <= SOURCE_LUA_LAST) {
        const float scaled = model.luaControls[source - SOURCE_LUA_FIRST].value * 4000.0f;
        // Limited before the conversion, so a wild value cannot overflow the integer.
        float bounded = scaled < -4000.0f ? -4000.0f : (scaled > 4000.0f ? 4000.0f : scaled);
        // NaN passes both comparisons above unchanged, and converting it to an integer has no
        // defined result.
        if (std::isnan(bounded))
            bounded = 0;
        return shaped(static_cast<int>(std::lround(bounded)), false);
    }
    return 0;
}

// The returned text may belong to a control or a model object, so it must not be kept longer than
// that object.
const char* SwitchItem::getLabel() const
{
    if (source < 0) {
        ControlItem* control = config.control.getItem(controlIndex);
        return control ? control->name : MISSING;
    }
    ReadBracket bracket;
    Model& model = config.model;
    if (source <= SOURCE_LOGIC_LAST) {
        const LogicSwitch* logicSwitch = model.getLogicSwitch(source);
        return logicSwitch ? logicSwitch->shortName : MISSING;
    }
    if (source <= SOURCE_VOICE_LAST) {
        // Voice commands 1 … 15 are sources 32 … 46; source 47 has no name in the table.
        const int index = source - 31;
        return index < countOf(VOICECMD_NAMES) ? VOICECMD_NAMES[index] : MISSING;
    }
    if (source <= SOURCE_TELEMETRY_LAST) {
        const TelemetryControl* control = model.getTelemetryControl(source - SOURCE_TELEMETRY_FIRST);
        return control ? control->shortName : MISSING;
    }
    if (source <= SOURCE_ACCEL_LAST)
        return ACCELR_NAMES[source - SOURCE_ACCEL_FIRST];
    switch (source) {
    case SOURCE_TIMER: {
        // The name follows the timer's place in the list, not its id.
        const int index = model.getTimerIndexById(id);
        return index >= 0 && index < countOf(TIMER_NAMES) ? TIMER_NAMES[index] : MISSING;
    }
    case SOURCE_FUNCTION:
        return getFunctionShortName(id);
    case SOURCE_SERVO:
        return id >= 0 && id < countOf(CHANNEL_NAMES) ? CHANNEL_NAMES[id] : MISSING;
    case SOURCE_FLIGHT_MODE:
        // The name comes from the mode's position: a mode with id 5 at index 2 is shown as "FM2".
        for (int i = 0; i < model.flightModeCount && i < countOf(FM_NAMES); ++i) {
            if (static_cast<short>(model.flightModes[i].id) == id)
                return FM_NAMES[i];
        }
        return MISSING;
    case SOURCE_ALWAYS_ON:
        return "MAX";
    default:
        break;
    }
    if (source >= SOURCE_SEQUENCER_FIRST && source <= SOURCE_SEQUENCER_LAST)
        return SEQUENCER_NAMES[source - SOURCE_SEQUENCER_FIRST];
    if (source >= SOURCE_PPM_FIRST && source <= SOURCE_PPM_LAST)
        return PPM_NAMES[source - SOURCE_PPM_FIRST];
    if (source >= SOURCE_TRIM_FIRST && source <= SOURCE_TRIM_LAST)
        return TRIM_NAMES[source - SOURCE_TRIM_FIRST];
    if (source >= SOURCE_LUA_FIRST && source <= SOURCE_LUA_LAST)
        return model.luaControls[source - SOURCE_LUA_FIRST].shortLabel;
    return MISSING;
}
