#pragma once

#include "base/FileVerdict.h"
#include "base/String.h"
#include "base/Vector.h"
#include "lua/state/LuaAppCfg.h"
#include "model/AccelerometerSetting.h"
#include "model/AlarmSound.h"
#include "model/DeviceControlCommand.h"
#include "model/FlightMode.h"
#include "model/FunctionMix.h"
#include "model/LogicSwitch.h"
#include "model/LuaControl.h"
#include "model/ModelDefaultLabels.h"
#include "model/ModelFunction.h"
#include "model/ModelLimits.h"
#include "model/ModelServo.h"
#include "model/OXNParam.h"
#include "model/Sequencer.h"
#include "model/SwitchItem.h"
#include "model/Telemetry.h"
#include "model/Timer.h"
#include "model/TimerTelemList.h"
#include "model/VoiceRecognitionSettings.h"
#include "model/VoiceTelemetry.h"
#include "settings/Control.h"

#include <cstdint>
#include <string>

class Json;
struct JsonKeyValue;
struct JsonValue;
typedef int32_t JsonError;

struct AudioItem;
class DeviceStruct;
class OXNTelemetry;
struct SwitchItemText;

enum ModelType : unsigned int {
    MODEL_AERO = 1,
    MODEL_HELI = 2,
    MODEL_GENERAL = 3,
    MODEL_COPTER = 4,
};

// 1 while an edit bracket of the firmware thread is open.
extern uint8_t modelEditing;
// Set by the transform pass while this transmitter is the teacher and the pupil has the functions.
extern bool TeacherActive;

// One further input sent to a teacher while this transmitter is the pupil.
// A model file's bytes as read from the folder, for a load that reads on the file worker and
// parses on the firmware thread.
struct ModelFileBytes
{
    bool read = false;
    std::string bytes;
    FileRecord record;
    // The file read is the one at its name in "./Model", where the next save writes.
    bool atOwnName = false;
    // Read with the bytes (labelsRead): the default names' texts of the language the file says
    // its names were given in (labelsLanguage; empty when it names none to read), which the
    // load's relabel takes instead of reading the data folder.
    bool labelsRead = false;
    std::string labelsLanguage;
    DefaultLabelTexts labels;
};

struct TrainerChannel {
    SwitchItem switchItem;
    unsigned char flag;
    signed char channel;

    TrainerChannel() : switchItem(true, true), flag(1), channel(0) { switchItem.makeProportional(); }
};

// One model memory: everything its file stores and the working state of the runtime.
class Model
{
public:
    enum OptionFlags : unsigned char {
        OPTION_MORSE = 0x01,
        OPTION_PAIRING_TX1 = 0x02,
        OPTION_PAIRING_TX2 = 0x04,
        OPTION_PAIRING_SWITCH = 0x08,
        OPTION_GLOBAL_SNAP_ROLL = 0x10,
        OPTION_RECEIVERS_CHANGED = 0x20,
        OPTION_LOG_MODE = 0x40,
        OPTION_RC_SWITCH = 0x80,
        OPTION_WORKING = OPTION_PAIRING_TX1 | OPTION_PAIRING_TX2 | OPTION_PAIRING_SWITCH | OPTION_RECEIVERS_CHANGED,
    };
    enum StatusFlags : unsigned char {
        STATUS_SINGLE_DIRECTION = 0x02,
        STATUS_AUTOTRIM = 0x04,
        STATUS_THROTTLE_LOCK = 0x08,
        STATUS_NOT_IN_POSITION = 0x10,
        STATUS_LOGGING_SWITCH = 0x20,
        STATUS_DOUBLE_PATH = 0x40,
        STATUS_LOG_RX = 0x80,
        STATUS_STORED = STATUS_SINGLE_DIRECTION | STATUS_DOUBLE_PATH | STATUS_LOG_RX,
    };
    enum ReceiverFlags : unsigned char {
        RECEIVER_IGNORE_PPM = 0x01,
        RECEIVER_900 = 0x02,
        RECEIVER_PAIRING_900 = 0x04,
    };
    enum OutputFlags : unsigned char {
        OUTPUT_DOUBLE_MODE_MASK = 0x03,
        OUTPUT_24_CHANNELS = 0x04,
        OUTPUT_SERVO_REAR = 0x08,
    };
    enum HeliFlags : unsigned char {
        HELI_GOVERNOR = 0x01,
        HELI_GYRO1 = 0x02,
        HELI_GYRO2 = 0x04,
        HELI_GYRO3 = 0x08,
        HELI_SWASH_RING = 0x10,
        HELI_GLOBAL_GOVERNOR = 0x20,
        HELI_GLOBAL_GYRO = 0x40,
        HELI_GLOBAL_GYRO2 = 0x80,
    };
    enum NewModelFlags : unsigned char {
        NEW_MODEL = 0x01,
        NEW_MODEL_COPIED = 0x02,
        NEW_MODEL_WORKING = 0x04,
    };
    // Working bits of rcSwitchFlags (bit 0 is the stored polarity).
    enum RcSwitchFlags : unsigned char {
        RC_SWITCH_STATE = 0x02,
        RC_POWER_STATE = 0x04,
        RC_FORCE_OFF = 0x08,
        RC_FAST_RETRY = 0x10,
    };
    enum LogFlags : unsigned char {
        LOG_ALARMS = 0x01,
        LOG_FRESHLY_LOADED = 0x02,
    };
    // Settings shared by all flight modes instead of kept per mode.
    enum GlobalFlags : unsigned char {
        GLOBAL_AILEVATOR = 0x02,
        GLOBAL_DELTA = 0x04,
        GLOBAL_VTAIL = 0x08,
        GLOBAL_DIFFERENTIAL = 0x10,
        GLOBAL_AIRBRAKE = 0x20,
        GLOBAL_THROTTLE_LIMIT = 0x40,
        GLOBAL_TELEMETRY = 0x80,
    };

    // Identity, receivers and links.
    uint32_t receiverId1 = 0;
    uint32_t receiverId2 = 0;
    uint32_t rcSwitchId = 0;
    uint8_t rcSwitchByte = 0;
    uint32_t studentTxId = 0;
    uint32_t teacherTxId = 0;
    String name;
    String description;
    String image;
    String backgroundImage;
    uint8_t receiverFlags = 0;
    uint32_t receiverId900 = 0;
    SwitchItem receiver900Switch;
    char fileName[15] = {};
    // The language in use when the file was written, as its "Names-Lang" says; empty when it
    // says none. Read at load only: the names in memory are always in the language in use.
    char fileLanguage[8] = {};
    uint32_t modelType = MODEL_AERO;
    uint64_t modelTime = 0;
    uint32_t timeReset = 1;
    uint8_t modified = 0;
    // The file as this program last loaded or wrote it, and a digest of the model content it
    // then held: a save writes only changed content, and only over that same file.
    FileRecord savedFile;
    uint64_t savedDigest = 0;
    bool savedDigestKnown = false;
    // After a save that found its file changed by someone else: the name it left alone (the
    // model went to fileName instead). Empty otherwise.
    char displacedFile[15] = {};

    // Model-type geometry.
    uint32_t wingType = 0;
    uint32_t tailType = 0;
    uint8_t motorCount = 1;
    uint8_t gearServos = 0;
    uint8_t airbrakeServos = 0;
    uint32_t swashType = 0;
    uint8_t heli = 0;
    uint8_t outputFlags = 0;
    uint8_t leverLengths[4] = {100, 100, 100, 100};
    int8_t swashAileron = 50;
    int8_t swashElevator = 50;
    int8_t swashCollective = 50;
    uint8_t servoAngle = 120;
    int8_t servoRotation = 0;
    uint8_t swashRingValue = 100;
    uint8_t heliFlags = HELI_GLOBAL_GOVERNOR | HELI_GLOBAL_GYRO | HELI_GLOBAL_GYRO2;
    uint8_t globalFlags = 0xFF;

    // Options, power switch and trims.
    uint8_t optionFlags = OPTION_GLOBAL_SNAP_ROLL;
    uint8_t rcSwitchFlags = 0;
    SwitchItem rcSwitch;
    char rcSwitchText1[15] = {};
    char rcSwitchText2[15] = {};
    uint8_t trimKeyState = 0;
    uint8_t gimbal = 0;
    uint8_t globalTrims[cMAX_TRIMS] = {1, 1, 1, 1, 1, 1};
    uint8_t extraTrimState[2] = {0, 0};
    int16_t trimWork[cMAX_TRIMS] = {};
    uint8_t statusFlags = STATUS_SINGLE_DIRECTION | STATUS_LOG_RX;
    uint8_t logFlags = LOG_ALARMS;

    // Lists, model switches and per-model settings.
    Vector<ModelServo> servos;
    Vector<LogicSwitch> logicSwitches;
    int16_t airbrakeWork[2] = {0, 0};
    int16_t throttleLimitWork = -4000;
    int16_t snapRollLevel = -4000;
    SwitchItem autotrimSwitch;
    SwitchItem trainerSwitch;
    SwitchItem loggingSwitch;
    SwitchItem markerSwitch;
    SwitchItem telemetryVoiceSwitch;
    SwitchItem throttleCutSwitch;
    int16_t throttleCutValue = -4000;
    SwitchItem throttleIdleSwitch;
    int16_t throttleIdleValue = 0;
    uint8_t throttleCutState = 0;
    SwitchItem menuLeftSwitch;
    SwitchItem menuRightSwitch;
    SwitchItem flightModeAnnounceSwitch;
    SwitchItem logControls[cMAX_LOG_CONTROLS];
    uint32_t controlK = 0;
    uint32_t controlL = 0;
    char morseFiles[cMORSE_LETTERS][15] = {};
    uint32_t morseEnabled = 0x3FFFFFF;
    uint32_t clockId = 0;
    uint8_t clockParam = 0;
    uint8_t clockType = 2;
    uint8_t colorProfile = 0;
    uint8_t backgroundImageOn = 0;
    uint8_t backgroundTransparency = 0;
    TrainerChannel trainerChannels[cMAX_TRAINER_CHANNELS];
    uint8_t snapRollState = 0;
    int16_t snapRollWork = 0;
    int16_t functionWork = 0;
    uint8_t newModelFlags = 0;
    // Set when a receiver of another model answers; the main page opens the model selection.
    bool selectModelRequest = false;
    uint16_t transmitterDifferent = 0;
    uint8_t flightModeSoundState = 64;
    int32_t state = 0;
    Vector<ModelFunction> functions;
    FlightMode flightModes[cMAX_FLIGHT_MODES];
    uint8_t flightModeCount = 1;
    Vector<FunctionMixDest> mixes;
    int32_t actualFlightMode = 0;
    int32_t previousFlightMode = -1;
    uint32_t controlDifferent = 0;
    Vector<String*> functionLabels;
    Vector<Timer> timers;
    Vector<signed char> userMenu;
    Vector<Telemetry> telemetry;
    Vector<TelemetryControl> telemetryControls;
    Vector<VoiceTelemetry> voiceTelemetry;
    Vector<AlarmSound> alarms;
    Vector<EventSound> eventSounds;
    Vector<ControlSuplement> controls;
    Vario vario;
    VoiceConfig voiceConfig;
    Sequencer sequencers[cMAX_SEQUENCES];
    AccelerometerSetting accelerometer;
    AudioPlayerSetting audioPlayer;
    VoiceRecognitionSettings voiceRecSettings;
    Vector<DeviceControlCommand> deviceCommands;
    uint8_t deviceRequestState = 0;
    SoundOfControl soundsOfControls[cMAX_SOUNDS_OF_CONTROLS];
    OXNParam oxnParams[cMAX_OXN_PARAMS];
    LuaControl luaControls[cMAX_LUA_CONTROLS];
    Vector<LuaAppCfg> luaApps;

    explicit Model(short channels);
    ~Model();
    Model(const Model&) = delete;
    // Makes this model a copy of the source and fits it to this transmitter.
    Model& operator=(const Model& source);

    void init(bool all);
    void clear() { name.clear(); }
    void localeChanged();
    // Names the program gave (function labels, the names of the default and autorotation flight
    // modes: marked labelGiven) that still read as such in the language of previous take them in
    // the language in use; a name the pilot typed stays, whatever language it reads as. True when
    // a name changed.
    bool relabelDefaultNames(MessageText previous, void* context);
    // The same from the language a model file says its names were given in (fileLanguage):
    // a model set up in another language shows the names the program gave in the language in
    // use. A file that names no installed language keeps its names as they are, and so does one
    // that marks no name as given (written before files did). The texts are read's when it
    // holds them read, else they are read from the data folder here.
    bool relabelFromFileLanguage(const ModelFileBytes* read = nullptr);
    // The program gave the name and it still reads as given in the language in use: what a
    // save marks as given.
    bool isGivenLabel(const ModelFunction& function) const;
    bool isGivenLabel(const FlightMode& mode) const;
    Vario* getVario() { return &vario; }
    VoiceConfig* getVoiceConfig() { return &voiceConfig; }
    static DeviceStruct* getDeviceStruct();

    static short toRelative(short value);
    static short toAbsolute(short percent);
    static short toRelativeTrim(short value);
    static short toAbsoluteTrim(short percent);

    // Editing bracket and step entry points.
    static void startEditing();
    static bool startEditingIf();
    void finishEditing(bool modified);
    void updateValues();
    int stopPreflightCheck();
    void clearControlDifferent() { controlDifferent = 0; }
    void clearTransmitterDifferent() { transmitterDifferent = 0; }
    short getServoCount(short functionCode) const;
    void setTrainerSwitch(const SwitchItem& item) { trainerSwitch = item; }

    // Function list.
    ModelFunction* getFunction(int index);
    ModelServo* getServo(int index);
    int getFunctionIndexById(short code);
    ModelFunction* getFunctionById(short code, int* index);
    bool hasFunction(short code);
    int findFreeUserFunction();
    String** getFunctionLabels();
    int addFunction(const ModelFunction& function);
    // A new specification of a function as addFunction builds it (gyro and governor: curve type 12).
    static FunctionSpec defaultFunctionSpec(short code);
    // Appends default specifications until the mode has one at function position index; 0, 1 when
    // full, 4 for an index outside the function list.
    int extendFunctionSpecs(FlightMode& mode, int index);
    void deleteFunction(short code);
    void clearFunctions();
    void sortFunctions();
    int getFunctionIndexByTrimIndex(int trim);
    short getTrim(int trim, bool flag, short* functionCode);
    short getTrimByFunction(ModelFunction* function, bool flag, TrimMode* mode);
    int getTrimIndexByFunction(ModelFunction* function);

    // Function values, servo outputs and trims.
    short applyDelay(short target, short current, unsigned char up, unsigned char down, short dt);
    short transformFunction(ModelFunction* function, int specIndex, short input, short dt);
    void limitThrottle(FlightMode* fm, short* value) const;
    static short convertServoToFunction(short code);
    static short convertFunctionToServo(short code);
    void replaceServoOutput(unsigned char outputIndex, short* value);
    short trimUp(short trimIndex);
    short trimDown(short trimIndex);
    short rawTrimUp(short trimIndex);
    short rawTrimDown(short trimIndex);
    void resetTrimsAutozero();

    // Flight-mode list.
    FlightMode* getFlightMode(int index);
    FlightMode* getActualFlightMode(bool select);
    int addFlightMode(FlightMode& mode);
    int copyFlightMode(int index);
    void deleteFlightMode(int index);
    void swapFlightModes(int a, int b);
    void resetFlightModes();
    int addFlightModeAutorot();

    // Mix, timer and main-screen item lists, kept aligned across the flight modes.
    int addMix(const FunctionMix& values, FunctionCode source, FunctionCode destination, bool flag);
    int copyMix(int index);
    void deleteMix(int index);
    // An index outside the list yields the first connection; null while there is none.
    FunctionMixDest* getMixConnection(int index);
    // Null, and nothing changed, for an index outside the list.
    FunctionMixDest* setMixConnection(int index, const FunctionMixDest& connection);
    int addTimer(const Timer& timer);
    void deleteTimer(int index);
    int addDisplayedItem(int mode, DisplayedType kind, short itemId);
    int addDisplayedItem(DisplayedType kind, short itemId);
    void deleteDisplayedItemByIndex(int mode, int index);
    void deleteDisplayedItem(DisplayedType kind, short itemId);
    TimerTelemList* getDisplayedItem(short index, short mode);

    // Free mixes.
    short getMixOutput(ModelFunction& function, FlightMode& fm, unsigned char servoIndex, bool first);
    bool isMixCounterMoving(short source, short destination, ModelFunction* function);

    // Airbrake, throttle limiter and snap roll.
    void updateAirbrake(FlightMode* fm, short dt);
    void updateThrottleLimiter(FlightMode* fm, short dt);
    void updateSnapRoll(FlightMode* fm, short dt);
    int getAirbrakeValue(FlightMode& fm, short index);
    short getSnapRollValue(FlightMode& fm, FunctionCode code);
    bool isAirbrakeAdjustAvailable();
    bool applyAirbrakeAdjust(int flightModeIndex);
    void setThrottleLimit(int flightModeIndex, SwitchItem& limiterSwitch, unsigned char rangePositive,
                          unsigned char rangeNegative, unsigned char delayPositive, unsigned char delayNegative,
                          signed char expo);
    // The limiter switch of a flight mode; null when the mode does not exist.
    SwitchItem* getThrottleLimitControl(int flightModeIndex);
    void getThrottleLimitRanges(int flightModeIndex, unsigned char* rangePositive, unsigned char* rangeNegative,
                                unsigned char* delayPositive, unsigned char* delayNegative, signed char* expo);

    // Servo assignment: one operation per driving function, each returns the servo's output.
    short assignAileronServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex,
                             short dt, short transitionTime, bool flightModeChanged);
    short assignElevatorServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex,
                              short dt, short transitionTime, bool flightModeChanged);
    short assignRudderServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex,
                            short dt, short transitionTime, bool flightModeChanged);
    short assignThrotleServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex,
                             short dt, short transitionTime, bool flightModeChanged);
    short assignAirbrakeServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex,
                              short dt, short transitionTime, bool flightModeChanged);
    short assignFlapServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex,
                          short dt, short transitionTime, bool flightModeChanged);
    short assignGearServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex,
                          short dt, short transitionTime, bool flightModeChanged);
    short assignCollectiveServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex,
                                short dt, short transitionTime, bool flightModeChanged);
    short assignHeliServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex,
                          short dt, short transitionTime, bool flightModeChanged);
    short assignUserServo(ModelFunction& function, ModelServo& servo, FlightMode& fm, short functionIndex,
                          short dt, short transitionTime, bool flightModeChanged);

    // Every assigned switch item with its label, for the switch conversion screen; the caller
    // frees the list with deleteSwitchList. The argument is not used.
    Vector<SwitchItemText>* buildSwitches(unsigned char unused);

    // Sources that switch items read.
    LogicSwitch* getLogicSwitch(int index);
    TelemetryControl* getTelemetryControl(int index);
    Sequencer* getSequencer(int index);
    Timer* getTimer(int index);
    Timer* getTimerById(short id);
    int getTimerIndexById(short id);
    // The main screen's reset key: short resets always, long resets too when full.
    void clearTimers(bool full);

    // Per-step work in the order of the step.
    void checkTrims(short dt);
    AudioItem* getActualTimerSound(VibrationReportType* vibration);
    void updateEventSounds(short dt);
    void updateAlarmSounds(short dt);
    void updateVoiceOutput(short dt);
    void updateAudioPlayer(short dt);
    void checkSaveTelemetry(short dt);
    void updateSwitches(short dt);
    void updateSequencer(int dt);
    void updateTimers(int dt);
    void updateAuxiliary(short dt);
    void transform(Vector<short>& outputs, short dt);
    // The step's computation after the inputs are read: updateSwitches, updateSequencer,
    // updateTimers, updateAuxiliary and transform. Left out while its inputs and its state rest
    // unchanged (the result would be the same); the device requests run at every step.
    void updateOutputs(Vector<short>& outputs, short dt);
    // Off: every step computes in full (for tests comparing both ways). On by default.
    static void setRestSkipping(bool on);
    static uint32_t restSkippedSteps();
    void stopTelemetry();

    // Alarms, event sounds and Morse alarms.
    AlarmSound* getAlarm(int index);
    int addAlarmSound(AlarmSound& alarm);
    // Index 0, the receiver alarm, stays.
    void deleteAlarmSound(int index);
    EventSound* getEventSound(int index);
    int addEventSound();
    void deleteEventSound(int index);
    void setSingleMorseAlarmStatus(int letter, bool on);
    bool getSingleMorseAlarmStatus(int letter) const;
    void setMorseAlarm(int letter, const char* file);
    const char* getMorseAlarm(int letter) const;
    bool isPreflightAlarmActive() const;
    void resetPreflightAlarms();
    bool checkRxAlarm(short voltage, unsigned char status, bool voice);
    void updateSoundOfControl(bool* played);
    void updateFlighModeSound(bool* played);

    // Single voice announcements.
    VoiceTelemetry* getVoiceTelemetry(int index);
    int addVoiceTelemetry();
    void deleteVoiceTelemetry(int index);

    // Telemetry log.
    bool isTelemetrySaving();
    void closeTelemetryFile();

    // Telemetry store: sorted lazily by id, then parameter; at most 80 items.
    void resetTelemetry();
    // One received frame; reads nothing outside its length bytes and never writes to it.
    void parseTelemetry(unsigned char* frame, unsigned char length);
    Telemetry* getTelemetry(int index);
    // Null and index -1 when the store has no such item; index may be null.
    Telemetry* getTelemetryByIdPtr(unsigned int id, unsigned char param, int* index);
    // A copy; ids below 100 are the built-in sources; an empty, invalid item when absent.
    Telemetry getTelemetryById(unsigned int id, unsigned char param);
    Telemetry getInnerTelemetry(unsigned int id, unsigned char param);
    void getTelemetryAll(Vector<Telemetry>& list);
    // 1-based rank of a name item among sensors with its name; 0 when the name is unique.
    int getSensorLabelOrder(const Telemetry* item);
    // Per step: items and servo-telemetry slots age; labels are translated once.
    void ageTelemetry(short dt);

    // Servo-telemetry slots.
    OXNTelemetry* getOXNTelemetry();
    OXNParam* getOXNTelemetryParam(unsigned char index);
    OXNParam* findOXNTelemetryParam(const OXNParam& param);
    // 1 when copied, 0 (nothing changed) for an index above 15.
    int setOXNTelemetryParam(unsigned char index, const OXNParam& param);
    void checkOXNTelemetry(short dt);
    void parseOXNTelPacket(const unsigned char* packet, unsigned char length);

    // Receivers: pairing requests, transmit permission and the receivers the radio side hears.
    void bind();
    void startPairing();
    void restartPairingTX1();
    void restartPairingTX2();
    void restartPairingTX3();
    void restartPairingTX900();
    void checkRCSwitchStatus() const;
    // True when that radio path must not transmit for this model.
    bool isReceiver1Different() const;
    bool isReceiver2Different() const;
    bool isReceiver900Different();
    // Non-zero when the user must be asked about the receivers named in *which (bit 0 module 1
    // with *id1, bit 1 module 2 with *id2, bit 2 the 900 MHz module).
    uint8_t isNewReceiverDetected(uint8_t* which, uint32_t* id1, uint32_t* id2);
    // Stores accepted receivers (0 = none given).
    void clearReceiverDifferent(uint32_t id1, uint32_t id2);
    void setBasicDevices();
    void resetDevices();
    // The receivers beside the first that setBasicDevices registers.
    bool usesSecondReceiver() const { return (statusFlags & STATUS_DOUBLE_PATH) != 0; }
    bool uses900Receiver() const { return (receiverFlags & RECEIVER_900) != 0; }

    // Device commands and the write requests built from them each step.
    void updateDeviceRequests();
    DeviceControlCommand* getDeviceCommand(int index);
    DeviceControlCommand* getDeviceCommandByCommandId(const Command& command);
    // Appends a copy unless a command with its device id and command id is listed; 1 when full.
    int addDeviceCommand(DeviceControlCommand& command);
    // Adds a fresh command for a description's command and keeps the list sorted; *index gets
    // its position (-1 when not added). 0 added or already listed, 1 when full.
    int addDeviceCommand(Command* command, int* index);
    // 0, or 4 for an index outside the list.
    int deleteDeviceCommand(int index);

    // Model file: the frame, the model-wide sections and the records' loaders and savers.
    int load(const char* name, bool fullPath);
    // The two halves of load: reading the file (any thread; it touches no model) and making the
    // model from what was read, name and fullPath as given to readFile.
    static void readFile(const char* name, bool fullPath, ModelFileBytes* out);
    int load(const ModelFileBytes& file, const char* name, bool fullPath);
    // Writes the model when its content differs from what was loaded or last saved (force:
    // whatever the modified flag says, and an empty or unreadable file is replaced by this model,
    // the broken one kept as "<name>.bad" or its next free numbered name). A file with other
    // content since is never overwritten, also when it changes in the last moment of the save:
    // the model goes to the next free number and displacedFile names the other.
    int save(bool force);
    // A save in two parts, so that its file work runs where the step does not wait: planSave on
    // the firmware thread makes the content (it reads the settings and the applications),
    // writePlanned then touches only this model and the files (a copy of the active model on
    // the file worker). save() is both at once. planSave's result stands when write is false.
    struct SavePlan
    {
        std::string bytes;
        // Where the "Filename" value stands in bytes, quoted: a new name takes its place.
        size_t nameAt = 0;
        size_t nameSize = 0;
        bool changed = false;
        bool force = false;
        bool write = false;
    };
    int planSave(bool force, SavePlan* plan);
    int writePlanned(SavePlan& plan);
    // The digest of the content a save would write.
    uint64_t contentDigest();
    // True when a loaded model holds content that its file does not (never saved there, changed
    // since, or its last save failed): replacing it would lose that.
    bool holdsUnsavedChanges();
    // Takes over the file state of a copy that was saved in this model's place.
    void adoptSavedState(const Model& saved);
    // The file a save left: its name, its record and the digest of the content written.
    struct SavedState
    {
        std::string fileName;
        FileRecord file;
        uint64_t digest = 0;
        bool digestKnown = false;
    };
    SavedState savedState() const;
    // Takes over the file an earlier save of this model left, which landed after plan was made,
    // and judges plan's content against it.
    void followSave(const SavedState& landed, SavePlan* plan);
    bool checkIntegrity();
    // Appends the receiver alarm unless the list already holds one (sensor 0, parameter 1).
    void addDefaultAlarm();
    static bool parseJsonCallback(JsonValue* value, JsonError* error, void* model);
    static void saveSwitch(Json& json, const SwitchItem& item);
    static bool loadSwitch(String* text, SwitchItem& item);

    static int loadGlobal(Model* model, Vector<JsonKeyValue*>* object);
    static int loadInfoAero(Model* model, Vector<JsonKeyValue*>* object);
    static int loadInfoHeli(Model* model, Vector<JsonKeyValue*>* object);
    static int loadInfoGeneral(Model* model, Vector<JsonKeyValue*>* object);
    static int loadInfoCopter(Model* model, Vector<JsonKeyValue*>* object);
    static int loadCommon(Model* model, Vector<JsonKeyValue*>* object);
    static int loadCommand(Model* model, Vector<JsonKeyValue*>* object);
    static int loadMixesMain(Model* model, Vector<JsonKeyValue*>* object);
    static int loadDisplayedTelemetry(Model* model, Vector<JsonKeyValue*>* object);
    static int loadUserMenu(Model* model, Vector<JsonKeyValue*>* object);
    static int loadControls(Model* model, Vector<JsonKeyValue*>* object);
    void saveInfoAero(Json& json);
    void saveInfoHeli(Json& json);
    void saveInfoGeneral(Json& json);
    void saveInfoCopter(Json& json);
    void saveCommand(Json& json, DeviceControlCommand& command);
    void saveControl(Json& json, ControlItem* item);

    static int loadFunction(Model* model, Vector<JsonKeyValue*>* object);
    static int loadFunctionSpec(Model* model, Vector<JsonKeyValue*>* object);
    static int loadFlightMode(Model* model, Vector<JsonKeyValue*>* object);
    static int loadMix(Model* model, Vector<JsonKeyValue*>* object);
    static int loadSnapRoll(Model* model, Vector<JsonKeyValue*>* object);
    void saveFunction(Json& json, ModelFunction& function);
    void saveFunctionSpec(Json& json, FunctionSpec& spec, int flightModeIndex);
    void saveMode(Json& json, FlightMode& mode);
    void saveMix(Json& json, FunctionMix& mix, int flightModeIndex);
    void saveSnapRoll(int flightModeIndex, Json& json, SnapRoll& snapRoll);

    static int loadServo(Model* model, Vector<JsonKeyValue*>* object);
    static int loadTimer(Model* model, Vector<JsonKeyValue*>* object);
    static int loadLogSwitch(Model* model, Vector<JsonKeyValue*>* object);
    static int loadSequence(Model* model, Vector<JsonKeyValue*>* object);
    static int loadAccelerometer(Model* model, Vector<JsonKeyValue*>* object);
    static int loadLuaCtrl(Model* model, Vector<JsonKeyValue*>* object);
    void saveServo(Json& json, const ModelServo& servo, int index);
    void saveTimer(Json& json, Timer& timer);
    void saveLogSwitch(Json& json, LogicSwitch& logicSwitch, int index);
    void saveSequence(Json& json, Sequencer* sequencers);
    void saveAccelerometer(Json& json, AccelerometerSetting& setting);
    void saveLuaCtrl(Json& json, LuaControl* controls);

    static int loadTelemetry(Model* model, Vector<JsonKeyValue*>* object);
    static int loadTelemetryControl(Model* model, Vector<JsonKeyValue*>* object);
    static int loadVoiceTelemetry(Model* model, Vector<JsonKeyValue*>* object);
    static int loadOXNTelemetry(Model* model, Vector<JsonKeyValue*>* object);
    static int loadAlarm(Model* model, Vector<JsonKeyValue*>* object);
    static int loadEventSounds(Model* model, Vector<JsonKeyValue*>* object);
    static int loadSoundOfControl(Model* model, Vector<JsonKeyValue*>* object);
    static int loadAudioSettings(Model* model, Vector<JsonKeyValue*>* object);
    static int loadVoiceRecSettings(Model* model, Vector<JsonKeyValue*>* object);
    static int loadVario(Model* model, Vector<JsonKeyValue*>* object);
    static int loadVoice(Model* model, Vector<JsonKeyValue*>* object);
    void saveTelemetry(Json& json, Telemetry& item);
    void saveTelemetryControl(Json& json, TelemetryControl& control, int index);
    void saveVoiceTelemetry(Json& json, VoiceTelemetry& voice);
    void saveOXNTelemetry(Json& json, const OXNParam& slot);
    void saveAlarm(Json& json, AlarmSound& alarm);
    void saveEventSound(Json& json, EventSound& sound);
    void saveSoundOfControl(Json& json, SoundOfControl& sound);
    void saveAudioSettings(Json& json, AudioPlayerSetting& player);
    void saveVoiceRecSettings(Json& json, VoiceRecognitionSettings& settings);
    void saveVario(Json& json, Vario& vario);
    void saveVoice(Json& json, VoiceConfig& voice);

private:
    // Model file.
    int makeFileName();
    // Its file holds the content of this digest, as this program last loaded or wrote it.
    bool isSavedAs(uint64_t digest) const;
    int addDefaultFlightMode();
    void writeSections(Json& json);
    void writeGlobal(Json& json);
    void writeTypeSpecific(Json& json);
    void writeCommon(Json& json);
    void writeMixesMain(Json& json);
    void writeDisplayedTelemetry(Json& json);
    void writeUserMenu(Json& json);
    void writeControls(Json& json);
    // Header rows of a new telemetry log, each built in row; 0 or the failed write's result.
    int writeLogHeader(String& row);

    void resetScalars();
    void resetLuaControls();
    void copyStoredMembers(const Model& source);
    void fitToTransmitter(const Model& source);
    int newFlightModeId(int skipIndex) const;
    void removeSpecsOf(short code);
};

// True for the throttle of a model whose motor runs one way: it has one expo only.
bool isOneWayThrottle(const Model& model, short code);
// The name of a mix's source or target function: its label, "Butterfly" for 31, else "...".
void mixFunctionName(Model* model, short code, String& out);
