/*
 * Reads a model from its JSON file and writes it back. load() takes the bytes from readFile() and
 * parses them with parseJsonCallback(), which picks a loader by an object's "Type"; afterwards the
 * lists are checked, defaults added and names relabelled. save() has two steps: planSave() turns
 * the model into bytes in memory, and writePlanned() judges the file on disk, then replaces it or
 * picks another name. Both directions meet in savedFile and savedDigest, which record what the
 * file and the model held when they last agreed. The ModelFileIo helpers read and write single
 * values.
 */
#include "model/file/ModelFile.h"

#include "base/FileFolder.h"
#include "base/FileDigest.h"
#include "base/FileHelpers.h"
#include "base/FileStamp.h"
#include "base/Json.h"
#include "base/MathUtils.h"
#include "base/String.h"
#include "lua/state/Lua.h"
#include "model/Model.h"
#include "settings/BadFileCopy.h"
#include "settings/Config.h"
#include "settings/Locale.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

namespace {

constexpr int cMESSAGE_DEFAULT_FLIGHT_MODE = 22;
constexpr int cMAX_CURVE_TYPE = 12;
constexpr int cCURVE_POINT_LIMIT = 125;
constexpr int cFILE_NAME_PREFIX_DIGITS = 4;
constexpr int cFILE_NAME_STEM = 8;
// Must stay within cFILE_NAME_PREFIX_DIGITS: makeFileName() prints into a buffer for four digits,
// where 10000 would be cut to "1000".
constexpr int cMAX_FILE_NUMBER = 9999;
// How often a save looks for another free name when the chosen one was taken meanwhile.
constexpr int cCLAIM_ATTEMPTS = 8;
// How often a save decides again when the file it judged changed before the new one took its place.
constexpr int cJUDGE_ROUNDS = 4;

// Indexed by curve type, so it needs one entry for each type from 0 to cMAX_CURVE_TYPE.
// saveCurve() reads as many values from the caller's arrays as the entry says, nine at most.
const unsigned char curvePoints[cMAX_CURVE_TYPE + 1] = {1, 1, 3, 3, 3, 4, 4, 4, 3, 5, 7, 9, 9};

// "Global" sections met by the load running on this thread; a file without one is no model.
thread_local int globalSections = 0;

typedef int (*SectionLoader)(Model* model, Vector<JsonKeyValue*>* object);

struct SectionEntry
{
    const char* type;
    SectionLoader loader;
};

// A malformed parameter record adds nothing; the records after it and the model still load.
int loadLuaProps(Model* model, Vector<JsonKeyValue*>* object)
{
    Lua::loadFromJson(model, object);
    return 0;
}

// The language the names of a model file were given in, as the load reads it: the last
// "Global" section's word wins.
bool namesLanguageCallback(JsonValue* value, JsonError*, void* context)
{
    bool keep = false;
    Vector<JsonKeyValue*>* object = ModelFileIo::globalSection(value, &keep);
    if (object)
        ModelFileIo::readName(object, cNAMES_LANGUAGE_KEY, static_cast<char*>(context), sizeof Model::fileLanguage);
    return keep;
}

// With the bytes, the default names' texts of the language the file says they were given in,
// so the load relabels them without the data folder. English is built in.
void readLabelTexts(ModelFileBytes* out)
{
    // Set before the early return below: labelsRead with an empty labelsLanguage means that the
    // bytes were looked at and no texts were taken.
    out->labelsRead = true;
    out->labelsLanguage.clear();
    char code[sizeof Model::fileLanguage] = {};
    JsonMemory input;
    input.data = out->bytes.data();
    input.size = out->bytes.size();
    Json json;
    json.Parse(ReadMemory, namesLanguageCallback, &input, code);
    if (!code[0] || std::strcmp(code, "en") == 0 || !Locale::isValidCode(code))
        return;
    // A file read in part still names what it holds.
    out->labels.read(code);
    out->labelsLanguage = code;
}

// Matched by parseJsonCallback() without regard to case. A record's type may differ little from
// its wrapper's: "Servo" has a loader here, while the "Servos" object around the records matches
// nothing and is passed over without an error. A new section needs a row here as well as its
// counterpart in writeSections().
const SectionEntry sectionLoaders[] = {
    {cGLOBAL_SECTION, Model::loadGlobal},
    {"Common", Model::loadCommon},
    {"Command", Model::loadCommand},
    {"Mixes-Main", Model::loadMixesMain},
    {"Telemetry", Model::loadDisplayedTelemetry},
    {"Controls", Model::loadControls},
    {"User-Menu", Model::loadUserMenu},
    {"Function", Model::loadFunction},
    {"Function-Spec", Model::loadFunctionSpec},
    {"Fl-Mode", Model::loadFlightMode},
    {"Mix", Model::loadMix},
    {"SnapRoll", Model::loadSnapRoll},
    {"Servo", Model::loadServo},
    {"Log-Sw", Model::loadLogSwitch},
    {"Timer", Model::loadTimer},
    {"Seq", Model::loadSequence},
    {"Accel", Model::loadAccelerometer},
    {"Lua-Ctrl", Model::loadLuaCtrl},
    {"Tel-Ctrl", Model::loadTelemetryControl},
    {"Event-Sounds", Model::loadEventSounds},
    {"Telem-Dx", Model::loadTelemetry},
    {"Telem-Voice", Model::loadVoiceTelemetry},
    {"OXNData", Model::loadOXNTelemetry},
    {"Alarm", Model::loadAlarm},
    {"CtrlSound", Model::loadSoundOfControl},
    {"Audioplay", Model::loadAudioSettings},
    {"VoiceRec", Model::loadVoiceRecSettings},
    {"Vario", Model::loadVario},
    {"Voice", Model::loadVoice},
    {"Lua-Props", loadLuaProps},
};

const SectionEntry typeSpecificLoaders[] = {
    {"Aero", Model::loadInfoAero},
    {"Heli", Model::loadInfoHeli},
    {"Copter", Model::loadInfoCopter},
    {"General", Model::loadInfoGeneral},
};

// Stores name in the 15-byte file-name field; a longer one leaves the field empty, so a later
// save picks a fresh name instead of writing a cut one over another file.
void setFileName(char (&target)[15], const char* name)
{
    if (name && std::strlen(name) < sizeof target)
        std::strcpy(target, name);
    else
        target[0] = '\0';
}

const char* lastPathElement(const char* path)
{
    const char* last = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            last = p + 1;
    }
    return last;
}

// Anything at the path takes the name, a dangling link too.
bool fileExists(const char* path)
{
    struct stat st;
    return ::lstat(path, &st) == 0;
}

// The limit of 125 lets each value fit a signed char. A short array overwrites just its own count
// of points, and the ones after it keep what the caller put there.
void readPoints(Vector<JsonValue*>* array, signed char* points)
{
    int values[cCURVE_POINTS];
    const int count = ModelFileIo::readClampedInts(array, -cCURVE_POINT_LIMIT, cCURVE_POINT_LIMIT, values, cCURVE_POINTS);
    for (int i = 0; i < count; ++i)
        points[i] = static_cast<signed char>(values[i]);
}

} // namespace

int curveFilePointCount(int type)
{
    return type >= 0 && type <= cMAX_CURVE_TYPE ? curvePoints[type] : 0;
}

void saveCurve(Json& json, CurveType type, signed char* in, signed char* out)
{
    json.addIntMember("Curve-Type", type);
    const int count = curveFilePointCount(type);
    json.addIntArrayMember("Points-In", in, count);
    json.addIntArrayMember("Points-Out", out, count);
}

// The type is set even when the points are not. Without a "Curve-Type" the curve becomes
// CURVE_STANDARD and the points are left alone; with a type but without both arrays the present
// points stay too. A type out of range is clamped, so 20 loads as 12.
void loadCurve(CurveType* type, signed char* in, signed char* out, Vector<JsonKeyValue*>* object)
{
    int value;
    if (!ModelFileIo::readClamped(object, "Curve-Type", 0, cMAX_CURVE_TYPE, &value)) {
        *type = CURVE_STANDARD;
        return;
    }
    *type = static_cast<CurveType>(value);
    Vector<JsonValue*>* pointsIn = Json::findArray("Points-In", object);
    Vector<JsonValue*>* pointsOut = Json::findArray("Points-Out", object);
    if (!pointsIn || !pointsOut)
        return;
    readPoints(pointsIn, in);
    readPoints(pointsOut, out);
}

void Model::saveSwitch(Json& json, const SwitchItem& item)
{
    char text[SwitchItem::cTEXT_SIZE];
    item.toText(text, sizeof text);
    json.addString(text);
}

bool Model::loadSwitch(String* text, SwitchItem& item)
{
    return item.fromText(text ? text->c_str() : nullptr);
}

// planSave() asks this before it makes the bytes, so a model whose lists ran out of memory does
// not replace a complete file. Each flight mode must also hold one specification per function and
// one value per mix; load() applies the same rule and would refuse the saved file otherwise.
bool Model::checkIntegrity()
{
    if (servos.allocationFailed() || logicSwitches.allocationFailed() || functions.allocationFailed()
        || mixes.allocationFailed() || timers.allocationFailed() || userMenu.allocationFailed()
        || telemetry.allocationFailed() || telemetryControls.allocationFailed()
        || voiceTelemetry.allocationFailed() || alarms.allocationFailed() || eventSounds.allocationFailed()
        || controls.allocationFailed() || deviceCommands.allocationFailed() || luaApps.allocationFailed())
        return false;
    for (int i = 0; i < flightModeCount; ++i) {
        FlightMode& mode = flightModes[i];
        if (mode.specs.count() != functions.count() || mode.mixValues.count() != mixes.count())
            return false;
        if (mode.specs.allocationFailed() || mode.mixValues.allocationFailed()
            || mode.displayedItems.allocationFailed())
            return false;
    }
    return true;
}

// Gives the model the first free name made of a four-digit number and the start of its own name:
// "A/B" becomes "0001A_B.jsn", or "0002A_B.jsn" if the first is taken. fileName changes on success
// alone, and the name is not reserved: writePlanned() must still claim it as it writes.
int Model::makeFileName()
{
    String ascii;
    String::toAscii(name, &ascii);
    char stem[cFILE_NAME_STEM + 1];
    for (int number = 1; number <= cMAX_FILE_NUMBER; ++number) {
        String candidate;
        char digits[cFILE_NAME_PREFIX_DIGITS + 1];
        std::snprintf(digits, sizeof digits, "%04d", number);
        candidate.append(digits);
        candidate.append(ascii);
        candidate.strip(cFILE_NAME_STEM);
        std::memcpy(stem, candidate.c_str(), static_cast<size_t>(candidate.length()) + 1);
        // A name may hold a slash; in a file name it would name a folder.
        for (char* p = stem; *p; ++p) {
            if (*p == '/' || *p == '\\')
                *p = '_';
        }
        char file[sizeof fileName];
        std::snprintf(file, sizeof file, "%s.jsn", stem);
        String path;
        if (joinPath(cMODEL_FOLDER, file, &path) != 0)
            return cMODEL_SAVE_FAILED;
        // Another model's file is never taken: the next free number is used instead.
        if (!fileExists(path.c_str())) {
            std::strcpy(fileName, file);
            return 0;
        }
    }
    return cMODEL_SAVE_FAILED;
}

// Runs the whole writer but keeps just a digest of its output. It must match digestOfBytes() for
// the same bytes, since isSavedAs() compares against savedDigest, which may come from either one.
uint64_t Model::contentDigest()
{
    uint64_t digest = 0;
    Json json;
    json.openFile(DigestBuffer, &digest);
    writeSections(json);
    json.closeFile();
    return digest;
}

bool Model::isSavedAs(uint64_t digest) const
{
    return fileName[0] && savedFile.known && savedDigestKnown && digest == savedDigest;
}

bool Model::holdsUnsavedChanges()
{
    return state != 0 && !isSavedAs(contentDigest());
}

void Model::adoptSavedState(const Model& saved)
{
    savedFile = saved.savedFile;
    savedDigest = saved.savedDigest;
    savedDigestKnown = saved.savedDigestKnown;
}

Model::SavedState Model::savedState() const
{
    SavedState state;
    state.fileName = fileName;
    state.file = savedFile;
    state.digest = savedDigest;
    state.digestKnown = savedDigestKnown;
    return state;
}

// For a plan made before another save finished: the model takes over the name, file record and
// digest which that save left, and the plan's changed verdict is worked out again against them. If
// that save wrote the very bytes of the plan, changed becomes false.
void Model::followSave(const SavedState& landed, SavePlan* plan)
{
    std::strncpy(fileName, landed.fileName.c_str(), sizeof fileName - 1);
    fileName[sizeof fileName - 1] = '\0';
    savedFile = landed.file;
    savedDigest = landed.digest;
    savedDigestKnown = landed.digestKnown;
    if (plan->write)
        plan->changed = !isSavedAs(digestOfBytes(plan->bytes));
}

int Model::save(bool force)
{
    SavePlan plan;
    const int planned = planSave(force, &plan);
    return plan.write ? writePlanned(plan) : planned;
}

// Leaves the model's content as bytes in the plan. plan->write is set last, so an early return,
// whether with 0 for nothing to do or with an error, leaves a plan that save() does not pass on.
// force skips the modified check, but a model in state 0 is still not saved.
int Model::planSave(bool force, SavePlan* plan)
{
    displacedFile[0] = '\0';
    plan->write = false;
    if ((!modified && !force) || state == 0)
        return 0;
    if (!checkIntegrity())
        return cMODEL_SAVE_FAILED;
    plan->bytes.clear();
    Json json;
    json.openFile(WriteString, &plan->bytes);
    writeSections(json);
    if (json.closeFile() != JSON_OK)
        return cMODEL_SAVE_FAILED;
    // The "Filename" key is written first in "Global", the first section, and a text's quotes are
    // escaped, so its first appearance is the key; its value follows.
    std::string quoted;
    if (!quoteJsonText(fileName, &quoted))
        return cMODEL_SAVE_FAILED;
    const size_t key = plan->bytes.find("\"Filename\"");
    // The search starts 10 characters on, past the quoted key itself, so a file called "Filename"
    // cannot match the key.
    const size_t value = key == std::string::npos ? key : plan->bytes.find(quoted, key + 10);
    if (value == std::string::npos)
        return cMODEL_SAVE_FAILED;
    // Position and length are kept because writePlanned() may give the model another name: with
    // its quotes an empty name takes up 2 characters here, and "0001A_B.jsn" takes 13.
    plan->nameAt = value;
    plan->nameSize = quoted.size();
    plan->changed = !isSavedAs(digestOfBytes(plan->bytes));
    plan->force = force;
    plan->write = true;
    return 0;
}

// Puts the planned bytes on disk in two nested loops. The outer one judges the file and repeats
// when it changed before it could be replaced; the inner one repeats just for a new name that was
// taken meanwhile. For example, a Write whose file changes under it comes back for a second
// verdict, which may then be WriteElsewhere. The bookkeeping at the end is reached by a successful
// write alone, so after a failure modified stays as it was and a later save can try again.
int Model::writePlanned(SavePlan& plan)
{
    // The file names the model: a name given below changes the content written.
    const auto named = [&plan, this](std::string* bytes) {
        std::string quoted;
        if (!quoteJsonText(fileName, &quoted))
            return false;
        *bytes = plan.bytes;
        // nameAt and nameSize fit the planned bytes alone, hence the fresh copy each time: after
        // one replacement the name's length may be different.
        bytes->replace(plan.nameAt, plan.nameSize, quoted);
        return true;
    };
    createDir(cMODEL_FOLDER);
    if (!fileName[0] && makeFileName() != 0)
        return cMODEL_SAVE_FAILED;
    String target;
    if (joinPath(cMODEL_FOLDER, fileName, &target) != 0)
        return cMODEL_SAVE_FAILED;
    // Unchanged content writes nothing, so nothing another program wrote meanwhile is replaced;
    // a file with other content (another program's save, a file copied in) stays, and the model
    // goes to the next free number. An edit that lands after the verdict is found when the new
    // file takes its place: it goes back to its name, and the verdict is made again.
    JsonFile file;
    std::string bytes;
    int result = cMODEL_SAVE_FAILED;
    for (int round = 0; round < cJUDGE_ROUNDS; ++round) {
        const SaveDecision decision = decideSave(FileKind::Model, target.c_str(), &savedFile, plan.changed, plan.force);
        bool isNew = false;
        switch (decision.action) {
        case SaveAction::Skip:
            modified = 0;
            return 0;
        case SaveAction::Refuse:
            return cMODEL_SAVE_FAILED;
        case SaveAction::WriteNew:
            isNew = true;
            break;
        case SaveAction::WriteElsewhere:
            // The first name lost is the one kept, even if a later round moves the model again.
            // The copy takes sizeof displacedFile bytes, so that array must not be larger than
            // fileName.
            if (!displacedFile[0])
                std::memcpy(displacedFile, fileName, sizeof displacedFile);
            // Cleared first, so that if no free name is found the model is left without one, and
            // the next save picks a new name instead of going back to the other file.
            fileName[0] = '\0';
            if (makeFileName() != 0 || joinPath(cMODEL_FOLDER, fileName, &target) != 0)
                return cMODEL_SAVE_FAILED;
            isNew = true;
            break;
        case SaveAction::Write:
        case SaveAction::Merge:
            if (decision.keepBad && keepBadFileCopy(target.c_str()) != 0)
                return cMODEL_SAVE_FAILED;
            break;
        }

        // The writer fills a temporary of its own beside the target, syncs it and puts it in
        // place of the target: at every moment the old or the new file is whole on disk. A new
        // name is taken only together with the whole content, so a file that appeared meanwhile
        // is never replaced.
        result = cMODEL_SAVE_FAILED;
        for (int attempt = 0; attempt < cCLAIM_ATTEMPTS; ++attempt) {
            file = JsonFile();
            file.path = target.c_str();
            file.createNew = isNew;
            if (!isNew)
                file.expectFound(decision);
            result = named(&bytes) ? WriteJsonBytes(&file, bytes) : cMODEL_SAVE_FAILED;
            if (result == 0 || !isNew || !fileExists(target.c_str()))
                break;
            // Taken since it was checked: the next free number.
            fileName[0] = '\0';
            if (makeFileName() != 0 || joinPath(cMODEL_FOLDER, fileName, &target) != 0)
                return cMODEL_SAVE_FAILED;
        }
        if (result == 0 || !file.changedMeanwhile)
            break;
    }
    if (result != 0)
        return cMODEL_SAVE_FAILED;
    savedFile = file.record;
    // Taken from the bytes with the final name in them, not from the plan: a model saved for the
    // first time was planned with an empty name, and its next digest would not match that one.
    savedDigest = digestOfBytes(bytes);
    savedDigestKnown = true;
    modified = 0;
    return 0;
}

// Serves both saving and contentDigest(), so the output must depend on the model alone: a time of
// day written here would make an untouched model look changed. "Global" has to stay first, as
// planSave() finds the file name by the first "Filename" key.
void Model::writeSections(Json& json)
{
    using namespace ModelFileIo;
    json.openObject();

    writeGlobal(json);
    writeTypeSpecific(json);
    writeCommon(json);

    openWrapper(json, "Commands", "Commands");
    for (unsigned int i = 0; i < deviceCommands.count(); ++i)
        saveCommand(json, deviceCommands[i]);
    closeWrapper(json);

    openWrapper(json, "Servos", "Servos");
    for (unsigned int i = 0; i < servos.count(); ++i)
        saveServo(json, servos[i], static_cast<int>(i));
    closeWrapper(json);

    openWrapper(json, "LogSwitch", "LogSwitch");
    for (unsigned int i = 0; i < logicSwitches.count(); ++i)
        saveLogSwitch(json, logicSwitches[i], static_cast<int>(i));
    closeWrapper(json);

    openWrapper(json, "Tel-Ctrl", "TelemControl");
    for (unsigned int i = 0; i < telemetryControls.count(); ++i)
        saveTelemetryControl(json, telemetryControls[i], static_cast<int>(i));
    closeWrapper(json);

    openWrapper(json, "Event-Sounds", "Event-Sounds");
    for (unsigned int i = 0; i < eventSounds.count(); ++i)
        saveEventSound(json, eventSounds[i]);
    closeWrapper(json);

    openWrapper(json, "Functions", "Functions");
    for (unsigned int i = 0; i < functions.count(); ++i)
        saveFunction(json, functions[i]);
    closeWrapper(json);

    writeMixesMain(json);

    openWrapper(json, "Timers", "Timers");
    for (unsigned int i = 0; i < timers.count(); ++i)
        saveTimer(json, timers[i]);
    closeWrapper(json);

    openWrapper(json, "Telem-Detect", "Telem-Detect");
    for (unsigned int i = 0; i < telemetry.count(); ++i)
        saveTelemetry(json, telemetry[i]);
    closeWrapper(json);

    openWrapper(json, "Telem-Voice", "Telem-Voice");
    for (unsigned int i = 0; i < voiceTelemetry.count(); ++i)
        saveVoiceTelemetry(json, voiceTelemetry[i]);
    closeWrapper(json);

    openWrapper(json, "OXNData", "OXNData");
    for (const OXNParam& slot : oxnParams)
        saveOXNTelemetry(json, slot);
    closeWrapper(json);

    openWrapper(json, "Alarms", "Alarms");
    for (unsigned int i = 0; i < alarms.count(); ++i)
        saveAlarm(json, alarms[i]);
    closeWrapper(json);

    openWrapper(json, "CtrlSound", "CtrlSound");
    for (SoundOfControl& sound : soundsOfControls)
        saveSoundOfControl(json, sound);
    closeWrapper(json);

    openWrapper(json, "Flight-Modes", "Flight-Modes");
    for (int i = 0; i < flightModeCount; ++i)
        saveMode(json, flightModes[i]);
    closeWrapper(json);

    json.openObjectVar("Function-Specs");
    json.openArray();
    for (int i = 0; i < flightModeCount; ++i) {
        for (unsigned int k = 0; k < flightModes[i].specs.count(); ++k)
            saveFunctionSpec(json, flightModes[i].specs[k], i);
    }
    json.closeArray();
    json.closeObjectVar();

    json.openObjectVar("Mixes-Values");
    json.openArray();
    for (int i = 0; i < flightModeCount; ++i) {
        for (unsigned int k = 0; k < flightModes[i].mixValues.count(); ++k)
            saveMix(json, flightModes[i].mixValues[k], i);
    }
    json.closeArray();
    json.closeObjectVar();

    writeDisplayedTelemetry(json);

    json.openObjectVar("SnapRolls");
    json.openArray();
    for (int i = 0; i < flightModeCount; ++i)
        saveSnapRoll(i, json, flightModes[i].snapRoll);
    json.closeArray();
    json.closeObjectVar();

    json.openObjectVar("Accel");
    saveAccelerometer(json, accelerometer);
    json.closeObjectVar();

    json.openObjectVar("Audio");
    saveAudioSettings(json, audioPlayer);
    json.closeObjectVar();

    json.openObjectVar("VoiceRec");
    saveVoiceRecSettings(json, voiceRecSettings);
    json.closeObjectVar();

    writeUserMenu(json);

    json.openObjectVar("Vario");
    saveVario(json, vario);
    json.closeObjectVar();

    json.openObjectVar("Voice");
    saveVoice(json, voiceConfig);
    json.closeObjectVar();

    json.openObjectVar("Sequence");
    saveSequence(json, sequencers);
    json.closeObjectVar();

    json.openObjectVar("Lua");
    Lua::saveJson(json, &luaApps);
    json.closeObjectVar();

    openWrapper(json, "Lua-Ctrl", "Lua-Ctrl");
    saveLuaCtrl(json, luaControls);
    closeWrapper(json);

    writeControls(json);

    json.closeObject();
}

// Returns true for values that are to be kept, such as plain values and objects with no "Type",
// since an enclosing object may still need them. An object with a type is consumed here and gives
// false, even when no loader matches. A loader's result goes out through error.
bool Model::parseJsonCallback(JsonValue* value, JsonError* error, void* context)
{
    Model* model = static_cast<Model*>(context);
    if (value->kind != JSON_OBJECT)
        return true;
    Vector<JsonKeyValue*>* object = value->getObject();
    String* type = Json::findString("Type", object);
    if (!type) {
        if (Json::findInt("UnitIDX", object)) {
            *error = loadTelemetry(model, object);
            return false;
        }
        return true;
    }
    if (strcasecmp(type->c_str(), "Type-Specific") == 0) {
        String* modelType = Json::findString("Model-Type", object);
        if (!modelType) {
            *error = 1;
            return false;
        }
        for (const SectionEntry& entry : typeSpecificLoaders) {
            if (strcasecmp(modelType->c_str(), entry.type) == 0) {
                *error = entry.loader(model, object);
                break;
            }
        }
        return false;
    }
    for (const SectionEntry& entry : sectionLoaders) {
        if (strcasecmp(type->c_str(), entry.type) == 0) {
            if (entry.loader == Model::loadGlobal)
                ++globalSections;
            *error = entry.loader(model, object);
            break;
        }
    }
    return false;
}

// The read mark, bytes and record are cleared first, so after an early return the caller sees read
// as false. With fullPath the name is taken as it stands, otherwise as a name in the model folder.
void Model::readFile(const char* name, bool fullPath, ModelFileBytes* out)
{
    out->read = false;
    out->bytes.clear();
    out->record = FileRecord();
    out->atOwnName = false;
    out->labelsRead = false;
    String path;
    if (!name || (fullPath ? path.assign(name) != 0 : joinPath(cMODEL_FOLDER, name, &path) != 0))
        return;
    out->record = FileRecord::read(path.c_str(), &out->bytes);
    if (!out->record.known)
        return;
    out->read = true;
    readLabelTexts(out);
    const FileStamp& stamp = out->record.stamp;
    // The name the load gives the model, as load() sets it.
    char own[sizeof fileName];
    setFileName(own, fullPath ? lastPathElement(name) : name);
    String ownPath;
    // True when the model's own name inside the model folder leads to this same file. A file
    // loaded by full path from another folder fails this even if the model folder has one of the
    // same name, so load() does not treat the model as already saved there.
    out->atOwnName = own[0] && joinPath(cMODEL_FOLDER, own, &ownPath) == 0
                     && FileStamp::of(ownPath.c_str()).sameFile(stamp);
}

int Model::load(const char* name, bool fullPath)
{
    ModelFileBytes file;
    readFile(name, fullPath, &file);
    return load(file, name, fullPath);
}

// A failed load still leaves a model to work with: half-read content is dropped by a second
// init(), then a flight mode and the default alarm are added before the error is returned. With
// fullPath, name must not be null when file.read is set, because the file name is cut from it.
int Model::load(const ModelFileBytes& file, const char* name, bool fullPath)
{
    init(true);
    globalSections = 0;
    JsonError result = 2;
    if (file.read) {
        JsonMemory input;
        input.data = file.bytes.data();
        input.size = file.bytes.size();
        Json json;
        result = json.Parse(ReadMemory, Model::parseJsonCallback, &input, this);
    }
    // Valid JSON of another kind (settings, a language file) is no model.
    bool failed = result != 0 || globalSections == 0;
    if (!failed)
        setFileName(fileName, fullPath ? lastPathElement(name) : name);
    if (!failed) {
        // Specifications belong to functions, and mix values to mixes, by their place in the list,
        // so a file with three functions and a mode with two specifications is refused.
        for (int i = 0; i < flightModeCount && !failed; ++i) {
            if (flightModes[i].specs.count() != functions.count()
                || flightModes[i].mixValues.count() != mixes.count())
                failed = true;
        }
    }
    if (failed)
        init(true);
    if (flightModeCount == 0 && addDefaultFlightMode() != 0) {
        init(true);
        addDefaultFlightMode();
        failed = true;
    }
    addDefaultAlarm();
    sortFunctions();
    telemetry.sort();
    if (failed)
        return cMODEL_LOAD_FAILED;
    // A model set up in another language shows the names the program gave in the language in use.
    relabelFromFileLanguage(&file);
    state = 1;
    // A file read from elsewhere is not the one a save writes: that one is still to be made.
    if (file.atOwnName) {
        savedFile = file.record;
        // Taken after the default alarm, the sorting and the relabelling, so changes made by the
        // load itself do not count as unsaved ones.
        savedDigest = contentDigest();
        savedDigestKnown = true;
    }
    config.setColorProfile(colorProfile);
    logFlags |= LOG_FRESHLY_LOADED;
    return 0;
}

int Model::addDefaultFlightMode()
{
    FlightMode& mode = flightModes[0];
    mode = FlightMode();
    mode.id = 1;
    mode.label.assign(locale.get(cMESSAGE_DEFAULT_FLIGHT_MODE)->c_str());
    mode.labelGiven = true;
    flightModeCount = 1;
    // A file with functions or mixes but no flight mode still gets one specification per
    // function and one value per mix, so the lists stay aligned.
    for (unsigned int i = 0; i < functions.count(); ++i) {
        if (mode.specs.append(FunctionSpec(functions[i].code)) != 0)
            return 1;
    }
    for (unsigned int i = 0; i < mixes.count(); ++i) {
        if (mode.mixValues.append(FunctionMix()) != 0)
            return 1;
    }
    return 0;
}

void Model::addDefaultAlarm()
{
    if (alarms.count() >= cMAX_ALARMS)
        return;
    if (alarms.count() > 0 && (alarms[0].sensorId == 0 || alarms[0].param == 1))
        return;
    // Loading and saving a file must not gain one more receiver alarm each time.
    for (unsigned int i = 0; i < alarms.count(); ++i) {
        if (alarms[i].isReceiverAlarm())
            return;
    }
    AlarmSound alarm;
    alarm.sensorId = 0;
    alarm.param = 1;
    alarm.trigger = SwitchItem(false, false);
    alarm.file[0] = '\0';
    alarm.mode = static_cast<unsigned char>(2 | (1 << AlarmSound::REPEAT_SHIFT));
    alarm.flags = AlarmSound::FLAG_RAISED;
    alarm.vibration = 0;
    alarm.value = 450;
    alarm.decimals = 2;
    alarms.append(alarm);
}

namespace ModelFileIo {

void putSwitch(Json& json, const char* key, const SwitchItem& item)
{
    json.openObjectVar(key);
    Model::saveSwitch(json, item);
    json.closeObjectVar();
}

void putSwitchArray(Json& json, const SwitchItem* items, int count)
{
    json.openArray();
    for (int i = 0; i < count; ++i)
        Model::saveSwitch(json, items[i]);
    json.closeArray();
}

void putSwitches(Json& json, const char* key, const SwitchItem* items, int count)
{
    json.openObjectVar(key);
    putSwitchArray(json, items, count);
    json.closeObjectVar();
}

// Writes 1 or 0 whatever the mask's position: bits 0x25 with mask 0x20 give 1. readFlag() turns
// the number back into the bit.
void putFlag(Json& json, const char* key, unsigned int bits, unsigned int mask)
{
    json.addIntMember(key, (bits & mask) ? 1 : 0);
}

// Opens the member, its object, the "Data" member and its array, and leaves all four open. The
// caller adds the records and must end with closeWrapper(), which closes them in reverse order.
void openWrapper(Json& json, const char* key, const char* type)
{
    json.openObjectVar(key);
    json.openObject();
    json.addStringMember("Type", type);
    json.openObjectVar("Data");
    json.openArray();
}

void closeWrapper(Json& json)
{
    json.closeArray();
    json.closeObjectVar();
    json.closeObject();
    json.closeObjectVar();
}

void openRecord(Json& json, const char* type)
{
    json.openObject();
    json.addStringMember("Type", type);
}

bool readInt(Vector<JsonKeyValue*>* object, const char* key, int* value)
{
    int* found = Json::findInt(key, object);
    if (!found)
        return false;
    *value = *found;
    return true;
}

// A number out of range is brought to the nearer limit and still counts as read: 200 with limits 0
// and 100 gives 100. False means that no number was found, and value keeps the caller's default.
bool readClamped(Vector<JsonKeyValue*>* object, const char* key, int min, int max, int* value)
{
    if (!readInt(object, key, value))
        return false;
    checkLimits(value, min, max);
    return true;
}

// There are three outcomes: a missing key leaves the bit as it is, 0 clears it, another number
// sets it. Bits outside the mask are untouched, so several flags can be read into one byte.
void readFlag(Vector<JsonKeyValue*>* object, const char* key, uint8_t* bits, uint8_t mask)
{
    int value;
    if (!readInt(object, key, &value))
        return;
    if (value)
        *bits = static_cast<uint8_t>(*bits | mask);
    else
        *bits = static_cast<uint8_t>(*bits & ~mask);
}

void readFlag32(Vector<JsonKeyValue*>* object, const char* key, uint32_t* bits, uint32_t mask)
{
    int value;
    if (!readInt(object, key, &value))
        return;
    if (value)
        *bits |= mask;
    else
        *bits &= ~mask;
}

// The limits apply to the value before it is shifted, while mask marks its final place. With bits
// 0x25, mask 0x0C and shift 2, a value of 2 gives 0x21 | 0x08 = 0x29.
void readBits(Vector<JsonKeyValue*>* object, const char* key, int min, int max, uint8_t* bits, uint8_t mask,
              int shift)
{
    int value;
    if (readClamped(object, key, min, max, &value))
        *bits = static_cast<uint8_t>((*bits & ~mask) | ((value << shift) & mask));
}

// False can leave the item in two states: untouched when no text was found, reset when the text
// was malformed.
bool readSwitch(Vector<JsonKeyValue*>* object, const char* key, SwitchItem& item)
{
    String* text = Json::findString(key, object);
    if (!text)
        return false;
    return Model::loadSwitch(text, item);
}

// Counts the texts found, not the well-formed ones: a malformed text resets its item and reading
// goes on. The first position without a string ends the loop, and later items keep their state.
int readSwitches(Vector<JsonKeyValue*>* object, const char* key, SwitchItem* items, int count)
{
    Vector<JsonValue*>* array = Json::findArray(key, object);
    int read = 0;
    for (; array && read < count; ++read) {
        String* text = Json::findString(read, array);
        if (!text)
            break;
        Model::loadSwitch(text, items[read]);
    }
    return read;
}

// Entries of values past the returned count are not written, so the caller must go by the count,
// as readPoints() does with its uninitialised array.
int readClampedInts(Vector<JsonValue*>* array, int min, int max, int* values, int count)
{
    int read = 0;
    for (; array && read < count; ++read) {
        int* value = Json::findInt(read, array);
        if (!value)
            break;
        values[read] = *value;
        checkLimits(&values[read], min, max);
    }
    return read;
}

int readClampedInts(Vector<JsonKeyValue*>* object, const char* key, int min, int max, int* values, int count)
{
    return readClampedInts(Json::findArray(key, object), min, max, values, count);
}

// keep becomes the callback's answer to the parser: false for an object with a type, true for the
// rest. The object itself is returned just for the type "Global", in upper or lower case.
Vector<JsonKeyValue*>* globalSection(JsonValue* value, bool* keep)
{
    *keep = true;
    if (value->kind != JSON_OBJECT)
        return nullptr;
    Vector<JsonKeyValue*>* object = value->getObject();
    String* type = Json::findString("Type", object);
    if (!type)
        return nullptr;
    *keep = false;
    return strcasecmp(type->c_str(), cGLOBAL_SECTION) == 0 ? object : nullptr;
}

// size counts the end byte, so a size of 15 takes up to 14 characters. A longer text is refused,
// not cut, and target keeps its former content.
bool readName(Vector<JsonKeyValue*>* object, const char* key, char* target, int size)
{
    String* text = Json::findString(key, object);
    if (!text || text->length() >= size)
        return false;
    std::memcpy(target, text->c_str(), static_cast<size_t>(text->length()) + 1);
    return true;
}

// An empty text is accepted and clears the name; one that is missing, too long or turned down by
// isDataPath() leaves target as it was.
bool takeSoundName(String* text, char (&target)[15])
{
    if (!text || text->length() >= static_cast<int>(sizeof target) || !isDataPath(text->c_str()))
        return false;
    std::memcpy(target, text->c_str(), static_cast<size_t>(text->length()) + 1);
    return true;
}

bool isDataPath(const char* path)
{
    return !path || !*path || isConfinedName(path);
}

} // namespace ModelFileIo
