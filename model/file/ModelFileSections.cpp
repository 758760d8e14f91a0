/*
 * Writes a model's settings to JSON and reads them back, covering the global, type-specific,
 * common, command, mix, telemetry, menu and control data. Writers and loaders work in pairs that
 * share keys, array positions and flag bits, so a change on one side needs the same change on the
 * other. Loaders take a parsed object, look up each value and limit many of them before storing,
 * and an absent key mostly leaves the field as it was. They return 0 for success or skipped data,
 * 1 for an unusable record and 5 when an append fails. Some of them also use the shared config
 * object: loadCommon changes its stick control types, and loadControls compares file entries with
 * it.
 */
#include "base/Json.h"
#include "base/MathUtils.h"
#include "base/String.h"
#include "model/Model.h"
#include "model/file/ModelFile.h"
#include "settings/Config.h"
#include "settings/Control.h"

#include <cstring>

using namespace ModelFileIo;

namespace {

constexpr const char* cFIRMWARE_VERSION_TEXT = "5.06";
// These slot numbers index the transmitter's controls. The two sticks at 18 and 19 lie between the
// switches (8 to 17) and the auxiliary range (20 to 25), and loadControls handles each range
// differently, so the ranges must stay in step with the control list.
constexpr int cCONTROL_K_SLOT = 18;
constexpr int cCONTROL_L_SLOT = 19;
constexpr int cFIRST_SWITCH_SLOT = 8;
constexpr int cLAST_SWITCH_SLOT = 17;
constexpr int cFIRST_AUXILIARY_SLOT = 20;
constexpr int cLAST_AUXILIARY_SLOT = 25;
// Longest command text that loadCommand accepts. A longer one is dropped whole, not cut to this
// length.
constexpr int cMAX_COMMAND_TEXT = 39;
constexpr int cMAX_USER_MENU_ENTRY = 56;
constexpr int cMAX_MIX_FUNCTION_CODE = 43;
// Full length of the "RC-Switch" array. loadCommon compares the element count with it to tell
// whether the final byte is present.
constexpr int cRC_SWITCH_ELEMENTS = 7;

// Indexed by model type minus one, so the order must follow the model type values, starting with
// the aeroplane.
const char* const modelTypeNames[] = {"Aero", "Heli", "General", "Copter"};

// Assigns a picture path from the file only when it stays inside the data folder.
void readDataPath(Vector<JsonKeyValue*>* object, const char* key, String& target)
{
    // A missing key or a rejected path leaves the target unchanged, so a bad entry in the file
    // does not erase the picture already set.
    String* text = Json::findString(key, object);
    if (text && isDataPath(text->c_str()))
        target.assign(*text);
}

// Applies "Control-K" or "Control-L" to the transmitter's slot as it is, type 8 unresolved.
void applyStickControlType(int slot, int type)
{
    // Every type but the automatic one goes through the typed setter. Both callers limit the value
    // to 0 to 8 first, which is what makes the cast to ControlType acceptable.
    if (type != CONTROL_AUTO) {
        config.control.setControlType(slot, static_cast<ControlType>(type));
        return;
    }
    config.control.setRawControlType(slot, type);
}

} // namespace

// Stores the identity of the model and of the transmitter that saved it. loadGlobal later uses
// "Version" and "txID" together to decide whether the file came from a different transmitter, so
// both must be written.
void Model::writeGlobal(Json& json)
{
    json.openObjectVar(cGLOBAL_SECTION);
    openRecord(json, cGLOBAL_SECTION);
    json.addIntMember("Version", cMODEL_FILE_VERSION);
    json.addStringMember("TxVers", cFIRMWARE_VERSION_TEXT);
    // The IDs are unsigned but JSON integers here are signed, so a large ID appears negative in
    // the file: 0xFFFFFFFF is written as -1, and the cast back in loadGlobal restores the same
    // bits.
    json.addIntMember("Receiver-ID1", static_cast<int>(receiverId1));
    json.addIntMember("Receiver-ID2", static_cast<int>(receiverId2));
    json.addIntMember("STxID", static_cast<int>(studentTxId));
    json.addIntMember("TTxID", static_cast<int>(teacherTxId));
    json.addIntMember("txID", static_cast<int>(cTRANSMITTER_ID));
    json.addStringMember("Name", name.c_str());
    json.addStringMember("Desc", description.c_str());
    json.addStringMember("Img", image.c_str());
    putFlag(json, "Rx-900", receiverFlags, RECEIVER_900);
    json.addIntMember("Rx-ID900", static_cast<int>(receiverId900));
    putSwitch(json, "Rx-900Sw", receiver900Switch);
    putFlag(json, "IgnPPM", receiverFlags, RECEIVER_IGNORE_PPM);
    json.addStringMember("Filename", fileName);
    json.addIntMember("Model-Type", static_cast<int>(modelType));
    // The language comes from the current settings, not from the model's fileLanguage, because
    // that field holds the language of the file that was last loaded.
    json.addStringMember(cNAMES_LANGUAGE_KEY, config.getLanguage());
    json.closeObject();
    json.closeObjectVar();
}

int Model::loadGlobal(Model* model, Vector<JsonKeyValue*>* object)
{
    int value;
    // Cleared first so that a result from an earlier load cannot survive. It then receives the
    // file's version if that differs from ours, or our own version number if the versions agree
    // but the transmitter ID does not. A file without "Version" leaves it at 0.
    model->transmitterDifferent = 0;
    if (readInt(object, "Version", &value)) {
        if (value != cMODEL_FILE_VERSION) {
            model->transmitterDifferent = static_cast<uint16_t>(value);
        } else {
            // The ID is compared only when the versions match. A missing or zero ID counts as no
            // difference, so files that carry no transmitter ID are not flagged.
            int txId;
            if (readInt(object, "txID", &txId) && txId != 0 && static_cast<uint32_t>(txId) != cTRANSMITTER_ID)
                model->transmitterDifferent = static_cast<uint16_t>(cMODEL_FILE_VERSION);
        }
    }
    if (readInt(object, "Receiver-ID1", &value))
        model->receiverId1 = static_cast<uint32_t>(value);
    if (readInt(object, "Receiver-ID2", &value))
        model->receiverId2 = static_cast<uint32_t>(value);
    if (readInt(object, "STxID", &value))
        model->studentTxId = static_cast<uint32_t>(value);
    if (readInt(object, "TTxID", &value))
        model->teacherTxId = static_cast<uint32_t>(value);
    if (String* text = Json::findString("Name", object))
        model->name.assign(*text);
    if (String* text = Json::findString("Desc", object))
        model->description.assign(*text);
    readDataPath(object, "Img", model->image);
    readFlag(object, "Rx-900", &model->receiverFlags, RECEIVER_900);
    if (readInt(object, "Rx-ID900", &value))
        model->receiverId900 = static_cast<uint32_t>(value);
    readSwitch(object, "Rx-900Sw", model->receiver900Switch);
    readFlag(object, "IgnPPM", &model->receiverFlags, RECEIVER_IGNORE_PPM);
    readName(object, "Filename", model->fileName, sizeof model->fileName);
    // Limited to the known types because the type selects which set of type-specific members is
    // written later.
    readClampedTo(object, "Model-Type", MODEL_AERO, MODEL_COPTER, &model->modelType);
    readName(object, cNAMES_LANGUAGE_KEY, model->fileLanguage, sizeof model->fileLanguage);
    return 0;
}

// Writes the section whose members depend on the model type. The type appears here as a name,
// while the global section holds it as a number. Exactly one of the four saveInfo methods adds its
// members to the open record, so none of them opens or closes an object itself.
void Model::writeTypeSpecific(Json& json)
{
    // A type outside the known range is treated as an aeroplane. This keeps the index type - 1
    // inside the four-entry name table and agrees with the default branch of the switch below.
    const unsigned int type = modelType >= MODEL_AERO && modelType <= MODEL_COPTER ? modelType : MODEL_AERO;
    json.openObjectVar("Type-Specific");
    openRecord(json, "Type-Specific");
    json.addStringMember("Model-Type", modelTypeNames[type - 1]);
    switch (type) {
    case MODEL_HELI:
        saveInfoHeli(json);
        break;
    case MODEL_GENERAL:
        saveInfoGeneral(json);
        break;
    case MODEL_COPTER:
        saveInfoCopter(json);
        break;
    default:
        saveInfoAero(json);
        break;
    }
    json.closeObject();
    json.closeObjectVar();
}

void Model::saveInfoAero(Json& json)
{
    json.addIntMember("Wing-Type", static_cast<int>(wingType));
    json.addIntMember("Tail-Type", static_cast<int>(tailType));
    json.addIntMember("Motor-Count", static_cast<signed char>(motorCount));
    // Written as a constant because loadInfoAero sets the status bit without reading this key.
    // Only the general type stores a real choice here.
    json.addIntMember("Motor-Single-Direction", 1);
    json.addIntMember("Gear-Servos", gearServos);
    json.addIntMember("Airbrake-Servos", airbrakeServos);
    putFlag(json, "G-Ailvator", globalFlags, GLOBAL_AILEVATOR);
    putFlag(json, "G-Delta", globalFlags, GLOBAL_DELTA);
    putFlag(json, "G-VTail", globalFlags, GLOBAL_VTAIL);
    putFlag(json, "G-ADiff", globalFlags, GLOBAL_DIFFERENTIAL);
    // Several bits of globalFlags are used as plain numbers: 0x01 for "G-Gyro3", 0x20 here, 0x40
    // for "G-THRLim" and 0x80 for "G-Telem" in the common section. The loaders repeat the same
    // numbers, so a bit must be changed in both places, and a new flag must not reuse one of
    // these.
    putFlag(json, "G-ABrake", globalFlags, 0x20);
    putFlag(json, "G-SnapR", optionFlags, OPTION_GLOBAL_SNAP_ROLL);
    putFlag(json, "Gyro1", heliFlags, HELI_GYRO1);
    putFlag(json, "Gyro2", heliFlags, HELI_GYRO2);
    putFlag(json, "Gyro3", heliFlags, HELI_GYRO3);
    putFlag(json, "G-Gyro", heliFlags, HELI_GLOBAL_GYRO);
    putFlag(json, "G-Gyro2", heliFlags, HELI_GLOBAL_GYRO2);
    putFlag(json, "G-Gyro3", globalFlags, 0x01);
}

// Reads the members that saveInfoAero wrote. Flags are merged bit by bit into fields shared with
// other sections, so assigning a whole flag field here would wipe bits that other loaders have
// set.
int Model::loadInfoAero(Model* model, Vector<JsonKeyValue*>* object)
{
    readClampedTo(object, "Wing-Type", 0, 6, &model->wingType);
    readClampedTo(object, "Tail-Type", 0, 5, &model->tailType);
    readClampedTo(object, "Motor-Count", 0, 4, &model->motorCount);
    // Set regardless of the file, to match the constant 1 that saveInfoAero writes.
    model->statusFlags |= STATUS_SINGLE_DIRECTION;
    readClampedTo(object, "Gear-Servos", 0, 4, &model->gearServos);
    readClampedTo(object, "Airbrake-Servos", 0, 2, &model->airbrakeServos);
    readFlag(object, "G-Ailvator", &model->globalFlags, Model::GLOBAL_AILEVATOR);
    readFlag(object, "G-Delta", &model->globalFlags, Model::GLOBAL_DELTA);
    readFlag(object, "G-VTail", &model->globalFlags, Model::GLOBAL_VTAIL);
    readFlag(object, "G-ADiff", &model->globalFlags, Model::GLOBAL_DIFFERENTIAL);
    readFlag(object, "G-ABrake", &model->globalFlags, 0x20);
    readFlag(object, "G-SnapR", &model->optionFlags, OPTION_GLOBAL_SNAP_ROLL);
    readFlag(object, "Gyro1", &model->heliFlags, HELI_GYRO1);
    readFlag(object, "Gyro2", &model->heliFlags, HELI_GYRO2);
    readFlag(object, "Gyro3", &model->heliFlags, HELI_GYRO3);
    readFlag(object, "G-Gyro", &model->heliFlags, HELI_GLOBAL_GYRO);
    readFlag(object, "G-Gyro2", &model->heliFlags, HELI_GLOBAL_GYRO2);
    readFlag(object, "G-Gyro3", &model->globalFlags, 0x01);
    return 0;
}

// Writes the helicopter members. The first gyro flag has no key here, unlike in the aeroplane and
// copter sections, so loading a helicopter does not touch that bit.
void Model::saveInfoHeli(Json& json)
{
    json.addIntMember("Swash-Type", static_cast<int>(swashType));
    json.addIntMember("Heli", heli);
    putFlag(json, "Servo-Rear", outputFlags, OUTPUT_SERVO_REAR);
    putFlag(json, "Sw-Ring", heliFlags, HELI_SWASH_RING);
    json.addIntMember("SwR-Val", swashRingValue);
    putFlag(json, "Governor", heliFlags, HELI_GOVERNOR);
    putFlag(json, "G-Governor", heliFlags, HELI_GLOBAL_GOVERNOR);
    putFlag(json, "Gyro2", heliFlags, HELI_GYRO2);
    putFlag(json, "Gyro3", heliFlags, HELI_GYRO3);
    putFlag(json, "G-Gyro", heliFlags, HELI_GLOBAL_GYRO);
    putFlag(json, "G-Gyro2", heliFlags, HELI_GLOBAL_GYRO2);
    putFlag(json, "G-Gyro3", globalFlags, 0x01);
    putFlag(json, "G-THRLim", globalFlags, 0x40);
    // The element count is taken from the array's own size, so this line follows if the array
    // grows. It relies on leverLengths being a real array member, since sizeof on a pointer would
    // give a wrong count.
    json.addIntArrayMember("Lever-Lengths", leverLengths, static_cast<int>(sizeof leverLengths / sizeof leverLengths[0]));
    json.addIntMember("Servo-Angle", servoAngle);
    json.addIntMember("Servo-Rotation", servoRotation);
    json.addIntMember("Swash-Aileron", swashAileron);
    json.addIntMember("Swash-Elevator", swashElevator);
    json.addIntMember("Swash-Collective", swashCollective);
    json.addIntMember("Motor-Count", 1);
    json.addIntMember("Motor-Single-Direction", 1);
}

int Model::loadInfoHeli(Model* model, Vector<JsonKeyValue*>* object)
{
    readClampedTo(object, "Swash-Type", 0, 2, &model->swashType);
    readClampedTo(object, "Heli", 0, 1, &model->heli);
    readFlag(object, "Servo-Rear", &model->outputFlags, OUTPUT_SERVO_REAR);
    readFlag(object, "Sw-Ring", &model->heliFlags, HELI_SWASH_RING);
    // The ring value, angle and rotation ranges are applied when loading only; the writer stores
    // the fields as they are. A widened range in the editor must therefore be widened here too, or
    // saved values would change on the next load.
    readClampedTo(object, "SwR-Val", 50, 150, &model->swashRingValue);
    readFlag(object, "Governor", &model->heliFlags, HELI_GOVERNOR);
    readFlag(object, "G-Governor", &model->heliFlags, HELI_GLOBAL_GOVERNOR);
    readFlag(object, "Gyro2", &model->heliFlags, HELI_GYRO2);
    readFlag(object, "Gyro3", &model->heliFlags, HELI_GYRO3);
    readFlag(object, "G-Gyro", &model->heliFlags, HELI_GLOBAL_GYRO);
    readFlag(object, "G-Gyro2", &model->heliFlags, HELI_GLOBAL_GYRO2);
    readFlag(object, "G-Gyro3", &model->globalFlags, 0x01);
    readFlag(object, "G-THRLim", &model->globalFlags, 0x40);
    readClampedArray(object, "Lever-Lengths", 0, 125, model->leverLengths);
    readClampedTo(object, "Servo-Angle", 30, 150, &model->servoAngle);
    readClampedTo(object, "Servo-Rotation", -90, 90, &model->servoRotation);
    readClampedTo(object, "Swash-Aileron", -100, 100, &model->swashAileron);
    readClampedTo(object, "Swash-Elevator", -100, 100, &model->swashElevator);
    readClampedTo(object, "Swash-Collective", -100, 100, &model->swashCollective);
    // Both values are fixed for a helicopter. The file's "Motor-Count" and
    // "Motor-Single-Direction" are not read, so editing them in the file has no effect.
    model->statusFlags |= STATUS_SINGLE_DIRECTION;
    model->motorCount = 1;
    return 0;
}

// The only type for which the motor direction is a real setting: the flag is saved as it stands
// and read back, while the other three types force it on.
void Model::saveInfoGeneral(Json& json)
{
    json.addIntMember("Motor-Count", static_cast<signed char>(motorCount));
    putFlag(json, "Motor-Single-Direction", statusFlags, STATUS_SINGLE_DIRECTION);
}

int Model::loadInfoGeneral(Model* model, Vector<JsonKeyValue*>* object)
{
    readClampedTo(object, "Motor-Count", 0, 4, &model->motorCount);
    readFlag(object, "Motor-Single-Direction", &model->statusFlags, STATUS_SINGLE_DIRECTION);
    return 0;
}

void Model::saveInfoCopter(Json& json)
{
    // The first gyro is stored under "Gyro" here but under "Gyro1" for an aeroplane, although both
    // use the same bit. The loader expects the same difference, so the keys cannot simply be made
    // uniform.
    putFlag(json, "Gyro", heliFlags, HELI_GYRO1);
    putFlag(json, "Gyro2", heliFlags, HELI_GYRO2);
    putFlag(json, "Gyro3", heliFlags, HELI_GYRO3);
    putFlag(json, "G-Gyro", heliFlags, HELI_GLOBAL_GYRO);
    putFlag(json, "G-Gyro2", heliFlags, HELI_GLOBAL_GYRO2);
    putFlag(json, "G-Gyro3", globalFlags, 0x01);
    json.addIntMember("Gimbal", gimbal);
    json.addIntMember("Gear-Servos", static_cast<signed char>(gearServos));
    json.addIntMember("Motor-Count", 1);
    json.addIntMember("Motor-Single-Direction", 1);
}

int Model::loadInfoCopter(Model* model, Vector<JsonKeyValue*>* object)
{
    readFlag(object, "Gyro", &model->heliFlags, HELI_GYRO1);
    readFlag(object, "Gyro2", &model->heliFlags, HELI_GYRO2);
    readFlag(object, "Gyro3", &model->heliFlags, HELI_GYRO3);
    readFlag(object, "G-Gyro", &model->heliFlags, HELI_GLOBAL_GYRO);
    readFlag(object, "G-Gyro2", &model->heliFlags, HELI_GLOBAL_GYRO2);
    readFlag(object, "G-Gyro3", &model->globalFlags, 0x01);
    readClampedTo(object, "Gimbal", 0, 2, &model->gimbal);
    readClampedTo(object, "Gear-Servos", 0, 4, &model->gearServos);
    // As for the helicopter, these are forced to the values the writer always stores, and the
    // file's own entries are not consulted.
    model->statusFlags |= STATUS_SINGLE_DIRECTION;
    model->motorCount = 1;
    return 0;
}

// Writes settings that do not depend on the model type. Several of them are unnamed arrays in
// which position alone gives the meaning, so elements may be appended but not reordered without
// breaking loadCommon.
void Model::writeCommon(Json& json)
{
    json.openObjectVar("Common");
    openRecord(json, "Common");
    // Stored in thousands, so the remainder is lost: a time of 12345 is written as 12 and comes
    // back as 12000. The loader multiplies by 1000 for this key only.
    json.addIntMember("Model-Time2", static_cast<int>(modelTime / 1000));
    json.addIntMember("Time-Reset", static_cast<int>(timeReset));

    json.openObjectVar("G-Trims");
    json.openArray();
    for (uint8_t trim : globalTrims)
        json.addInt(trim ? 1 : 0);
    json.closeArray();
    json.closeObjectVar();

    putFlag(json, "Alrm-Enable-Morse", optionFlags, OPTION_MORSE);
    json.openObjectVar("Alrm-Morse-Files");
    json.openArray();
    // Each letter is a pair of file name and enabled state. The state is one bit of morseEnabled
    // at the letter's index, so letter 2 uses the mask 1 << 2.
    for (int letter = 0; letter < cMORSE_LETTERS; ++letter) {
        json.openArray();
        json.addString(morseFiles[letter]);
        json.addInt((morseEnabled >> letter) & 1);
        json.closeArray();
    }
    json.closeArray();
    json.closeObjectVar();

    json.openObjectVar("Tr-Switches");
    json.openArray();
    // Each entry holds switch text, flag and channel number, in the order that loadCommon reads as
    // elements 0, 1 and 2.
    for (const TrainerChannel& channel : trainerChannels) {
        json.openArray();
        saveSwitch(json, channel.switchItem);
        json.addInt(channel.flag ? 1 : 0);
        json.addInt(channel.channel);
        json.closeArray();
    }
    json.closeArray();
    json.closeObjectVar();

    json.openObjectVar("Save-Ctrl");
    putSwitchArray(json, logControls, cMAX_LOG_CONTROLS);
    json.closeObjectVar();

    putFlag(json, "G-Telem", globalFlags, 0x80);
    putFlag(json, "HF-Double", statusFlags, STATUS_DOUBLE_PATH);
    putFlag(json, "Log-RX", statusFlags, STATUS_LOG_RX);
    putFlag(json, "Log-Alms", logFlags, LOG_ALARMS);
    // The masked bits are written without a shift, and the loader puts the number back the same
    // way, so the mode has to stay in the lowest bits of outputFlags.
    json.addIntMember("Dbl-Mode", outputFlags & OUTPUT_DOUBLE_MODE_MASK);
    putFlag(json, "24ch", outputFlags, OUTPUT_24_CHANNELS);
    json.addIntMember("Throtle-Cut-Value", throttleCutValue);
    json.addIntMember("Throtle-Idle-Value", throttleIdleValue);
    putSwitch(json, "Throtle-Cut-Switch", throttleCutSwitch);
    putSwitch(json, "Throtle-Idle-Switch", throttleIdleSwitch);
    putSwitch(json, "Autotrim-Switch", autotrimSwitch);
    putSwitch(json, "Trainer-Switch", trainerSwitch);
    putSwitch(json, "Logging-Switch", loggingSwitch);
    putFlag(json, "Log-Mode", optionFlags, OPTION_LOG_MODE);
    putSwitch(json, "Marker-Switch", markerSwitch);
    putSwitch(json, "Telemetry-Voice-Switch", telemetryVoiceSwitch);
    putSwitch(json, "Mnu-lft", menuLeftSwitch);
    putSwitch(json, "Mnu-rgt", menuRightSwitch);
    putSwitch(json, "FM-Annonc", flightModeAnnounceSwitch);
    json.addIntMember("Control-K", static_cast<int>(controlK));
    json.addIntMember("Control-L", static_cast<int>(controlL));
    json.addIntMember("ClockID", static_cast<int>(clockId));
    json.addIntMember("ClockPar", clockParam);
    json.addIntMember("ClockType", clockType);
    json.addIntMember("ColorP", colorProfile);
    json.addIntMember("ImgBg", backgroundImageOn);
    json.addStringMember("ImgBgPth", backgroundImage.c_str());
    json.addIntMember("ImgBgT", backgroundTransparency);

    json.openObjectVar("RC-Switch");
    json.openArray();
    // Seven elements in fixed order: switch, enabled, ID, inverted, two texts and a byte. The
    // enabled state comes from optionFlags, while the inverted state is bit 0 of rcSwitchFlags.
    saveSwitch(json, rcSwitch);
    json.addInt((optionFlags & OPTION_RC_SWITCH) ? 1 : 0);
    json.addInt(static_cast<int>(rcSwitchId));
    json.addInt(rcSwitchFlags & 0x01);
    json.addString(rcSwitchText1);
    json.addString(rcSwitchText2);
    json.addInt(rcSwitchByte);
    json.closeArray();
    json.closeObjectVar();

    json.closeObject();
    json.closeObjectVar();
}

int Model::loadCommon(Model* model, Vector<JsonKeyValue*>* object)
{
    int value;
    // Widened to 64 bits before multiplying, since a stored 3000000 gives 3000000000, which does
    // not fit a 32-bit int.
    if (readInt(object, "Model-Time2", &value))
        model->modelTime = static_cast<uint64_t>(static_cast<int64_t>(value) * 1000);
    // This second key holds the time unscaled. It is read last, so it wins if a file contains both
    // keys.
    if (readInt(object, "Model-Time", &value))
        model->modelTime = static_cast<uint64_t>(static_cast<int64_t>(value));
    readClampedTo(object, "Time-Reset", 0, 3, &model->timeReset);

    if (Vector<JsonValue*>* trims = Json::findArray("G-Trims", object)) {
        // Reading stops at the first missing or non-integer element, and the remaining trims keep
        // their current values. Any non-zero number counts as on.
        for (int i = 0; i < cMAX_TRIMS; ++i) {
            int* trim = Json::findInt(i, trims);
            if (!trim)
                break;
            model->globalTrims[i] = *trim ? 1 : 0;
        }
    }

    readFlag(object, "Alrm-Enable-Morse", &model->optionFlags, OPTION_MORSE);
    if (Vector<JsonValue*>* letters = Json::findArray("Alrm-Morse-Files", object)) {
        for (int letter = 0; letter < static_cast<int>(letters->count()); ++letter) {
            Vector<JsonValue*>* entry = Json::findArray(letter, letters);
            if (!entry)
                break;
            // Checked before either array access below, so entries beyond the known letters are
            // passed over and cannot write outside morseFiles or shift past the letter bits.
            if (letter >= cMORSE_LETTERS)
                continue;
            takeSoundName(Json::findString(0, entry), model->morseFiles[letter]);
            // Without a second element the letter's enabled bit stays as it was; with one, the bit
            // is explicitly set or cleared.
            if (int* enabled = Json::findInt(1, entry)) {
                if (*enabled)
                    model->morseEnabled |= 1u << letter;
                else
                    model->morseEnabled &= ~(1u << letter);
            }
        }
    }

    if (Vector<JsonValue*>* channels = Json::findArray("Tr-Switches", object)) {
        for (int i = 0; i < cMAX_TRAINER_CHANNELS; ++i) {
            Vector<JsonValue*>* entry = Json::findArray(i, channels);
            if (!entry)
                break;
            TrainerChannel& channel = model->trainerChannels[i];
            if (String* text = Json::findString(0, entry))
                loadSwitch(text, channel.switchItem);
            if (int* flag = Json::findInt(1, entry))
                channel.flag = *flag ? 1 : 0;
            if (int* number = Json::findInt(2, entry)) {
                // The upper limit comes from the current settings, not from a constant, so the
                // same file can load differently: with 16 channels configured, a stored 20 becomes
                // 16.
                const int limit = config.getChannels();
                channel.channel = static_cast<signed char>(*number < limit ? *number : limit);
            }
        }
    }

    if (Vector<JsonValue*>* controls = Json::findArray("Save-Ctrl", object)) {
        for (int i = 0; i < cMAX_LOG_CONTROLS; ++i) {
            String* text = Json::findString(i, controls);
            if (!text)
                break;
            loadSwitch(text, model->logControls[i]);
        }
    }

    readFlag(object, "G-Telem", &model->globalFlags, 0x80);
    readFlag(object, "HF-Double", &model->statusFlags, STATUS_DOUBLE_PATH);
    readFlag(object, "Log-RX", &model->statusFlags, STATUS_LOG_RX);
    readFlag(object, "Log-Alms", &model->logFlags, LOG_ALARMS);
    // The old mode bits are cleared before the new ones are added. Without that, changing from
    // mode 1 to mode 2 would combine to 3. The other bits of outputFlags are kept.
    if (readClamped(object, "Dbl-Mode", 0, 3, &value))
        model->outputFlags = static_cast<uint8_t>((model->outputFlags & ~OUTPUT_DOUBLE_MODE_MASK) | value);
    readFlag(object, "24ch", &model->outputFlags, OUTPUT_24_CHANNELS);
    readClampedTo(object, "Throtle-Cut-Value", -8000, 8000, &model->throttleCutValue);
    readClampedTo(object, "Throtle-Idle-Value", -4000, 4000, &model->throttleIdleValue);
    readSwitch(object, "Throtle-Cut-Switch", model->throttleCutSwitch);
    readSwitch(object, "Throtle-Idle-Switch", model->throttleIdleSwitch);
    readSwitch(object, "Autotrim-Switch", model->autotrimSwitch);
    readSwitch(object, "Trainer-Switch", model->trainerSwitch);
    readSwitch(object, "Logging-Switch", model->loggingSwitch);
    readFlag(object, "Log-Mode", &model->optionFlags, OPTION_LOG_MODE);
    readSwitch(object, "Marker-Switch", model->markerSwitch);
    readSwitch(object, "Telemetry-Voice-Switch", model->telemetryVoiceSwitch);
    readSwitch(object, "Mnu-lft", model->menuLeftSwitch);
    readSwitch(object, "Mnu-rgt", model->menuRightSwitch);
    readSwitch(object, "FM-Annonc", model->flightModeAnnounceSwitch);
    // Besides storing the value in the model, this changes the shared control configuration at
    // once. It happens only when the key could be read, so a file without it leaves the
    // transmitter's stick type alone.
    if (readClampedTo(object, "Control-K", 0, 8, &model->controlK))
        applyStickControlType(cCONTROL_K_SLOT, static_cast<int>(model->controlK));
    if (readClampedTo(object, "Control-L", 0, 8, &model->controlL))
        applyStickControlType(cCONTROL_L_SLOT, static_cast<int>(model->controlL));
    if (readInt(object, "ClockID", &value))
        model->clockId = static_cast<uint32_t>(value);
    // This and the next two values are narrowed to eight bits without a range check, so only the
    // low byte is kept: 300 would be stored as 44.
    if (readInt(object, "ClockPar", &value))
        model->clockParam = static_cast<uint8_t>(value);
    if (readInt(object, "ClockType", &value))
        model->clockType = static_cast<uint8_t>(value);
    if (readInt(object, "ColorP", &value))
        model->colorProfile = static_cast<uint8_t>(value);
    if (readInt(object, "ImgBg", &value))
        model->backgroundImageOn = value ? 1 : 0;
    readDataPath(object, "ImgBgPth", model->backgroundImage);
    readClampedTo(object, "ImgBgT", 0, 100, &model->backgroundTransparency);

    if (Vector<JsonValue*>* rc = Json::findArray("RC-Switch", object)) {
        if (String* text = Json::findString(0, rc))
            loadSwitch(text, model->rcSwitch);
        if (int* enabled = Json::findInt(1, rc)) {
            if (*enabled)
                model->optionFlags |= OPTION_RC_SWITCH;
            else
                model->optionFlags &= static_cast<uint8_t>(~OPTION_RC_SWITCH);
        }
        if (int* id = Json::findInt(2, rc))
            model->rcSwitchId = static_cast<uint32_t>(*id);
        // Only bit 0 is replaced; the other bits of rcSwitchFlags survive the load.
        if (int* inverted = Json::findInt(3, rc))
            model->rcSwitchFlags = static_cast<uint8_t>((model->rcSwitchFlags & ~0x01) | (*inverted ? 1 : 0));
        takeSoundName(Json::findString(4, rc), model->rcSwitchText1);
        takeSoundName(Json::findString(5, rc), model->rcSwitchText2);
        // A shorter array has no final byte, so the field is reset to 0 and does not keep the
        // previous model's value. With a full array whose last element is not an integer, the
        // field stays unchanged.
        if (rc->count() < cRC_SWITCH_ELEMENTS)
            model->rcSwitchByte = 0;
        else if (int* channel = Json::findInt(6, rc))
            model->rcSwitchByte = static_cast<uint8_t>(*channel);
    }
    return 0;
}

// Writes one device command as its own record. The "Cmd" array holds nine integers followed by the
// text, with the command's flag bits spread out as separate 0 or 1 elements. Working state such as
// the repeat count is left out, since loadCommand starts it afresh.
void Model::saveCommand(Json& json, DeviceControlCommand& command)
{
    openRecord(json, "Command");
    json.addIntMember("InputType", command.sourceType);
    json.addIntMember("Ch", command.channel);
    json.addIntMember("Const", command.constant);
    putSwitch(json, "Control", command.control);
    json.openObjectVar("Cmd");
    json.openArray();
    json.addInt(static_cast<int>(command.deviceId));
    json.addInt(command.addr);
    json.addInt(command.id);
    json.addInt(command.size);
    json.addInt(command.isEnableSwitch() ? 1 : 0);
    json.addInt(command.isProportional() ? 1 : 0);
    json.addInt(command.isConfirm() ? 1 : 0);
    json.addInt(command.interval);
    json.addInt(command.value);
    json.addString(command.text.c_str());
    json.closeArray();
    json.closeObjectVar();
    json.closeObject();
}

// Builds the command in a local object and adds it to the model only after every required part has
// been read, so an incomplete record returns 1 and leaves the command list untouched.
int Model::loadCommand(Model* model, Vector<JsonKeyValue*>* object)
{
    Vector<JsonValue*>* cmd = Json::findArray("Cmd", object);
    if (!cmd)
        return 1;
    // These are the integers at positions 0 to 8, in the order saveCommand writes them; the text
    // follows at position 9. A single missing one rejects the whole record.
    int fields[9];
    for (int i = 0; i < 9; ++i) {
        int* field = Json::findInt(i, cmd);
        if (!field)
            return 1;
        fields[i] = *field;
    }
    String* text = Json::findString(9, cmd);
    if (!text)
        return 1;

    DeviceControlCommand command;
    command.deviceId = static_cast<uint32_t>(fields[0]);
    command.addr = static_cast<uint16_t>(fields[1]);
    command.id = static_cast<uint8_t>(fields[2]);
    int size = fields[3];
    // Limited while still an int. If it were cast to eight bits first, 257 would turn into 1 and
    // pass as a valid size.
    checkLimits(&size, 1, 4);
    command.size = static_cast<uint8_t>(size);
    uint8_t flags = 0;
    if (fields[4])
        flags |= Command::FLAG_ENABLE_SWITCH;
    if (fields[5])
        flags |= Command::FLAG_PROPORTIONAL;
    if (fields[6])
        flags |= Command::FLAG_CONFIRM;
    command.flags = flags;
    command.interval = static_cast<uint8_t>(fields[7]);
    command.value = fields[8];
    command.text.clear();
    // A text of 39 characters is kept, while one of 40 leaves the field empty. The command itself
    // is still accepted.
    if (text->length() <= cMAX_COMMAND_TEXT)
        command.text.assign(*text);

    // Must follow the assignment of command.flags, which this query depends on. The answer shapes
    // the switch item here and decides below whether its proportional bits may remain.
    const bool proportional = command.isProportional();
    command.control = SwitchItem(proportional, false);

    int inputType;
    int channel;
    int constant;
    if (!readClamped(object, "InputType", 0, 10, &inputType) || !readInt(object, "Ch", &channel)
        || !readClamped(object, "Const", -125, 125, &constant))
        return 1;
    String* control = Json::findString("Control", object);
    if (!control)
        return 1;
    command.sourceType = static_cast<uint8_t>(inputType);
    command.channel = static_cast<uint8_t>(channel);
    command.constant = static_cast<int8_t>(constant);
    loadSwitch(control, command.control);
    // Done after loadSwitch, because the text from the file can carry its own flags. For a command
    // that is not proportional, both bits are removed whatever the text said.
    if (!proportional)
        command.control.flags &= static_cast<unsigned char>(
            ~(SwitchItem::FLAG_PROPORTIONAL | SwitchItem::FLAG_PROPORTIONAL_ALLOWED));

    // Working state is not part of the file, so each loaded command starts with it reset. Note
    // that wasOn begins at 1, unlike the others.
    command.currentValue = 0;
    command.repeatCount = 0;
    command.confirmRequest = 0;
    command.latched = 0;
    command.due = 0;
    command.wasOn = 1;

    // A full list is not an error: the extra command is dropped and 0 is returned, so loading goes
    // on. Only a failed append gives 5.
    if (model->deviceCommands.count() >= cMAX_DEVICE_COMMANDS)
        return 0;
    return model->addDeviceCommand(command) != 0 ? 5 : 0;
}

// Each mix becomes an array of source, destination and the two lowest flag bits as separate
// numbers. Other members of the mix are not saved, and loadMixesMain sets them to zero.
void Model::writeMixesMain(Json& json)
{
    openWrapper(json, "Mixes-Main", "Mixes-Main");
    for (unsigned int i = 0; i < mixes.count(); ++i) {
        const FunctionMixDest& mix = mixes[i];
        json.openArray();
        json.addInt(mix.source);
        json.addInt(mix.destination);
        json.addInt(mix.flags & 0x01);
        json.addInt((mix.flags >> 1) & 0x01);
        json.closeArray();
    }
    closeWrapper(json);
}

int Model::loadMixesMain(Model* model, Vector<JsonKeyValue*>* object)
{
    Vector<JsonValue*>* data = Json::findArray("Data", object);
    if (!data)
        return 0;
    // Mixes are added to those already in the model, since the list is not cleared here. An
    // element that is not an array ends the loop, while an array lacking source or destination is
    // merely skipped.
    for (unsigned int i = 0; i < data->count(); ++i) {
        Vector<JsonValue*>* entry = Json::findArray(static_cast<int>(i), data);
        if (!entry)
            break;
        int* source = Json::findInt(0, entry);
        int* destination = Json::findInt(1, entry);
        if (!source || !destination)
            continue;
        FunctionMixDest mix;
        int code = *source;
        // Both codes are limited before being narrowed to short, so a large number in the file
        // cannot wrap around into an unrelated function code.
        checkLimits(&code, 0, cMAX_MIX_FUNCTION_CODE);
        mix.source = static_cast<short>(code);
        code = *destination;
        checkLimits(&code, 0, cMAX_MIX_FUNCTION_CODE);
        mix.destination = static_cast<short>(code);
        int* made = Json::findInt(2, entry);
        int* halfRange = Json::findInt(3, entry);
        // The two flags have opposite defaults: a missing third element means off, but a missing
        // fourth means on. So [3, 5] gives flags 0x02, while [3, 5, 1, 0] gives 0x01.
        mix.flags = static_cast<unsigned char>(((made && *made) ? 0x01 : 0) | ((!halfRange || *halfRange) ? 0x02 : 0));
        mix.switchDelayed = 0;
        mix.input1 = 0;
        mix.input2 = 0;
        mix.output1 = 0;
        mix.output2 = 0;
        if (model->mixes.count() >= cMAX_MIXES)
            continue;
        model->mixes.append(mix);
    }
    return 0;
}

void Model::writeDisplayedTelemetry(Json& json)
{
    json.openObjectVar("Displayed-Telemetry");
    json.openArray();
    // The items of all flight modes go into one flat array, and each record names its mode. Within
    // a mode the order is kept, because the loader appends records as they arrive.
    for (int mode = 0; mode < flightModeCount; ++mode) {
        Vector<TimerTelemList>& items = flightModes[mode].displayedItems;
        for (unsigned int i = 0; i < items.count(); ++i) {
            const TimerTelemList& item = items[i];
            openRecord(json, "Telemetry");
            json.addIntMember("Flight-Mode", mode);
            json.addIntMember("Item-Type", item.kind & TimerTelemList::TYPE_MASK);
            json.addIntMember("ID", item.itemId);
            json.addIntMember("Param", item.param);
            json.addIntMember("DblSize", (item.kind & TimerTelemList::FLAG_DOUBLE_SIZE) ? 1 : 0);
            json.closeObject();
        }
    }
    json.closeArray();
    json.closeObjectVar();
}

int Model::loadDisplayedTelemetry(Model* model, Vector<JsonKeyValue*>* object)
{
    int mode;
    // A missing or negative mode makes the record invalid, but a mode past the model's count is
    // quietly dropped: with three modes, index 3 returns 0. The flight mode count must therefore
    // be set before these records are loaded.
    if (!readInt(object, "Flight-Mode", &mode) || mode < 0)
        return 1;
    if (mode >= model->flightModeCount)
        return 0;
    TimerTelemList item;
    // Stays 0 when the record has no usable "Item-Type", so such an item is still added, as type
    // 0.
    int type = 0;
    readClamped(object, "Item-Type", 0, 4, &type);
    int value;
    item.itemId = readInt(object, "ID", &value) ? value : -1;
    item.param = readInt(object, "Param", &value) ? static_cast<unsigned char>(value) : 0;
    uint8_t doubleSize = 0;
    readFlag(object, "DblSize", &doubleSize, TimerTelemList::FLAG_DOUBLE_SIZE);
    // The upper four bits keep what a new item starts with, while the lower four are rebuilt from
    // the type. The double-size flag is then added on top.
    item.kind = static_cast<unsigned char>((item.kind & 0xF0) | type | doubleSize);
    Vector<TimerTelemList>& items = model->flightModes[mode].displayedItems;
    if (items.count() >= cMAX_DISPLAYED_TIMERS)
        return 0;
    return items.append(item) != 0 ? 5 : 0;
}

void Model::writeUserMenu(Json& json)
{
    openWrapper(json, "User-Menu", "User-Menu");
    for (unsigned int i = 0; i < userMenu.count(); ++i)
        json.addInt(userMenu[i]);
    closeWrapper(json);
}

int Model::loadUserMenu(Model* model, Vector<JsonKeyValue*>* object)
{
    Vector<JsonValue*>* data = Json::findArray("Data", object);
    if (!data)
        return 0;
    // Entries are appended to the existing menu, which is not cleared here. Once the menu is full,
    // the remaining entries are read but not stored.
    for (unsigned int i = 0; i < data->count(); ++i) {
        int* entry = Json::findInt(static_cast<int>(i), data);
        if (!entry)
            break;
        int value = *entry;
        checkLimits(&value, 0, cMAX_USER_MENU_ENTRY);
        if (model->userMenu.count() < cMAX_USER_MENU)
            model->userMenu.append(static_cast<signed char>(value));
    }
    return 0;
}

// Writes one control. Both callers pass a valid pointer: either a temporary item filled from the
// model's record or an item of the transmitter's own list. The required position is taken as the
// masked flag bits, unshifted.
void Model::saveControl(Json& json, ControlItem* item)
{
    json.openObject();
    json.addIntMember("ID", item->id);
    json.addIntMember("Con-Type", item->type);
    json.addIntMember("Butt-Mem", (item->flags & ControlItem::cBUTTON_MEMORY) ? 1 : 0);
    json.addIntMember("Req-Pos", item->flags & ControlItem::cREQUIRED_MASK);
    json.addIntMember("Sw-On", item->switchOn);
    json.addIntMember("Sw-Off", item->switchOff);
    json.closeObject();
}

void Model::writeControls(Json& json)
{
    openWrapper(json, "Controls", "Controls");
    // The model's own records take priority. Without any, the transmitter's present controls are
    // written instead, so the file still describes the controls the model was saved with.
    if (controls.count() > 0) {
        for (unsigned int i = 0; i < controls.count(); ++i) {
            const ControlSuplement& record = controls[i];
            // The record is copied into a temporary item so that both branches share saveControl.
            // Only the fields that saveControl reads need to be filled in.
            ControlItem item;
            item.id = record.id;
            item.type = record.type;
            item.setRequiredPosition(static_cast<ControlRequired>(record.requiredPosition), record.buttonMemory != 0);
            item.setSwitchOnOff(record.switchOn, record.switchOff);
            saveControl(json, &item);
        }
    } else {
        for (int i = 0;; ++i) {
            ControlItem* item = config.control.getItem(i);
            if (!item)
                break;
            saveControl(json, item);
        }
    }
    closeWrapper(json);
}

int Model::loadControls(Model* model, Vector<JsonKeyValue*>* object)
{
    Vector<JsonValue*>* data = Json::findArray("Data", object);
    if (!data)
        return 0;
    // Cleared only once "Data" has been found, so a section without it leaves the current records
    // in place. After this point the list is rebuilt from the file alone.
    model->controls.clear();
    for (unsigned int i = 0; i < data->count(); ++i) {
        Vector<JsonKeyValue*>* entry = Json::findObject(static_cast<int>(i), data);
        if (!entry)
            break;
        int id;
        if (!readInt(entry, "ID", &id))
            continue;
        int slot = -1;
        // Controls are matched by ID, not by position in the file. An ID this transmitter does not
        // have is skipped and gets no record.
        ControlItem* control = config.control.getItemById(id, &slot);
        if (!control)
            continue;
        ControlSuplement record;
        record.id = static_cast<int16_t>(id);

        // The type to compare with is the control's current one, unless it is a switch for which
        // the settings name a definite type. Slot 10, for example, looks up settings entry 2.
        int compared = control->type;
        // The settings' types start at slot 8 (Sa).
        if (slot >= cFIRST_SWITCH_SLOT && slot <= cLAST_SWITCH_SLOT
            && config.getControlType(slot - cFIRST_SWITCH_SLOT) != CONTROL_AUTO)
            compared = config.getControlType(slot - cFIRST_SWITCH_SLOT);

        // The bit follows the entry's position in the file, not the control's slot. The remainder
        // keeps the shift below 32, which the language requires, so entry 32 shares bit 0 with
        // entry 0.
        const uint32_t bit = 1u << (i % 32);
        int type;
        if (readInt(entry, "Con-Type", &type)) {
            record.type = type;
            // Up to slot 17, a differing type sets the bit and an equal one clears it. Slots 18
            // and 19 clear it even when the types differ, and slots 20 to 25 leave it untouched.
            // With slot 9, file type 3 and current type 2, the bit is set.
            if (slot <= cLAST_SWITCH_SLOT && type != compared)
                model->controlDifferent |= bit;
            else if (slot < cFIRST_AUXILIARY_SLOT || slot > cLAST_AUXILIARY_SLOT)
                model->controlDifferent &= ~bit;
        } else if (slot < cFIRST_AUXILIARY_SLOT || slot > cLAST_AUXILIARY_SLOT) {
            model->controlDifferent &= ~bit;
        }

        // What is read next depends on the type in use on this transmitter, not on the type in the
        // file. Switch points matter only for the three listed types, and they are stored only as
        // a pair, so a record never mixes one loaded point with one default.
        if (compared == CONTROL_STICK || compared == CONTROL_PROPORTIONAL || compared == CONTROL_PROPORTIONAL_DEADBAND) {
            int on;
            int off;
            if (readClamped(entry, "Sw-On", -4000, 4000, &on) && readClamped(entry, "Sw-Off", -4000, 4000, &off)) {
                record.switchOn = static_cast<int16_t>(on);
                record.switchOff = static_cast<int16_t>(off);
            }
        } else if (compared == CONTROL_BUTTON) {
            int memory;
            if (readInt(entry, "Butt-Mem", &memory) && memory)
                record.buttonMemory = 1;
        }
        int required = 0;
        readClamped(entry, "Req-Pos", 0, 3, &required);
        record.requiredPosition = required;
        // Entries beyond the limit are dropped here, although their type comparison above has
        // already been noted in controlDifferent.
        if (model->controls.count() < cMAX_CONTROL_SUPLEMENTS)
            model->controls.append(record);
    }
    return 0;
}
