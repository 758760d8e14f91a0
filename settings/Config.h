#pragma once

#include "base/FileVerdict.h"
#include "base/String.h"
#include "base/Vector.h"
#include "model/Model.h"
#include "model/SwitchItem.h"
#include "settings/AudioItem.h"
#include "settings/Control.h"
#include "settings/TimerAudio.h"
#include "voicerec/VoiceRecognitionData.h"

#include <functional>
#include <string>

#include <atomic>
#include <cstdint>

struct RTC_t;
enum FunctionCode : short;

enum SenderMode : uint32_t { SENDER_MODE1 = 0, SENDER_MODE2, SENDER_MODE3, SENDER_MODE4 };
enum SoundProfile : uint32_t { SOUND_PROFILE_0 = 0, SOUND_PROFILE_1, SOUND_PROFILE_2, SOUND_PROFILE_3 };
enum DistanceUnit : uint32_t { DISTANCE_METERS = 0, DISTANCE_FEET = 1 };
enum TemperatureUnit : uint32_t { TEMPERATURE_CELSIUS = 0, TEMPERATURE_FAHRENHEIT = 1 };
enum TrainerMode : int32_t {
    TRAINER_OFF = 0,
    TRAINER_PUPIL = 1,
    TRAINER_TEACHER = 2,
    TRAINER_DOUBLE_PATH = 3,
    TRAINER_TEACHER_PPM = 4,
};
enum LoggingMode : uint32_t { LOGGING_OFF = 0, LOGGING_RX_ON = 1, LOGGING_ON = 2 };
enum PPMType : uint32_t { PPM_TYPE_0 = 0 };
enum PPMJackType : uint32_t { PPM_JACK_0 = 0, PPM_JACK_INPUT = 4 };
enum RF_Power : int32_t { RF_POWER_0 = 0, RF_POWER_1, RF_POWER_2, RF_POWER_3 };
enum BacklightMode : uint32_t { BACKLIGHT_OFF = 0, BACKLIGHT_10S, BACKLIGHT_60S, BACKLIGHT_ALWAYS };
enum TransmitInterval : uint32_t { TRANSMIT_FAST = 0, TRANSMIT_STANDARD = 1 };
enum VolumeControl : int32_t { VOLUME_MASTER = 0, VOLUME_BEEP, VOLUME_VARIO, VOLUME_PLAYBACK };
enum SystemSounds : int32_t {
    SYSTEM_SOUND_STARTUP = 0,
    SYSTEM_SOUND_RX_BOUND = 1,
    SYSTEM_SOUND_LOW_TX_VOLTAGE = 2,
    SYSTEM_SOUND_LOW_SIGNAL = 3,
    SYSTEM_SOUND_RANGE_TEST = 5,
    SYSTEM_SOUND_AUTOTRIM = 6,
    SYSTEM_SOUND_INACTIVITY = 7,
    SYSTEM_SOUND_BACKUP = 9,
    SYSTEM_SOUND_RX_REBOOT = 10,
    SYSTEM_SOUND_TELEMETRY_LOSS = 11,
};

constexpr int cMAX_CONTROL_TYPES = 18;
constexpr int cMAX_SYSTEM_SOUNDS = 12;
constexpr int cMAX_FILE_NAME = 14;

// The transmitter's battery statistics.
struct Stats
{
    uint16_t voltage = 0;
    int16_t constant = 0;
    int16_t unused = 0;
    uint8_t percent = 0;
    int16_t capacity = 0;
    int16_t current = 0;
};

// Radio-side state words. ConfigFlags is also set from the window's thread (turning off),
// so it is one atomic word.
extern std::atomic<uint16_t> ConfigFlags;
extern uint8_t ConfigFlags2;
extern uint8_t ConfigFlags900;
extern uint8_t RFModulesDisabled;
extern uint32_t rxIdentifier1;
extern uint32_t rxIdentifier2;
extern uint32_t rxIdentifier3;
extern uint32_t rxIdentifier900;
extern uint8_t rxSwitchChannel;
// Non-zero while the radio side hears a receiver other than the one it expects.
extern uint8_t receiverDifferent;
extern uint8_t rxPowerFlags;
extern int8_t rxPowerTimeout;
extern uint8_t rxPowerStatus;
extern uint16_t txPowerStatus;
extern int16_t txVoltage;
extern int16_t txCapacity;
extern int16_t txCurrentConsumption;
extern int8_t txAntenna1;
extern int8_t txAntenna2;
extern int8_t txAntenna3;
extern int8_t txAntenna4;
extern int8_t txAntenna900a;
extern int8_t txAntenna900b;
// Signal quality of links 1 and 2 in percent.
extern uint8_t txPercent1;
extern uint8_t txPercent2;
// Signal quality of the 900 MHz link in percent.
extern int8_t txPercent900;
// Raw signal strengths heard by the transmitter (A1) and by the receiver (A2).
extern uint8_t txRecvIntensity;
extern uint8_t rxRecvIntensity;
extern int16_t rxVoltage1;
extern int16_t rxVoltage2;
extern int16_t rxVoltage900;
extern uint8_t rxVoltStatus;
extern int16_t rxVoltage1Min;
extern int16_t rxVoltage1Max;
extern int16_t rxVoltage2Min;
extern int16_t rxVoltage2Max;
extern uint8_t txTelemetryBuffered[12];
extern uint8_t txTestStatus;
extern std::atomic<uint8_t> KBButtons;
// Set by the firmware thread once the start-up has passed; the window reads it too.
extern std::atomic<uint8_t> startCaught;

// The two vibration motors: bits 0–1 drive the left motor, bits 2–3 the right (0 off, else
// intensity + 1); each motor runs its pattern through a state and a timer in ms.
extern uint8_t VibrationPWM;
extern uint8_t vibrationState1;
extern uint8_t vibrationState2;
extern int16_t vibrationTimer1;
extern int16_t vibrationTimer2;

// Volumes and mute flag as the sound engine takes them.
extern uint8_t soundMute;
extern uint8_t soundBeepVolume;
extern uint8_t soundVarioVolume;
extern uint8_t soundPlaybackVolume;

// Everything that belongs to the transmitter rather than to a model.
class Json;
struct LanguageRead;

// The settings file as read on any thread (the file worker), and what it names for the reads
// that go with it.
struct ConfigFileBytes
{
    FileRecord record; // known when the file was read whole
    std::string bytes;
    bool holdsSettings = false; // the bytes parse as settings
    bool tooLarge = false;      // not read: over the whole-file limit, refused as damaged
    // The language the settings name ("en" when none) and their model file (the current one
    // when they name none that may be used).
    std::string language;
    std::string modelFile;
};

class Config
{
public:
    Config();
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    int load();
    // The settings file's bytes and what they name (any thread); the current model file as now.
    static void readFile(ConfigFileBytes* out, const char* currentModelFile);
    // As load(), from the files read before: nothing is read from the data folder.
    int load(const ConfigFileBytes& file, const LanguageRead& language, const TimerAudioBytes& timers);
    // Writes changed settings. Where someone else changed the file too, the keys these settings
    // changed are written over the other file's content, and a key both changed is named on the
    // status line and standard error. repair (power-off and quit): an empty or unreadable file is
    // replaced by these settings, changed or not, the broken one kept as "Config.jsn.bad" (or
    // its next free numbered name). A change of the file in the last moment of the save is kept
    // and merged into. 18 also when another program is still writing the file.
    // The caller waits for the file: for the quit and where a result is needed at once; a save
    // handed to the file worker before lands first.
    int save(bool repair = false);
    // As save(), on the file worker: the step does not wait for the folder. A failure leaves the
    // settings changed, so that the next save tries again; it is said on the status line when it
    // comes back, or given to done (may be null; on the firmware thread) to say. The screen says
    // "Saving..." meanwhile.
    void saveInBackground(bool repair = false, std::function<void(int)> done = nullptr);
    // Where these settings hold changes their file does not, notes the file as not saved too,
    // after the failure of a save that comes before theirs (lastWriteFailure()).
    void noteNotSaved();

    void setMode(SenderMode m) { mode = m; modified = 1; }
    SenderMode getMode() const { return SenderMode(mode); }
    void setDistanceUnit(DistanceUnit u) { distanceUnit = u; modified = 1; }
    DistanceUnit getDistanceUnit() const { return DistanceUnit(distanceUnit); }
    void setTemperatureUnit(TemperatureUnit u) { temperatureUnit = u; modified = 1; }
    TemperatureUnit getTemperatureUnit() const { return TemperatureUnit(temperatureUnit); }
    void setWarningVoltage(short v) { warningVoltage = v; modified = 1; }
    short getWarningVoltage() const { return warningVoltage; }
    void setWarningSignal(short v) { warningSignal = v; modified = 1; }
    short getWarningSignal() const { return warningSignal; }
    void setInactivityValue(short minutes) { inactivity = minutes; modified = 1; }
    short getInactivityValue() const { return inactivity; }
    void setVibrationIntensity(unsigned char left, unsigned char right);
    void getVibrationIntensity(unsigned char* left, unsigned char* right) const;
    void setFastStartup(bool on) { fastStartup = on; modified = 1; }
    bool getFastStartup() const { return fastStartup; }
    void setUsbMode(unsigned char m) { usbMode = m; modified = 1; }
    unsigned char getUsbMode() const { return usbMode; }
    void setLuaLimit(unsigned char l) { luaLimit = l; modified = 1; }
    unsigned char getLuaLimit() const { return luaLimit; }
    void setJoyMode(unsigned char m) { joyMode = m; modified = 1; }
    unsigned char getJoyMode() const { return joyMode; }
    void setDebug(unsigned char d) { debug = d; modified = 1; }
    unsigned char getDebug() const { return debug; }
    void setUseUserMenu(bool on) { useUserMenu = on; modified = 1; }
    bool getUseUserMenu() const { return useUserMenu; }
    void setCheckRxStrength(bool on) { checkRxStrength = on; modified = 1; }
    bool getCheckRxStrength() const { return checkRxStrength; }
    void setPPMJackType(PPMJackType t) { ppmJackType = t; modified = 1; }
    PPMJackType getPPMJackType() const { return PPMJackType(ppmJackType); }
    void setReversedNavigation(bool on) { reversedNavigation = on; modified = 1; }
    bool getReversedNavigation() const { return reversedNavigation; }
    void setRolloverNavigation(bool on) { rolloverNavigation = on; modified = 1; }
    bool getRolloverNavigation() const { return rolloverNavigation; }
    void setLogInterval(unsigned int i) { logInterval = i; modified = 1; }
    unsigned int getLogInterval() const { return logInterval; }
    void setSoundProfile(SoundProfile p) { soundProfile = p; modified = 1; }
    SoundProfile getSoundProfile() const { return SoundProfile(soundProfile); }
    void setBacklightMode(BacklightMode m) { backlightMode = m; modified = 1; }
    BacklightMode getBacklightMode() const { return BacklightMode(backlightMode); }
    void setBacklightAuto(bool on) { backlightAuto = on; modified = 1; }
    bool getBacklightAuto() const { return backlightAuto; }
    void setBacklightVal(short v) { backlight = v; modified = 1; }
    short getBacklightVal() const { return backlight; }
    void setContrast(short v) { contrast = v; modified = 1; }
    short getContrast() const { return contrast; }
    void setMicrophoneMode(unsigned char m) { microphoneMode = m; modified = 1; }
    unsigned char getMicrophoneMode() const { return microphoneMode; }
    void setSelectedMicrophone(unsigned char m) { selectedMicrophone = m; }
    unsigned char getSelectedMicrophone() const { return selectedMicrophone; }
    void setScreenshotSwitch(const SwitchItem& s) { screenshotSwitch = s; modified = 1; }
    void setPlaybackStopSw(const SwitchItem& s) { playbackStopSwitch = s; modified = 1; }
    void setSystemSound(const char* text, int slot);
    const char* getSystemSound(int slot) const;

    void setStickControl(ControlType type, int which);
    ControlType getStickControl(int which) const;
    void setControlType(ControlType type, int i);
    ControlType getControlType(int i) const;
    void setPPMType(PPMType t);
    PPMType getPPMType() const { return PPMType(ppmType); }
    void setTrainerMode(TrainerMode m);
    TrainerMode getTrainerMode() const { return TrainerMode(trainerMode); }
    void setLogStatus(LoggingMode m);
    LoggingMode getLogStatus() const { return LoggingMode(logStatus); }
    void disableLogStatus() { logDisabled = 1; }
    bool isLogDisabled() const { return logDisabled; }
    // The log of this flight could not be written (a full or failing card): logging falls back to
    // receive only until the flight's logging stops or the mode is set again. No file keeps it, so
    // the stored mode stays the pilot's.
    void fallBackLogStatus() { logFallenBack = 1; }
    void endLogFallBack() { logFallenBack = 0; }
    bool isLogFallenBack() const { return logFallenBack; }
    void setTransmitInterval(TransmitInterval i);
    TransmitInterval getTransmitInterval() const { return TransmitInterval(transmitInterval); }
    void setOutputPower(RF_Power p);
    RF_Power getOutputPower() const { return RF_Power(outputPower); }
    void setBackupPower(bool on);
    static bool isBackupPowerHigh();
    void setColorProfile(unsigned char n);
    unsigned char getColorProfile() const { return colorProfile; }
    void setVolume(unsigned char v);
    unsigned char getVolume() const { return volume; }
    void setMute(bool mute) { soundEnabled = !mute; modified = 1; }
    bool isSoundEnabled() const { return soundEnabled; }
    void setVolumeValue(VolumeControl c, unsigned char v);
    unsigned char getVolumeValue(VolumeControl c) const;
    void setVolumeControl(VolumeControl c, const SwitchItem& s);
    SwitchItem* getVolumeControl(VolumeControl c);
    void setUserName(const char* name);
    const char* getUserName() const { return userName.c_str(); }
    // Voice-command data kept in the settings: a name (entry 0 ... 15), sensitivity and volume.
    void setVoiceCommandName(int index, const char* name);
    void setVoiceSensitivity(unsigned char v) { voiceRecognition.sensitivity = v; modified = 1; }
    void setVoiceVolume(unsigned char v) { voiceRecognition.volume = v; modified = 1; }

    // Read the language's files from the data folder first (the start's way).
    void setLanguage(String& code);
    void setLanguageIndex(short i);
    // As above, from the files read before (readLanguage): nothing is read from the data folder.
    // The list is the read's; the code of a list entry (setLanguageChoice) is applied by its code.
    void setLanguage(const char* code, const LanguageRead& read);
    void setLanguageChoice(const char* code, const LanguageRead& read);
    const char* getLanguage() const { return language; }
    short getLanguageIndex() const { return languageIndex; }
    void setModelFile(const char* name);
    const char* getModelFile() const { return modelFile; }
    // The model file the last load found named but too long to take (empty when none): the start
    // says so instead of starting a new model without a word.
    const char* getTooLongModelFile() const { return tooLongModelFile.c_str(); }
    void setModel(Model* m);
    bool setLocked(char code, bool lock);
    bool isLocked() const { return lockCode >= 0; }
    int getStickIndex(FunctionCode f);
    Vector<AudioItem>* getAudioTimerList(int report);
    void getPercentLimits(int* low, int* high) const;
    bool getStats(Stats* s, bool flag);
    unsigned char getChannels() const { return channels; }
    bool isModified() const { return modified; }

    // Clock (seconds since 2000-01-01 00:00 local time, and the emulated real-time clock).
    static unsigned int getTimestamp();
    void getDateTime(RTC_t* time);
    void setDateTime(RTC_t* time);

    // Radio-link state.
    static void setTurnOff();
    static bool isTurningOff();
    static void setLowPower();
    static void setHighPower();
    static bool isLowPower();
    static void setOnline(bool online);
    static void toggleOnline();
    static bool isOnline();
    static void setModuleBlocked(unsigned char mask);
    static unsigned char getModuleBlocked();
    static void stopTransmitting();
    static void stopTransmitting1();
    static void stopTransmitting2();
    static void startTransmitting1();
    static void startTransmitting2();
    static void setPairingTX1();
    static void setPairingTX2();
    static void setPairingTX3();
    static void setPairingTX900();
    static void setRejectRX1();
    static void setRejectRX2();
    static void setRejectRX900();
    static void setDiscoveryTX3(bool clearStatus);
    static void setRxPowerCommand(bool on, bool x);
    static uint32_t getActualRXID1();
    static uint32_t getActualRXID2();
    static uint32_t getActualRXID900();
    static void setEnabled900(bool enabled, bool transmit);
    static void set24ChanEnabled();
    static void set24ChanDisabled();
    void setRebindTX();
    void clearFlight();
    uint8_t getRxVoltStatus();
    void resetRxVoltStatus();
    void unignoreLowVoltage();
    bool rxAlarmIgnored() const { return false; }
    uint8_t getRxBindLowSignal();
    static uint16_t getPowerStatus();
    static bool isBindPlug();
    static bool getTxTestStatus();
    static bool isQvBusReady();
    void setStartCaught();
    static void stopKBButtons();
    static void startKBButtons();

    // System alarms, inactivity, vibration and volumes.
    void resetVolumes();
    // Per step: the volume switches set the four volumes, with hysteresis.
    void updateVolumes();
    void resetInactivity();
    // True once the sticks have rested for the inactivity time, then every 20 s.
    bool checkInactivity();
    // Whether the radio side works; *pairing is set false.
    bool isSignal(bool* pairing);
    // True while the running model hears its receiver.
    static bool hasSignal();
    static bool hasSignal900();
    // The best antenna's signal level, 0 … 9.
    unsigned char getRecvIntenzityNormalized() const;
    // Per step (dt in ms): the system alarms, at most one message a second.
    void checkSystemAlarms(short dt);
    // Pattern 1 … 4 on the left motor, 5 … 8 on the right; anything else stops both.
    void startVibration(unsigned char pattern);
    void checkVibrations(short dt);
    // There is no sound output: nothing is played.
    void playSystemSound(SystemSounds sound);
    // Sets the alarm check's own counters back to their start values.
    static void resetAlarmCounters();
    // The step's alarm, sound and trim checks return at once when they have nothing to do; off,
    // each takes its whole path every step (the results are the same either way).
    static void setQuietChecks(bool on) { quietChecksOn = on; }
    static bool quietChecks() { return quietChecksOn; }
    inline static bool quietChecksOn = true;

    char language[4];
    int16_t languageIndex;
    uint32_t mode;
    uint8_t soundEnabled;
    uint32_t soundProfile;
    uint32_t distanceUnit;
    uint32_t temperatureUnit;
    int32_t trainerMode;
    uint32_t logStatus;
    uint8_t logDisabled;
    uint8_t logFallenBack;
    uint8_t checkRxStrength;
    uint32_t ppmType;
    uint32_t ppmJackType;
    uint8_t volume;
    int16_t contrast;
    int32_t controlTypes[cMAX_CONTROL_TYPES];
    String userName;
    char modelFile[cMAX_FILE_NAME + 1];
    String tooLongModelFile;
    int32_t outputPower;
    int16_t backlight;
    uint32_t backlightMode;
    uint8_t backlightAuto;
    uint8_t colorProfile;
    uint32_t logInterval;
    uint32_t transmitInterval;
    int16_t warningVoltage;
    int16_t warningSignal;
    int16_t inactivity;
    uint8_t vibration1;
    uint8_t vibration2;
    uint8_t rf900;
    uint8_t fastStartup;
    uint8_t reversedNavigation;
    uint8_t rolloverNavigation;
    uint8_t useUserMenu;
    uint8_t modified;
    uint8_t channels;
    int8_t lockCode;
    SwitchItem masterVolumeSwitch;
    SwitchItem beepVolumeSwitch;
    uint8_t beepVolume;
    SwitchItem varioVolumeSwitch;
    uint8_t varioVolume;
    SwitchItem playbackVolumeSwitch;
    uint8_t playbackVolume;
    SwitchItem playbackStopSwitch;
    uint8_t playbackStopped;
    SwitchItem screenshotSwitch;
    // The four timer sound lists: beep 1, beep 2, voice, voice up.
    TimerAudio timerAudio;
    char systemSounds[cMAX_SYSTEM_SOUNDS][cMAX_FILE_NAME + 1];
    int16_t alarmHoldOff;
    uint8_t lastAlarmSlot;
    uint8_t signalLost;
    int16_t rxVoltHold;
    uint8_t bindSignalReported;
    uint8_t voiceAvailable;
    uint8_t usbMode;
    uint8_t joyMode;
    uint8_t selectedMicrophone;
    uint8_t microphoneMode;
    uint8_t debug;
    uint8_t luaLimit;
    Model model;
    Control control;
    VoiceRecognitionData voiceRecognition;
    // Hours the header's clock is shifted by; written to the file, never read from it.
    int32_t timeOffset;
    uint32_t inactivityTimeout;
    int8_t inactivityValues[4];

private:
    void writeTo(Json& json);
    int serialize(std::string* ours);
    // The file part of a save of these bytes: the verdict on the file, a merge, the write. On the
    // file worker or, after it finished, on the firmware thread; the only code that touches the
    // save's record below. Keys both changed go to *clashes.
    int writeSettings(const std::string& ours, bool repair, std::string* clashes);
    static void reportClashes(const std::string& clashes);
    void applyControlTypes();
    // The whole file is these settings (createNew: under a name still free; judged: only over the
    // file that verdict saw). cCHANGED_MEANWHILE when that file changed before this one took its
    // place: it is left as it stands.
    int writeWhole(const std::string& ours, bool createNew, const SaveDecision* judged = nullptr);
    // The keys changed since ownBaseline_ written over the content of the file now there, which
    // is replaced only while it still holds what was read; merged is false when that file holds
    // no settings object; keys both changed go to *clashes (may be null). cCHANGED_MEANWHILE as
    // writeWhole.
    int writeMerged(const std::string& ours, std::string* clashes, bool* merged);
    // Set after "./Config.jsn" failed to load: the next save keeps the old file aside first.
    bool loadFailed_;
    // The file as last loaded or written, and these settings as they then stood: a save writes
    // only changed settings, and only the changed keys over a file with other content.
    FileRecord savedFile_;
    std::string ownBaseline_;
    bool baselineKnown_ = false;
    // The file holds keys of another program's that these settings did not take over: later
    // saves merge too, so those stay.
    bool fileHoldsOthers_ = false;
};

extern Config config;

// A plain file name for "./Model": no folder part, no leading '.', at most 14 bytes.
bool isPlainModelFileName(const char* name);
