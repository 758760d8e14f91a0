/*
 * Holds the transmitter's settings and the global status words of its radio link, and keeps the
 * settings as JSON in ./Config.jsn. Setters change a field, update the matching global or flag bit
 * where there is one, and mostly raise modified, which the save methods test. Loading runs from
 * readFile through load, which applies the members and then serializes the result into
 * ownBaseline_. Saving serializes with the same writeTo, compares the text with that baseline, and
 * lets decideSave choose between skipping, writing whole and merging with another program's edits.
 * Load, save and noteNotSaved first wait for queued file work, so a background save has finished
 * with the baseline fields before they use them.
 */
#include "settings/Config.h"

#include "base/Clock.h"
#include "base/FileHelpers.h"
#include "base/FileWork.h"
#include "base/Json.h"
#include "base/SafeFile.h"
#include "base/WriteFailure.h"
#include "lua/state/Lua.h"
#include "settings/BadFileCopy.h"
#include "settings/LanguageGlyphs.h"
#include "settings/Locale.h"
#include "settings/SharedLanguage.h"
#include "graphics/ColorProfiles.h"
#include "graphics/Font.h"
#include "settings/TimerAudio.h"
#include "ui/Form.h"
#include "ui/FormManager.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <strings.h>

// Bits are changed by single atomic operations, so two threads setting different flags do not undo
// each other. A separate load and store would lose a bit raised in between. The cFLAG_ constants
// below name the bits; bits 13 and 14 together hold the output power number.
std::atomic<uint16_t> ConfigFlags{0};
uint8_t ConfigFlags2 = 0;
uint8_t ConfigFlags900 = 0;
uint8_t RFModulesDisabled = 0;
uint32_t rxIdentifier1 = 0;
uint32_t rxIdentifier2 = 0;
uint32_t rxIdentifier3 = 0;
uint32_t rxIdentifier900 = 0;
uint8_t rxSwitchChannel = 0;
uint8_t receiverDifferent = 0;
uint8_t rxPowerFlags = 0;
int8_t rxPowerTimeout = 0;
uint8_t rxPowerStatus = 0;
uint16_t txPowerStatus = 0;
int16_t txVoltage = 0;
int16_t txCapacity = 0;
int16_t txCurrentConsumption = 0;
int8_t txAntenna1 = 0;
uint8_t txPercent1 = 0;
uint8_t txPercent2 = 0;
int8_t txPercent900 = 0;
// Received signal intensities of the radio link; the emulator has no radio, so they stay 0.
uint8_t txRecvIntensity = 0;
uint8_t rxRecvIntensity = 0;
int8_t txAntenna2 = 0;
int8_t txAntenna3 = 0;
int8_t txAntenna4 = 0;
int8_t txAntenna900a = 0;
int8_t txAntenna900b = 0;
int16_t rxVoltage1 = 0;
int16_t rxVoltage2 = 0;
int16_t rxVoltage900 = 0;
uint8_t rxVoltStatus = 0;
int16_t rxVoltage1Min = 0;
int16_t rxVoltage1Max = 0;
int16_t rxVoltage2Min = 0;
int16_t rxVoltage2Max = 0;
uint8_t txTelemetryBuffered[12];
uint8_t txTestStatus = 0;
std::atomic<uint8_t> KBButtons{0};
std::atomic<uint8_t> startCaught{0};

uint8_t soundMute = 0;
uint8_t soundBeepVolume = 100;
uint8_t soundVarioVolume = 100;
uint8_t soundPlaybackVolume = 100;

// Built after the message table and the device store, which the active model's construction uses.
Config config __attribute__((init_priority(300)));

namespace {

const char* const cCONFIG_FILE = "./Config.jsn";
constexpr int cRESULT_OPEN_FAILED = 5;
// The result codes also select the message shown to the user: a failed background save shows the
// text at cRESULT_MESSAGE_BASE plus the code, so changing a number changes the message.
constexpr int cRESULT_SAVE_CONFIG = 18;
constexpr int cCLASH_MESSAGE_SECONDS = 10;
constexpr int cSAVE_MESSAGE_SECONDS = 3;
// A write found the file changed since it was judged (left as it stands): the save decides again,
// at most cJUDGE_ROUNDS times.
constexpr int cCHANGED_MEANWHILE = 6;
constexpr int cJUDGE_ROUNDS = 4;
constexpr int cRESULT_OPEN_CONFIG = 19;
// Used by load in place of a parser error when the file could not be read at all, so that one
// error variable covers both reading and parsing.
constexpr int cJSON_IO = 2;

constexpr uint16_t cFLAG_TURN_OFF = 0x0001;
constexpr uint16_t cFLAG_LOW_POWER = 0x0002;
constexpr uint16_t cFLAG_STOP_TX1 = 0x0004;
constexpr uint16_t cFLAG_STOP_TX2 = 0x0008;
constexpr uint16_t cFLAG_100HZ = 0x0010;
constexpr uint16_t cFLAG_TEACHER_RF = 0x0040;
constexpr uint16_t cFLAG_DOUBLE_PATH = 0x0080;
constexpr uint16_t cFLAG_PAIR_TX1 = 0x0100;
constexpr uint16_t cFLAG_PAIR_TX2 = 0x0200;
constexpr uint16_t cFLAG_REJECT_RX1 = 0x0400;
constexpr uint16_t cFLAG_REJECT_RX2 = 0x0800;
constexpr uint16_t cFLAG_REBIND = 0x1000;
constexpr uint16_t cFLAG_POWER_MASK = 0x6000;
// This bit has the inverse sense of setOnline and isOnline: set means offline, so the initial
// value of 0 means online.
constexpr uint16_t cFLAG_OFFLINE = 0x8000;

constexpr uint8_t cFLAG2_PPM_MASK = 0x0F;
constexpr uint8_t cFLAG2_24CH = 0x20;
constexpr uint8_t cFLAG900_ENABLED = 0x10;
constexpr uint8_t cFLAG900_PAIR = 0x20;
constexpr uint8_t cFLAG900_NO_TX = 0x40;
constexpr uint8_t cFLAG900_BACKUP = 0x80;

int clamp(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

void setFlags(uint16_t bits)
{
    ConfigFlags.fetch_or(bits);
}

void clearFlags(uint16_t bits)
{
    ConfigFlags.fetch_and(static_cast<uint16_t>(~bits));
}

// Copies at most 14 bytes of a file name into a field of 15.
void copyName(char* target, const char* source)
{
    // strnlen stops at the limit, so a longer source is cut and still gets its terminator. A cut
    // model name would point to a different file, so the callers that fill modelFile test the name
    // with isPlainModelFileName first.
    const size_t length = strnlen(source, cMAX_FILE_NAME);
    std::memcpy(target, source, length);
    target[length] = '\0';
}

void addSwitchMember(Json& json, const char* key, const SwitchItem& item)
{
    char text[SwitchItem::cTEXT_SIZE];
    item.toText(text, sizeof text);
    json.addStringMember(key, text);
}

// A key that is missing or does not hold a string leaves the item as it was.
void loadSwitchMember(Vector<JsonKeyValue*>* members, const char* key, SwitchItem& item)
{
    if (String* text = Json::findString(key, members))
        item.fromText(text->c_str());
}

// Longer than any file name a folder holds: not worth a word.
constexpr int cMAX_NAMED_FILE = 255;

// A name with a folder part or a leading '.': it would leave "./Model" or name a hidden file.
bool leavesModelFolder(const char* name)
{
    return name[0] == '.' || std::strpbrk(name, "/\\") != nullptr;
}

} // namespace

// Tells whether a name can be kept in modelFile and joined to "./Model". The length is counted
// during the scan, so a long text is given up at the first byte over the limit: with a limit of
// 14, a name of 14 bytes passes and the 15th byte makes it fail. Null, an empty name, a leading
// dot and either kind of slash are refused.
bool isPlainModelFileName(const char* name)
{
    if (!name || name[0] == '\0' || name[0] == '.')
        return false;
    size_t length = 0;
    for (const char* p = name; *p; ++p, ++length) {
        if (*p == '/' || *p == '\\' || length >= cMAX_FILE_NAME)
            return false;
    }
    return true;
}

// Sets the defaults that stay in force for every member a settings file lacks. Some of them are
// states and not choices: languageIndex -1 matches no language, so the first setLanguage is not
// taken for a repeat; lockCode -1 means unlocked; rxVoltHold 200 together with bindSignalReported
// 1 keeps receiver warnings quiet until unignoreLowVoltage is called.
Config::Config()
    : language{'e', 'n', '\0', '\0'}, languageIndex(-1), mode(0), soundEnabled(1), soundProfile(2),
      distanceUnit(0), temperatureUnit(0), trainerMode(0), logStatus(2), logDisabled(0), logFallenBack(0),
      checkRxStrength(1), ppmType(1), ppmJackType(0), volume(10), contrast(750),
      controlTypes{8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0, 7, 7, 3, 3, 4, 4}, userName(17), modelFile(),
      outputPower(1), backlight(1000), backlightMode(0), backlightAuto(0), colorProfile(0), logInterval(0),
      transmitInterval(0), warningVoltage(330), warningSignal(1), inactivity(5), vibration1(0), vibration2(0),
      rf900(0), fastStartup(0), reversedNavigation(0), rolloverNavigation(1), useUserMenu(0), modified(0),
      channels(24), lockCode(-1), masterVolumeSwitch(true, false), beepVolumeSwitch(true, false),
      beepVolume(100), varioVolumeSwitch(true, false), varioVolume(100), playbackVolumeSwitch(true, false),
      playbackVolume(100), playbackStopSwitch(false, false), playbackStopped(0), screenshotSwitch(false, false),
      systemSounds(), alarmHoldOff(0), lastAlarmSlot(0), signalLost(0), rxVoltHold(200), bindSignalReported(1),
      voiceAvailable(0), usbMode(0), joyMode(0), selectedMicrophone(0), microphoneMode(0), debug(0),
      luaLimit(1), model(24), timeOffset(0), inactivityTimeout(0), inactivityValues(), loadFailed_(false)
{
    std::memset(studentInputs, 0, sizeof studentInputs);
    std::memset(PPMInputs, 0, sizeof PPMInputs);
    resetVolumes();
    soundMute = 0;
}

Config::~Config() = default;

void Config::setVibrationIntensity(unsigned char left, unsigned char right)
{
    vibration1 = left;
    vibration2 = right;
    modified = 1;
}

void Config::getVibrationIntensity(unsigned char* left, unsigned char* right) const
{
    if (left)
        *left = vibration1;
    if (right)
        *right = vibration2;
}

void Config::setSystemSound(const char* text, int slot)
{
    if (slot >= 0 && slot < cMAX_SYSTEM_SOUNDS)
        copyName(systemSounds[slot], text ? text : "");
    modified = 1;
}

const char* Config::getSystemSound(int slot) const
{
    return slot >= 0 && slot < cMAX_SYSTEM_SOUNDS ? systemSounds[slot] : "";
}

// The two stick controls have no storage of their own; they are elements 10 and 11 of
// controlTypes, so setControlType with those indexes changes the same values.
void Config::setStickControl(ControlType type, int which)
{
    if (which == 0 || which == 1)
        controlTypes[10 + which] = type;
    modified = 1;
}

ControlType Config::getStickControl(int which) const
{
    return which == 0 || which == 1 ? ControlType(controlTypes[10 + which]) : CONTROL_NONE;
}

void Config::setControlType(ControlType type, int i)
{
    if (i >= 0 && i < cMAX_CONTROL_TYPES)
        controlTypes[i] = type;
    modified = 1;
}

ControlType Config::getControlType(int i) const
{
    return i >= 0 && i < cMAX_CONTROL_TYPES ? ControlType(controlTypes[i]) : CONTROL_NONE;
}

void Config::setPPMType(PPMType t)
{
    ppmType = t;
    // Only the low four bits carry the type. The rest of ConfigFlags2, such as the 24-channel bit,
    // must survive the change.
    ConfigFlags2 = static_cast<uint8_t>((ConfigFlags2 & ~cFLAG2_PPM_MASK) | (t & cFLAG2_PPM_MASK));
    modified = 1;
}

// Translates the mode into two flag bits of which at most one is set: teacher by radio, or double
// path. Choosing the present mode again returns early, so the student inputs are not wiped by a
// repeated call. The mode is not among the members writeTo stores, and modified is therefore left
// alone here.
void Config::setTrainerMode(TrainerMode m)
{
    if (m == trainerMode)
        return;
    switch (m) {
    case TRAINER_TEACHER:
        std::memset(studentInputs, 0, sizeof studentInputs);
        setFlags(cFLAG_TEACHER_RF);
        clearFlags(cFLAG_DOUBLE_PATH);
        break;
    case TRAINER_TEACHER_PPM:
        std::memset(studentInputs, 0, sizeof studentInputs);
        setPPMJackType(PPM_JACK_INPUT);
        clearFlags(cFLAG_TEACHER_RF | cFLAG_DOUBLE_PATH);
        break;
    case TRAINER_DOUBLE_PATH:
        clearFlags(cFLAG_TEACHER_RF);
        setFlags(cFLAG_DOUBLE_PATH);
        break;
    default:
        clearFlags(cFLAG_TEACHER_RF | cFLAG_DOUBLE_PATH);
        break;
    }
    trainerMode = m;
}

void Config::setLogStatus(LoggingMode m)
{
    if (m == LOGGING_OFF)
        model.resetTelemetry();
    logStatus = m;
    logFallenBack = 0;
    modified = 1;
}

void Config::setTransmitInterval(TransmitInterval i)
{
    if (i == TRANSMIT_FAST)
        setFlags(cFLAG_100HZ);
    else if (i == TRANSMIT_STANDARD)
        clearFlags(cFLAG_100HZ);
    transmitInterval = i;
    modified = 1;
}

void Config::setOutputPower(RF_Power p)
{
    const uint16_t bits = static_cast<uint16_t>((p << 13) & cFLAG_POWER_MASK);
    // Replaces both power bits in one exchange. Clearing and then setting them would let another
    // thread see power 0 for a moment. Power 2, for example, gives 2 << 13 = 0x4000. When the
    // exchange fails, old receives the current flags and the new word is built again from them.
    uint16_t old = ConfigFlags.load();
    while (!ConfigFlags.compare_exchange_weak(old, static_cast<uint16_t>((old & ~cFLAG_POWER_MASK) | bits)))
        ;
    setBackupPower(p == RF_POWER_3);
    outputPower = p;
    modified = 1;
}

void Config::setBackupPower(bool on)
{
    if (on)
        ConfigFlags900 |= cFLAG900_BACKUP;
    else
        ConfigFlags900 &= static_cast<uint8_t>(~cFLAG900_BACKUP);
}

bool Config::isBackupPowerHigh()
{
    return ConfigFlags900 & cFLAG900_BACKUP;
}

void Config::setColorProfile(unsigned char n)
{
    // A model file can carry any byte here; only the 13 profiles are kept.
    if (n > 12)
        return;
    colorProfile = n;
    SetColorProfile(n);
    modified = 1;
}

// A volume of 0 also counts as mute: soundEnabled and soundMute are both derived from the value.
// Setting a volume above 0 therefore ends a mute made earlier.
void Config::setVolume(unsigned char v)
{
    volume = v;
    soundEnabled = v != 0;
    soundMute = v == 0;
    modified = 1;
}

// Keeps two copies in step: the field that is saved and the global sound volume of the same
// channel. The master volume goes through setVolume because it also decides the mute, and
// setVolume raises modified itself.
void Config::setVolumeValue(VolumeControl c, unsigned char v)
{
    switch (c) {
    case VOLUME_MASTER:
        setVolume(v);
        return;
    case VOLUME_BEEP:
        beepVolume = v;
        soundBeepVolume = v;
        break;
    case VOLUME_VARIO:
        varioVolume = v;
        soundVarioVolume = v;
        break;
    case VOLUME_PLAYBACK:
        playbackVolume = v;
        soundPlaybackVolume = v;
        break;
    default:
        return;
    }
    modified = 1;
}

unsigned char Config::getVolumeValue(VolumeControl c) const
{
    switch (c) {
    case VOLUME_MASTER:
        return volume;
    case VOLUME_BEEP:
        return beepVolume;
    case VOLUME_VARIO:
        return varioVolume;
    case VOLUME_PLAYBACK:
        return playbackVolume;
    default:
        return 0;
    }
}

// Copies the switch into the item that getVolumeControl points to. An unknown control gives null
// there, and no switch is changed.
void Config::setVolumeControl(VolumeControl c, const SwitchItem& s)
{
    if (SwitchItem* target = getVolumeControl(c))
        *target = s;
    modified = 1;
}

SwitchItem* Config::getVolumeControl(VolumeControl c)
{
    switch (c) {
    case VOLUME_MASTER:
        return &masterVolumeSwitch;
    case VOLUME_BEEP:
        return &beepVolumeSwitch;
    case VOLUME_VARIO:
        return &varioVolumeSwitch;
    case VOLUME_PLAYBACK:
        return &playbackVolumeSwitch;
    default:
        return nullptr;
    }
}

void Config::setUserName(const char* name)
{
    userName.assign(name);
    modified = 1;
}

void Config::setVoiceCommandName(int index, const char* name)
{
    if (index < 0 || index >= cMAX_VOICE_COMMANDS || !name)
        return;
    // An unchanged name returns before modified is raised, so storing the same text again causes
    // no save.
    if (std::strcmp(voiceRecognition.names[index].c_str(), name) == 0)
        return;
    voiceRecognition.names[index].assign(name);
    modified = 1;
}

void Config::setLanguage(String& code)
{
    setLanguage(code.c_str(), readLanguage(code.c_str(), language));
}

// Applies a language with fallbacks, as needed when loading: if the glyphs for the code cannot be
// loaded, "en" is tried, and if the locale table does not know that code, its first language is
// taken. setLanguageChoice differs in that it refuses in both cases and keeps the present
// language.
void Config::setLanguage(const char* code, const LanguageRead& read)
{
    keepLanguageNameGlyphs(&read);
    const char* wanted = code;
    if (!loadLanguageGlyphs(wanted, &read))
        wanted = "en";
    // The buffer starts as zeros and at most three bytes are copied, so the text is terminated
    // even when the code is longer.
    char lookup[4] = {};
    std::strncpy(lookup, wanted, sizeof lookup - 1);
    int index = locale.getIndexByCode(lookup);
    if (index < 0) {
        const char* first = locale.getCodeByIndex(0);
        if (!first)
            return;
        if (languageIndex == 0)
            return;
        std::strncpy(lookup, first, sizeof lookup - 1);
        index = 0;
    } else if (index == languageIndex) {
        // The language is already in use; leaving here avoids raising modified and setting the
        // locale again.
        return;
    }
    language[0] = lookup[0];
    // With an empty code the second byte is not taken over, so language stays an empty string with
    // no stray character behind the terminator.
    language[1] = lookup[0] ? lookup[1] : '\0';
    language[2] = '\0';
    languageIndex = static_cast<int16_t>(index);
    modified = 1;
    setSharedLanguage(language);
    locale.setLocaleFrom(read.table(language));
}

void Config::setLanguageIndex(short i)
{
    const char* code = locale.getCodeByIndex(i);
    if (!code)
        return;
    // The code is copied because locale.getCodeByIndex returns a pointer, and the choice below
    // sets the locale anew while still using the code.
    const std::string chosen = code;
    setLanguageChoice(chosen.c_str(), readLanguage(chosen.c_str(), language));
}

void Config::setLanguageChoice(const char* code, const LanguageRead& read)
{
    const int i = locale.getIndexByCode(code);
    if (i < 0)
        return;
    if (!loadLanguageGlyphs(code, &read))
        return;
    if (i == languageIndex)
        return;
    language[0] = code[0];
    language[1] = code[0] ? code[1] : '\0';
    language[2] = '\0';
    languageIndex = static_cast<int16_t>(i);
    modified = 1;
    setSharedLanguage(language);
    locale.setLocaleFrom(read.table(language));
}

// Distinguishes two kinds of unusable name. One with a folder part or a leading dot is ignored,
// and the present name stays. One that is null, empty or too long clears the field, which means
// that no model file is selected.
void Config::setModelFile(const char* name)
{
    if (name && name[0] != '\0' && leavesModelFolder(name))
        return;
    // A name too long for the field names no file the settings can keep: none.
    if (isPlainModelFileName(name))
        copyName(modelFile, name);
    else
        modelFile[0] = '\0';
    modified = 1;
}

// Copies the given model into the active one and does the follow-up work between startEditing and
// finishEditing, so the pair must stay around all of it. The settings' file name follows the
// model's. Lua is initialized again only when it is already active.
void Config::setModel(Model* m)
{
    model.startEditing();
    model = *m;
    // A name that cannot be joined to "./Model" must not leave the previous model's name behind.
    if (isPlainModelFileName(model.fileName))
        copyName(modelFile, model.fileName);
    else
        modelFile[0] = '\0';
    model.startPairing();
    model.checkRCSwitchStatus();
    FormManager::setReceiverDifferentTimeout(1000);
    model.finishEditing(true);
    if (Lua::isActive())
        Lua::init();
    modified = 1;
}

// lockCode is -1 while unlocked and holds a code of 0 or more while locked. A second lock is
// refused even with the same code, so whoever locked first keeps the lock, and only the matching
// code releases it.
bool Config::setLocked(char code, bool lock)
{
    if (lock) {
        if (lockCode >= 0)
            return false;
        lockCode = static_cast<int8_t>(code);
        return true;
    }
    if (static_cast<int8_t>(code) != lockCode)
        return false;
    lockCode = -1;
    return true;
}

// Finds the index of the control that serves a function, or -1 when there is none. Codes 1 to 4
// are the sticks and depend only on mode; the others search the controls by type, so the answer
// changes with the hardware configuration.
int Config::getStickIndex(FunctionCode f)
{
    static const signed char sticks[4][4] = {{0, 2, 3, 1}, {0, 1, 3, 2}, {3, 2, 0, 1}, {3, 1, 0, 2}};
    const int count = control.getControlsCount();
    auto typeAt = [this](int i) {
        const ControlItem* item = control.getItem(i);
        return item ? item->type : CONTROL_NONE;
    };
    const int code = f;
    // The row is the mode and the column is the code minus 1: mode 2 with code 1 gives index 3,
    // and mode 1 with code 4 gives index 2. A mode above 3 would read outside the table and gives
    // -1.
    if (code >= 1 && code <= 4)
        return mode <= 3 ? sticks[mode][code - 1] : -1;
    // Takes the first proportional control after the four sticks, with or without a deadband. If
    // no type matches, index 4 is used as long as such a control exists.
    if (code == 6) {
        for (int i = 4; i < count; ++i) {
            if (typeAt(i) == CONTROL_PROPORTIONAL || typeAt(i) == CONTROL_PROPORTIONAL_DEADBAND)
                return i;
        }
        return count > 4 ? 4 : -1;
    }
    // Takes the second plain proportional control from index 4 on; those with a deadband are not
    // counted. With types proportional, switch, proportional at 4, 5 and 6 the answer is 6.
    // Without a second one, index 5 is used if it exists.
    if (code == 5) {
        int found = 0;
        for (int i = 4; i < count; ++i) {
            if (typeAt(i) == CONTROL_PROPORTIONAL && ++found == 2)
                return i;
        }
        return count > 5 ? 5 : -1;
    }
    // The switch searches run downwards from index 17 at the highest. With 20 controls they start
    // at 17, with 10 at 9, and with none top is -1 and the loops do not run.
    const int top = count > 17 ? 17 : count - 1;
    if (code == 7) {
        for (int i = top; i >= 0; --i) {
            if (typeAt(i) == CONTROL_SWITCH2)
                return i;
        }
        for (int i = top; i >= 0; --i) {
            if (typeAt(i) == CONTROL_SWITCH3)
                return i;
        }
        return -1;
    }
    if (code == 12 || code == 13) {
        // Code 12 wants the first match and code 13 the second, counted from the top. The count
        // carries over from the three-position to the two-position switches: with a single
        // three-position switch, code 13 takes the first two-position switch found in the second
        // loop.
        const int wanted = code == 12 ? 1 : 2;
        int found = 0;
        for (int i = top; i >= 0; --i) {
            if (typeAt(i) == CONTROL_SWITCH3 && ++found == wanted)
                return i;
        }
        for (int i = top; i >= 0; --i) {
            if (typeAt(i) == CONTROL_SWITCH2 && ++found == wanted)
                return i;
        }
        return -1;
    }
    return -1;
}

Vector<AudioItem>* Config::getAudioTimerList(int report)
{
    return timerAudio.getList(report, soundProfile);
}

void Config::getPercentLimits(int* low, int* high) const
{
    if (low)
        *low = -150;
    if (high)
        *high = 150;
}

// Fills the battery figures and returns the inverse of flag. s may be null; the voltage
// substitution below happens all the same, because it changes the global.
bool Config::getStats(Stats* s, bool flag)
{
    // While bit 15 of the power status is clear, a fixed 380 replaces the voltage, which the
    // formula below turns into (380 - 325) * 100 / 85 = 64 percent.
    if (!(txPowerStatus & 0x8000))
        txVoltage = 380;
    if (s) {
        s->constant = 300;
        s->voltage = static_cast<uint16_t>(txVoltage);
        s->capacity = txCapacity;
        s->current = txCurrentConsumption;
        // The scale is linear from 325 to 409, and integer division rounds down: 409 gives 8400 /
        // 85 = 98. Above that the result is 100, or 99 while bit 3 of the power status is set.
        // Values of 324 and below give 0, which keeps the unsigned percentage from wrapping.
        if (txVoltage > 409)
            s->percent = (txPowerStatus & 0x0008) ? 99 : 100;
        else if (txVoltage <= 324)
            s->percent = 0;
        else
            s->percent = static_cast<uint8_t>((txVoltage - 325) * 100 / 85);
    }
    return !flag;
}

unsigned int Config::getTimestamp()
{
    return hostTimestamp();
}

void Config::getDateTime(RTC_t* time)
{
    rtc_gettime(time);
}

void Config::setDateTime(RTC_t* time)
{
    rtc_settime(time);
    resetInactivity();
    modified = 1;
}

void Config::setTurnOff()
{
    setFlags(cFLAG_TURN_OFF);
}

bool Config::isTurningOff()
{
    return ConfigFlags.load() & cFLAG_TURN_OFF;
}

void Config::setLowPower()
{
    setFlags(cFLAG_LOW_POWER);
}

void Config::setHighPower()
{
    clearFlags(cFLAG_LOW_POWER);
}

bool Config::isLowPower()
{
    return ConfigFlags.load() & cFLAG_LOW_POWER;
}

void Config::setOnline(bool online)
{
    if (online)
        clearFlags(cFLAG_OFFLINE);
    else
        setFlags(cFLAG_OFFLINE);
}

void Config::toggleOnline()
{
    ConfigFlags.fetch_xor(cFLAG_OFFLINE);
}

bool Config::isOnline()
{
    return !(ConfigFlags.load() & cFLAG_OFFLINE);
}

// Unblocking every module also puts the radio back online; blocking one does not take it offline.
void Config::setModuleBlocked(unsigned char mask)
{
    RFModulesDisabled = mask;
    if (mask == 0)
        clearFlags(cFLAG_OFFLINE);
}

unsigned char Config::getModuleBlocked()
{
    return RFModulesDisabled;
}

void Config::stopTransmitting()
{
    setFlags(cFLAG_STOP_TX1 | cFLAG_STOP_TX2);
}

void Config::stopTransmitting1()
{
    setFlags(cFLAG_STOP_TX1);
}

void Config::stopTransmitting2()
{
    setFlags(cFLAG_STOP_TX2);
}

void Config::startTransmitting1()
{
    clearFlags(cFLAG_STOP_TX1);
}

void Config::startTransmitting2()
{
    clearFlags(cFLAG_STOP_TX2);
}

void Config::setPairingTX1()
{
    // The old identifier is cleared before the request flag is raised, so code that reacts to the
    // flag does not find the previous receiver's identifier.
    rxIdentifier1 = 0;
    setFlags(cFLAG_PAIR_TX1);
}

void Config::setPairingTX2()
{
    rxIdentifier2 = 0;
    setFlags(cFLAG_PAIR_TX2);
}

void Config::setPairingTX3()
{
    rxIdentifier3 = 0;
    rxSwitchChannel = 0;
    rxPowerFlags = 4;
    rxPowerTimeout = 5;
}

void Config::setPairingTX900()
{
    rxIdentifier900 = 0;
    ConfigFlags900 |= cFLAG900_PAIR;
}

void Config::setRejectRX1()
{
    rxIdentifier1 = 0;
    setFlags(cFLAG_REJECT_RX1);
}

void Config::setRejectRX2()
{
    rxIdentifier2 = 0;
    setFlags(cFLAG_REJECT_RX2);
}

void Config::setRejectRX900()
{
    rxIdentifier900 = 0;
}

// Discovery, pairing of the third receiver and the power command share rxPowerFlags and replace
// its whole value. A later request therefore overrides an earlier one, and each starts the timeout
// at 5 again.
void Config::setDiscoveryTX3(bool clearStatus)
{
    rxPowerFlags = 8;
    rxPowerTimeout = 5;
    if (clearStatus)
        rxPowerStatus &= 0x7F;
}

void Config::setRxPowerCommand(bool on, bool x)
{
    rxPowerFlags = static_cast<uint8_t>((on ? 1 : 0) | (x ? 2 : 0));
    rxPowerTimeout = 5;
}

uint32_t Config::getActualRXID1()
{
    return rxIdentifier1;
}

uint32_t Config::getActualRXID2()
{
    return rxIdentifier2;
}

uint32_t Config::getActualRXID900()
{
    return rxIdentifier900;
}

// The second argument is stored inverted: transmit true clears the no-transmission bit. The
// pairing and backup power bits in the same byte are preserved.
void Config::setEnabled900(bool enabled, bool transmit)
{
    ConfigFlags900 = static_cast<uint8_t>((ConfigFlags900 & ~(cFLAG900_ENABLED | cFLAG900_NO_TX))
                                          | (enabled ? cFLAG900_ENABLED : 0) | (transmit ? 0 : cFLAG900_NO_TX));
}

void Config::set24ChanEnabled()
{
    ConfigFlags2 |= cFLAG2_24CH;
}

void Config::set24ChanDisabled()
{
    ConfigFlags2 &= static_cast<uint8_t>(~cFLAG2_24CH);
}

// Besides raising the request, this drops the identifiers, voltages and buffered telemetry of the
// previous link. clearFlight then sets the voltage hold back to 200, so warnings stay quiet until
// unignoreLowVoltage starts the countdown.
void Config::setRebindTX()
{
    setFlags(cFLAG_REBIND);
    rxIdentifier1 = 0;
    rxIdentifier2 = 0;
    rxIdentifier900 = 0;
    rxVoltage1 = 0;
    rxVoltage2 = 0;
    rxVoltage900 = 0;
    std::memset(txTelemetryBuffered, 0, sizeof txTelemetryBuffered);
    clearFlight();
}

void Config::clearFlight()
{
    rxVoltHold = 200;
    signalLost = 0;
    rxVoltage1Min = 0;
    rxVoltage1Max = 0;
    rxVoltage2Min = 0;
    rxVoltage2Max = 0;
}

// Reports the receiver voltage status, but gives 0 while rxVoltHold is above 0. The value 200 is a
// hold without end; from 199 down each call takes one off. After resetRxVoltStatus the next 199
// calls return 0, and the call after them returns the real status. The method therefore changes
// state, and extra calls shorten the hold.
uint8_t Config::getRxVoltStatus()
{
    if (rxVoltHold > 0) {
        rxVoltStatus = 0;
        if (rxVoltHold < 200)
            --rxVoltHold;
        return 0;
    }
    return rxVoltStatus;
}

void Config::resetRxVoltStatus()
{
    rxVoltHold = 199;
    rxVoltStatus = 0;
}

// Taking one off turns the endless hold of 200 into 199, from which getRxVoltStatus counts down.
// It also allows getRxBindLowSignal one new report.
void Config::unignoreLowVoltage()
{
    if (rxVoltHold > 0)
        --rxVoltHold;
    bindSignalReported = 0;
    rxVoltStatus = 0;
}

// Gives the number, counted from 1, of the first antenna with a weak signal, or 0. It checks once
// after each unignoreLowVoltage, when the voltage hold has run out, and the check is used up even
// if it finds nothing. Levels 2 to 31 count as weak: with 40 on the first antenna and 20 on the
// second the result is 2. Antennas 3 and 4 count only in double path mode.
uint8_t Config::getRxBindLowSignal()
{
    if (rxVoltHold > 0 || bindSignalReported || !checkRxStrength)
        return 0;
    bindSignalReported = 1;
    const int8_t antennas[4] = {txAntenna1, txAntenna2, txAntenna3, txAntenna4};
    const int count = trainerMode == TRAINER_DOUBLE_PATH ? 4 : 2;
    for (int i = 0; i < count; ++i) {
        if (antennas[i] >= 2 && antennas[i] <= 31)
            return static_cast<uint8_t>(i + 1);
    }
    return 0;
}

uint16_t Config::getPowerStatus()
{
    return txPowerStatus;
}

bool Config::isBindPlug()
{
    return txTestStatus & 0x02;
}

bool Config::getTxTestStatus()
{
    return txTestStatus & 0x01;
}

// Reading consumes the bit: the first call after it was set returns true, the next one false. Two
// callers would take the signal from each other.
bool Config::isQvBusReady()
{
    const bool ready = txTestStatus & 0x04;
    txTestStatus &= static_cast<uint8_t>(~0x04);
    return ready;
}

void Config::setStartCaught()
{
    startCaught = 1;
}

void Config::stopKBButtons()
{
    // Clears the two low bits and sets the four high ones in one exchange, so a bit changed by
    // another thread meanwhile is not lost. 0x05, for example, becomes 0xF4.
    uint8_t bits = KBButtons.load();
    while (!KBButtons.compare_exchange_weak(bits, static_cast<uint8_t>((bits & ~0x03) | 0xF0))) {
    }
}

void Config::startKBButtons()
{
    KBButtons |= 0x01;
}

// Passes the stored types on to the controls, element i going to control 8 + i, so the stick
// controls in elements 10 and 11 reach controls 18 and 19. CONTROL_AUTO leaves a control's type as
// it is.
void Config::applyControlTypes()
{
    for (int i = 0; i < cMAX_CONTROL_TYPES; ++i) {
        if (controlTypes[i] != CONTROL_AUTO)
            control.setControlType(8 + i, ControlType(controlTypes[i]));
    }
}

// Does the reading part of a load without using any field of the settings, which is why the
// present model file comes in as an argument. It also picks out the language and model file, so
// that the caller can read what belongs to them before load applies anything. They fall back to
// "en" and to the given name when the file has none that is usable.
void Config::readFile(ConfigFileBytes* out, const char* currentModelFile)
{
    out->record = FileRecord::read(cCONFIG_FILE, &out->bytes);
    out->tooLarge = false;
    // When no record could be taken, the file is opened once more only to tell a file over the
    // size limit from one that cannot be read; load reports the two differently.
    if (!out->record.known) {
        FILE* file = nullptr;
        out->tooLarge = openWholeFileRead(cCONFIG_FILE, &file) == 4;
        closeFile(&file);
    }
    out->language = "en";
    out->modelFile = currentModelFile ? currentModelFile : "";
    Json json;
    Vector<JsonKeyValue*>* members =
        out->record.known && json.parseBytes(out->bytes) == 0 ? json.root.getObject() : nullptr;
    out->holdsSettings = members != nullptr;
    if (!members)
        return;
    if (String* code = Json::findString("language", members))
        out->language = code->c_str();
    if (String* name = Json::findString("model-File", members)) {
        if (isPlainModelFileName(name->c_str()))
            out->modelFile = name->c_str();
    }
}

int Config::load()
{
    // A save still queued must reach the file first, or the load would bring back the settings
    // from before it.
    FileWork::finishAll();
    ConfigFileBytes file;
    readFile(&file, modelFile);
    return load(file, readLanguage(file.language.c_str(), language), TimerAudioBytes::readAll());
}

// Applies bytes that were read earlier. On failure the settings keep their present values and
// loadFailed_ is set, which makes the next write put a copy of the unusable file aside before
// replacing it. On success each member found is applied, missing ones keep their present value,
// and most numbers are clamped to their range.
int Config::load(const ConfigFileBytes& file, const LanguageRead& languageRead, const TimerAudioBytes& timers)
{
    Json json;
    // As the file reader says it: a file over the limit parses as damaged, one that cannot be
    // read as not there.
    const JsonError error = file.record.known ? json.parseBytes(file.bytes)
                            : file.tooLarge   ? JSON_ERROR_LEXICAL
                                              : cJSON_IO;
    baselineKnown_ = false;
    fileHoldsOthers_ = false;
    Vector<JsonKeyValue*>* members = error == 0 ? json.root.getObject() : nullptr;
    // A file that holds no settings is no version of these: the next save judges it by content.
    savedFile_ = members ? file.record : FileRecord();
    if (!members) {
        loadFailed_ = true;
        return error == cJSON_IO && json.line < 2 ? cRESULT_OPEN_FAILED : cRESULT_OPEN_CONFIG;
    }

    if (String* name = Json::findString("user-Name", members))
        userName.assign(*name);
    // A plain name that is only too long for modelFile is remembered here, and modelFile keeps its
    // present value. Names with a folder part, a leading dot or more than 255 bytes are dropped
    // without being remembered.
    tooLongModelFile.clear();
    if (String* file = Json::findString("model-File", members)) {
        if (isPlainModelFileName(file->c_str()))
            copyName(modelFile, file->c_str());
        else if (file->length() > 0 && file->length() <= cMAX_NAMED_FILE && !leavesModelFolder(file->c_str()))
            tooLongModelFile.assign(*file);
    }
    setLanguage(file.language.c_str(), languageRead);
    if (int* v = Json::findInt("transmitter-Mode-No", members))
        mode = static_cast<uint32_t>(clamp(*v, 0, 3));
    if (int* v = Json::findInt("distance-Feet", members))
        distanceUnit = static_cast<uint32_t>(clamp(*v, 0, 1));
    if (int* v = Json::findInt("temperature-Fahrenheit", members))
        temperatureUnit = static_cast<uint32_t>(clamp(*v, 0, 1));
    if (int* v = Json::findInt("logging-Interval-Type", members))
        logInterval = static_cast<uint32_t>(clamp(*v, 0, 3));
    if (int* v = Json::findInt("logging-Status-Type", members))
        setLogStatus(LoggingMode(clamp(*v, 0, 2)));
    if (int* v = Json::findInt("transmit-Standard-Speed", members))
        transmitInterval = static_cast<uint32_t>(clamp(*v, 0, 1));
    if (int* v = Json::findInt("sound-Profile", members))
        soundProfile = static_cast<uint32_t>(clamp(*v, 0, 3));
    // The volume has to come before sound-Enabled: setVolume derives the mute from the volume and
    // would overwrite a stored mute.
    if (int* v = Json::findInt("sound-Volume", members))
        setVolume(static_cast<unsigned char>(*v & 0xFF));
    if (int* v = Json::findInt("sound-Enabled", members))
        setMute(*v == 0);
    if (int* v = Json::findInt("use-User-Menu", members))
        useUserMenu = *v != 0;
    if (int* v = Json::findInt("rev-Navig", members))
        reversedNavigation = *v != 0;
    if (int* v = Json::findInt("rol-Navig", members))
        rolloverNavigation = *v != 0;
    if (int* v = Json::findInt("backlight-Intensity", members))
        backlight = static_cast<int16_t>(clamp(*v, 0, 1000));
    if (int* v = Json::findInt("backlight-Mode", members))
        backlightMode = static_cast<uint32_t>(clamp(*v, 0, 3));
    if (int* v = Json::findInt("backlight-Auto", members))
        backlightAuto = *v != 0;
    if (int* v = Json::findInt("color", members))
        setColorProfile(static_cast<unsigned char>(clamp(*v, 0, 12)));
    if (int* v = Json::findInt("contrast-Intensity", members))
        contrast = static_cast<int16_t>(clamp(*v, 0, 1000));
    if (int* v = Json::findInt("warn-Signal", members))
        warningSignal = static_cast<int16_t>(clamp(*v, 0, 3));
    if (int* v = Json::findInt("warn-Voltage", members))
        warningVoltage = static_cast<int16_t>(clamp(*v, 325, 410));
    if (int* v = Json::findInt("inact", members))
        inactivity = static_cast<int16_t>(*v & 0xFFFF);
    if (int* v = Json::findInt("vib1", members))
        vibration1 = static_cast<uint8_t>(*v & 0xFF);
    if (int* v = Json::findInt("vib2", members))
        vibration2 = static_cast<uint8_t>(*v & 0xFF);
    if (int* v = Json::findInt("rf900", members)) {
        if (*v != 0)
            setBackupPower(true);
    }
    if (int* v = Json::findInt("fast-Start", members))
        fastStartup = *v != 0;
    if (int* v = Json::findInt("ChkRx", members))
        checkRxStrength = *v != 0;
    {
        // The setters run even when the file lacks the members, then with the present values, so
        // that the bits in ConfigFlags2 agree with the field after every load.
        int* v = Json::findInt("PPM-Type", members);
        setPPMType(PPMType(v ? clamp(*v, 0, 4) : static_cast<int>(ppmType)));
        v = Json::findInt("PPMJ-Type", members);
        setPPMJackType(PPMJackType(v ? clamp(*v, 0, 4) : static_cast<int>(ppmJackType)));
    }
    if (int* v = Json::findInt("Control-K", members))
        setStickControl(ControlType(clamp(*v, 0, 8)), 0);
    if (int* v = Json::findInt("Control-L", members))
        setStickControl(ControlType(clamp(*v, 0, 8)), 1);
    // Control-T covers elements 10 and 11 as well, so where it holds numbers for them they win
    // over Control-K and Control-L read just before. writeTo stores Control-T only.
    if (Vector<JsonValue*>* types = Json::findArray("Control-T", members)) {
        for (int i = 0; i < cMAX_CONTROL_TYPES; ++i) {
            if (int* v = Json::findInt(i, types))
                controlTypes[i] = clamp(*v, 0, 8);
        }
    }
    if (int* v = Json::findInt("RF-PW", members))
        setOutputPower(RF_Power(clamp(*v, 0, 3)));
    loadSwitchMember(members, "Screen", screenshotSwitch);
    if (Vector<JsonValue*>* sounds = Json::findArray("System-Sound", members)) {
        for (int i = 0; i < cMAX_SYSTEM_SOUNDS; ++i) {
            String* name = Json::findString(i, sounds);
            // The list ends at the first entry that is not a string. An entry that is too long is
            // passed over, which leaves that slot's present sound.
            if (!name)
                break;
            if (name->length() <= cMAX_FILE_NAME)
                copyName(systemSounds[i], name->c_str());
        }
    }
    loadSwitchMember(members, "M-Vol-Ctrl", masterVolumeSwitch);
    loadSwitchMember(members, "V-Vol-Ctrl", varioVolumeSwitch);
    loadSwitchMember(members, "B-Vol-Ctrl", beepVolumeSwitch);
    loadSwitchMember(members, "P-Vol-Ctrl", playbackVolumeSwitch);
    loadSwitchMember(members, "P-Stop-Ctrl", playbackStopSwitch);
    playbackStopped = playbackStopSwitch.isAssigned() && playbackStopSwitch.getValue() > 0;
    {
        int* v = Json::findInt("B-Vol", members);
        beepVolume = static_cast<uint8_t>(v ? clamp(*v, 0, 100) : beepVolume);
        soundBeepVolume = beepVolume;
        v = Json::findInt("V-Vol", members);
        varioVolume = static_cast<uint8_t>(v ? clamp(*v, 0, 100) : varioVolume);
        soundVarioVolume = varioVolume;
        v = Json::findInt("P-Vol", members);
        playbackVolume = static_cast<uint8_t>(v ? clamp(*v, 0, 100) : playbackVolume);
        soundPlaybackVolume = playbackVolume;
    }
    updateVolumes();
    if (int* v = Json::findInt("USB", members))
        usbMode = static_cast<uint8_t>(*v & 0xFF);
    if (int* v = Json::findInt("Joy", members))
        joyMode = *v != 0;
    if (int* v = Json::findInt("Dbg", members))
        debug = static_cast<uint8_t>(*v & 0xFF);
    if (int* v = Json::findInt("Lim", members))
        luaLimit = static_cast<uint8_t>(*v & 0xFF);
    if (int* v = Json::findInt("Mic", members))
        microphoneMode = static_cast<uint8_t>(*v & 0xFF);
    voiceRecognition.load(members);

    timerAudio.load(timers);
    // Needs the complete controlTypes, so it follows the reading of Control-K, Control-L and
    // Control-T.
    applyControlTypes();
    voiceAvailable = 1;
    // The setters used above raise modified although nothing differs from the file yet, so it is
    // cleared only after the last of them.
    modified = 0;
    loadFailed_ = false;
    {
        // The baseline is what these settings would write now, not the file's own text. A
        // warn-Voltage of 300 is loaded as 325 and stands as 325 in the baseline, so a later merge
        // sees no change of ours there and leaves the file's 300. If serializing fails,
        // baselineKnown_ stays false and the next write counts as changed.
        Json own;
        own.openFile(WriteString, &ownBaseline_);
        writeTo(own);
        baselineKnown_ = own.closeFile() == JSON_OK;
    }
    return 0;
}

namespace {

// Compares keys without regard to case and returns the first match. A null object is allowed and
// gives null, which writeMerged relies on when there is no baseline.
JsonKeyValue* findMember(Vector<JsonKeyValue*>* object, const char* key)
{
    for (unsigned i = 0; object && i < object->count(); ++i) {
        if (strcasecmp((*object)[i]->key.c_str(), key) == 0)
            return (*object)[i];
    }
    return nullptr;
}

// Compares by content: arrays must agree in order, while objects may list their members in any
// order. Null on either side or different kinds count as different, so the number 1 does not equal
// the string "1".
bool sameValue(JsonValue* a, JsonValue* b)
{
    if (!a || !b || a->kind != b->kind)
        return false;
    switch (a->kind) {
    case JSON_INTEGER:
        return a->integer == b->integer;
    case JSON_STRING:
        return std::strcmp(a->getString()->c_str(), b->getString()->c_str()) == 0;
    case JSON_ARRAY: {
        Vector<JsonValue*>* x = a->getArray();
        Vector<JsonValue*>* y = b->getArray();
        if (x->count() != y->count())
            return false;
        for (unsigned i = 0; i < x->count(); ++i) {
            if (!sameValue((*x)[i], (*y)[i]))
                return false;
        }
        return true;
    }
    case JSON_OBJECT: {
        Vector<JsonKeyValue*>* x = a->getObject();
        Vector<JsonKeyValue*>* y = b->getObject();
        if (x->count() != y->count())
            return false;
        for (unsigned i = 0; i < x->count(); ++i) {
            JsonKeyValue* other = findMember(y, (*x)[i]->key.c_str());
            if (!other || !sameValue(&(*x)[i]->value, &other->value))
                return false;
        }
        return true;
    }
    default:
        return true;
    }
}

// Moves the content of from into to; from is left empty.
void moveValue(JsonValue* from, JsonValue* to)
{
    if (from->kind == JSON_INTEGER) {
        to->setValue(JSON_INTEGER, &from->integer);
        return;
    }
    // The content pointer is handed over and not copied. It must be cleared in from afterwards, or
    // both documents would hold the same content when they are destroyed.
    to->setValue(from->kind, from->content);
    from->content = nullptr;
    from->kind = JSON_NONE;
}

} // namespace

int Config::serialize(std::string* ours)
{
    Json json;
    json.openFile(WriteString, ours);
    writeTo(json);
    return json.closeFile() == JSON_OK ? 0 : cRESULT_SAVE_CONFIG;
}

// Saves on the calling thread and returns 0 or cRESULT_SAVE_CONFIG. modified is cleared only after
// success, so a failed save is tried again by the next call. repair lets the file be judged even
// when no setting was changed.
int Config::save(bool repair)
{
    // A save handed to the file worker lands first: one writer of the file, in order.
    FileWork::finishAll();
    if (!modified && !repair)
        return 0;
    std::string ours;
    if (serialize(&ours) != 0)
        return cRESULT_SAVE_CONFIG;
    std::string clashes;
    const int result = writeSettings(ours, repair, &clashes);
    reportClashes(clashes);
    if (result == 0)
        modified = 0;
    return result;
}

// Saves through the file worker. The settings are serialized before posting, so the worker writes
// a fixed text and later edits cannot mix into it. done may be empty; it receives 0 or the failure
// code, and only without it is a failed write shown on the status line here.
void Config::saveInBackground(bool repair, std::function<void(int)> done)
{
    if (!modified && !repair) {
        if (done)
            done(0);
        return;
    }
    std::string ours;
    if (serialize(&ours) != 0) {
        Form::setStatusMessage(locale.get(cRESULT_MESSAGE_BASE + cRESULT_SAVE_CONFIG), cSAVE_MESSAGE_SECONDS);
        if (done)
            done(cRESULT_SAVE_CONFIG);
        return;
    }
    // Set again when the save fails, so that the next save tries again; a change made meanwhile
    // sets it too.
    modified = 0;
    struct Outcome
    {
        std::string clashes;
        WriteFailure failure;
    };
    // Shared by both steps below, so it lives until the later one has finished with it.
    auto outcome = std::make_shared<Outcome>();
    FileWork::post(
        cCONFIG_FILE,
        [this, ours, repair, outcome] {
            // The failure reason belongs to the thread that wrote. An older reason is cleared
            // first, and the new one travels in outcome so that the second step can note it again
            // for its own thread.
            clearWriteFailure();
            const int result = writeSettings(ours, repair, &outcome->clashes);
            if (result != 0)
                outcome->failure = lastWriteFailure();
            return result;
        },
        [this, outcome, done](int result) {
            reportClashes(outcome->clashes);
            if (result == 0) {
                if (done)
                    done(0);
                return;
            }
            modified = 1;
            noteWriteFailure(outcome->failure);
            if (done)
                done(result);
            else
                Form::setStatusMessage(locale.get(cRESULT_MESSAGE_BASE + result), cSAVE_MESSAGE_SECONDS);
        });
}

void Config::reportClashes(const std::string& clashes)
{
    if (clashes.empty())
        return;
    // The file's and the keys' own names, in no language; standard error says the rest.
    char text[40];
    // The text is cut to fit: the prefix takes 12 of the 39 usable characters and leaves 27 for
    // the key names. Standard error gets the full list.
    std::snprintf(text, sizeof text, "Config.jsn: %s", clashes.c_str());
    Form::setStatusMessage(text, cCLASH_MESSAGE_SECONDS);
    std::fprintf(stderr, "The settings file Config.jsn was changed by another program too; its changes are kept, "
                 "and this program's value is written for: %s.\n", clashes.c_str());
    std::fflush(stderr);
}

// Brings the serialized settings into the file. Each round judges the file afresh and acts on that
// judgement; only a file that changed in between leads to another round. The baseline and the
// flags are updated after a successful write alone, so a failure leaves the next save with the
// same comparison.
int Config::writeSettings(const std::string& ours, bool repair, std::string* clashes)
{
    // Compares the text and not the modified flag: a setting changed and then set back gives the
    // same text as the baseline and counts as unchanged. After a failed load, or without a
    // baseline, there is nothing to compare with and the settings count as changed.
    const bool changed = loadFailed_ || !baselineKnown_ || ours != ownBaseline_;
    int result = 0;
    bool merged = false;
    for (int round = 0; round < cJUDGE_ROUNDS; ++round) {
        const SaveDecision decision = decideSave(FileKind::Settings, cCONFIG_FILE, &savedFile_, changed, repair);
        merged = false;
        switch (decision.action) {
        case SaveAction::Skip:
            return 0;
        case SaveAction::Refuse:
            noteWriteFailure(cCONFIG_FILE, "another program was still writing it");
            return cRESULT_SAVE_CONFIG;
        case SaveAction::WriteNew:
            result = writeWhole(ours, true);
            // Made by someone else since it was checked: these settings go over its content.
            if (result != 0 && FileStamp::of(cCONFIG_FILE).regular)
                result = writeMerged(ours, clashes, &merged);
            break;
        case SaveAction::WriteElsewhere:
        case SaveAction::Write:
            if (decision.keepBad || loadFailed_) {
                // The copy must exist before the file is replaced. If it cannot be made, the save
                // fails here and the unusable file stays where it is.
                if (keepBadFileCopy(cCONFIG_FILE) != 0)
                    return cRESULT_SAVE_CONFIG;
                result = writeWhole(ours, false, &decision);
            } else if (fileHoldsOthers_ && decision.state == FileState::Same) {
                // After a merge the file holds values of another program that are absent from
                // ours. Writing ours whole would erase them, so the file is merged again even
                // though it has not changed since. Clashes are not collected in this case.
                result = writeMerged(ours, nullptr, &merged);
            } else {
                result = writeWhole(ours, false, &decision);
            }
            break;
        case SaveAction::Merge:
            // merged tells how far a failure got. If it is still false, the contents could not be
            // combined, and the file is put aside and written whole; if it is true, only the
            // writing failed, and the save reports that.
            result = writeMerged(ours, clashes, &merged);
            // A file that holds no settings object keeps nothing to merge into: it is kept aside.
            if (result != 0 && result != cCHANGED_MEANWHILE && !merged) {
                if (keepBadFileCopy(cCONFIG_FILE) != 0)
                    return cRESULT_SAVE_CONFIG;
                result = writeWhole(ours, false, &decision);
            }
            break;
        }
        if (result != cCHANGED_MEANWHILE)
            break;
    }
    // This includes a file that was still changing after the last round: the internal code for it
    // becomes the ordinary save error.
    if (result != 0)
        return cRESULT_SAVE_CONFIG;
    // The baseline is our own text even after a merge. The next merge can then tell which keys we
    // changed ourselves from those in which the file differs because of the other program.
    ownBaseline_ = ours;
    baselineKnown_ = true;
    fileHoldsOthers_ = merged;
    loadFailed_ = false;
    return 0;
}

// Registers the settings as unsaved only when they really differ from what was last loaded or
// written. Waiting for the file worker first lets a background save update the baseline before the
// comparison.
void Config::noteNotSaved()
{
    FileWork::finishAll();
    std::string ours;
    const bool written = serialize(&ours) == 0;
    if (loadFailed_ || !baselineKnown_ || !written || ours != ownBaseline_)
        ::noteNotSaved(cCONFIG_FILE);
}

int Config::writeWhole(const std::string& ours, bool createNew, const SaveDecision* judged)
{
    JsonFile file;
    file.path = cCONFIG_FILE;
    file.createNew = createNew;
    // Ties the write to the state of the file that was judged. If it has changed since, the write
    // is refused with cCHANGED_MEANWHILE and writeSettings judges it again.
    if (judged)
        file.expectFound(*judged);
    if (WriteJsonBytes(&file, ours) != 0)
        return file.changedMeanwhile ? cCHANGED_MEANWHILE : cRESULT_SAVE_CONFIG;
    // Remembered so that the next decideSave can recognize the file as the one written here.
    savedFile_ = file.record;
    return 0;
}

// Merges three versions key by key: the baseline, our settings and the file. With a baseline
// sound-Volume of 10, ours 10 and the file's 20 leave 20; ours 15 and the file's 10 give 15; ours
// 15 and the file's 20 give 15 and name the key as a clash. Only our keys are walked, so keys
// known to the other program alone stay in the file.
int Config::writeMerged(const std::string& ours, std::string* clashesOut, bool* merged)
{
    *merged = false;
    std::string theirsText;
    Json theirs;
    Json mine;
    Json base;
    if (readWholeFile(cCONFIG_FILE, &theirsText) != 0 || theirs.parseBytes(theirsText) != JSON_OK
        || !theirs.root.getObject() || mine.parseBytes(ours) != JSON_OK || !mine.root.getObject())
        return cRESULT_SAVE_CONFIG;
    // Without a baseline, base stays empty. Each of our keys then counts as changed, and one that
    // the file holds with another value is named as a clash.
    if (baselineKnown_ && base.parseBytes(ownBaseline_) != JSON_OK)
        return cRESULT_SAVE_CONFIG;
    Vector<JsonKeyValue*>* other = theirs.root.getObject();
    Vector<JsonKeyValue*>* own = mine.root.getObject();
    Vector<JsonKeyValue*>* before = base.root.getObject();
    std::string clashes;
    for (unsigned i = 0; i < own->count(); ++i) {
        JsonKeyValue* member = (*own)[i];
        JsonKeyValue* was = findMember(before, member->key.c_str());
        if (was && sameValue(&member->value, &was->value))
            continue;
        JsonKeyValue* target = findMember(other, member->key.c_str());
        // Both sides arrived at the same value, so there is nothing to write and no clash.
        if (target && sameValue(&target->value, &member->value))
            continue;
        // Both changed this key: these settings' value wins, and the key is named.
        if (target && (!was || !sameValue(&target->value, &was->value))) {
            if (!clashes.empty())
                clashes += ", ";
            clashes += member->key.c_str();
        }
        if (!target) {
            target = new (std::nothrow) JsonKeyValue;
            // A new member belongs to this function until append succeeds, so it is deleted on
            // failure. Nothing has been written yet at this point, and the file keeps its content.
            if (!target || target->key.assign(member->key.c_str()) != 0 || other->append(target) != 0) {
                delete target;
                return cRESULT_SAVE_CONFIG;
            }
        }
        moveValue(&member->value, &target->value);
    }
    *merged = true;
    JsonFile file;
    file.path = cCONFIG_FILE;
    // Over the bytes read above only: an edit since goes back to its name, and the keys are
    // merged again into it.
    FileDigester read;
    read.add(theirsText.data(), static_cast<int>(theirsText.size()));
    file.expecting = true;
    file.expected = read.result();
    theirs.pretty = 0;
    std::string bytes;
    if (theirs.Serialize(WriteString, &bytes) != JSON_OK)
        return cRESULT_SAVE_CONFIG;
    if (WriteJsonBytes(&file, bytes) != 0)
        return file.changedMeanwhile ? cCHANGED_MEANWHILE : cRESULT_SAVE_CONFIG;
    savedFile_ = file.record;
    // Handed out only after the write succeeded, so a round that has to be repeated does not
    // report clashes that the next round may judge differently.
    if (clashesOut)
        *clashesOut = clashes;
    return 0;
}

// Writes the settings as one object, for the file as well as for the baseline. Both are compared
// as text, so equal settings must give equal output: the order of the members has to stay fixed,
// and a value that varies by itself would make every save look like a change. The keys must match
// those that load looks for, since a misspelled one is ignored there without an error.
void Config::writeTo(Json& json)
{
    json.openObject();
    json.addStringMember("user-Name", userName.c_str());
    json.addStringMember("version", "5.06");
    json.addIntMember("hw", 678);
    json.addStringMember("model-File", modelFile);
    json.addStringMember("language", language);
    json.addIntMember("transmitter-Mode-No", static_cast<int>(mode));
    json.addIntMember("distance-Feet", static_cast<int>(distanceUnit));
    json.addIntMember("temperature-Fahrenheit", static_cast<int>(temperatureUnit));
    json.addIntMember("time-Offset", timeOffset);
    json.addIntMember("logging-Interval-Type", static_cast<int>(logInterval));
    json.addIntMember("logging-Status-Type", static_cast<int>(logStatus));
    json.addIntMember("transmit-Standard-Speed", static_cast<int>(transmitInterval));
    json.addIntMember("sound-Profile", static_cast<int>(soundProfile));
    json.addIntMember("sound-Volume", volume);
    json.addIntMember("sound-Enabled", soundEnabled);
    json.addIntMember("use-User-Menu", useUserMenu);
    json.addIntMember("rev-Navig", reversedNavigation);
    json.addIntMember("rol-Navig", rolloverNavigation);
    json.addIntMember("ChkRx", checkRxStrength);
    json.addIntMember("backlight-Intensity", backlight);
    json.addIntMember("backlight-Mode", static_cast<int>(backlightMode));
    json.addIntMember("backlight-Auto", backlightAuto);
    json.addIntMember("color", colorProfile);
    json.addIntMember("contrast-Intensity", contrast);
    json.addIntMember("warn-Signal", warningSignal);
    json.addIntMember("warn-Voltage", warningVoltage);
    json.addIntMember("inact", inactivity);
    json.addIntMember("vib1", vibration1);
    json.addIntMember("vib2", vibration2);
    json.addIntMember("rf900", rf900);
    json.addIntMember("fast-Start", fastStartup);
    json.addIntMember("PPM-Type", static_cast<int>(ppmType));
    json.addIntMember("PPMJ-Type", static_cast<int>(ppmJackType));
    json.addIntArrayMember("Control-T", controlTypes, static_cast<int>(sizeof controlTypes / sizeof controlTypes[0]));
    json.addIntMember("RF-PW", outputPower);
    addSwitchMember(json, "Screen", screenshotSwitch);
    addSwitchMember(json, "M-Vol-Ctrl", masterVolumeSwitch);
    addSwitchMember(json, "V-Vol-Ctrl", varioVolumeSwitch);
    addSwitchMember(json, "B-Vol-Ctrl", beepVolumeSwitch);
    addSwitchMember(json, "P-Vol-Ctrl", playbackVolumeSwitch);
    addSwitchMember(json, "P-Stop-Ctrl", playbackStopSwitch);
    json.addIntMember("B-Vol", beepVolume);
    json.addIntMember("V-Vol", varioVolume);
    json.addIntMember("P-Vol", playbackVolume);
    json.openObjectVar("System-Sound");
    json.openArray();
    for (const auto& sound : systemSounds)
        json.addString(sound);
    json.closeArray();
    json.closeObjectVar();
    json.addIntMember("USB", usbMode);
    json.addIntMember("Joy", joyMode);
    json.addIntMember("Mic", microphoneMode);
    json.addIntMember("Dbg", debug);
    json.addIntMember("Lim", luaLimit);
    voiceRecognition.save(json);
    json.closeObject();
}
