/*
 * Decides on each call of updateVoiceOutput what to speak, at most one announcement at a time, and
 * hands its sound files to the audio output. A timer started by its switch comes first, then the
 * next entry of a running or newly started cycle, then single announcements on their own switches.
 * A cycle speaks one entry per call, so its position, switch states and repeat counter live in
 * voiceConfig between calls. The chosen data is copied into an Announcement while the model is
 * being edited, and composing and playing follow afterwards.
 */
#include "model/VoiceTelemetry.h"

#include "base/Clock.h"
#include "model/Model.h"
#include "model/OXNParam.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/AudioOutput.h"
#include "settings/Config.h"
#include "settings/Filestr.h"
#include "settings/Locale.h"

#include <cstring>

namespace {

// A cycle numbers its entries in one sequence: the three fixed ones, then the stored telemetry
// items, so stored item 0 is entry 3.
constexpr int cENTRY_RX = 0;
constexpr int cENTRY_A1 = 1;
constexpr int cENTRY_A2 = 2;
constexpr int cFIRST_STORED_ENTRY = 3;
constexpr int cNO_ENTRY = -1;

// Bits 2 and 3 of voiceFlags are skipped here because they hold the priority of the receiver
// voltage entry.
constexpr unsigned char cVOICE_RX_TRIGGER = 0x01;
constexpr unsigned char cVOICE_RX_REPEAT = 0x02;
constexpr unsigned char cVOICE_A1_TRIGGER = 0x10;
constexpr unsigned char cVOICE_A1_REPEAT = 0x20;
constexpr unsigned char cVOICE_A2_TRIGGER = 0x40;
constexpr unsigned char cVOICE_A2_REPEAT = 0x80;
constexpr unsigned char cVOICE_REPEAT_BITS = cVOICE_RX_REPEAT | cVOICE_A1_REPEAT | cVOICE_A2_REPEAT;

constexpr unsigned char cKIND_TIMER = 1;
constexpr unsigned char cKIND_ITEM = 2;
constexpr unsigned char cTIME_TYPE = 5;

// What a step announces: nothing, one item, or a time in pieces.
enum class Announce { None, Item, Time };

// what decides which fields count: Item uses item, while Time uses time and takes only the label
// from item.
struct Announcement {
    Announce what = Announce::None;
    Telemetry item;
    RTC_t time = {};
    bool unlabelled = false;
};

// Buffers of the composition, reserved once.
struct Composer {
    Vector<Filestr> files;
    Vector<Filestr> piece;

    Composer()
    {
        files.setSize(8);
        files.setSize(0);
        piece.setSize(8);
        piece.setSize(0);
    }
};

Composer& composer()
{
    // The file lists are shared by all announcements, so a composition must be finished before the
    // next one begins.
    static Composer c;
    return c;
}

bool isOn(SwitchItem& item)
{
    // An unassigned switch is off here, unlike for the repeat counter, which runs without a
    // switch.
    return item.isAssigned() && item.getValue() > 0;
}

void setText(char* dest, size_t size, const char* text)
{
    std::strncpy(dest, text, size - 1);
    dest[size - 1] = '\0';
}

void builtIn(Telemetry& out, const char* label, int value, unsigned char decimals, const char* unit)
{
    out = Telemetry();
    setText(out.label, sizeof out.label, label);
    setText(out.unit, sizeof out.unit, unit);
    out.value = value;
    out.decimals = decimals;
    out.age = 0;
}

// A stored item as announced: a time of day from its packed bytes, else a copy.
void announceStored(Announcement& a, const Telemetry& item)
{
    a.item = item;
    // A time packs seconds in the lowest byte, minutes in the next and hours in the low five bits
    // of the third: 0x0D1E05 is 13:30:05.
    if (item.dataType == cTIME_TYPE && item.decimals == 0) {
        a.what = Announce::Time;
        a.time = RTC_t();
        a.time.sec = static_cast<uint8_t>(item.value & 0xFF);
        a.time.min = static_cast<uint8_t>((item.value >> 8) & 0xFF);
        a.time.hour = static_cast<uint8_t>((item.value >> 16) & 0x1F);
    } else {
        a.what = Announce::Item;
    }
}

void appendPiece(Voice& voice, Telemetry& piece)
{
    Composer& c = composer();
    // A piece that can't be composed is left out, and the other pieces are still spoken.
    if (voice.processVoiceOutput(&piece, c.piece) != 0)
        return;
    for (const Filestr& f : c.piece)
        c.files.append(f);
}

void composeTime(Voice& voice, const Announcement& a)
{
    Telemetry piece;
    // The label goes to the first spoken piece only. An item with an empty label gets "T", and an
    // unlabelled time gets none at all.
    const char* label = a.unlabelled ? "" : (a.item.label[0] ? a.item.label : "T");
    const RTC_t& t = a.time;
    if (t.hour != 0) {
        builtIn(piece, label, t.hour, 0, "h");
        appendPiece(voice, piece);
        label = "";
    }
    if (t.min != 0) {
        builtIn(piece, label, t.min, 0, "min");
        appendPiece(voice, piece);
        label = "";
    }
    // Below one minute the seconds are spoken with one decimal, cut off rather than rounded: 7 s
    // and 450 ms become 74, or 7.4. Seconds are spoken even when zero, so at least one piece
    // exists; one hour and five seconds gives "1 h" and "5 s".
    if (t.hour == 0 && t.min == 0)
        builtIn(piece, label, t.sec * 10 + t.msec / 100, 1, "s");
    else
        builtIn(piece, label, t.sec, 0, "s");
    appendPiece(voice, piece);
}

} // namespace

VoiceTelemetry* Model::getVoiceTelemetry(int index)
{
    if (index < 0 || index >= static_cast<int>(voiceTelemetry.count()))
        return nullptr;
    return &voiceTelemetry[static_cast<unsigned int>(index)];
}

int Model::addVoiceTelemetry()
{
    // Returns 1 when the list is full and otherwise passes on the result of append.
    if (voiceTelemetry.count() >= cMAX_VOICE_SINGLE_OUTPUTS)
        return 1;
    return voiceTelemetry.append(VoiceTelemetry());
}

void Model::deleteVoiceTelemetry(int index)
{
    // Later entries move down by one, so indexes and pointers obtained before the removal no
    // longer fit.
    if (index >= 0 && index < static_cast<int>(voiceTelemetry.count()))
        voiceTelemetry.remove(index);
}

namespace {

// The cycle's view of the model: which entries take part and their priorities.
struct Cycle {
    Model& model;
    // Selects the set of flags that decides who takes part: the repeat flags for a repeat cycle,
    // the trigger flags for one started by the trigger switch.
    bool repeat;

    int entries() const { return cFIRST_STORED_ENTRY + static_cast<int>(model.telemetry.count()); }

    bool takesPart(int entry) const
    {
        const unsigned char f = model.voiceConfig.voiceFlags;
        switch (entry) {
        case cENTRY_RX: return (f & (repeat ? cVOICE_RX_REPEAT : cVOICE_RX_TRIGGER)) != 0;
        case cENTRY_A1: return (f & (repeat ? cVOICE_A1_REPEAT : cVOICE_A1_TRIGGER)) != 0;
        case cENTRY_A2: return (f & (repeat ? cVOICE_A2_REPEAT : cVOICE_A2_TRIGGER)) != 0;
        default: break;
        }
        // Entries from 3 up are not range-checked, so callers must stay below entries().
        const Telemetry& t = model.telemetry[static_cast<unsigned int>(entry - cFIRST_STORED_ENTRY)];
        return t.isValid() && (t.flags & (repeat ? Telemetry::FLAG_REPEAT : Telemetry::FLAG_TRIGGER)) != 0;
    }

    int priority(int entry) const
    {
        // Fixed entries have two-bit priorities, 0 to 3. With voicePriorities 0x0D, A1 has
        // priority 1 and A2 has 3.
        const VoiceConfig& vc = model.voiceConfig;
        switch (entry) {
        case cENTRY_RX: return (vc.voiceFlags >> 2) & 3;
        case cENTRY_A1: return vc.voicePriorities & 3;
        case cENTRY_A2: return (vc.voicePriorities >> 2) & 3;
        default: break;
        }
        return model.telemetry[static_cast<unsigned int>(entry - cFIRST_STORED_ENTRY)].priority;
    }

    // The taking-part entry of the highest priority below limit, earliest among equals.
    int highestBelow(long limit) const
    {
        int best = cNO_ENTRY;
        int bestPriority = 0;
        for (int e = 0; e < entries(); ++e) {
            if (!takesPart(e))
                continue;
            const int p = priority(e);
            // The test for no entry yet lets an entry of priority 0 be chosen, and the strict
            // comparison keeps the earlier of two equals.
            if (p < limit && (best == cNO_ENTRY || p > bestPriority)) {
                best = e;
                bestPriority = p;
            }
        }
        return best;
    }

    // The entry of the running cycle; cNO_ENTRY when its item is no longer stored.
    int current() const
    {
        const VoiceConfig& vc = model.voiceConfig;
        // Position id 0 marks a fixed entry, with param one above its entry number. A stored item
        // is searched again by id and param, because its index may have changed since the last
        // step.
        if (vc.positionId == 0)
            return vc.positionParam >= 1 && vc.positionParam <= 3 ? vc.positionParam - 1 : cNO_ENTRY;
        int index = -1;
        model.getTelemetryByIdPtr(vc.positionId, vc.positionParam, &index);
        return index < 0 ? cNO_ENTRY : cFIRST_STORED_ENTRY + index;
    }

    int next(int entry) const
    {
        // Goes through the later entries of the same priority before dropping to the next lower
        // one. Entries 0 to 3 with priorities 3, 1, 3, 2 are spoken in the order 0, 2, 3, 1; after
        // the last entry of priority 0 the cycle ends.
        const int p = priority(entry);
        for (int e = entry + 1; e < entries(); ++e) {
            if (takesPart(e) && priority(e) == p)
                return e;
        }
        return p > 0 ? highestBelow(p) : cNO_ENTRY;
    }
};

} // namespace

void Model::updateVoiceOutput(short dt)
{
    Voice& voice = locale.voice;
    // Returns before any switch is read, so the remembered switch states and the counter don't
    // change until a voice is loaded.
    if (!voice.loaded)
        return;
    VoiceConfig& vc = voiceConfig;
    // The interval does not count during a repeat cycle, so it measures the pause between cycles.
    // Without an assigned repeat switch it always runs; with one, only while the switch is on.
    if (!vc.repeatCycle && (!vc.repeatSwitch.isAssigned() || vc.repeatSwitch.getValue() > 0))
        vc.repeatCounter += dt;

    Announcement a;
    startEditing();

    bool timerDue = false;
    const bool timerOn = isOn(vc.timerSwitch);
    // Only the step in which the switch turns on counts, so holding it on announces the timer
    // once.
    if (timerOn && !vc.timerSwitchWasOn && vc.timerId != 0) {
        if (const Timer* timer = getTimerById(vc.timerId)) {
            // With timerPrevious set, a lap timer announces its last completed lap, at index
            // lapCount - 1, without a label. Before the first lap nothing is due.
            if (timer->getType() == TIMER_LAPS && vc.timerPrevious) {
                if (timer->lapCount > 0) {
                    timer->getTime(&a.time, static_cast<signed char>(timer->lapCount - 1));
                    timerDue = true;
                    a.unlabelled = true;
                }
            } else {
                timer->getTime(&a.time, -1);
                timerDue = true;
            }
        }
    }
    vc.timerSwitchWasOn = timerOn ? 1 : 0;
    if (timerDue)
        a.what = Announce::Time;

    bool anyRepeat = (vc.voiceFlags & cVOICE_REPEAT_BITS) != 0;
    for (unsigned int i = 0; i < telemetry.count() && !anyRepeat; ++i)
        anyRepeat = (telemetry[i].flags & Telemetry::FLAG_REPEAT) != 0;
    // Without any repeating entry the time must not pile up, or the first entry set to repeat
    // would be due at once.
    if (!anyRepeat)
        vc.repeatCounter = 0;

    const bool repeatOn = isOn(vc.repeatSwitch);
    const bool repeatEdge = repeatOn && !vc.repeatSwitchWasOn;
    // Turning the repeat switch on starts a cycle without waiting; otherwise the counter must
    // reach the timeout, 30000 for a timeout of 30. A timed repeat held back by a due timer stays
    // due, because the counter is then not cleared below.
    bool repeatDue;
    if (repeatEdge)
        repeatDue = !timerDue;
    else
        repeatDue = vc.timeout != 0 && vc.repeatCounter >= vc.timeout * 1000 && !timerDue;
    if (repeatDue)
        vc.repeatCycle = 1;
    vc.repeatSwitchWasOn = repeatOn ? 1 : 0;

    // With two receiver paths, mode 1 takes the first voltage, mode 2 the second, and any other
    // mode the lower of both: 480 and 510 give 480, spoken as 4.80 V.
    short voltage = rxVoltage1;
    if (statusFlags & STATUS_DOUBLE_PATH) {
        const int mode = outputFlags & OUTPUT_DOUBLE_MODE_MASK;
        if (mode == 2)
            voltage = rxVoltage2;
        else if (mode != 1)
            voltage = rxVoltage2 < rxVoltage1 ? rxVoltage2 : rxVoltage1;
    }

    const bool triggerOn = isOn(vc.triggerSwitch);
    const bool triggerEdge = triggerOn && !vc.triggerSwitchWasOn;
    // Built only after repeatCycle is set above, so a repeat starting in this step already uses
    // the repeat flags.
    const Cycle cycle{*this, vc.repeatCycle != 0};
    const bool running = vc.positionId != 0 || vc.positionParam != 0;
    int chosen = cNO_ENTRY;
    // A due timer speaks first; a running cycle goes on in the next step.
    const bool held = running && timerDue;
    if (!running) {
        // A trigger edge is looked at only when no cycle is running, so operating the switch again
        // doesn't restart one. If a timer is due, cyclePending carries the start over to the next
        // step.
        if (repeatDue || vc.cyclePending || triggerEdge) {
            vc.cyclePending = 0;
            if (timerDue)
                vc.cyclePending = 1;
            else
                chosen = cycle.highestBelow(4);
        }
    } else if (!held) {
        const int entry = cycle.current();
        // When the current item is gone from the store its priority is unknown, so nothing is
        // chosen and the cycle ends in this step.
        if (entry != cNO_ENTRY)
            chosen = cycle.next(entry);
    }
    if (chosen != cNO_ENTRY) {
        if (chosen < cFIRST_STORED_ENTRY) {
            vc.positionId = 0;
            // The added 1 keeps entry 0 apart from position 0, 0, which means that no cycle is
            // running.
            vc.positionParam = static_cast<unsigned char>(chosen + 1);
            if (chosen == cENTRY_RX)
                builtIn(a.item, "U Rx", voltage, 2, "V");
            else if (chosen == cENTRY_A1)
                builtIn(a.item, "A1", getSignalFromRaw(txRecvIntensity), 0, "");
            else
                builtIn(a.item, "A2", getSignalFromRaw(rxRecvIntensity), 0, "");
            if (!timerDue)
                a.what = Announce::Item;
        } else {
            const Telemetry& t = telemetry[static_cast<unsigned int>(chosen - cFIRST_STORED_ENTRY)];
            vc.positionId = t.id;
            vc.positionParam = t.param;
            if (!timerDue)
                announceStored(a, t);
        }
    }

    vc.triggerSwitchWasOn = triggerOn ? 1 : 0;
    if (repeatDue || vc.timeout == 0)
        vc.repeatCounter = 0;

    // Reached when no cycle is running or its last entry has been spoken. A held cycle is left out
    // so that it keeps its position and resumes after the timer.
    if (chosen == cNO_ENTRY && !held) {
        vc.positionId = 0;
        vc.positionParam = 0;
        // A start put off for the timer stays a repeat cycle.
        if (!vc.cyclePending)
            vc.repeatCycle = 0;
        // Singles wait while the timer speaks; their edges stay pending.
        for (unsigned int i = 0; i < voiceTelemetry.count() && !timerDue; ++i) {
            VoiceTelemetry& single = voiceTelemetry[i];
            if (!isOn(single.switchItem)) {
                single.flags &= static_cast<unsigned char>(~VoiceTelemetry::FLAG_WAS_ON);
                continue;
            }
            if (single.flags & VoiceTelemetry::FLAG_WAS_ON)
                continue;
            // The edge is used up here, even if the timer or item then turns out not to exist.
            single.flags |= VoiceTelemetry::FLAG_WAS_ON;
            const unsigned char kind = (single.flags & VoiceTelemetry::KIND_MASK) >> VoiceTelemetry::KIND_SHIFT;
            if (kind == cKIND_TIMER) {
                if (const Timer* timer = getTimerById(static_cast<short>(single.id))) {
                    timer->getTime(&a.time, -1);
                    a.item = Telemetry();
                    a.what = Announce::Time;
                }
            } else if (kind == cKIND_ITEM && single.id != 0) {
                if (const Telemetry* t = getTelemetryByIdPtr(single.id, single.param, nullptr))
                    announceStored(a, *t);
            } else {
                // The source number is the low byte of the id, or param when the id is 0.
                const unsigned int source = single.id != 0 ? (single.id & 0xFF) : single.param;
                a.what = Announce::Item;
                switch (source) {
                // Dividing by 10 leaves one decimal: 487 becomes 48 and is spoken as 4.8 V, where
                // the cycle would speak two decimals.
                case 4: builtIn(a.item, "U Rx", rxVoltage1 / 10, 1, "V"); break;
                case 2: builtIn(a.item, "A1", getSignalFromRaw(txRecvIntensity), 0, ""); break;
                case 3: builtIn(a.item, "A2", getSignalFromRaw(rxRecvIntensity), 0, ""); break;
                case 12: builtIn(a.item, "Q", txPercent1, 0, "%"); break;
                case 14: {
                    // Needs a nonzero id, because only then is param free to hold the slot number,
                    // counted from 1. Without a valid slot nothing is announced.
                    const OXNParam* slot = single.id != 0 && single.param >= 1 && single.param <= cMAX_OXN_PARAMS
                                               ? getOXNTelemetryParam(static_cast<unsigned char>(single.param - 1))
                                               : nullptr;
                    if (!slot) {
                        a.what = Announce::None;
                        break;
                    }
                    builtIn(a.item, "", slot->getValue(), slot->decimals, "");
                    // One byte longer than the field, so that a label filling all of it still ends
                    // in NUL.
                    char text[sizeof slot->label + 1];
                    std::memcpy(text, slot->label, sizeof slot->label);
                    text[sizeof slot->label] = '\0';
                    String label;
                    label.replaceConstString(text, false);
                    String::toAscii(label, a.item.label, sizeof a.item.label);
                    std::memcpy(text, slot->unit, sizeof slot->unit);
                    text[sizeof slot->unit] = '\0';
                    label.replaceConstString(text, false);
                    String::toAscii(label, a.item.unit, sizeof a.item.unit);
                    break;
                }
                default: a.what = Announce::None; break;
                }
            }
            // At most one single is taken per step. Those further down keep FLAG_WAS_ON clear, so
            // their edges are found in a later step.
            break;
        }
    }
    finishEditing(false);

    if (a.what == Announce::None)
        return;
    Composer& c = composer();
    // The shared list must be emptied first, because the pieces of a time are appended to it.
    c.files.setSize(0);
    if (a.what == Announce::Time)
        composeTime(voice, a);
    else
        voice.processVoiceOutput(&a.item, c.files);
    audioOutput.playFiles(c.files);
    c.files.setSize(0);
}
