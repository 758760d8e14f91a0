/*
 * Builds, resets and copies a model, fits a copy to the transmitter and renames default labels
 * after a change of language. The constructor fills the lists of fixed length and goes through
 * init, whose common part is resetScalars. Assignment runs copyStoredMembers, then copies the
 * flight modes, then calls fitToTransmitter, which works on the result of both. The Lua
 * applications' parameter lists belong to their model, so code that drops or replaces luaApps must
 * free or duplicate them by hand.
 */
#include "model/Model.h"

#include "devices/DeviceStruct.h"
#include "model/ModelLists.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "settings/Locale.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr int cMESSAGE_DEFAULT_FLIGHT_MODE = 22;
constexpr int cMESSAGE_NONE = 25;
constexpr int cMESSAGE_LOW_RX_FILE = 425;
constexpr int cMESSAGE_BUTTERFLY = 441;
// The messages of the letters follow one another: letter index 2 uses message 407.
constexpr int cMESSAGE_MORSE_FIRST = 405;

// Copies a message into a file-name field when it fits (at most 14 bytes), else leaves it empty.
void copyMessageIfShort(char (&target)[15], int message)
{
    // The target is a reference to the array, so sizeof gives 15; with a plain pointer it would
    // give the pointer's size.
    const char* text = locale.get(message)->c_str();
    if (std::strlen(text) < sizeof target)
        std::strcpy(target, text);
    else
        target[0] = 0;
}

void copyText(char (&target)[15], const char (&source)[15])
{
    std::memcpy(target, source, sizeof target);
}

void setShortName(char (&target)[4], char prefix, const char* twoDigitPrefix, int number)
{
    // "L1" … "L9", "L10" …; "Mx1" … "Mx9", "M10" …: three characters at most.
    if (number < 10) {
        int i = 0;
        // Two prefix characters at most leave room for the digit and the closing zero in the four
        // bytes.
        for (const char* p = twoDigitPrefix; *p && i < 2; ++p)
            target[i++] = *p;
        target[i++] = static_cast<char>('0' + number);
        target[i] = 0;
    } else {
        // Number 24 with prefix L gives "L24". The number must stay below 100, or the tens place
        // would no longer be a digit.
        target[0] = prefix;
        target[1] = static_cast<char>('0' + number / 10);
        target[2] = static_cast<char>('0' + number % 10);
        target[3] = 0;
    }
}

} // namespace

Model::Model(short channels)
    : name(21), description(33), receiver900Switch(true, true), rcSwitch(false, false),
      autotrimSwitch(false, false), trainerSwitch(false, true), loggingSwitch(false, false),
      markerSwitch(false, false), telemetryVoiceSwitch(false, false), throttleCutSwitch(false, true),
      throttleIdleSwitch(false, true), menuLeftSwitch(false, false), menuRightSwitch(false, false),
      flightModeAnnounceSwitch(false, false), telemetry(cMAX_TELEMETRY_ITEMS)
{
    // A negative count becomes 0; converted to unsigned directly, it would turn into a huge one.
    const unsigned int channelCount = channels > 0 ? static_cast<unsigned int>(channels) : 0;
    reserveList(servos, channelCount);
    reserveList(logicSwitches, cMAX_LOGIC_SWITCHES);
    reserveList(functions, cMAX_FUNCTIONS);
    reserveList(mixes, cMAX_MIXES);
    reserveList(functionLabels, cMAX_FUNCTIONS);
    reserveList(timers, cMAX_TIMERS);
    reserveList(userMenu, cMAX_USER_MENU);
    reserveList(telemetryControls, cMAX_TELEMETRY_CONTROLS);
    reserveList(voiceTelemetry, cMAX_VOICE_SINGLE_OUTPUTS);
    reserveList(alarms, cMAX_ALARMS);
    reserveList(eventSounds, cMAX_SOUNDEVENTS);
    reserveList(controls, cMAX_CONTROL_SUPLEMENTS);
    reserveList(deviceCommands, cMAX_DEVICE_COMMANDS);
    reserveList(luaApps, cMAX_LUA_APPS);

    for (unsigned int i = 0; i < channelCount; ++i) {
        ModelServo servo;
        // Each servo starts on the output of its own place in the list.
        servo.outputIndex = static_cast<unsigned char>(i);
        servos.append(servo);
    }
    for (SwitchItem& item : logControls)
        item.makeProportional();

    // Must run before the first flight mode is set up, because resetScalars puts flightModeCount
    // back to 0.
    init(false);

    flightModes[0].id = 1;
    flightModes[0].label.assign(locale.get(cMESSAGE_DEFAULT_FLIGHT_MODE)->c_str());
    flightModes[0].labelGiven = true;
    flightModeCount = 1;

    AlarmSound alarm;
    // Added with |= so that the default FLAG_RAISED stays set.
    alarm.flags |= AlarmSound::FLAG_ACTIVE;
    // Sensor 0 with parameter 1 is what AlarmSound::isReceiverAlarm looks for. The value 450 with
    // two decimals reads 4.50.
    alarm.sensorId = 0;
    alarm.param = 1;
    alarm.value = 450;
    alarm.decimals = 2;
    copyMessageIfShort(alarm.file, cMESSAGE_LOW_RX_FILE);
    alarms.append(alarm);

    // The logical switches get their short names only here. init(true) resets the entries in place
    // and LogicSwitch::reset keeps the name, so the names last.
    for (int i = 0; i < cMAX_LOGIC_SWITCHES; ++i) {
        LogicSwitch logicSwitch;
        setShortName(logicSwitch.shortName, 'L', "L", i + 1);
        logicSwitches.append(logicSwitch);
    }
    for (int i = 0; i < cMAX_TELEMETRY_CONTROLS; ++i) {
        TelemetryControl control;
        setShortName(control.shortName, 'M', "Mx", i + 1);
        telemetryControls.append(control);
    }

    // resetScalars leaves this bit as it finds it, so a new model clears it here.
    statusFlags &= static_cast<uint8_t>(~STATUS_LOGGING_SWITCH);
}

Model::~Model()
{
    // copyStoredMembers gives each model its own copy of these lists, so freeing them here does
    // not touch another model's.
    for (LuaAppCfg& app : luaApps)
        Lua::DynamicParam::destroyList(app.params);
}

// Runs for both kinds of init. It leaves the names and lists alone, and takes the stick assignment
// and the color profile from the transmitter's settings, so config must be ready before a model is
// built.
void Model::resetScalars()
{
    fileLanguage[0] = '\0';
    receiverId1 = 0;
    receiverId2 = 0;
    rcSwitchId = 0;
    rcSwitchByte = 0;
    studentTxId = 0;
    teacherTxId = 0;
    receiverId900 = 0;
    // File name, saved record and digest are dropped together, so that a reset model keeps no tie
    // to an earlier file.
    fileName[0] = 0;
    savedFile = FileRecord();
    savedDigest = 0;
    savedDigestKnown = false;
    displacedFile[0] = 0;
    // Only the named bits are cleared, and the other receiver flags survive the reset.
    receiverFlags &= static_cast<uint8_t>(~(RECEIVER_IGNORE_PPM | RECEIVER_900 | RECEIVER_PAIRING_900));
    modified = 0;
    modelTime = 0;
    timeReset = 1;
    transmitterDifferent = 0;
    newModelFlags &= static_cast<uint8_t>(~(NEW_MODEL | NEW_MODEL_COPIED));
    state = 0;
    // After a reset the model has no flight mode. The caller must provide one, as the constructor
    // and the assignment do.
    flightModeCount = 0;
    actualFlightMode = 0;
    // The value -1 equals no flight mode index, not even 0.
    previousFlightMode = -1;
    flightModeSoundState = 64;
    deviceRequestState = 0;

    modelType = MODEL_AERO;
    wingType = 0;
    tailType = 0;
    motorCount = 1;
    gearServos = 0;
    airbrakeServos = 0;
    swashType = 0;
    heli = 0;
    outputFlags = 0;
    for (uint8_t& length : leverLengths)
        length = 100;
    swashAileron = 50;
    swashElevator = 50;
    swashCollective = 50;
    servoAngle = 120;
    servoRotation = 0;
    swashRingValue = 100;
    heliFlags = HELI_GLOBAL_GOVERNOR | HELI_GLOBAL_GYRO | HELI_GLOBAL_GYRO2;
    globalFlags = 0xFF;
    optionFlags = OPTION_GLOBAL_SNAP_ROLL;
    // Clears the five low bits and keeps the upper three.
    rcSwitchFlags &= static_cast<uint8_t>(~0x1F);
    rcSwitchText1[0] = 0;
    rcSwitchText2[0] = 0;
    gimbal = 0;
    trimKeyState = 0;
    for (uint8_t& shared : globalTrims)
        shared = 1;
    for (int16_t& work : trimWork)
        work = 0;
    // Two defaults are switched on and four working states off; bits named in neither group keep
    // their value.
    statusFlags = static_cast<uint8_t>((statusFlags | STATUS_SINGLE_DIRECTION | STATUS_LOG_RX)
                                       & ~(STATUS_AUTOTRIM | STATUS_THROTTLE_LOCK | STATUS_NOT_IN_POSITION
                                           | STATUS_DOUBLE_PATH));
    logFlags = static_cast<uint8_t>((logFlags | LOG_ALARMS) & ~LOG_FRESHLY_LOADED);

    airbrakeWork[0] = 0;
    airbrakeWork[1] = 0;
    // The value -4000 is the low end of the scale, -100 percent by toRelative.
    throttleLimitWork = -4000;
    snapRollLevel = -4000;
    throttleCutState = 0;
    snapRollState = 0;
    snapRollWork = 0;
    functionWork = 0;
    throttleCutValue = -4000;
    throttleIdleValue = 0;

    controlK = static_cast<uint32_t>(config.getStickControl(0));
    controlL = static_cast<uint32_t>(config.getStickControl(1));
    clockId = 0;
    clockParam = 0;
    clockType = 2;
    colorProfile = config.getColorProfile();
    backgroundImageOn = 0;
    backgroundTransparency = 0;

    for (int letter = 0; letter < cMORSE_LETTERS; ++letter)
        copyMessageIfShort(morseFiles[letter], cMESSAGE_MORSE_FIRST + letter);
    // Sets the 26 lowest bits.
    morseEnabled = 0x3FFFFFF;

    vario.reset();
    voiceConfig.reset();
    accelerometer.reset();
    audioPlayer.reset();
    voiceRecSettings = VoiceRecognitionSettings();
}

void Model::resetLuaControls()
{
    for (LuaControl& control : luaControls)
        control.reset();
}

// With all false only the scalars and the settings reset along with them go back to their
// defaults. With all true the listed inputs, names and lists are emptied or reset too. Either way
// the model ends with no flight mode and telemetry stopped.
void Model::init(bool all)
{
    resetScalars();
    if (all) {
        name.clear();
        image.clear();
        backgroundImage.clear();
        rcSwitch.reset();
        for (SwitchItem* item : {&autotrimSwitch, &trainerSwitch, &loggingSwitch, &markerSwitch,
                                 &telemetryVoiceSwitch, &throttleCutSwitch, &throttleIdleSwitch,
                                 &menuLeftSwitch, &menuRightSwitch, &flightModeAnnounceSwitch})
            item->reset();
        functions.clear();
        mixes.clear();
        timers.clear();
        userMenu.clear();
        deviceCommands.clear();
        voiceTelemetry.clear();
        telemetry.clear();
        alarms.clear();
        eventSounds.clear();
        functionLabels.clear();
        for (SwitchItem& item : logControls) {
            item.reset();
            // Repeats what the constructor did for these inputs, after the reset.
            item.makeProportional();
        }
        // Servos, logical switches and telemetry controls are reset in place and not cleared,
        // because init would not add them again; their number stays.
        for (ModelServo& servo : servos)
            servo.init();
        for (LogicSwitch& logicSwitch : logicSwitches)
            logicSwitch.reset();
        for (TelemetryControl& control : telemetryControls)
            control.reset();
        for (TrainerChannel& channel : trainerChannels) {
            channel.switchItem.reset();
            channel.switchItem.makeProportional();
            channel.flag = 1;
            channel.channel = 0;
        }
        for (Sequencer& sequencer : sequencers)
            sequencer.reset();
        for (SoundOfControl& sound : soundsOfControls)
            sound.reset();
        for (OXNParam& param : oxnParams)
            param.reset();
        resetLuaControls();
        // The parameters go before the list is cleared, since afterwards their pointers would be
        // gone.
        for (LuaAppCfg& app : luaApps)
            Lua::DynamicParam::destroyList(app.params);
        luaApps.clear();
    }
    stopTelemetry();
}

// Copies settings member by member for the assignment operator, which handles the names, the
// working state, most flag bytes and the flight modes itself. A new stored member has to be added
// here, or a copied model silently keeps its old value.
void Model::copyStoredMembers(const Model& s)
{
    receiverId1 = s.receiverId1;
    receiverId2 = s.receiverId2;
    rcSwitchId = s.rcSwitchId;
    rcSwitchByte = s.rcSwitchByte;
    studentTxId = s.studentTxId;
    teacherTxId = s.teacherTxId;
    receiverFlags = s.receiverFlags;
    receiverId900 = s.receiverId900;
    receiver900Switch = s.receiver900Switch;
    modelType = s.modelType;
    modelTime = s.modelTime;
    timeReset = s.timeReset;

    wingType = s.wingType;
    tailType = s.tailType;
    motorCount = s.motorCount;
    gearServos = s.gearServos;
    airbrakeServos = s.airbrakeServos;
    swashType = s.swashType;
    heli = s.heli;
    outputFlags = s.outputFlags;
    std::memcpy(leverLengths, s.leverLengths, sizeof leverLengths);
    swashAileron = s.swashAileron;
    swashElevator = s.swashElevator;
    swashCollective = s.swashCollective;
    servoAngle = s.servoAngle;
    servoRotation = s.servoRotation;
    swashRingValue = s.swashRingValue;
    heliFlags = s.heliFlags;
    globalFlags = s.globalFlags;

    // Of these flags only the lowest bit is taken over; the target's other bits are dropped, so
    // 0x1F arrives as 0x01.
    rcSwitchFlags = static_cast<uint8_t>(s.rcSwitchFlags & 0x01);
    rcSwitch = s.rcSwitch;
    copyText(rcSwitchText1, s.rcSwitchText1);
    copyText(rcSwitchText2, s.rcSwitchText2);
    gimbal = s.gimbal;
    std::memcpy(globalTrims, s.globalTrims, sizeof globalTrims);

    servos = s.servos;
    logicSwitches = s.logicSwitches;
    autotrimSwitch = s.autotrimSwitch;
    trainerSwitch = s.trainerSwitch;
    loggingSwitch = s.loggingSwitch;
    markerSwitch = s.markerSwitch;
    telemetryVoiceSwitch = s.telemetryVoiceSwitch;
    throttleCutSwitch = s.throttleCutSwitch;
    throttleCutValue = s.throttleCutValue;
    throttleIdleSwitch = s.throttleIdleSwitch;
    throttleIdleValue = s.throttleIdleValue;
    menuLeftSwitch = s.menuLeftSwitch;
    menuRightSwitch = s.menuRightSwitch;
    flightModeAnnounceSwitch = s.flightModeAnnounceSwitch;
    // Built-in arrays cannot be assigned as a whole, and these elements need their own assignment,
    // so they are copied one by one.
    for (int i = 0; i < cMAX_LOG_CONTROLS; ++i)
        logControls[i] = s.logControls[i];
    controlK = s.controlK;
    controlL = s.controlL;
    std::memcpy(morseFiles, s.morseFiles, sizeof morseFiles);
    morseEnabled = s.morseEnabled;
    clockId = s.clockId;
    clockParam = s.clockParam;
    clockType = s.clockType;
    colorProfile = s.colorProfile;
    backgroundImageOn = s.backgroundImageOn;
    backgroundTransparency = s.backgroundTransparency;
    for (int i = 0; i < cMAX_TRAINER_CHANNELS; ++i)
        trainerChannels[i] = s.trainerChannels[i];
    functions = s.functions;
    mixes = s.mixes;
    controlDifferent = s.controlDifferent;
    timers = s.timers;
    userMenu = s.userMenu;
    telemetry = s.telemetry;
    telemetryControls = s.telemetryControls;
    voiceTelemetry = s.voiceTelemetry;
    alarms = s.alarms;
    eventSounds = s.eventSounds;
    controls = s.controls;
    vario = s.vario;
    voiceConfig = s.voiceConfig;
    for (int i = 0; i < cMAX_SEQUENCES; ++i)
        sequencers[i] = s.sequencers[i];
    accelerometer = s.accelerometer;
    audioPlayer = s.audioPlayer;
    voiceRecSettings = s.voiceRecSettings;
    deviceCommands = s.deviceCommands;
    for (int i = 0; i < cMAX_SOUNDS_OF_CONTROLS; ++i)
        soundsOfControls[i] = s.soundsOfControls[i];
    for (int i = 0; i < cMAX_OXN_PARAMS; ++i)
        oxnParams[i] = s.oxnParams[i];
    // Each model owns its parked Lua parameters.
    for (LuaAppCfg& app : luaApps)
        Lua::DynamicParam::destroyList(app.params);
    // For a moment both models point to the same parameters. The loop that follows replaces each
    // pointer with a copy of its own; without it both destructors would free the same list.
    luaApps = s.luaApps;
    for (LuaAppCfg& app : luaApps)
        app.params = Lua::DynamicParam::copyList(app.params);
}

// The order matters: stored members and flight modes first, then fitToTransmitter, which reads and
// adjusts them, and the new state after that. Working values restart and are not copied. Besides
// filling the model, this changes the transmitter's control settings through fitToTransmitter.
Model& Model::operator=(const Model& source)
{
    // Copying a model onto itself would free its Lua parameters in copyStoredMembers before they
    // were duplicated.
    if (this == &source)
        return *this;
    // The state stays 0 while the members are only partly replaced.
    state = 0;

    name = source.name;
    description = source.description;
    image = source.image;
    backgroundImage = source.backgroundImage;
    copyText(fileName, source.fileName);
    adoptSavedState(source);
    deviceRequestState = 0;
    // A copy of a new model is marked as copied and no longer as new, so copying it again takes
    // the branch for existing models in fitToTransmitter.
    newModelFlags = static_cast<uint8_t>((source.newModelFlags & NEW_MODEL) ? NEW_MODEL_COPIED : 0);
    transmitterDifferent = source.transmitterDifferent;
    modified = 0;
    // The bits of OPTION_WORKING are run-time state and start cleared in the copy.
    optionFlags = static_cast<uint8_t>(source.optionFlags & ~OPTION_WORKING);
    airbrakeWork[0] = 0;
    airbrakeWork[1] = 0;
    throttleLimitWork = -4000;
    snapRollLevel = -4000;
    snapRollState = 0;
    snapRollWork = 0;
    functionWork = 0;
    trimKeyState = 0;
    for (int16_t& work : trimWork)
        work = 0;
    logFlags = source.logFlags;
    // The stored bits come from the source. The target keeps its own remaining bits, except
    // autotrim and throttle lock, which are dropped.
    statusFlags = static_cast<uint8_t>((source.statusFlags & STATUS_STORED)
                                       | (statusFlags & ~(STATUS_STORED | STATUS_AUTOTRIM | STATUS_THROTTLE_LOCK)));

    copyStoredMembers(source);
    resetLuaControls();
    resetDevices();

    flightModeCount = source.flightModeCount;
    // Only the modes in use are copied, and never more than the array holds; entries past the
    // count keep their old contents.
    for (int i = 0; i < flightModeCount && i < cMAX_FLIGHT_MODES; ++i)
        flightModes[i] = source.flightModes[i];

    actualFlightMode = 0;
    flightModeSoundState = 64;
    previousFlightMode = -1;

    fitToTransmitter(source);

    // A source that was in use, or one that is new, makes this model active.
    state = (source.state != 0 || (source.newModelFlags & NEW_MODEL)) ? 1 : 0;
    stopTelemetry();
    return *this;
}

// Brings model and transmitter together in one of two ways. An existing model writes its recorded
// control settings into the transmitter. A new model has no such history, so the transmitter's
// controls go back to their defaults and the model's trims and tail mix are adapted. The source
// decides which, because this model's own new mark has already been replaced.
void Model::fitToTransmitter(const Model& source)
{
    Control& control = config.control;
    const bool wants24Channels = outputFlags & OUTPUT_24_CHANNELS;
    if (!(source.newModelFlags & NEW_MODEL)) {
        for (const ControlSuplement& record : source.controls) {
            ControlItem* item = control.getItemById(record.id, nullptr);
            // A record for a control this transmitter does not have is passed over.
            if (!item)
                continue;
            item->setSwitchOnOff(record.switchOn, record.switchOff);
            item->setRequiredPosition(static_cast<ControlRequired>(record.requiredPosition), record.buttonMemory != 0);
        }
        // A model without control records leaves the trainer mode and the channel setup as they
        // are.
        if (source.controls.count() > 0) {
            config.setTrainerMode(static_cast<TrainerMode>((statusFlags & STATUS_DOUBLE_PATH) ? 3 : 0));
            if (wants24Channels)
                config.set24ChanEnabled();
            else
                config.set24ChanDisabled();
        }
        return;
    }

    for (int i = 0; i < control.getControlsCount(); ++i) {
        if (ControlItem* item = control.getItem(i))
            item->resetUserValues();
    }
    if (ModelFunction* throttle = getFunctionById(FUNC_THROTTLE, nullptr)) {
        // The switching points lie at ±600, which is ±15 percent.
        if (ControlItem* item = throttle->input.getAssignedControl())
            item->setSwitchOnOff(600, -600);
    }
    // Uses the same two assignments that resetScalars stores in controlK and controlL.
    control.setControlType(18, static_cast<ControlType>(config.getStickControl(0)));
    control.setControlType(19, static_cast<ControlType>(config.getStickControl(1)));
    config.setTrainerMode(static_cast<TrainerMode>(0));
    if (wants24Channels)
        config.set24ChanEnabled();
    else
        config.set24ChanDisabled();

    for (int m = 0; m < flightModeCount; ++m) {
        FlightMode& mode = flightModes[m];
        for (int k = 0; k < cMAX_TRIMS; ++k) {
            TrimParams& trim = mode.trims[k];
            if (modelType == MODEL_COPTER) {
                // Trims of a copter are tied to no function code.
                trim.code = 0;
                continue;
            }
            const int index = getFunctionIndexByTrimIndex(k);
            // No function belongs to this trim, so it keeps the code it was copied with.
            if (index < 0)
                continue;
            trim.code = functions[index].code;
            // The throttle trim gets the low mode in each model type but the general one, where it
            // does so only when the throttle runs in a single direction.
            if (trim.code == FUNC_THROTTLE
                && (modelType != MODEL_GENERAL || (statusFlags & STATUS_SINGLE_DIRECTION)))
                trim.setTrimMode(TRIM_MODE_THRO_LOW);
        }
    }
    // Entries 0 and 1 get the full share and 4 and 5 none, in each flight mode; entries 2, 3, 6
    // and 7 stay as copied.
    if (tailType == 2) {
        for (int m = 0; m < flightModeCount; ++m) {
            signed char* rates = flightModes[m].tailMix;
            rates[0] = 100;
            rates[1] = 100;
            rates[4] = 0;
            rates[5] = 0;
        }
    }
}

void Model::localeChanged()
{
    for (Telemetry& item : telemetry) {
        // Items with parameter 0 keep both marks.
        if (item.param != 0)
            item.flags &= static_cast<unsigned char>(~(Telemetry::FLAG_TRANSLATED | Telemetry::FLAG_USER_LABEL));
    }
}

bool Model::isGivenLabel(const ModelFunction& function) const
{
    String now;
    // The order of the tests counts: now is filled by defaultFunctionLabel, so the comparison may
    // only follow its success.
    return function.labelGiven
        && defaultFunctionLabel(static_cast<int>(modelType), function.code, currentMessageText, nullptr, &now)
        && function.label == now;
}

bool Model::isGivenLabel(const FlightMode& mode) const
{
    String now;
    // No comparison is needed here, since defaultFlightModeLabel is handed the label itself to
    // recognize.
    return mode.labelGiven && defaultFlightModeLabel(mode.label, currentMessageText, nullptr, &now);
}

// Replaces each name that still reads as the default of the previous language with the default of
// the current one. A name the user has changed fails the comparison, keeps its text and loses its
// mark. The result tells whether a text changed; a dropped mark alone does not count. The context
// is handed through to previous.
bool Model::relabelDefaultNames(MessageText previous, void* context)
{
    bool changed = false;
    String before;
    String now;
    for (ModelFunction& function : functions) {
        if (!function.labelGiven
            || !defaultFunctionLabel(static_cast<int>(modelType), function.code, previous, context, &before)
            || !(function.label == before)) {
            // A mark left on a name that no longer reads as given goes, so no later language revives it.
            function.labelGiven = false;
            continue;
        }
        // With no default text in the current language, or the same text in both, the name and its
        // mark stay, so a later change can still translate it.
        if (!defaultFunctionLabel(static_cast<int>(modelType), function.code, currentMessageText, nullptr, &now)
            || function.label == now)
            continue;
        function.label.assign(now);
        changed = true;
    }
    for (int i = 0; i < flightModeCount && i < cMAX_FLIGHT_MODES; ++i) {
        FlightMode& mode = flightModes[i];
        // One call both recognizes the label in the previous language and supplies its current
        // text in now.
        if (!mode.labelGiven || !defaultFlightModeLabel(mode.label, previous, context, &now)) {
            mode.labelGiven = false;
            continue;
        }
        if (mode.label == now)
            continue;
        mode.label.assign(now);
        changed = true;
    }
    return changed;
}

// Finds the default texts of the language the model's file was written in and has
// relabelDefaultNames replace them. Each early false leaves names and marks untouched.
bool Model::relabelFromFileLanguage(const ModelFileBytes* read)
{
    const char* current = config.getLanguage();
    // Without a recorded language, or with the one already in use, there is nothing to translate.
    if (!fileLanguage[0] || std::strcmp(fileLanguage, current) == 0)
        return false;
    // English texts come from englishMessageText, so no language file is looked for.
    if (std::strcmp(fileLanguage, "en") == 0)
        return relabelDefaultNames(englishMessageText, nullptr);
    // Only an installed language's own code names a file to read.
    for (int i = 0; i < cMAX_LANGUAGES; ++i) {
        const char* code = locale.getCodeByIndex(i);
        // A null code ends the list of installed languages.
        if (!code)
            break;
        if (std::strcmp(code, fileLanguage) != 0)
            continue;
        DefaultLabelTexts texts;
        if (read && read->labelsRead) {
            // Texts read beforehand for another language would make default names look changed and
            // cost them their marks, so nothing is done.
            if (read->labelsLanguage != code)
                return false;
            texts = read->labels;
        } else {
            // A file read in part still names what it holds.
            texts.read(code);
        }
        // The texts are a local object passed as context, so they must last until this call
        // returns.
        return relabelDefaultNames(DefaultLabelTexts::text, &texts);
    }
    return false;
}

DeviceStruct* Model::getDeviceStruct()
{
    return &deviceSettings;
}

short Model::toRelative(short value)
{
    // Adding 4000 first keeps the division on positive numbers within the range, so results round
    // down: 2000 gives 50, 30 gives 0 and -30 gives -1.
    return static_cast<short>((value + 4000) / 40 - 100);
}

short Model::toAbsolute(short percent)
{
    // The way back from percent: 50 gives 2000. Steps finer than 40 were lost in toRelative and do
    // not return.
    return static_cast<short>((percent + 100) * 40 - 4000);
}

short Model::toRelativeTrim(short value)
{
    // Trims span ±2000, half the range of toRelative, so 1000 gives 50 percent.
    return static_cast<short>((value + 2000) / 20 - 100);
}

short Model::toAbsoluteTrim(short percent)
{
    // Here -50 gives -1000.
    return static_cast<short>((percent + 100) * 20 - 2000);
}

bool isOneWayThrottle(const Model& model, short code)
{
    return code == FUNC_THROTTLE && (model.statusFlags & Model::STATUS_SINGLE_DIRECTION) != 0;
}

// Writes the name to show for a mix's function code into out.
void mixFunctionName(Model* model, short code, String& out)
{
    // Tested before the lookup, because butterfly takes its name from a message and not from the
    // model's functions.
    if (code == FUNC_BUTTERFLY) {
        out.assign(*locale.get(cMESSAGE_BUTTERFLY));
        return;
    }
    // A code of 0 or less, or one the model has no function for, gets the text for none.
    ModelFunction* function = code > 0 ? model->getFunctionById(code, nullptr) : nullptr;
    out.assign(function ? function->label : *locale.get(cMESSAGE_NONE));
}
