/*
 * Covers the list of a model's assigned switches and the conversion of switch items from one
 * transmitter's control numbering to another's. The list pairs pointers to the model's own items
 * with labels that an entry either shares or owns, which decides what deleteSwitchList frees. The
 * conversion tests check the id mapping first, then what happens to an item's index, threshold and
 * direction when its new control is mounted the other way round.
 */
#include "model/Model.h"
#include "model/runtime/SwitchConversion.h"
#include "settings/Config.h"
#include "settings/Locale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// An on/off item on control 9, the first switch position of this transmitter.
void assign(SwitchItem& item)
{
    // The control index is zero-based and the id is one higher, so index 8 goes with id 9.
    item.setSwitchFunc(8, 9, 4000);
}

// An ordinary delete would not do here, because entries may own their labels; deleteSwitchList
// frees those together with the list.
struct ListDeleter {
    void operator()(Vector<SwitchItemText>* list) const { deleteSwitchList(list); }
};
using SwitchList = std::unique_ptr<Vector<SwitchItemText>, ListDeleter>;

} // namespace

TEST(SwitchList, FreshModelListsNothing)
{
    Model model(24);
    SwitchList list(model.buildSwitches(0));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 0u);
}

TEST(SwitchList, ListsOneItemOfEachKindInOrderWithItsLabel)
{
    Model model(24);
    ASSERT_EQ(model.addFunction(ModelFunction(FUNC_AILERON)), 0);
    model.functions[0].label.assign("Ail");
    ASSERT_EQ(model.flightModes[0].specs.count(), 1u);
    FunctionSpec orphan;
    model.flightModes[0].specs.append(orphan);
    ASSERT_EQ(model.addTimer(Timer()), 0);
    model.timers[0].label.assign("Clock");
    model.voiceTelemetry.append(VoiceTelemetry());
    model.eventSounds.append(EventSound());
    std::strcpy(model.eventSounds[0].file, "beep");
    std::strcpy(model.soundsOfControls[1].file, "knob");
    // Index 1 after a single append relies on the model already holding one alarm.
    model.alarms.append(AlarmSound());
    std::strcpy(model.alarms[1].file, "alarm");
    model.sequencers[3].label.assign("Seq");
    model.telemetryControls[0].label.assign("Volt");
    model.logicSwitches[0].label.assign("Lgc");
    FlightMode& mode = model.flightModes[0];
    mode.label.assign("Cruise");
    ASSERT_EQ(model.addMix(FunctionMix(), FUNC_AILERON, FUNC_ELEVATOR, false), 0);

    // The rows are in the order the list must have. The pointers are taken after the last item has
    // been added, since a container that grows may move its elements.
    const std::vector<std::pair<SwitchItem*, std::string>> expected = {
        {&model.rcSwitch, "RC Switch"},
        {&model.autotrimSwitch, "Auto-Trim switch"},
        {&model.trainerSwitch, "Trainer switch"},
        {&model.loggingSwitch, "Start-Logging switch"},
        {&model.throttleCutSwitch, "Throttle-Cut switch"},
        {&model.throttleIdleSwitch, "Throttle-Idle switch"},
        {&model.menuLeftSwitch, "Switch to previous page"},
        {&model.menuRightSwitch, "Switch to following page"},
        {&model.flightModeAnnounceSwitch, "Announce current flight mode"},
        {&model.audioPlayer.next, "Play next"},
        {&model.audioPlayer.prev, "Play previous"},
        {&model.voiceRecSettings.pushToTalk, "Push-To-Talk"},
        {&model.functions[0].input, "Function|Ail"},
        {&model.functions[0].trimControl, "Trim|Ail"},
        {&model.logControls[1], "Log input controls"},
        {&model.trainerChannels[2].switchItem, "Emulated controls:"},
        {&model.sequencers[3].switchItem, "Sequencer|Seq"},
        {&model.timers[0].startSwitch, "T01|Clock (Timer)"},
        {&model.timers[0].resetSwitch, "T01|Clock (Reset switch)"},
        {&model.voiceTelemetry[0].switchItem, "Voice Output|1"},
        {&model.telemetryControls[0].switchItem, "Mx1|Volt (Telemetry Controls)"},
        {&model.eventSounds[0].trigger, "Sounds on Event|beep"},
        {&model.soundsOfControls[1].control, "Sound of Prop. Controls|knob"},
        {&model.alarms[1].trigger, "Alarm2|alarm"},
        {&model.logicSwitches[0].switch1, "L1|1 Lgc"},
        {&model.logicSwitches[0].switch2, "L1|2 Lgc"},
        {&mode.modeSwitch, "Flight Modes| Cruise"},
        {&mode.diffSwitch, "Aileron Differential"},
        {&mode.brakeSwitch, "Butterfly"},
        {&mode.trimControl5, "Digital Trim|5"},
        {&mode.trimControl6, "Digital Trim|6"},
        {&mode.gyroSwitches[4], "Gyro sens. 2|2"},
        {&mode.governorSwitches[2], "Governor|3"},
        {&mode.specs[0].dualRateSwitch, "Dual Rate/Exponential|Ail"},
        {&mode.specs[1].dualRateSwitch, "Dual Rate/Exponential|??"},
        {&mode.mixValues[0].switchItem, "Mix|1"},
    };
    // A fresh model lists nothing, so exactly the items assigned here may appear, and the counts
    // have to match.
    for (const auto& row : expected)
        assign(*row.first);

    SwitchList list(model.buildSwitches(0));
    ASSERT_NE(list, nullptr);
    // This has to be a hard stop: the loop below indexes the list by the size of the expected
    // table.
    ASSERT_EQ(list->count(), expected.size());
    for (unsigned int i = 0; i < expected.size(); ++i) {
        const SwitchItemText& entry = (*list)[i];
        // The addresses are compared, not the contents: an entry must refer to the item inside the
        // model, so that a change made through the list reaches the model.
        EXPECT_EQ(entry.item, expected[i].first) << "row " << i << " " << expected[i].second;
        ASSERT_NE(entry.label, nullptr);
        EXPECT_EQ(std::string(entry.label->c_str()), expected[i].second) << "row " << i;
        // The simple rows point at the language table; the composed ones own their text.
        const bool shared = i < 12 || i == 14 || i == 15;
        // The indices depend on the row order above: 0 to 11 are the model-wide switches, 14 the
        // log controls and 15 the emulated controls. A row inserted before them shifts these
        // numbers. Fixed texts further down, such as "Butterfly", still count as owned.
        EXPECT_EQ(entry.ownsLabel, !shared) << "row " << i;
    }
    EXPECT_EQ((*list)[0].label, locale.get(517));
}

TEST(SwitchList, AddingCopiesOwnedLabelsAndSkipsUnassignedItems)
{
    SwitchItem assigned;
    assign(assigned);
    SwitchItem unassigned;
    String label("mine");
    Vector<SwitchItemText>* list = new Vector<SwitchItemText>();

    // The last field says whether the entry owns its label. Neither an unassigned item nor a null
    // item adds an entry, whatever its label.
    addSwitchItem(*list, {&unassigned, &label, true});
    addSwitchItem(*list, {nullptr, &label, true});
    EXPECT_EQ(list->count(), 0u);
    for (int i = 0; i < 10; ++i)
        addSwitchItem(*list, {&assigned, &label, true});
    // Without ownership the entry keeps the caller's pointer, while each of the ten before it
    // holds a separate copy of the text.
    addSwitchItem(*list, {&assigned, &label, false});
    ASSERT_EQ(list->count(), 11u);
    EXPECT_NE((*list)[0].label, &label);
    EXPECT_NE((*list)[0].label, (*list)[1].label);
    EXPECT_STREQ((*list)[9].label->c_str(), "mine");
    EXPECT_EQ((*list)[10].label, &label);
    // The last entry points at a local String, so deleting the list must free the ten copies but
    // leave this one alone; the check after it reads the label again.
    deleteSwitchList(list);
    EXPECT_STREQ(label.c_str(), "mine");
}

TEST(SwitchConversion, ConvertedIdsFollowTheSwitchPositions)
{
    // The mapping depends on the source hardware: 653 moves id 13 to 15 but keeps 5, 19 and 25,
    // and 680 moves 11 to 10 and 12 to 17. With the unknown hardware number 1234 an id stays as it
    // is, and so do zero and negative ids.
    const struct {
        short id;
        unsigned short from;
        short expected;
    } cases[] = {
        {9, 678, 9},   {13, 653, 15}, {19, 653, 19}, {25, 653, 25}, {5, 653, 5},
        {11, 680, 10}, {12, 680, 17}, {13, 1234, 13}, {0, 653, 0},   {-3, 653, -3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getConvertedId(c.id, c.from), c.expected) << c.id << " from " << c.from;
}

TEST(SwitchConversion, MirrorsItemsBetweenOppositelyMountedSwitches)
{
    SwitchItem onOff;
    onOff.setSwitchFunc(9, 10, 4000);
    // The id stays 10, yet the position behind it is mounted the other way round, so the threshold
    // changes sign from 4000 to -4000 and the item still switches at the same physical position.
    EXPECT_EQ(ConvertSwitch(onOff, 653, 10), 1);
    EXPECT_EQ(onOff.id, 10);
    EXPECT_EQ(onOff.controlIndex, 9);
    EXPECT_EQ(onOff.value, -4000);

    SwitchItem proportional(true, false);
    proportional.setProportionalFunc(9, 10);
    // A proportional item has no threshold to negate; its reversed flag is set instead.
    EXPECT_EQ(ConvertSwitch(proportional, 653, 10), 1);
    EXPECT_TRUE(proportional.isReversed());
    EXPECT_TRUE(proportional.isProportional());
    EXPECT_EQ(proportional.id, 10);

    // Positions mounted alike keep the threshold; hardware 0 means this transmitter.
    SwitchItem same;
    same.setSwitchFunc(8, 9, 3000);
    ConvertSwitch(same, 653, 11);
    EXPECT_EQ(same.id, 11);
    EXPECT_EQ(same.controlIndex, 10);
    EXPECT_EQ(same.value, 3000);
    // The item already has id 11 from the first conversion, so this one starts from that result,
    // not from the original id 9.
    ConvertSwitch(same, 0, 12);
    EXPECT_EQ(same.id, 12);
    EXPECT_EQ(same.value, 3000);

    // A control this transmitter lacks leaves the item unassigned.
    SwitchItem missing;
    missing.setSwitchFunc(8, 9, 3000);
    ConvertSwitch(missing, 678, 99);
    // Id and index have to be cleared together, 0 for the id and -1 for the index, because either
    // of them may be used to look up the control.
    EXPECT_EQ(missing.id, 0);
    EXPECT_EQ(missing.controlIndex, -1);
}

TEST(SwitchConversion, NewIdZeroUnassignsAndOtherSourcesStay)
{
    SwitchItem onOff;
    onOff.setSwitchFunc(9, 10, -2500);
    ConvertSwitch(onOff, 653, 0);
    EXPECT_FALSE(onOff.isAssigned());
    EXPECT_EQ(onOff.controlIndex, -1);
    // Unassigning clears the id and the index but leaves the threshold as it was.
    EXPECT_EQ(onOff.value, -2500);

    SwitchItem proportional(true, false);
    proportional.setProportionalFunc(9, 10);
    ConvertSwitch(proportional, 653, 0);
    EXPECT_FALSE(proportional.isAssigned());

    SwitchItem special(true, false);
    // The id of a special source does not number a control: here 2 is a parameter of source 3, and
    // converting it would make the item point at something else.
    special.setSpecialFunc(3, 0, 2);
    ConvertSwitch(special, 653, 10);
    EXPECT_EQ(special.source, 3);
    EXPECT_EQ(special.id, 2);
}

TEST(SwitchConversion, LeftControlsAreThreeFourSixAndEight)
{
    // The loop starts below the first id and thus also checks that -1 and 0 do not count as left.
    for (short id = -1; id <= 27; ++id)
        EXPECT_EQ(isLeftControl(id), id == 3 || id == 4 || id == 6 || id == 8) << id;
}
