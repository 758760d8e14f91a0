/*
 * Checks how a model is built, emptied by init, copied by assignment and told of a locale change.
 * Assignment does far more than copy members: it drops working state, chooses the target's state,
 * registers receivers in deviceSettings, and applies control records to the transmitter or, for a
 * new model, fits controls and trims to it. That makes the globals config and deviceSettings part
 * of the result, so several tests set them beforehand and put them back afterwards. The list tests
 * rely on storage that is taken once and does not move.
 */
#include "tests/model/ModelTestSupport.h"

#include "devices/DeviceStruct.h"

#include <cstring>
#include <string>

namespace {

using ModelObject = ActiveModelTest;

TEST(ModelConstruction, DefaultsOfANewModel)
{
    Model m(24);
    EXPECT_EQ(m.state, 0);
    EXPECT_EQ(m.modelType, 1u);
    ASSERT_EQ(m.flightModeCount, 1);
    EXPECT_EQ(m.flightModes[0].id, 1);
    EXPECT_STREQ(m.flightModes[0].label.c_str(), "Default");

    ASSERT_EQ(m.logicSwitches.count(), 24u);
    EXPECT_STREQ(m.logicSwitches[0].shortName, "L1");
    EXPECT_STREQ(m.logicSwitches[8].shortName, "L9");
    // Two-digit numbers simply lengthen the L names, but the telemetry names below stay at three
    // characters: Mx9 is followed by M10, which gives up the x.
    EXPECT_STREQ(m.logicSwitches[9].shortName, "L10");
    EXPECT_STREQ(m.logicSwitches[23].shortName, "L24");
    ASSERT_EQ(m.telemetryControls.count(), 16u);
    EXPECT_STREQ(m.telemetryControls[0].shortName, "Mx1");
    EXPECT_STREQ(m.telemetryControls[8].shortName, "Mx9");
    EXPECT_STREQ(m.telemetryControls[9].shortName, "M10");
    EXPECT_STREQ(m.telemetryControls[15].shortName, "M16");

    ASSERT_EQ(m.alarms.count(), 1u);
    const AlarmSound& alarm = m.alarms[0];
    EXPECT_STREQ(alarm.file, "Low_U.wav");
    EXPECT_EQ(alarm.sensorId, 0u);
    EXPECT_EQ(alarm.param, 1);
    // With two decimals, 450 stands for 4.50.
    EXPECT_EQ(alarm.value, 450);
    EXPECT_EQ(alarm.decimals, 2);
    EXPECT_TRUE(alarm.flags & AlarmSound::FLAG_ACTIVE);
    // The mode field packs the comparison bit, the kind and the repeat setting, so each has to be
    // masked out by itself; the repeat value must also be shifted down before it reads as 1.
    EXPECT_FALSE(alarm.mode & AlarmSound::MODE_GREATER);
    EXPECT_EQ(alarm.mode & AlarmSound::KIND_MASK, 2);
    EXPECT_EQ((alarm.mode & AlarmSound::REPEAT_MASK) >> AlarmSound::REPEAT_SHIFT, 1);

    ASSERT_EQ(m.servos.count(), 24u);
    // outputIndex starts equal to the position in the list, so servo i drives output i until it is
    // changed.
    for (unsigned int i = 0; i < m.servos.count(); ++i)
        EXPECT_EQ(m.servos[i].outputIndex, i);

    EXPECT_EQ(m.functions.count(), 0u);
    EXPECT_EQ(m.mixes.count(), 0u);
    EXPECT_EQ(m.timers.count(), 0u);
    EXPECT_EQ(m.telemetry.count(), 0u);
    EXPECT_EQ(m.deviceCommands.count(), 0u);
    EXPECT_EQ(m.luaApps.count(), 0u);
    EXPECT_EQ(m.flightModes[0].specs.count(), 0u);

    // No flight mode has been active yet; -1 cannot be mistaken for mode 0.
    EXPECT_EQ(m.previousFlightMode, -1);
    EXPECT_EQ(m.heliFlags, 0xE0);
    EXPECT_EQ(m.globalFlags, 0xFF);
    EXPECT_EQ(m.optionFlags, Model::OPTION_GLOBAL_SNAP_ROLL);
    EXPECT_EQ(m.statusFlags, Model::STATUS_SINGLE_DIRECTION | Model::STATUS_LOG_RX);
    // The value has its lowest 26 bits set, as many as there are names from morseFiles[0] to
    // morseFiles[25].
    EXPECT_EQ(m.morseEnabled, 0x3FFFFFFu);
    EXPECT_STREQ(m.morseFiles[0], "Altitude.wav");
    EXPECT_STREQ(m.morseFiles[25], "LowUCell.wav");
    for (const SwitchItem& item : m.logControls)
        EXPECT_TRUE(item.isProportional() && item.isProportionalAllowed());
}

// The lists take their whole storage when the model is built: they never reallocate, and a
// screen can still grow one by writing its first free index, up to the limit.
TEST(ModelConstruction, ListsHaveRoomForTheirLimitAndGrowByIndexingUpToIt)
{
    Model m(24);
    struct Case {
        const char* name;
        unsigned int capacity;
        unsigned int limit;
        bool fixed;
    };
    // The per-mode lists are read from mode 3 although the model has only one flight mode, which
    // shows that unused modes have their storage too.
    const Case cases[] = {
        {"functions", m.functions.capacity(), m.functions.limit(), m.functions.isFixed()},
        {"mixes", m.mixes.capacity(), m.mixes.limit(), m.mixes.isFixed()},
        {"timers", m.timers.capacity(), m.timers.limit(), m.timers.isFixed()},
        {"alarms", m.alarms.capacity(), m.alarms.limit(), m.alarms.isFixed()},
        {"deviceCommands", m.deviceCommands.capacity(), m.deviceCommands.limit(), m.deviceCommands.isFixed()},
        {"specs", m.flightModes[3].specs.capacity(), m.flightModes[3].specs.limit(), m.flightModes[3].specs.isFixed()},
        {"mixValues", m.flightModes[3].mixValues.capacity(), m.flightModes[3].mixValues.limit(),
         m.flightModes[3].mixValues.isFixed()},
        {"displayedItems", m.flightModes[3].displayedItems.capacity(), m.flightModes[3].displayedItems.limit(),
         m.flightModes[3].displayedItems.isFixed()},
    };
    // Same order as the rows above. A list added to one table needs its entry in the other, and
    // the loop's 8 has to follow.
    const unsigned int limits[] = {24, 30, 10, 40, 24, 24, 30, 40};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].limit, limits[i]);
        EXPECT_EQ(cases[i].capacity, limits[i]);
        EXPECT_FALSE(cases[i].fixed);
    }
    // Telemetry is the exception: its list is fixed, while the lists above report that they are
    // not.
    EXPECT_TRUE(m.telemetry.isFixed());
    EXPECT_EQ(m.telemetry.capacity(), 80u);

    Vector<FunctionSpec>& specs = m.flightModes[0].specs;
    // Comparing with this address later proves that growing did not move the elements, so
    // references to them held elsewhere stay valid.
    const FunctionSpec* storage = specs.begin();
    // Writing index 5 of an empty list makes the count 6, not 1: the skipped elements 0 to 4 count
    // as well.
    specs[5].code = 7;
    EXPECT_EQ(specs.count(), 6u);
    EXPECT_EQ(specs.begin(), storage);
    specs[23].code = 9;
    EXPECT_EQ(specs.count(), 24u);
    // Index 24 equals the limit, so the list cannot grow. The reference is to element 0, and a
    // write through it would change that element.
    FunctionSpec& past = specs[24];
    EXPECT_EQ(&past, &specs[0]) << "past the limit yields element 0";
    EXPECT_EQ(specs.count(), 24u);
    EXPECT_EQ(specs.begin(), storage);
}

TEST(ModelConstruction, PercentConversions)
{
    // -1 passes through unchanged as a special value. Dividing by 40 like the others would turn it
    // into 0.
    EXPECT_EQ(Model::toRelative(-1), -1);
    // One percent is 40 units, so 39 is cut down to 0, 4000 gives 100, and back again 25 gives
    // 1000.
    EXPECT_EQ(Model::toRelative(39), 0);
    EXPECT_EQ(Model::toRelative(4000), 100);
    EXPECT_EQ(Model::toRelative(-4000), -100);
    EXPECT_EQ(Model::toAbsolute(-100), -4000);
    EXPECT_EQ(Model::toAbsolute(25), 1000);
    // Trims use half the range, 20 units for one percent: 2000 gives 100 and -50 gives -1000.
    EXPECT_EQ(Model::toRelativeTrim(2000), 100);
    EXPECT_EQ(Model::toRelativeTrim(-2000), -100);
    EXPECT_EQ(Model::toRelativeTrim(-1), -1);
    EXPECT_EQ(Model::toAbsoluteTrim(-50), -1000);
}

// Everything changed before the call is there to tell three outcomes apart: members that are
// reset, lists that are emptied, and what init leaves alone, namely the description and the
// control records.
TEST(ModelConstruction, InitAllEmptiesTheListsAndKeepsTheTables)
{
    Model m(24);
    m.name.assign("Glider");
    m.description.assign("kept");
    m.modelType = MODEL_HELI;
    m.functions.append(ModelFunction(FUNC_AILERON));
    m.mixes.append(FunctionMixDest());
    m.timers.append(Timer());
    m.servos[3].code = 260;
    m.logicSwitches[2].flags = LogicSwitch::FLAG_ENABLED;
    m.logicSwitches[2].label.assign("Flaps");
    m.trainerChannels[1].channel = 7;
    m.luaControls[0].appId = 99;
    m.controls.append(ControlSuplement());
    m.state = 4;
    m.flightModeCount = 3;

    m.init(true);

    EXPECT_TRUE(m.name.isEmpty());
    EXPECT_STREQ(m.description.c_str(), "kept");
    EXPECT_EQ(m.modelType, 1u);
    EXPECT_EQ(m.state, 0);
    EXPECT_EQ(m.flightModeCount, 0) << "loading adds the flight modes back";
    EXPECT_EQ(m.functions.count(), 0u);
    EXPECT_EQ(m.mixes.count(), 0u);
    EXPECT_EQ(m.timers.count(), 0u);
    // The alarm that the constructor adds is gone too, so an emptied model differs from a newly
    // built one.
    EXPECT_EQ(m.alarms.count(), 0u);
    EXPECT_EQ(m.controls.count(), 1u);
    // Servos and logic switches are tables, not lists to empty: the 24 entries stay and their
    // contents return to defaults. Servo 3 gets code -1 and its own output index 3 again.
    EXPECT_EQ(m.servos.count(), 24u);
    EXPECT_EQ(m.servos[3].code, -1);
    EXPECT_EQ(m.servos[3].outputIndex, 3);
    ASSERT_EQ(m.logicSwitches.count(), 24u);
    EXPECT_EQ(m.logicSwitches[2].flags, 0);
    EXPECT_TRUE(m.logicSwitches[2].label.isEmpty());
    // The user's label is dropped, but the short name, which identifies the entry, is still L3.
    EXPECT_STREQ(m.logicSwitches[2].shortName, "L3");
    EXPECT_EQ(m.trainerChannels[1].channel, 0);
    EXPECT_EQ(m.trainerChannels[1].flag, 1);
    EXPECT_EQ(m.luaControls[0].appId, 0u);
}

TEST_F(ModelObject, CopyGivesStateOneFromALoadedOrNewSource)
{
    struct Case {
        int sourceState;
        bool newModel;
        int expectedState;
    };
    // State 0 survives a copy only when the source is not a new model. A new one becomes 1, and a
    // source in states 1 to 4 also gives 1, so a copy does not inherit a later state.
    const Case cases[] = {{0, false, 0}, {0, true, 1}, {1, false, 1}, {2, false, 1}, {3, false, 1}, {4, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sourceState);
        Model source(24);
        source.state = c.sourceState;
        if (c.newModel)
            source.newModelFlags |= Model::NEW_MODEL;
        Model target(24);
        // The target begins with both flags and the modified mark set, so the checks show that its
        // old values are replaced and not merged with the source's.
        target.newModelFlags = Model::NEW_MODEL | Model::NEW_MODEL_WORKING;
        target.modified = 1;
        target = source;
        EXPECT_EQ(target.state, c.expectedState);
        // The source's NEW_MODEL turns into NEW_MODEL_COPIED in the target.
        EXPECT_EQ(target.newModelFlags, c.newModel ? Model::NEW_MODEL_COPIED : 0);
        EXPECT_EQ(target.modified, 0);
        EXPECT_EQ(target.previousFlightMode, -1);
    }
}

TEST_F(ModelObject, CopyTakesStoredMembersAndResetsWorkingState)
{
    Model source(24);
    source.name.assign("Extra 300");
    std::strcpy(source.fileName, "0001Extr.jsn");
    source.modelType = MODEL_GENERAL;
    // The pairing bit belongs to a running operation and is expected to be missing from the
    // target, while the other two option bits arrive.
    source.optionFlags = Model::OPTION_MORSE | Model::OPTION_PAIRING_TX1 | Model::OPTION_RC_SWITCH;
    source.statusFlags = Model::STATUS_DOUBLE_PATH | Model::STATUS_AUTOTRIM | Model::STATUS_NOT_IN_POSITION;
    source.airbrakeWork[0] = 1234;
    source.functionWork = 4;
    source.functions.append(ModelFunction(FUNC_AILERON));
    source.flightModes[0].specs.append(FunctionSpec(FUNC_AILERON));
    source.luaControls[2].appId = 7;
    source.luaControls[2].flags = LuaControl::FLAG_REGISTERED;
    source.actualFlightMode = 0;
    source.flightModeCount = 2;
    source.flightModes[1].id = 2;
    source.flightModes[1].label.assign("Thermal");

    Model target(24);
    target.luaControls[2].appId = 5;
    // The target's logging bit survives and its throttle lock does not. From the source only the
    // double path is taken; its autotrim and not-in-position bits stay behind.
    target.statusFlags = Model::STATUS_THROTTLE_LOCK | Model::STATUS_LOGGING_SWITCH;
    target = source;

    EXPECT_STREQ(target.name.c_str(), "Extra 300");
    EXPECT_STREQ(target.fileName, "0001Extr.jsn");
    EXPECT_EQ(target.modelType, 3u);
    EXPECT_EQ(target.optionFlags, Model::OPTION_MORSE | Model::OPTION_RC_SWITCH);
    EXPECT_EQ(target.statusFlags, Model::STATUS_DOUBLE_PATH | Model::STATUS_LOGGING_SWITCH)
        << "stored bits from the source, its own bits 4 and 5 kept, 2 and 3 cleared";
    // The source held 1234 here and 4 in functionWork, so zeros prove a reset and not a copy.
    EXPECT_EQ(target.airbrakeWork[0], 0);
    EXPECT_EQ(target.functionWork, 0);
    ASSERT_EQ(target.functions.count(), 1u);
    ASSERT_EQ(target.flightModeCount, 2);
    EXPECT_STREQ(target.flightModes[1].label.c_str(), "Thermal");
    EXPECT_EQ(target.flightModes[0].specs.count(), 1u);
    // The ids 7 in the source and 5 in the target are both gone: the copy neither takes over Lua
    // registrations nor keeps its own.
    for (const LuaControl& control : target.luaControls) {
        EXPECT_EQ(control.appId, 0u);
        EXPECT_FALSE(control.isRegistered());
    }
}

TEST_F(ModelObject, CopyIntoListsDoesNotReallocate)
{
    Model source(24);
    const short codes[] = {FUNC_AILERON, FUNC_ELEVATOR, FUNC_THROTTLE};
    for (short code : codes)
        source.functions.append(ModelFunction(code));
    Model target(24);
    // Both addresses are taken before the assignment, one from a model-wide list and one from a
    // list inside a flight mode, since either could be reallocated by itself.
    const ModelFunction* storage = target.functions.begin();
    const FunctionSpec* specStorage = target.flightModes[0].specs.begin();
    target = source;
    EXPECT_EQ(target.functions.begin(), storage);
    EXPECT_EQ(target.flightModes[0].specs.begin(), specStorage);
    EXPECT_EQ(target.functions.limit(), 24u);
}

TEST_F(ModelObject, CopyWithoutControlRecordsLeavesTrainerAnd24ChannelModes)
{
    // Sets both modes against what the source would ask for, so that any attempt to apply them
    // would show.
    config.setTrainerMode(TRAINER_TEACHER);
    Config::set24ChanEnabled();
    Model source(24);
    source.statusFlags &= static_cast<uint8_t>(~Model::STATUS_DOUBLE_PATH);
    // The empty list is the condition under test: without control records the copy leaves the
    // transmitter's modes as they are.
    ASSERT_EQ(source.controls.count(), 0u);
    Model target(24);
    target = source;
    EXPECT_EQ(config.getTrainerMode(), TRAINER_TEACHER);
    EXPECT_TRUE(ConfigFlags2 & 0x20);
    // ConfigFlags2 is global, so the 24-channel bit would otherwise carry over into later tests.
    Config::set24ChanDisabled();
}

// The counterpart of the test before: with records present, the copy writes them into the
// transmitter's controls and also sets the trainer and 24-channel modes from the model.
TEST_F(ModelObject, CopyAppliesControlRecordsToTheTransmitter)
{
    config.setTrainerMode(TRAINER_TEACHER);
    Config::set24ChanDisabled();
    Model source(24);
    source.statusFlags |= Model::STATUS_DOUBLE_PATH;
    source.outputFlags |= Model::OUTPUT_24_CHANNELS;
    ControlSuplement record;
    record.id = 9;
    record.switchOn = 1500;
    record.switchOff = -500;
    record.requiredPosition = REQUIRED_ON;
    record.buttonMemory = 1;
    source.controls.append(record);
    ControlSuplement unknown;
    unknown.id = 40;
    source.controls.append(unknown);

    Model target(24);
    target = source;

    int index = -1;
    ControlItem* item = config.control.getItemById(9, &index);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->switchOn, 1500);
    EXPECT_EQ(item->switchOff, -500);
    EXPECT_EQ(item->getRequiredPosition(), REQUIRED_ON);
    EXPECT_TRUE(item->hasButtonMemory());
    // The model's double path replaces the teacher mode set at the start.
    EXPECT_EQ(config.getTrainerMode(), TRAINER_DOUBLE_PATH);
    EXPECT_TRUE(ConfigFlags2 & 0x20);
    config.setTrainerMode(TRAINER_OFF);
    Config::set24ChanDisabled();
}

TEST_F(ModelObject, CopyRegistersTheModelsReceivers)
{
    Model source(24);
    source.receiverId1 = 0x11223344;
    source.receiverId2 = 0x55667788;
    source.receiverId900 = 0x01020304;
    // The third id is registered because of this flag, not because the id is non-zero. The second
    // copy below clears the flag, keeps the id, and the device is no longer found.
    source.receiverFlags |= Model::RECEIVER_900;
    Model target(24);
    target = source;
    EXPECT_NE(deviceSettings.getDeviceById(0x11223344), nullptr);
    EXPECT_EQ(deviceSettings.getDeviceById(0x55667788), nullptr) << "second receiver only with the double path";
    EXPECT_NE(deviceSettings.getDeviceById(0x01020304), nullptr);

    source.statusFlags |= Model::STATUS_DOUBLE_PATH;
    source.receiverFlags = 0;
    target = source;
    EXPECT_NE(deviceSettings.getDeviceById(0x55667788), nullptr);
    EXPECT_EQ(deviceSettings.getDeviceById(0x01020304), nullptr) << "the table was emptied first";
    deviceSettings.reset(true);
}

class NewModelCopy : public ActiveModelTest
{
protected:
    // A model as the wizard makes it: throttle on stick id 4 (trim 2), aileron on id 1 (trim 0).
    static void makeWizardModel(Model& m, unsigned int type)
    {
        m.newModelFlags |= Model::NEW_MODEL;
        m.modelType = type;
        m.flightModeCount = 2;
        m.flightModes[1].id = 2;
        ModelFunction throttle(FUNC_THROTTLE);
        // The first argument is the control's index and the second its id, here one higher: the
        // throttle sits at index 3 with id 4.
        throttle.input.setProportionalFunc(3, 4);
        ModelFunction aileron(FUNC_AILERON);
        aileron.input.setProportionalFunc(0, 1);
        ASSERT_EQ(m.addFunction(aileron), 0);
        ASSERT_EQ(m.addFunction(throttle), 0);
    }
};

TEST_F(NewModelCopy, FitsControlsTrimsAndModes)
{
    config.setTrainerMode(TRAINER_TEACHER);
    // Gives control 6 settings that differ from the defaults, so that the reset made by the copy
    // can be seen.
    config.control.getItem(6)->setSwitchOnOff(100, -100);
    config.control.getItem(6)->setRequiredPosition(REQUIRED_OFF, false);
    config.setStickControl(CONTROL_SWITCH2, 0);
    config.setStickControl(CONTROL_PROPORTIONAL, 1);

    Model source(24);
    makeWizardModel(source, MODEL_AERO);
    // Trim 4 has a code of its own only in mode 0. It must survive there and must not spread to
    // mode 1.
    source.flightModes[0].trims[4].code = 35;
    source.tailType = 2;
    Model target(24);
    target = source;

    EXPECT_EQ(target.state, 1);
    EXPECT_EQ(config.control.getItem(6)->switchOn, 3000) << "every control reset";
    EXPECT_EQ(config.control.getItem(6)->getRequiredPosition(), REQUIRED_NONE);
    // Index 3 comes from the throttle function's input. This control ends with switch points of
    // 600 and -600 instead of the 3000 that the reset gave control 6.
    EXPECT_EQ(config.control.getItem(3)->switchOn, 600) << "the throttle's control";
    EXPECT_EQ(config.control.getItem(3)->switchOff, -600);
    // Items 18 and 19 are the stick controls set in slots 0 and 1 above; resetting the controls
    // must keep their types.
    EXPECT_EQ(config.control.getItem(18)->type, CONTROL_SWITCH2);
    EXPECT_EQ(config.control.getItem(19)->type, CONTROL_PROPORTIONAL);
    EXPECT_EQ(config.getTrainerMode(), TRAINER_OFF);
    // Both modes are checked because the fitting has to reach each flight mode in use, not only
    // the first.
    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(mode);
        const FlightMode& fm = target.flightModes[mode];
        EXPECT_EQ(fm.trims[0].code, FUNC_AILERON);
        EXPECT_EQ(fm.trims[0].getTrimMode(), 0);
        EXPECT_EQ(fm.trims[2].code, FUNC_THROTTLE);
        EXPECT_EQ(fm.trims[2].getTrimMode(), TRIM_MODE_THRO_LOW);
        EXPECT_EQ(fm.trims[1].code, 0) << "no function on its stick: code kept";
        EXPECT_EQ(fm.trims[4].code, mode == 0 ? 35 : 0);
        EXPECT_EQ(fm.tailMix[0], 100);
        EXPECT_EQ(fm.tailMix[1], 100);
        EXPECT_EQ(fm.tailMix[2], 50);
        EXPECT_EQ(fm.tailMix[4], 0);
        EXPECT_EQ(fm.tailMix[5], 0);
    }
    // The stick controls live in the shared configuration and not in the model, so they are put
    // back by hand.
    config.setStickControl(CONTROL_NONE, 0);
    config.setStickControl(CONTROL_NONE, 1);
}

TEST_F(NewModelCopy, ThrottleTrimModeOnlyWithSingleDirectionInAGeneralModel)
{
    Model general(24);
    makeWizardModel(general, MODEL_GENERAL);
    // A newly built model has this bit set, so it must be cleared to reach the case without a
    // throttle trim mode.
    general.statusFlags &= static_cast<uint8_t>(~Model::STATUS_SINGLE_DIRECTION);
    Model target(24);
    target = general;
    EXPECT_EQ(target.flightModes[0].trims[2].code, FUNC_THROTTLE);
    EXPECT_EQ(target.flightModes[0].trims[2].getTrimMode(), 0);

    general.statusFlags |= Model::STATUS_SINGLE_DIRECTION;
    // Copying again into the same target shows that the trim mode is worked out afresh from the
    // source, going from 0 to the low-throttle mode.
    target = general;
    EXPECT_EQ(target.flightModes[0].trims[2].getTrimMode(), TRIM_MODE_THRO_LOW);
}

TEST_F(NewModelCopy, CopterTrimsActOnNoFunction)
{
    Model copter(24);
    makeWizardModel(copter, MODEL_COPTER);
    // A code of 36 is planted so that the zeros below prove the trims are cleared. In the
    // aeroplane case a code on a trim without a function was kept.
    copter.flightModes[0].trims[5].code = 36;
    Model target(24);
    target = copter;
    for (const TrimParams& trim : target.flightModes[0].trims)
        EXPECT_EQ(trim.code, 0);
}

TEST(ModelLocale, LocaleChangedLeavesDeviceNamesAlone)
{
    Model m(24);
    // Both entries share sensor 1000 and the same flags and differ only in the parameter.
    // Parameter 0 holds the device's name, which does not depend on the language.
    Telemetry name(1000, 0);
    name.flags = Telemetry::FLAG_TRANSLATED | Telemetry::FLAG_USER_LABEL | Telemetry::FLAG_LOGGED;
    Telemetry value(1000, 3);
    value.flags = Telemetry::FLAG_TRANSLATED | Telemetry::FLAG_USER_LABEL | Telemetry::FLAG_LOGGED;
    m.telemetry.append(name);
    m.telemetry.append(value);
    m.localeChanged();
    EXPECT_EQ(m.telemetry[0].flags, name.flags);
    // The translated and user-label marks are dropped so that the label can be looked up again,
    // while the logging choice stays.
    EXPECT_EQ(m.telemetry[1].flags, Telemetry::FLAG_LOGGED);
}

} // namespace
