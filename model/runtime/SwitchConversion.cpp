/*
 * Lists the assigned switch items of a model with readable labels, and translates switch
 * assignments between transmitter types. Model::buildSwitches walks the model and passes items
 * through SwitchListBuilder to addSwitchItem, which filters them and settles who owns the label;
 * deleteSwitchList undoes this. ConvertSwitch and getConvertedId match controls by their position
 * in per-hardware tables, where equal positions stand for corresponding switches.
 */
#include "model/runtime/SwitchConversion.h"

#include "base/String.h"
#include "model/Model.h"
#include "model/SwitchItem.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "settings/Locale.h"

#include <cstring>
#include <new>

namespace {

// A message number without a text yields an empty string, so callers can append the result
// unchecked.
const char* message(int n)
{
    const String* text = locale.get(n);
    return text ? text->c_str() : "";
}

// Appends a fixed-size name field, which need not be terminated when it is full.
template <int N>
void appendField(String& text, const char (&field)[N])
{
    // The extra byte guarantees a terminator even when all N bytes hold text; a shorter name still
    // ends at its own terminator.
    char copy[N + 1];
    std::memcpy(copy, field, N);
    copy[N] = '\0';
    text.append(copy);
}

// Appends the entries of one model in the order of the conversion screen.
class SwitchListBuilder
{
public:
    explicit SwitchListBuilder(Vector<SwitchItemText>& list) : list_(list) {}

    // An entry whose label is message n of the language table.
    void shared(SwitchItem& item, int n)
    {
        SwitchItemText entry;
        entry.item = &item;
        // The label is borrowed from the language table. ownsLabel stays false, so
        // deleteSwitchList leaves it alone.
        entry.label = locale.get(n);
        addSwitchItem(list_, entry);
    }

    // An entry with its own label; the text starts as message n, the caller adds the rest.
    String& start(int n)
    {
        // One buffer serves all owned labels, so a label must be handed over with owned() before
        // the next start().
        label_.clear();
        label_.append(message(n));
        return label_;
    }

    void owned(SwitchItem& item)
    {
        SwitchItemText entry;
        entry.item = &item;
        // Points at the shared buffer only for the length of the call: ownsLabel makes
        // addSwitchItem store a copy, which leaves label_ free for reuse.
        entry.label = &label_;
        entry.ownsLabel = true;
        addSwitchItem(list_, entry);
    }

    // Gives access to the label in progress without clearing it, unlike start().
    String& text() { return label_; }

private:
    Vector<SwitchItemText>& list_;
    String label_;
};

} // namespace

void addSwitchItem(Vector<SwitchItemText>& list, const SwitchItemText& entry)
{
    // Checked before the label is copied, so unassigned items cost no allocation and leave nothing
    // to free.
    if (!entry.item || !entry.item->isAssigned())
        return;
    SwitchItemText stored = entry;
    if (entry.ownsLabel) {
        // Without this copy, entries from the builder would share one buffer that dies with it. A
        // null label becomes an empty string.
        stored.label = new (std::nothrow) String(entry.label ? *entry.label : String());
        if (!stored.label)
            return;
    }
    // A nonzero result means the entry was not stored, so nobody else would free the copied label.
    if (list.append(stored) != 0 && stored.ownsLabel)
        delete stored.label;
}

void deleteSwitchList(Vector<SwitchItemText>* list)
{
    if (!list)
        return;
    // The labels go first, since the list holds the only pointers to them.
    for (SwitchItemText& entry : *list)
        if (entry.ownsLabel)
            delete entry.label;
    delete list;
}

// Returns null when the list cannot be allocated; otherwise the caller releases it with
// deleteSwitchList. Entries point at items inside the model, so the list must not be used after
// those items are gone. The argument is ignored.
Vector<SwitchItemText>* Model::buildSwitches(unsigned char)
{
    auto* list = new (std::nothrow) Vector<SwitchItemText>();
    if (!list)
        return nullptr;
    SwitchListBuilder b(*list);

    b.shared(rcSwitch, 517);
    b.shared(autotrimSwitch, 273);
    b.shared(trainerSwitch, 239);
    b.shared(loggingSwitch, 274);
    b.shared(throttleCutSwitch, 277);
    b.shared(throttleIdleSwitch, 278);
    b.shared(menuLeftSwitch, 527);
    b.shared(menuRightSwitch, 528);
    b.shared(flightModeAnnounceSwitch, 584);
    b.shared(audioPlayer.next, 646);
    b.shared(audioPlayer.prev, 647);
    b.shared(voiceRecSettings.pushToTalk, 650);

    // Each function offers two items, its input and its trim control, both labelled with the
    // function's name.
    for (ModelFunction& function : functions) {
        b.start(142).append("|");
        b.text().append(function.label);
        b.owned(function.input);
        b.start(115).append("|");
        b.text().append(function.label);
        b.owned(function.trimControl);
    }
    for (SwitchItem& item : logControls)
        b.shared(item, 574);
    for (TrainerChannel& channel : trainerChannels)
        b.shared(channel.switchItem, 493);
    for (Sequencer& sequencer : sequencers) {
        b.start(497).append("|");
        b.text().append(sequencer.label);
        b.owned(sequencer.switchItem);
    }
    for (unsigned int k = 0; k < timers.count(); ++k) {
        Timer& timer = timers[k];
        // Timers beyond the name table are still listed, under a placeholder name.
        const char* name = k < cMAX_TIMERS ? TIMER_NAMES[k] : "??";
        const int kinds[2] = {182, 611};
        SwitchItem* items[2] = {&timer.startSwitch, &timer.resetSwitch};
        for (int s = 0; s < 2; ++s) {
            String& text = b.text();
            // The label begins with the timer's name and not with a message, so start() does not
            // fit and the buffer is cleared by hand. The result looks like "T01|label (message)".
            text.clear();
            text.append(name);
            text.append("|");
            text.append(timer.label);
            text.append(" (");
            text.append(message(kinds[s]));
            text.append(")");
            b.owned(*items[s]);
        }
    }
    for (unsigned int k = 0; k < voiceTelemetry.count(); ++k) {
        b.start(474).append("|");
        b.text().int2string(static_cast<int>(k + 1));
        b.owned(voiceTelemetry[k].switchItem);
    }
    for (TelemetryControl& control : telemetryControls) {
        String& text = b.text();
        text.clear();
        appendField(text, control.shortName);
        text.append("|");
        text.append(control.label);
        text.append(" (");
        text.append(message(606));
        text.append(")");
        b.owned(control.switchItem);
    }
    for (EventSound& sound : eventSounds) {
        b.start(372).append("|");
        appendField(b.text(), sound.file);
        b.owned(sound.trigger);
    }
    for (SoundOfControl& sound : soundsOfControls) {
        b.start(604).append("|");
        appendField(b.text(), sound.file);
        b.owned(sound.control);
    }
    for (unsigned int k = 0; k < alarms.count(); ++k) {
        AlarmSound& alarm = alarms[k];
        // Here the number directly follows the message and the bar comes after it, unlike the
        // voice telemetry labels.
        b.start(432).int2string(static_cast<int>(k + 1));
        b.text().append("|");
        appendField(b.text(), alarm.file);
        b.owned(alarm.trigger);
    }
    for (LogicSwitch& logic : logicSwitches) {
        const char* inputs[2] = {"|1 ", "|2 "};
        SwitchItem* items[2] = {&logic.switch1, &logic.switch2};
        for (int s = 0; s < 2; ++s) {
            String& text = b.text();
            text.clear();
            appendField(text, logic.shortName);
            text.append(inputs[s]);
            text.append(logic.label);
            b.owned(*items[s]);
        }
    }
    // Bounded by the array size as well, so a count that is too large cannot read past
    // flightModes.
    for (int m = 0; m < flightModeCount && m < cMAX_FLIGHT_MODES; ++m) {
        FlightMode& mode = flightModes[m];
        b.start(65).append("| ");
        b.text().append(mode.label);
        b.owned(mode.modeSwitch);
        b.start(367);
        b.owned(mode.diffSwitch);
        b.start(441);
        b.owned(mode.brakeSwitch);
        b.start(361).append("|5");
        b.owned(mode.trimControl5);
        b.start(361).append("|6");
        b.owned(mode.trimControl6);
        for (int g = 0; g < 9; ++g) {
            // The nine switches are labelled as a three by three grid: g = 5 gives "2|3".
            String& text = b.start(300);
            text.append(' ');
            text.int2string(g / 3 + 1);
            text.append('|');
            text.int2string(g % 3 + 1);
            b.owned(mode.gyroSwitches[g]);
        }
        for (int g = 0; g < 3; ++g) {
            b.start(341).append("|");
            b.text().int2string(g + 1);
            b.owned(mode.governorSwitches[g]);
        }
        for (unsigned int s = 0; s < mode.specs.count(); ++s) {
            b.start(67).append("|");
            // Specs run parallel to functions by index; a spec without a matching function gets a
            // placeholder.
            b.text().append(s < functions.count() ? functions[s].label.c_str() : "??");
            b.owned(mode.specs[s].dualRateSwitch);
        }
        for (unsigned int k = 0; k < mode.mixValues.count(); ++k) {
            b.start(701).append("|");
            b.text().int2string(static_cast<int>(k + 1));
            b.owned(mode.mixValues[k].switchItem);
        }
    }
    return list;
}

int ConvertSwitch(SwitchItem& item, unsigned short fromHardware, short newId)
{
    unsigned int thisMask = 0;
    const unsigned char* thisTable = Control::getSwitchTable(cTHIS_HARDWARE, &thisMask);
    unsigned int fromMask = 0;
    const unsigned char* fromTable = fromHardware ? Control::getSwitchTable(fromHardware, &fromMask) : nullptr;
    // Hardware code 0 or an unknown code falls back to this transmitter's own table and mask.
    if (!fromTable) {
        fromTable = thisTable;
        fromMask = thisMask;
    }
    if (!thisTable || item.source >= 0)
        return 1;
    if (newId == 0) {
        // Unassigning a switch keeps its threshold value, while a proportional item has none to
        // pass on.
        if (item.isProportional())
            item.setProportionalFunc(-1, 0);
        else
            item.setSwitchFunc(-1, 0, item.value);
        return 1;
    }
    bool oldReversed = false;
    bool newReversed = false;
    // Bit p of a mask tells whether the switch at table position p is mounted reversed. The two
    // senses are looked up separately, because the old and new control may sit at different
    // positions.
    for (int p = 0; p < cMAX_SWITCH_INPUTS; ++p) {
        if (fromTable[p] == item.id)
            oldReversed = (fromMask >> p) & 1u;
        if (thisTable[p] == newId)
            newReversed = (thisMask >> p) & 1u;
    }
    int index = -1;
    // An id that this transmitter's controls do not contain is stored as 0.
    const short id = config.control.getItemById(newId, &index) ? newId : 0;
    if (item.isProportional()) {
        // A proportional item is mirrored by toggling its reverse flag, a switch by negating its
        // position: 4000 becomes -4000, and the middle position 0 stays.
        if (oldReversed != newReversed)
            item.flags ^= SwitchItem::FLAG_REVERSED;
        item.setProportionalFunc(static_cast<signed char>(index), id);
    } else {
        item.setSwitchFunc(static_cast<signed char>(index), id,
                           static_cast<short>(oldReversed != newReversed ? -item.value : item.value));
    }
    return 1;
}

short getConvertedId(short id, unsigned short fromHardware)
{
    // Zero and negative ids are returned unchanged before any table is consulted.
    if (id <= 0)
        return id;
    const unsigned char* fromTable = Control::getSwitchTable(fromHardware, nullptr);
    const unsigned char* thisTable = Control::getSwitchTable(cTHIS_HARDWARE, nullptr);
    // A missing table leaves nothing to translate with, and identical tables would map the id to
    // itself.
    if (!fromTable || !thisTable || fromTable == thisTable)
        return id;
    // The first matching position decides; an id absent from the source table is kept.
    for (int p = 0; p < cMAX_SWITCH_INPUTS; ++p)
        if (fromTable[p] == id)
            return thisTable[p];
    return id;
}

bool isLeftControl(short id)
{
    return id == 3 || id == 4 || id == 6 || id == 8;
}
