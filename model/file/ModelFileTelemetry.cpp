/*
 * Converts telemetry items and controls, voice output, alarms, sounds, the audio player, voice
 * recognition and vario settings between the model and JSON. Telemetry items, voice outputs,
 * alarms and event sounds are appended to lists with an upper limit; telemetry controls, OXN
 * parameters and control sounds fill existing slots by index or position; the remaining settings
 * are updated in place. For kinds kept in a "Data" array, a save call writes one element while a
 * load call walks the whole array. Loaders write to the model as they go, so an error return can
 * leave earlier entries in place. Several model bytes pack more than one setting, and saver and
 * loader must agree on their masks.
 */
#include "base/Json.h"
#include "base/MathUtils.h"
#include "base/String.h"
#include "model/Model.h"
#include "model/file/ModelFile.h"

#include <climits>
#include <cstring>
#include <strings.h>

using namespace ModelFileIo;

namespace {

constexpr int cMODE_DATA_SIZE = 4;
// Counts the optional decimals as the ninth field. The first eight, six numbers and two strings,
// must be present for an entry to load.
constexpr int cOXN_FIELDS = 9;
constexpr int cOXN_REQUIRED_FIELDS = 8;
constexpr int cVOICE_ARRAY_SIZE = 3;
constexpr int cMAX_TELEMETRY_DECIMALS = 10;
constexpr int cMAX_VARIO_DECIMALS = 5;
// 3 is the Lua vario that the vario screen and Lua applications set.
constexpr int cMAX_VARIO_MODE = 3;
// Valid alarm kinds run from 0 to 4.
constexpr int cALARM_KINDS = 5;

// Bits of VoiceConfig::voiceFlags and voicePriorities.
enum : unsigned char {
    // The receiver's trigger, repeat and two priority bits plus the trigger and repeat bits of A1
    // and A2 use up all eight bits of voiceFlags. The priorities of A1 and A2 therefore live in
    // voicePriorities, which is why masks such as 0x0C appear for both bytes.
    VOICE_RX_TRIGGER = 0x01,
    VOICE_RX_REPEAT = 0x02,
    VOICE_RX_PRIORITY_MASK = 0x0C,
    VOICE_RX_PRIORITY_SHIFT = 2,
    VOICE_A1_TRIGGER = 0x10,
    VOICE_A1_REPEAT = 0x20,
    VOICE_A2_TRIGGER = 0x40,
    VOICE_A2_REPEAT = 0x80,
    VOICE_A1_PRIORITY_MASK = 0x03,
    VOICE_A1_PRIORITY_SHIFT = 0,
    VOICE_A2_PRIORITY_MASK = 0x0C,
    VOICE_A2_PRIORITY_SHIFT = 2,
};

// The bits one voice array ("U-Rx", "A1", "A2") fills: [on repeat, on trigger, priority].
struct VoiceArrayBits
{
    const char* key;
    unsigned char repeat;
    unsigned char trigger;
    // True when the priority is kept in voiceFlags, false when it is in voicePriorities. The mask
    // and shift below apply to the byte chosen here.
    bool priorityInFlags;
    unsigned char priorityMask;
    int priorityShift;
};

// saveVoice and loadVoice both walk this table, so a change to a key or a bit reaches both
// directions at once.
const VoiceArrayBits cVoiceArrays[] = {
    {"U-Rx", VOICE_RX_REPEAT, VOICE_RX_TRIGGER, true, VOICE_RX_PRIORITY_MASK, VOICE_RX_PRIORITY_SHIFT},
    {"A1", VOICE_A1_REPEAT, VOICE_A1_TRIGGER, false, VOICE_A1_PRIORITY_MASK, VOICE_A1_PRIORITY_SHIFT},
    {"A2", VOICE_A2_REPEAT, VOICE_A2_TRIGGER, false, VOICE_A2_PRIORITY_MASK, VOICE_A2_PRIORITY_SHIFT},
};

// True when the object holds no member but "Type" and the slot key: what the earlier savers
// wrote for every record, meaning that nothing is stored.
bool holdsNothing(Vector<JsonKeyValue*>* object, const char* slotKey = nullptr)
{
    // Key names are compared without regard to case. With slotKey "Index", a record of just "Type"
    // and "Index" counts as empty, but without a slotKey the same record does not. A null object
    // also counts as empty.
    for (unsigned int i = 0; object && i < object->count(); ++i) {
        const char* key = (*object)[i]->key.c_str();
        if (strcasecmp(key, "Type") != 0 && !(slotKey && strcasecmp(key, slotKey) == 0))
            return false;
    }
    return true;
}

// Copies text into a fixed field of size bytes, cutting what does not fit.
template <int N>
void copyCut(const String* text, char (&target)[N])
{
    // A missing string leaves the target as it was, so callers can set a default beforehand.
    if (!text)
        return;
    // N is the size of the target array, and one byte is kept for the terminator: "Altitude"
    // copied into a field of five bytes becomes "Alti".
    int length = text->length();
    if (length > N - 1)
        length = N - 1;
    std::memcpy(target, text->c_str(), static_cast<size_t>(length));
    target[length] = '\0';
}

template <int N>
void readCut(Vector<JsonKeyValue*>* object, const char* key, char (&target)[N])
{
    copyCut(Json::findString(key, object), target);
}

// Stores the number without a range check, only converted to the type of the target. A missing
// member leaves the target unchanged. Use readClampedTo where the model relies on limits.
template <typename T>
void readAs(Vector<JsonKeyValue*>* object, const char* key, T* target)
{
    int value;
    if (readInt(object, key, &value))
        *target = static_cast<T>(value);
}

// Sets or clears just the bits in mask and keeps the others: 0x31 with mask 0x02 becomes 0x33 when
// on and stays 0x31 when off.
void setBits(unsigned char* bits, unsigned char mask, bool on)
{
    *bits = static_cast<unsigned char>(on ? *bits | mask : *bits & ~mask);
}

void putFlagBit(Json& json, unsigned int bits, unsigned int mask)
{
    // Writes 1 for a set bit whatever its position, so 0x20 does not appear in the file as 32.
    json.addInt((bits & mask) ? 1 : 0);
}

// Serves two callers in loadVario: the entries of the "Setting" array and the older record that
// holds these members itself. Members that are absent keep the value already in settings.
void loadVarioSettings(VarioSettings& settings, Vector<JsonKeyValue*>* object)
{
    readAs(object, "Sensor-ID", &settings.sensorId);
    readAs(object, "Sensor-Par", &settings.param);
    readAs(object, "DeadZPos", &settings.deadZonePos);
    readAs(object, "DeadZNeg", &settings.deadZoneNeg);
    readAs(object, "Min", &settings.min);
    readAs(object, "Center", &settings.center);
    readAs(object, "Max", &settings.max);
    readFlag(object, "En", &settings.enabled, 1);
    readClampedTo(object, "Decimals", 0, cMAX_VARIO_DECIMALS, &settings.decimals);
}

void saveVarioSettings(Json& json, const VarioSettings& settings)
{
    json.openObject();
    json.addIntMember("Sensor-ID", static_cast<int>(settings.sensorId));
    json.addIntMember("Sensor-Par", settings.param);
    json.addIntMember("DeadZPos", settings.deadZonePos);
    json.addIntMember("DeadZNeg", settings.deadZoneNeg);
    json.addIntMember("Min", settings.min);
    json.addIntMember("Center", settings.center);
    json.addIntMember("Max", settings.max);
    json.addIntMember("Decimals", settings.decimals);
    json.addIntMember("En", settings.enabled ? 1 : 0);
    json.closeObject();
}

} // namespace

void Model::saveTelemetry(Json& json, Telemetry& item)
{
    openRecord(json, "Telem-Dx");
    // The unsigned ID is written as a signed int, so an ID above 2147483647 appears as a negative
    // number. The loader's cast back to unsigned restores it: 4294967295 is written as -1 and read
    // as 4294967295 again.
    json.addIntMember("ID", static_cast<int>(item.id));
    json.addIntMember("Param", item.param);
    putFlag(json, "Saving", item.flags, Telemetry::FLAG_LOGGED);
    putFlag(json, "Rep", item.flags, Telemetry::FLAG_REPEAT);
    putFlag(json, "Trig", item.flags, Telemetry::FLAG_TRIGGER);
    json.addIntMember("Prio", item.priority);
    json.addIntMember("Decimal", item.decimals);
    json.addStringMember("Label", item.label);
    json.addStringMember("Unit", item.unit);
    json.addIntMember("UnitIDX", item.unitIndex);
    json.addIntMember("DataType", item.dataType);
    json.closeObject();
}

// Builds the item first and appends it last. A bare record is skipped with 0, while one that has
// content but lacks "ID" or "Param" returns 2; either way the list stays unchanged.
int Model::loadTelemetry(Model* model, Vector<JsonKeyValue*>* object)
{
    if (holdsNothing(object))
        return 0;
    int id;
    int param;
    if (!readInt(object, "ID", &id) || !readInt(object, "Param", &param))
        return 2;
    Telemetry item(static_cast<unsigned int>(id), static_cast<unsigned char>(param));
    readFlag(object, "Saving", &item.flags, Telemetry::FLAG_LOGGED);
    readFlag(object, "Rep", &item.flags, Telemetry::FLAG_REPEAT);
    readClamped(object, "Prio", 0, 2, &item.priority);
    readFlag(object, "Trig", &item.flags, Telemetry::FLAG_TRIGGER);
    readAs(object, "UnitIDX", &item.unitIndex);
    readAs(object, "DataType", &item.dataType);
    readClampedTo(object, "Decimal", 0, cMAX_TELEMETRY_DECIMALS, &item.decimals);
    readCut(object, "Label", item.label);
    readCut(object, "Unit", item.unit);
    // Items beyond cMAX_TELEMETRY_ITEMS are dropped, and the load still returns 0.
    if (model->telemetry.count() < cMAX_TELEMETRY_ITEMS)
        model->telemetry.append(item);
    return 0;
}

void Model::saveTelemetryControl(Json& json, TelemetryControl& control, int index)
{
    openRecord(json, "Tel-Ctrl");
    json.addIntMember("Index", index);
    putFlag(json, "Enabled", control.flags, TelemetryControl::FLAG_ENABLED);
    json.addStringMember("Label", control.label.c_str());
    json.addIntMember("Sensor-ID", static_cast<int>(control.sensorId));
    json.addIntMember("Param", control.param);
    json.addIntMember("Decimals", control.decimals);
    json.addIntMember("Default", control.defaultPercent);
    putSwitch(json, "Switch", control.switchItem);
    // The flag decides which set of mode data is valid, so only that one is written: "Prop-Data"
    // or "Bin-Data", never both.
    const bool proportional = control.flags & TelemetryControl::FLAG_PROPORTIONAL;
    json.addIntMember("Prop", proportional ? 1 : 0);
    if (proportional) {
        const TelemetryControl::ProportionalData& data = control.proportional;
        // The order of the four values is the file format; loadTelemetryControl picks them out by
        // position.
        const int values[cMODE_DATA_SIZE] = {data.minimum, data.center, data.maximum, data.filter};
        json.addIntArrayMember("Prop-Data", values, cMODE_DATA_SIZE);
    } else {
        const TelemetryControl::BinaryData& data = control.binary;
        const int values[cMODE_DATA_SIZE] = {static_cast<int>(data.condition), data.hold, data.threshold, data.band};
        json.addIntArrayMember("Bin-Data", values, cMODE_DATA_SIZE);
    }
    json.closeObject();
}

int Model::loadTelemetryControl(Model* model, Vector<JsonKeyValue*>* object)
{
    int index;
    if (!readInt(object, "Index", &index) || index < 0)
        return 1;
    // A record with only its type and index is treated as empty, and the control in that slot
    // keeps its present settings.
    if (index >= static_cast<int>(model->telemetryControls.count()) || holdsNothing(object, "Index"))
        return 0;
    TelemetryControl& control = model->telemetryControls[static_cast<unsigned int>(index)];
    readFlag(object, "Enabled", &control.flags, TelemetryControl::FLAG_ENABLED);
    if (String* label = Json::findString("Label", object))
        control.label.assign(*label);
    readAs(object, "Sensor-ID", &control.sensorId);
    readAs(object, "Param", &control.param);
    readAs(object, "Decimals", &control.decimals);
    readAs(object, "Default", &control.defaultPercent);
    readSwitch(object, "Switch", control.switchItem);
    // Must be read before the branch below, since the flag selects both the array to look for and
    // the data to fill.
    readFlag(object, "Prop", &control.flags, TelemetryControl::FLAG_PROPORTIONAL);
    int values[cMODE_DATA_SIZE];
    if (control.flags & TelemetryControl::FLAG_PROPORTIONAL) {
        // The defaults go in first so that a missing or short "Prop-Data" leaves usable values
        // behind. In that case 1 is returned with the members read above already stored.
        control.proportional = TelemetryControl::ProportionalData{-100, 0, 100, 0};
        if (readClampedInts(object, "Prop-Data", INT_MIN, INT_MAX, values, cMODE_DATA_SIZE) != cMODE_DATA_SIZE)
            return 1;
        // Only the filter has a range here: [-50, 0, 50, 99] keeps its first three values and the
        // filter becomes 10. It also has to fit the unsigned char it is cast to.
        checkLimits(&values[3], 0, 10);
        control.proportional = TelemetryControl::ProportionalData{values[0], values[1], values[2],
                                                                  static_cast<unsigned char>(values[3])};
    } else {
        control.binary = TelemetryControl::BinaryData{0, 0, 0, 0, 0};
        if (readClampedInts(object, "Bin-Data", INT_MIN, INT_MAX, values, cMODE_DATA_SIZE) != cMODE_DATA_SIZE)
            return 1;
        // Condition is limited to 0 to 2 and hold to 0 to 250, so hold fits an unsigned char.
        // Threshold and band are taken as they are.
        checkLimits(&values[0], 0, 2);
        checkLimits(&values[1], 0, 250);
        control.binary.condition = static_cast<unsigned int>(values[0]);
        control.binary.hold = static_cast<unsigned char>(values[1]);
        control.binary.threshold = values[2];
        control.binary.band = values[3];
    }
    return 0;
}

void Model::saveVoiceTelemetry(Json& json, VoiceTelemetry& voice)
{
    json.openObject();
    json.addIntMember("ID", static_cast<int>(voice.id));
    json.addIntMember("Param", voice.param);
    // The kind shares the flags byte with other bits, so it is masked out and shifted down to a
    // plain number before writing.
    json.addIntMember("T", (voice.flags & VoiceTelemetry::KIND_MASK) >> VoiceTelemetry::KIND_SHIFT);
    putSwitch(json, "Sw", voice.switchItem);
    json.closeObject();
}

// Appends one voice output per object in "Data" and stops at the first element that is not an
// object. An entry without "ID" or "Param" returns 2, but the entries before it remain in the
// list. Without a "Data" array nothing is loaded and 0 is returned.
int Model::loadVoiceTelemetry(Model* model, Vector<JsonKeyValue*>* object)
{
    Vector<JsonValue*>* data = Json::findArray("Data", object);
    for (int i = 0; data && i < static_cast<int>(data->count()); ++i) {
        Vector<JsonKeyValue*>* entry = Json::findObject(i, data);
        if (!entry)
            break;
        int id;
        int param;
        if (!readInt(entry, "ID", &id) || !readInt(entry, "Param", &param))
            return 2;
        VoiceTelemetry voice;
        voice.id = static_cast<unsigned int>(id);
        voice.param = static_cast<unsigned char>(param);
        int kind = 0;
        readClamped(entry, "T", 0, 4, &kind);
        // FLAG_WAS_ON is set for each loaded entry, as it does not come from the file. The shift
        // binds tighter than the OR, so kind moves into its own bits first.
        voice.flags = static_cast<unsigned char>(VoiceTelemetry::FLAG_WAS_ON | kind << VoiceTelemetry::KIND_SHIFT);
        readSwitch(entry, "Sw", voice.switchItem);
        if (model->voiceTelemetry.count() < cMAX_VOICE_SINGLE_OUTPUTS)
            model->voiceTelemetry.append(voice);
    }
    return 0;
}

void Model::saveOXNTelemetry(Json& json, const OXNParam& slot)
{
    json.openArray();
    json.addInt(static_cast<int>(slot.deviceId));
    json.addInt(slot.pin);
    json.addInt(slot.protocol);
    json.addInt(slot.entry);
    json.addInt(slot.address);
    // Only the bits under cSIZE_MASK are written; the others in this byte are not part of the
    // file.
    json.addInt(slot.size & OXNParam::cSIZE_MASK);
    json.addString(slot.label);
    json.addString(slot.unit);
    json.addInt(slot.decimals);
    json.closeArray();
}

// The position in "Data" is the slot number. An entry is checked in full before its slot is
// changed, so a bad one returns 1 with its own slot untouched and the earlier slots already
// loaded.
int Model::loadOXNTelemetry(Model* model, Vector<JsonKeyValue*>* object)
{
    Vector<JsonValue*>* data = Json::findArray("Data", object);
    for (int i = 0; data && i < cMAX_OXN_PARAMS; ++i) {
        Vector<JsonValue*>* entry = Json::findArray(i, data);
        if (!entry)
            break;
        // An empty array stands for an unused position: the slot is left alone and the entries
        // after it still reach their own slots. An element that is not an array ends the load
        // instead.
        if (entry->count() == 0)
            continue;
        int numbers[cOXN_REQUIRED_FIELDS - 2];
        // Reads elements 0 to 5; the two strings follow at 6 and 7.
        for (int k = 0; k < cOXN_REQUIRED_FIELDS - 2; ++k) {
            int* value = Json::findInt(k, entry);
            if (!value)
                return 1;
            numbers[k] = *value;
        }
        String* label = Json::findString(cOXN_REQUIRED_FIELDS - 2, entry);
        String* unit = Json::findString(cOXN_REQUIRED_FIELDS - 1, entry);
        if (!label || !unit)
            return 1;
        OXNParam& slot = model->oxnParams[i];
        slot.deviceId = static_cast<uint32_t>(numbers[0]);
        slot.pin = static_cast<uint8_t>(numbers[1]);
        slot.protocol = static_cast<uint8_t>(numbers[2]);
        slot.entry = static_cast<uint8_t>(numbers[3]);
        slot.address = static_cast<uint8_t>(numbers[4]);
        // Replaces the size bits and keeps the other bits the slot already has in this byte, the
        // counterpart of the mask in saveOXNTelemetry.
        slot.size = static_cast<uint8_t>((slot.size & ~OXNParam::cSIZE_MASK) | (numbers[5] & OXNParam::cSIZE_MASK));
        copyCut(label, slot.label);
        copyCut(unit, slot.unit);
        // The decimals at element 8 are optional, so an entry with only eight elements loads with
        // 0 decimals.
        int* decimals = Json::findInt(cOXN_FIELDS - 1, entry);
        slot.decimals = decimals ? static_cast<uint8_t>(*decimals) : 0;
    }
    return 0;
}

void Model::saveAlarm(Json& json, AlarmSound& alarm)
{
    openRecord(json, "Alarm");
    putFlag(json, "Active", alarm.flags, AlarmSound::FLAG_ACTIVE);
    putSwitch(json, "Switch", alarm.trigger);
    putFlag(json, "Var-Greater", alarm.mode, AlarmSound::MODE_GREATER);
    json.addIntMember("Decimals", alarm.decimals);
    json.addStringMember("File", alarm.file);
    json.addIntMember("Sensor-ID", static_cast<int>(alarm.sensorId));
    json.addIntMember("Sensor-Param", alarm.param);
    // The mode byte holds the alarm kind, the repeat setting and the two flags for greater and
    // throttle idle. Each is written as its own member, and loadAlarm puts the byte together
    // again.
    json.addIntMember("SType", alarm.mode & AlarmSound::KIND_MASK);
    json.addIntMember("Repeat", (alarm.mode & AlarmSound::REPEAT_MASK) >> AlarmSound::REPEAT_SHIFT);
    putFlag(json, "Voice", alarm.flags, AlarmSound::FLAG_VOICE);
    putFlag(json, "Thro-Idle", alarm.mode, AlarmSound::MODE_THROTTLE_IDLE);
    json.addIntMember("Value", alarm.value);
    json.addIntMember("Vibr", alarm.vibration);
    putFlag(json, "Prefl", alarm.flags, AlarmSound::FLAG_PREFLIGHT);
    json.closeObject();
}

int Model::loadAlarm(Model* model, Vector<JsonKeyValue*>* object)
{
    // A bare record holds no alarm; the load adds the receiver alarm when it is missing.
    if (holdsNothing(object))
        return 0;
    // The fields get their defaults here because the reads below are not checked for missing
    // members.
    AlarmSound alarm;
    alarm.sensorId = 0;
    alarm.param = 0;
    alarm.trigger = SwitchItem(false, false);
    alarm.file[0] = '\0';
    alarm.value = 0;
    alarm.decimals = 0;
    alarm.vibration = 0;
    // Starts with kind 2 and repeat 1. This must precede the reads, which replace single parts of
    // the byte and would otherwise be overwritten.
    alarm.mode = static_cast<unsigned char>(2 | 1 << AlarmSound::REPEAT_SHIFT);
    alarm.flags = AlarmSound::FLAG_RAISED;
    readFlag(object, "Active", &alarm.flags, AlarmSound::FLAG_ACTIVE);
    readFlag(object, "Var-Greater", &alarm.mode, AlarmSound::MODE_GREATER);
    readFlag(object, "Thro-Idle", &alarm.mode, AlarmSound::MODE_THROTTLE_IDLE);
    readBits(object, "Repeat", 0, 2, &alarm.mode, AlarmSound::REPEAT_MASK, AlarmSound::REPEAT_SHIFT);
    readFlag(object, "Voice", &alarm.flags, AlarmSound::FLAG_VOICE);
    takeSoundName(Json::findString("File", object), alarm.file);
    readSwitch(object, "Switch", alarm.trigger);
    readAs(object, "Sensor-ID", &alarm.sensorId);
    readAs(object, "Sensor-Param", &alarm.param);
    int kind;
    // A kind out of range is ignored, not limited: an "SType" of 7 leaves the default 2 instead of
    // becoming 4.
    if (readInt(object, "SType", &kind) && kind >= 0 && kind < cALARM_KINDS)
        alarm.mode = static_cast<unsigned char>((alarm.mode & ~AlarmSound::KIND_MASK) | kind);
    readAs(object, "Value", &alarm.value);
    readAs(object, "Vibr", &alarm.vibration);
    readFlag(object, "Prefl", &alarm.flags, AlarmSound::FLAG_PREFLIGHT);
    readClampedTo(object, "Decimals", 0, cMAX_TELEMETRY_DECIMALS, &alarm.decimals);
    // A full list drops the alarm, and 0 is still returned.
    if (model->alarms.count() < cMAX_ALARMS)
        model->alarms.append(alarm);
    return 0;
}

void Model::saveEventSound(Json& json, EventSound& sound)
{
    json.openObject();
    putSwitch(json, "Switch", sound.trigger);
    json.addIntMember("Delay", sound.delay);
    json.addIntMember("Repeat", sound.repeat ? 1 : 0);
    json.addStringMember("File", sound.file);
    json.closeObject();
}

// Appends one sound per object in "Data" up to cMAX_SOUNDEVENTS; entries past that limit are read
// but not stored. The first element that is not an object ends the loop.
int Model::loadEventSounds(Model* model, Vector<JsonKeyValue*>* object)
{
    Vector<JsonValue*>* data = Json::findArray("Data", object);
    for (int i = 0; data && i < static_cast<int>(data->count()); ++i) {
        Vector<JsonKeyValue*>* entry = Json::findObject(i, data);
        if (!entry)
            break;
        EventSound sound;
        takeSoundName(Json::findString("File", entry), sound.file);
        readSwitch(entry, "Switch", sound.trigger);
        readClampedTo(entry, "Delay", 0, 250, &sound.delay);
        readFlag(entry, "Repeat", &sound.repeat, 1);
        if (model->eventSounds.count() < cMAX_SOUNDEVENTS)
            model->eventSounds.append(sound);
    }
    return 0;
}

// Writes a plain array without keys, so the order is the format: control, type, then the file
// name, which loadSoundOfControl takes from element 2.
void Model::saveSoundOfControl(Json& json, SoundOfControl& sound)
{
    json.openArray();
    saveSwitch(json, sound.control);
    json.addInt(sound.type);
    json.addString(sound.file);
    json.addString(sound.file);
    json.closeArray();
}

int Model::loadSoundOfControl(Model* model, Vector<JsonKeyValue*>* object)
{
    Vector<JsonValue*>* data = Json::findArray("Data", object);
    for (int i = 0; data && i < cMAX_SOUNDS_OF_CONTROLS; ++i) {
        Vector<JsonValue*>* entry = Json::findArray(i, data);
        if (!entry)
            break;
        // An empty array keeps its place, so the following entries still match their slots, and
        // the sound in this slot is not changed.
        if (entry->count() == 0)
            continue;
        String* control = Json::findString(0, entry);
        int* type = Json::findInt(1, entry);
        String* file = Json::findString(2, entry);
        // A file name must leave room for the terminator in SoundOfControl::file. One that is too
        // long makes the load return 1, where copyCut would have shortened it.
        if (!control || !type || !file || file->length() >= static_cast<int>(sizeof(SoundOfControl::file)))
            return 1;
        SoundOfControl& sound = model->soundsOfControls[i];
        loadSwitch(control, sound.control);
        sound.type = *type;
        takeSoundName(file, sound.file);
    }
    return 0;
}

void Model::saveAudioSettings(Json& json, AudioPlayerSetting& player)
{
    openRecord(json, "Audioplay");
    json.addStringMember("Path", player.path.c_str());
    putSwitch(json, "Next", player.next);
    putSwitch(json, "Prev", player.prev);
    putFlag(json, "Cont", player.playerFlags, AudioPlayerSetting::FLAG_CONTINUOUS);
    json.closeObject();
}

int Model::loadAudioSettings(Model* model, Vector<JsonKeyValue*>* object)
{
    AudioPlayerSetting& player = model->audioPlayer;
    readFlag(object, "Cont", &player.playerFlags, AudioPlayerSetting::FLAG_CONTINUOUS);
    String* path = Json::findString("Path", object);
    // A path that isDataPath does not accept is ignored, and the player keeps its current one. The
    // other members are still loaded.
    if (path && isDataPath(path->c_str()))
        player.path.assign(*path);
    readSwitch(object, "Next", player.next);
    readSwitch(object, "Prev", player.prev);
    return 0;
}

void Model::saveVoiceRecSettings(Json& json, VoiceRecognitionSettings& settings)
{
    openRecord(json, "VoiceRec");
    putSwitch(json, "PTT", settings.pushToTalk);
    json.addIntMember("Mode", settings.mode);
    json.addIntMember("Active", static_cast<int>(settings.active));
    json.closeObject();
}

int Model::loadVoiceRecSettings(Model* model, Vector<JsonKeyValue*>* object)
{
    VoiceRecognitionSettings& settings = model->voiceRecSettings;
    readSwitch(object, "PTT", settings.pushToTalk);
    // Mode is limited to 0 to 2, while "Active" below is stored without a range.
    readClampedTo(object, "Mode", 0, 2, &settings.mode);
    readAs(object, "Active", &settings.active);
    return 0;
}

void Model::saveVario(Json& json, Vario& vario)
{
    openRecord(json, "Vario");
    json.addIntMember("Mode", static_cast<int>(vario.mode));
    putSwitch(json, "Switch", vario.switchItem);
    json.openObjectVar("Setting");
    json.openArray();
    for (const VarioSettings& settings : vario.settings)
        saveVarioSettings(json, settings);
    json.closeArray();
    json.closeObjectVar();
    json.closeObject();
}

// Accepts two forms of the record: a "Setting" array with one object per setting, or the older one
// with the members directly in the record. A bare record changes nothing.
int Model::loadVario(Model* model, Vector<JsonKeyValue*>* object)
{
    if (holdsNothing(object))
        return 0;
    Vario& vario = model->vario;
    readSwitch(object, "Switch", vario.switchItem);
    readClampedTo(object, "Mode", 0, cMAX_VARIO_MODE, &vario.mode);
    if (Vector<JsonValue*>* settings = Json::findArray("Setting", object)) {
        for (int i = 0; i < Vario::cSETTINGS; ++i) {
            // An entry that is missing or not an object is passed over, and the loop goes on, so
            // the other settings still load by position.
            if (Vector<JsonKeyValue*>* entry = Json::findObject(i, settings))
                loadVarioSettings(vario.settings[i], entry);
        }
        return 0;
    }
    // The older form holds one settings record in the record itself; it becomes all three.
    VarioSettings& last = vario.settings[Vario::cSETTINGS - 1];
    // Cleared first so that a record without "En" gives 0, which the copies below then take over.
    last.enabled = 0;
    loadVarioSettings(last, object);
    for (int i = 0; i < Vario::cSETTINGS - 1; ++i)
        vario.settings[i] = last;
    // Has to follow the copying. A record without "En" thus gives three equal settings of which
    // only the last is enabled; with "En" set to 1, all three are.
    last.enabled = 1;
    return 0;
}

void Model::saveVoice(Json& json, VoiceConfig& voice)
{
    openRecord(json, "Voice");
    json.addIntMember("Timer-ID", voice.timerId);
    putSwitch(json, "TimerSw", voice.timerSwitch);
    json.addIntMember("Timer-Prev", voice.timerPrevious ? 1 : 0);
    json.addIntMember("Timeout", voice.timeout);
    putSwitch(json, "RepeatSw", voice.repeatSwitch);
    putSwitch(json, "TrigSw", voice.triggerSwitch);
    for (const VoiceArrayBits& bits : cVoiceArrays) {
        // Picks the byte that holds this array's priority. With voiceFlags 0x0B, "U-Rx" is written
        // as [1,1,2]: 0x02 and 0x01 are set, and 0x0B & 0x0C is 8, which shifted by 2 gives 2.
        const unsigned char priorities = bits.priorityInFlags ? voice.voiceFlags : voice.voicePriorities;
        json.openObjectVar(bits.key);
        json.openArray();
        putFlagBit(json, voice.voiceFlags, bits.repeat);
        putFlagBit(json, voice.voiceFlags, bits.trigger);
        json.addInt((priorities & bits.priorityMask) >> bits.priorityShift);
        json.closeArray();
        json.closeObjectVar();
    }
    json.closeObject();
}

// Updates the voice settings in place. Each of the three arrays may be short or absent; the bits
// for values that are not there stay as they were.
int Model::loadVoice(Model* model, Vector<JsonKeyValue*>* object)
{
    VoiceConfig& voice = model->voiceConfig;
    readAs(object, "Timer-ID", &voice.timerId);
    readSwitch(object, "TimerSw", voice.timerSwitch);
    readFlag(object, "Timer-Prev", &voice.timerPrevious, 1);
    readClampedTo(object, "Timeout", 0, 250, &voice.timeout);
    readSwitch(object, "RepeatSw", voice.repeatSwitch);
    readSwitch(object, "TrigSw", voice.triggerSwitch);
    for (const VoiceArrayBits& bits : cVoiceArrays) {
        int values[cVOICE_ARRAY_SIZE];
        // The full int range is allowed because the values are reduced further down: the first two
        // to on or off, the third by its mask.
        const int count = readClampedInts(object, bits.key, INT_MIN, INT_MAX, values, cVOICE_ARRAY_SIZE);
        if (count > 0)
            setBits(&voice.voiceFlags, bits.repeat, values[0] != 0);
        if (count > 1)
            setBits(&voice.voiceFlags, bits.trigger, values[1] != 0);
        if (count > 2) {
            // For "A2", a priority of 2 becomes 8 and goes into bits 2 and 3 of voicePriorities.
            // Clearing the old bits and masking the new ones keeps the neighbouring settings in
            // the same byte intact.
            unsigned char* priorities = bits.priorityInFlags ? &voice.voiceFlags : &voice.voicePriorities;
            *priorities = static_cast<unsigned char>((*priorities & ~bits.priorityMask)
                                                     | ((values[2] << bits.priorityShift) & bits.priorityMask));
        }
    }
    return 0;
}
