/*
 * Turns a model's functions, function specs, flight modes, mixes and snap rolls into JSON records
 * and back. A save method writes one record object; its load counterpart takes the parsed members,
 * clamps the numbers and leaves a default where a member is missing. Load methods return 1 for a
 * record they refuse and 0 otherwise, which includes records dropped because a list is full.
 * Reading depends on order: the model type must be set before flight modes, functions must precede
 * flight modes whose trims lack a code, and specs, mixes and snap rolls name an already loaded
 * flight mode by its position.
 */
#include "base/Json.h"
#include "model/Model.h"
#include "model/file/ModelFile.h"

using namespace ModelFileIo;

namespace {

// Highest code a "Function" or "Function-Spec" record may carry; records outside 1 to 42 are
// refused, not clamped.
constexpr int cMAX_FUNCTION_CODE = 42;
// Trims accept one code more than functions do, and here a number out of range is clamped instead
// of refused.
constexpr int cMAX_TRIM_FUNCTION_CODE = 43;
// Trims at this index and the next have a control of their own, written as "Control"; lower
// indexes have none in the file.
constexpr int cFIRST_EXTRA_TRIM = 4;
constexpr int cTRIM_MODE_THROTTLE = 2;
constexpr int cGYRO_SWITCHES = 9;
constexpr int cGOVERNOR_SWITCHES = 3;
constexpr int cSNAP_ROLL_DIRECTIONS = 4;
// A flight mode's announcement is taken only up to this many bytes, one short of its field.
constexpr int cMAX_MODE_ANNOUNCEMENT = 13;

// "Trainer-Enabled": 0 off, 2 on and replacing the own input, 1 on and adding.
constexpr int cTRAINER_ADDING = 1;
constexpr int cTRAINER_REPLACING = 2;

// Bytes of brakeMix that hold a heli model's throttle limiter.
enum ThrottleLimiterByte { LIMIT_RANGE_UP = 0, LIMIT_RANGE_DOWN = 1, LIMIT_DELAY_UP = 2, LIMIT_DELAY_DOWN = 3, LIMIT_EXPO = 4 };

// "BrakeAdjust" entry i is element cBrakeAdjustElement[i] of the field.
const int cBrakeAdjustElement[4] = {1, 2, 3, 0};

// "Label-Given": 1 on a function or flight mode whose label the program gave, written last and
// only then. A record without it (every record of a file written before) holds a typed name,
// which no language change renames.
void putGivenLabel(Json& json, bool given)
{
    if (given)
        json.addIntMember("Label-Given", 1);
}

// A missing member leaves value at 0, and any number other than 1 also counts as a typed name.
bool readGivenLabel(Vector<JsonKeyValue*>* object)
{
    int value = 0;
    return readInt(object, "Label-Given", &value) && value == 1;
}

// Tells saveFunctionSpec for which codes the full point arrays must be written. Loading doesn't
// ask it: loadFunctionSpec reads the curve of any code through readCurve.
bool keepsAllPoints(short code)
{
    return code == FUNC_GYRO || code == FUNC_GOVERNOR || code == FUNC_GYRO2 || code == FUNC_GYRO3;
}

void putCurve(Json& json, int type, signed char* in, signed char* out)
{
    saveCurve(json, static_cast<CurveType>(type), in, out);
}

// The records hold the curve type as an int while loadCurve wants a CurveType pointer, so the type
// passes through a local. It starts as the current type, which therefore survives if loadCurve
// doesn't set one.
void readCurve(Vector<JsonKeyValue*>* object, int* type, signed char* in, signed char* out)
{
    CurveType read = static_cast<CurveType>(*type);
    loadCurve(&read, in, out, object);
    *type = read;
}

// The positive or negative side of the three dual-rate positions.
void putRates(Json& json, const char* key, const FunctionSpec::Rates* rates, bool positive)
{
    // The record keeps both sides of a position together, but the file has one array per side, so
    // a side is gathered here first.
    signed char values[cDUAL_RATE_POSITIONS];
    for (int i = 0; i < cDUAL_RATE_POSITIONS; ++i)
        values[i] = positive ? rates[i].positive : rates[i].negative;
    json.addIntArrayMember(key, values, cDUAL_RATE_POSITIONS);
}

void readRates(Vector<JsonKeyValue*>* object, const char* key, int min, int max, FunctionSpec::Rates* rates,
               bool positive)
{
    int values[cDUAL_RATE_POSITIONS];
    // Only the positions actually read are stored. With three positions, an array of [50, 60] sets
    // positions 0 and 1 and leaves position 2 at its default.
    const int count = readClampedInts(object, key, min, max, values, cDUAL_RATE_POSITIONS);
    for (int i = 0; i < count; ++i)
        (positive ? rates[i].positive : rates[i].negative) = static_cast<signed char>(values[i]);
}

// The trim's index isn't written: its place in the "DigiTrim" array is the index, so saveMode must
// write the trims in order and without gaps.
void saveTrim(Json& json, const FlightMode& mode, int index)
{
    const TrimParams& trim = mode.trims[index];
    json.openObject();
    if (index == cFIRST_EXTRA_TRIM)
        putSwitch(json, "Control", mode.trimControl5);
    else if (index == cFIRST_EXTRA_TRIM + 1)
        putSwitch(json, "Control", mode.trimControl6);
    json.addIntMember("Value", trim.getRawValue());
    json.addIntMember("Stored", trim.stored);
    json.addIntMember("Step", trim.step);
    json.addIntMember("Max-Pos", trim.maxPositive);
    json.addIntMember("Max-Neg", trim.maxNegative);
    json.addIntMember("Mode", trim.getTrimMode());
    json.addIntMember("Group", trim.getGroup());
    json.addIntMember("FuncID", trim.code);
    json.closeObject();
}

// One "DigiTrim" entry into trim index of the flight mode; needs the model's functions.
void loadTrim(Model* model, FlightMode& mode, int index, Vector<JsonKeyValue*>* object)
{
    // The trim belongs to a freshly reset flight mode, so "Value" and "Stored" keep their defaults
    // when missing.
    TrimParams& trim = mode.trims[index];
    if (index == cFIRST_EXTRA_TRIM)
        readSwitch(object, "Control", mode.trimControl5);
    else if (index == cFIRST_EXTRA_TRIM + 1)
        readSwitch(object, "Control", mode.trimControl6);
    readClampedTo(object, "Value", -100, 100, &trim.steps);
    readClampedTo(object, "Stored", -100, 100, &trim.stored);
    // Set before the read because readClampedTo leaves its target alone when the member is
    // missing; the two limits below get 100 the same way.
    trim.step = 2;
    readClampedTo(object, "Step", 1, 100, &trim.step);
    trim.maxPositive = 100;
    readClampedTo(object, "Max-Pos", 0, 150, &trim.maxPositive);
    trim.maxNegative = 100;
    readClampedTo(object, "Max-Neg", 0, 150, &trim.maxNegative);
    // Unlike the other members, a missing "Mode" still sets something: value stays 0 and trim mode
    // 0 is applied. A "Mode" of 9 is clamped to 5.
    int value = 0;
    readClamped(object, "Mode", 0, 5, &value);
    trim.setTrimMode(value);
    // Changes only the GROUP_MASK bits of groupMode, so whatever else that byte holds is kept.
    readBits(object, "Group", 0, 7, &trim.groupMode, TrimParams::GROUP_MASK, 0);
    // saveTrim writes "FuncID" for every trim, so a file written by it ends here. The number is
    // clamped: 50 is taken as 43, and a negative one as 0.
    if (readClamped(object, "FuncID", 0, cMAX_TRIM_FUNCTION_CODE, &value)) {
        trim.code = static_cast<short>(value);
        // These trims don't resume at the saved position. The "Value" read above is replaced by 0,
        // or by -100 for the rotating kind, so this must come after that read.
        if (value == FUNC_TRIM_ZERO || value == FUNC_TRIM_SPRING)
            trim.steps = 0;
        else if (value == FUNC_TRIM_ROTATE)
            trim.steps = -100;
        return;
    }
    // Without a code the trim follows the function that the model maps to it.
    const ModelFunction* function = model->getFunction(model->getFunctionIndexByTrimIndex(index));
    if (!function)
        return;
    trim.code = function->code;
    // A general model counts as running both ways unless STATUS_SINGLE_DIRECTION is set. Elsewhere
    // a throttle trim found through the mapping gets the throttle mode, overriding any "Mode" from
    // the file.
    const bool bothDirections = model->modelType == MODEL_GENERAL
                                && !(model->statusFlags & Model::STATUS_SINGLE_DIRECTION);
    if (function->code == FUNC_THROTTLE && !bothDirections)
        trim.setTrimMode(cTRIM_MODE_THROTTLE);
}

void saveAeroKeys(Json& json, FlightMode& mode)
{
    json.addIntArrayMember("ADiffPos", mode.diffPositive, 4);
    json.addIntArrayMember("ADiffNeg", mode.diffNegative, 4);
    json.addIntMember("ADiffVal", mode.diffValue);
    putSwitch(json, "ADiffSwitch", mode.diffSwitch);
    json.addIntArrayMember("VTail-Delta-Ailv", mode.tailMix, 8);
    json.addIntArrayMember("BrakeMix", mode.brakeMix, 12);
    putSwitch(json, "BrakeSw", mode.brakeSwitch);
    json.addIntMember("BkDelayP", mode.brakeDelayUp);
    json.addIntMember("BkDelayN", mode.brakeDelayDown);
    json.addIntMember("BkOffset", mode.brakeOffset);
    json.addIntMember("BkSmth", mode.brakeSmooth ? 1 : 0);
    json.addIntArrayMember("BrakeDiff", mode.brakeDiff, 4);
    // The curve is an object of its own because putCurve writes its members straight into whatever
    // object is open; the two closing calls undo the two opening ones in reverse.
    json.openObjectVar("BrakeElevCurve");
    json.openObject();
    putCurve(json, mode.brakeElevatorCurve.type, mode.brakeElevatorCurve.x, mode.brakeElevatorCurve.y);
    json.closeObject();
    json.closeObjectVar();
    putSwitch(json, "BkAdjustSwitch", mode.brakeAdjustSwitch);
    signed char adjust[4];
    // The file order is the field rotated by one. A field of {10, 20, 30, 40} is written as [20,
    // 30, 40, 10], and loadAeroKeys applies the same table in the other direction.
    for (int i = 0; i < 4; ++i)
        adjust[i] = mode.brakeAdjust[cBrakeAdjustElement[i]];
    json.addIntArrayMember("BrakeAdjust", adjust, 4);
    putSwitches(json, "Gyro", mode.gyroSwitches, cGYRO_SWITCHES);
}

// Each key is optional, and a short array changes only its leading entries. The ranges must cover
// what the rest of the program can set, or a saved value would come back clamped.
void loadAeroKeys(FlightMode& mode, Vector<JsonKeyValue*>* object)
{
    readClampedArray(object, "ADiffPos", 0, 125, mode.diffPositive);
    readClampedArray(object, "ADiffNeg", 0, 125, mode.diffNegative);
    readSwitch(object, "ADiffSwitch", mode.diffSwitch);
    readClampedTo(object, "ADiffVal", -100, 100, &mode.diffValue);
    readClampedArray(object, "VTail-Delta-Ailv", -100, 100, mode.tailMix);
    readClampedArray(object, "BrakeMix", -200, 200, mode.brakeMix);
    readClampedTo(object, "BkDelayP", 0, 250, &mode.brakeDelayUp);
    readClampedTo(object, "BkDelayN", 0, 250, &mode.brakeDelayDown);
    readSwitch(object, "BrakeSw", mode.brakeSwitch);
    readClampedTo(object, "BkOffset", 0, 100, &mode.brakeOffset);
    // The field is treated as a bit set with the single bit 1, so any number but 0 in the file
    // switches it on.
    readFlag(object, "BkSmth", &mode.brakeSmooth, 1);
    readClampedArray(object, "BrakeDiff", -100, 100, mode.brakeDiff);
    if (Vector<JsonKeyValue*>* curve = Json::findObject("BrakeElevCurve", object))
        readCurve(curve, &mode.brakeElevatorCurve.type, mode.brakeElevatorCurve.x, mode.brakeElevatorCurve.y);
    readSwitch(object, "BkAdjustSwitch", mode.brakeAdjustSwitch);
    int adjust[4];
    // A short array is applied through the table too: [7] sets element 1 only and leaves elements
    // 2, 3 and 0 alone.
    const int count = readClampedInts(object, "BrakeAdjust", -100, 100, adjust, 4);
    for (int i = 0; i < count; ++i)
        mode.brakeAdjust[cBrakeAdjustElement[i]] = static_cast<signed char>(adjust[i]);
    readSwitches(object, "Gyro", mode.gyroSwitches, cGYRO_SWITCHES);
}

// A heli model has no brake settings in its record. The limiter's numbers occupy bytes of brakeMix
// and its switch is brakeSwitch, the same fields saveAeroKeys writes under brake names, so a
// change to either affects both model types.
void saveHeliKeys(Json& json, FlightMode& mode)
{
    const unsigned char* limiter = mode.throttleLimiter();
    putSwitch(json, "ThrLimSw", mode.brakeSwitch);
    json.addIntMember("ThrLimDelayP", limiter[LIMIT_DELAY_UP]);
    json.addIntMember("ThrLimDelayN", limiter[LIMIT_DELAY_DOWN]);
    json.addIntMember("ThrLimRangeP", limiter[LIMIT_RANGE_UP]);
    json.addIntMember("ThrLimRangeN", limiter[LIMIT_RANGE_DOWN]);
    // The limiter bytes are unsigned but expo can be negative, so it is cast back before writing:
    // a stored 206 goes out as -50.
    json.addIntMember("ThrLimExpo", static_cast<signed char>(limiter[LIMIT_EXPO]));
    putSwitches(json, "Gyro", mode.gyroSwitches, cGYRO_SWITCHES);
    putSwitches(json, "Governor", mode.governorSwitches, cGOVERNOR_SWITCHES);
}

// Works on unsigned bytes for signed ranges as well. An expo of -50 is stored as 206, and the cast
// in saveHeliKeys restores the sign. A missing member leaves the byte alone.
void readLimiterByte(Vector<JsonKeyValue*>* object, const char* key, int min, int max, unsigned char* byte)
{
    int value;
    if (readClamped(object, key, min, max, &value))
        *byte = static_cast<unsigned char>(value);
}

void loadHeliKeys(FlightMode& mode, Vector<JsonKeyValue*>* object)
{
    unsigned char* limiter = mode.throttleLimiter();
    readSwitch(object, "ThrLimSw", mode.brakeSwitch);
    readLimiterByte(object, "ThrLimDelayP", 0, 250, &limiter[LIMIT_DELAY_UP]);
    readLimiterByte(object, "ThrLimDelayN", 0, 250, &limiter[LIMIT_DELAY_DOWN]);
    readLimiterByte(object, "ThrLimRangeP", 0, 150, &limiter[LIMIT_RANGE_UP]);
    readLimiterByte(object, "ThrLimRangeN", 0, 150, &limiter[LIMIT_RANGE_DOWN]);
    readLimiterByte(object, "ThrLimExpo", -100, 100, &limiter[LIMIT_EXPO]);
    readSwitches(object, "Gyro", mode.gyroSwitches, cGYRO_SWITCHES);
    readSwitches(object, "Governor", mode.governorSwitches, cGOVERNOR_SWITCHES);
}

} // namespace

void Model::saveFunction(Json& json, ModelFunction& function)
{
    openRecord(json, "Function");
    json.addIntMember("ID", function.code);
    json.addStringMember("Label", function.label.c_str());
    putSwitch(json, "Control", function.input);
    putSwitch(json, "Trim-Control", function.trimControl);
    json.addIntMember("Trim-Max", function.trimMax);
    int trainer = 0;
    // The replacing flag counts only while FLAG_TRAINER is set too; by itself it is written as 0
    // and is therefore gone after the next load.
    if (function.flags & ModelFunction::FLAG_TRAINER)
        trainer = (function.flags & ModelFunction::FLAG_TRAINER_REPLACES) ? cTRAINER_REPLACING : cTRAINER_ADDING;
    json.addIntMember("Trainer-Enabled", trainer);
    json.addIntMember("Trainer-Value", function.trainerValue);
    json.addIntMember("Trainer-Channel", function.trainerChannel);
    putFlag(json, "G-Trim", function.flags, ModelFunction::FLAG_GLOBAL_TRIM);
    putFlag(json, "G-Curve", function.flags, ModelFunction::FLAG_GLOBAL_CURVE);
    putFlag(json, "G-DR", function.flags, ModelFunction::FLAG_GLOBAL_DR);
    putGivenLabel(json, isGivenLabel(function));
    json.closeObject();
}

// Returns 1 for a record with no "ID", a code outside 1 to 42 or a code the model already has, and
// 0 for the rest.
int Model::loadFunction(Model* model, Vector<JsonKeyValue*>* object)
{
    int code;
    if (!readInt(object, "ID", &code) || code < 1 || code > cMAX_FUNCTION_CODE)
        return 1;
    // Function codes are unique in a model, so the first record with a code wins and later ones
    // are refused.
    if (model->getFunctionById(static_cast<short>(code), nullptr))
        return 1;
    // The record is built as a local with the constructor's defaults and appended only once
    // complete, so missing members keep those defaults.
    ModelFunction function(static_cast<short>(code));
    if (String* label = Json::findString("Label", object))
        function.label.assign(*label);
    readSwitch(object, "Control", function.input);
    readSwitch(object, "Trim-Control", function.trimControl);
    readClampedTo(object, "Trim-Max", 0, 100, &function.trimMax);
    int trainer;
    // When the member is present both flags are cleared first, so 0 really turns the trainer off.
    // Only 2 means replacing; any other number except 0, such as 5, is read as adding.
    if (readInt(object, "Trainer-Enabled", &trainer)) {
        function.flags &= static_cast<unsigned char>(~(ModelFunction::FLAG_TRAINER | ModelFunction::FLAG_TRAINER_REPLACES));
        if (trainer == cTRAINER_REPLACING)
            function.flags |= ModelFunction::FLAG_TRAINER | ModelFunction::FLAG_TRAINER_REPLACES;
        else if (trainer != 0)
            function.flags |= ModelFunction::FLAG_TRAINER;
    }
    readClampedTo(object, "Trainer-Value", -100, 100, &function.trainerValue);
    readClampedTo(object, "Trainer-Channel", 0, cOUTPUT_CHANNELS, &function.trainerChannel);
    readFlag(object, "G-Trim", &function.flags, ModelFunction::FLAG_GLOBAL_TRIM);
    readFlag(object, "G-Curve", &function.flags, ModelFunction::FLAG_GLOBAL_CURVE);
    readFlag(object, "G-DR", &function.flags, ModelFunction::FLAG_GLOBAL_DR);
    function.labelGiven = readGivenLabel(object);
    // A function beyond the limit is dropped, yet the method still returns 0.
    if (model->functions.count() < cMAX_FUNCTIONS)
        model->functions.append(function);
    return 0;
}

// flightModeIndex is the mode's position in the model, not its ID; loadFunctionSpec uses it
// directly as an index.
void Model::saveFunctionSpec(Json& json, FunctionSpec& spec, int flightModeIndex)
{
    openRecord(json, "Function-Spec");
    json.addIntMember("Flight-Mode", flightModeIndex);
    json.addIntMember("Function-Id", spec.code);
    putFlag(json, "FM-Delay", spec.flags, FunctionSpec::FLAG_FM_DELAY);
    json.addIntArrayMember("Ph-Trim", spec.phaseTrim, 4);
    putRates(json, "Expo-Pos", spec.expo, true);
    putRates(json, "Expo-Neg", spec.expo, false);
    putRates(json, "DR-Pos", spec.dualRate, true);
    putRates(json, "DR-Neg", spec.dualRate, false);
    json.addIntMember("Delay-Pos", spec.delayPositive);
    json.addIntMember("Delay-Neg", spec.delayNegative);
    putFlag(json, "Sym", spec.flags, FunctionSpec::FLAG_SYMMETRIC);
    putFlag(json, "SmthDR", spec.flags, FunctionSpec::FLAG_SMOOTH_DR);
    putFlag(json, "SmthCrv", spec.flags, FunctionSpec::FLAG_SMOOTH_CURVE);
    putSwitch(json, "DR-Switch", spec.dualRateSwitch);
    if (keepsAllPoints(spec.code)) {
        // Gains, tuning amounts and governor values live in the points whatever the curve type.
        json.addIntMember("Curve-Type", spec.curveType);
        // These two arrays go out with all cCURVE_POINTS entries, whereas saveCurve writes a
        // number of points that depends on the curve type.
        json.addIntArrayMember("Points-In", spec.curveX, cCURVE_POINTS);
        json.addIntArrayMember("Points-Out", spec.curveY, cCURVE_POINTS);
    } else {
        putCurve(json, spec.curveType, spec.curveX, spec.curveY);
    }
    json.closeObject();
}

// The checks run before anything is stored: a missing or negative mode and a bad code return 1,
// while a mode the model lacks returns 0 and the record is skipped.
int Model::loadFunctionSpec(Model* model, Vector<JsonKeyValue*>* object)
{
    int mode;
    int code;
    if (!readInt(object, "Flight-Mode", &mode) || !readInt(object, "Function-Id", &code) || mode < 0)
        return 1;
    // Must stay ahead of the indexing below. With two flight modes loaded, indexes 0 and 1 are
    // taken and 2 is dropped, so specs have to follow their flight modes.
    if (mode >= model->flightModeCount)
        return 0;
    if (code < 1 || code > cMAX_FUNCTION_CODE)
        return 1;
    Vector<FunctionSpec>& specs = model->flightModes[mode].specs;
    // A flight mode holds at most one spec per function code; the first one read stays.
    for (unsigned int i = 0; i < specs.count(); ++i) {
        if (specs[i].code == code)
            return 1;
    }
    FunctionSpec spec(static_cast<short>(code));
    readFlag(object, "FM-Delay", &spec.flags, FunctionSpec::FLAG_FM_DELAY);
    readClampedArray(object, "Ph-Trim", -125, 125, spec.phaseTrim);
    readRates(object, "Expo-Pos", -100, 100, spec.expo, true);
    readRates(object, "Expo-Neg", -100, 100, spec.expo, false);
    readRates(object, "DR-Pos", 0, 125, spec.dualRate, true);
    readRates(object, "DR-Neg", 0, 125, spec.dualRate, false);
    readClampedTo(object, "Delay-Pos", 0, 250, &spec.delayPositive);
    readClampedTo(object, "Delay-Neg", 0, 250, &spec.delayNegative);
    readSwitch(object, "DR-Switch", spec.dualRateSwitch);
    readFlag(object, "Sym", &spec.flags, FunctionSpec::FLAG_SYMMETRIC);
    readFlag(object, "SmthDR", &spec.flags, FunctionSpec::FLAG_SMOOTH_DR);
    readFlag(object, "SmthCrv", &spec.flags, FunctionSpec::FLAG_SMOOTH_CURVE);
    readCurve(object, &spec.curveType, spec.curveX, spec.curveY);
    if (specs.count() < cMAX_FUNCTIONS)
        specs.append(spec);
    return 0;
}

void Model::saveMode(Json& json, FlightMode& mode)
{
    openRecord(json, "Fl-Mode");
    json.addIntMember("ID", mode.id);
    json.addStringMember("Label", mode.label.c_str());
    json.addStringMember("Audio", mode.announcement);
    json.addIntMember("Delay", mode.delay);
    putSwitch(json, "Switch", mode.modeSwitch);
    json.openObjectVar("DigiTrim");
    json.openArray();
    // All cMAX_TRIMS entries are written, used or not, since loadFlightMode matches them by
    // position.
    for (int i = 0; i < cMAX_TRIMS; ++i)
        saveTrim(json, mode, i);
    json.closeArray();
    json.closeObjectVar();
    // Which keys follow depends on the model type, and loadFlightMode switches on it in the same
    // way. Other types write none of them.
    switch (modelType) {
    case MODEL_AERO:
        saveAeroKeys(json, mode);
        break;
    case MODEL_HELI:
        saveHeliKeys(json, mode);
        break;
    case MODEL_COPTER:
        putSwitches(json, "Gyro", mode.gyroSwitches, cGYRO_SWITCHES);
        break;
    default:
        break;
    }
    putGivenLabel(json, isGivenLabel(mode));
    json.closeObject();
}

int Model::loadFlightMode(Model* model, Vector<JsonKeyValue*>* object)
{
    int id = 0;
    readInt(object, "ID", &id);
    if (id < 0)
        id = 0;
    // Flight mode IDs must be unique and above 0. With 1, 2 and 5 in use, a record with ID 2, a
    // negative ID or no ID gets 6, while an unused 4 is kept.
    int highest = 0;
    bool used = false;
    for (int i = 0; i < model->flightModeCount; ++i) {
        if (model->flightModes[i].id == id)
            used = true;
        if (model->flightModes[i].id > highest)
            highest = model->flightModes[i].id;
    }
    if (id == 0 || used)
        id = highest + 1;
    if (model->flightModeCount >= cMAX_FLIGHT_MODES)
        return 0;
    FlightMode& mode = model->flightModes[model->flightModeCount];
    // Resets the slot, so nothing a former flight mode left there can show through where the
    // record lacks a member.
    mode = FlightMode();
    mode.id = static_cast<unsigned short>(id);
    readClampedTo(object, "Delay", 0, 100, &mode.delay);
    if (String* label = Json::findString("Label", object))
        mode.label.assign(*label);
    mode.labelGiven = readGivenLabel(object);
    String* announcement = Json::findString("Audio", object);
    // takeSoundName by itself would accept 14 bytes, so the shorter limit has to be tested first.
    // A name that is too long is ignored and the announcement keeps its default.
    if (announcement && announcement->length() <= cMAX_MODE_ANNOUNCEMENT)
        takeSoundName(announcement, mode.announcement);
    readSwitch(object, "Switch", mode.modeSwitch);
    if (Vector<JsonValue*>* trims = Json::findArray("DigiTrim", object)) {
        for (int i = 0; i < cMAX_TRIMS; ++i) {
            // An entry that yields no object leaves that trim at its defaults, and the trims after
            // it still keep their own index.
            if (Vector<JsonKeyValue*>* trim = Json::findObject(i, trims))
                loadTrim(model, mode, i, trim);
        }
    }
    // The type must already be known here, because aero and heli keys fill the same brake fields
    // with different meanings.
    switch (model->modelType) {
    case MODEL_AERO:
        loadAeroKeys(mode, object);
        break;
    case MODEL_HELI:
        loadHeliKeys(mode, object);
        break;
    case MODEL_COPTER:
        readSwitches(object, "Gyro", mode.gyroSwitches, cGYRO_SWITCHES);
        break;
    default:
        break;
    }
    // Counted only once the slot is filled. From here on specs, mixes and snap rolls may refer to
    // this flight mode by its index, which is the count before this step.
    ++model->flightModeCount;
    return 0;
}

void Model::saveMix(Json& json, FunctionMix& mix, int flightModeIndex)
{
    openRecord(json, "Mix");
    json.addIntMember("Flight-Mode", flightModeIndex);
    json.addIntMember("Intensity", mix.intensity);
    json.addIntMember("DelayP", mix.delayPositive);
    json.addIntMember("DelayN", mix.delayNegative);
    json.addIntMember("DelaySwP", mix.switchDelayPositive);
    json.addIntMember("DelaySwN", mix.switchDelayNegative);
    json.addIntMember("SmthCrv", mix.smoothCurve ? 1 : 0);
    putSwitch(json, "Switch", mix.switchItem);
    json.addIntArrayMember("S-Output", mix.outputPositive, 4);
    json.addIntArrayMember("S-OutputN", mix.outputNegative, 4);
    putFlag(json, "Direction", mix.flags, FunctionMix::FLAG_DIRECTION);
    // Both links are small numbers packed into flags beside single-bit options, so each is masked
    // and shifted down; loadMix shifts it back up with the same constants.
    json.addIntMember("M-Link", (mix.flags & FunctionMix::MASTER_LINK_MASK) >> FunctionMix::MASTER_LINK_SHIFT);
    json.addIntMember("S-Link", (mix.flags & FunctionMix::SLAVE_LINK_MASK) >> FunctionMix::SLAVE_LINK_SHIFT);
    putFlag(json, "M-Trim", mix.flags, FunctionMix::FLAG_MASTER_TRIM);
    putFlag(json, "S-DR", mix.flags, FunctionMix::FLAG_SLAVE_DR);
    putFlag(json, "S-Diff", mix.flags, FunctionMix::FLAG_SLAVE_DIFF);
    putCurve(json, mix.curveType, mix.curveX, mix.curveY);
    json.closeObject();
}

int Model::loadMix(Model* model, Vector<JsonKeyValue*>* object)
{
    int mode;
    if (!readInt(object, "Flight-Mode", &mode) || mode < 0)
        return 1;
    // Like a spec, a mix for a flight mode the model lacks is skipped with 0, and this test
    // protects the indexing further down.
    if (mode >= model->flightModeCount)
        return 0;
    FunctionMix mix;
    readClampedTo(object, "Intensity", -100, 100, &mix.intensity);
    readClampedTo(object, "DelayP", 0, 100, &mix.delayPositive);
    readClampedTo(object, "DelayN", 0, 100, &mix.delayNegative);
    readClampedTo(object, "DelaySwP", 0, 100, &mix.switchDelayPositive);
    readClampedTo(object, "DelaySwN", 0, 100, &mix.switchDelayNegative);
    readSwitch(object, "Switch", mix.switchItem);
    readClampedArray(object, "S-Output", 0, 125, mix.outputPositive);
    // Entries the negative row lacks are those of the positive row.
    for (int i = 0; i < 4; ++i)
        mix.outputNegative[i] = mix.outputPositive[i];
    // Runs after the copy so that it overrides only what it has. "S-Output" [100, 80, 0, 0] with
    // "S-OutputN" [50] gives a negative row of 50, 80, 0, 0.
    readClampedArray(object, "S-OutputN", 0, 125, mix.outputNegative);
    readFlag(object, "Direction", &mix.flags, FunctionMix::FLAG_DIRECTION);
    // A link is clamped to 2 before it is shifted, so a larger number can't spill into the
    // neighbouring flag bits.
    readBits(object, "M-Link", 0, 2, &mix.flags, FunctionMix::MASTER_LINK_MASK, FunctionMix::MASTER_LINK_SHIFT);
    readBits(object, "S-Link", 0, 2, &mix.flags, FunctionMix::SLAVE_LINK_MASK, FunctionMix::SLAVE_LINK_SHIFT);
    readFlag(object, "M-Trim", &mix.flags, FunctionMix::FLAG_MASTER_TRIM);
    readFlag(object, "S-DR", &mix.flags, FunctionMix::FLAG_SLAVE_DR);
    readFlag(object, "S-Diff", &mix.flags, FunctionMix::FLAG_SLAVE_DIFF);
    readFlag(object, "SmthCrv", &mix.smoothCurve, 1);
    readCurve(object, &mix.curveType, mix.curveX, mix.curveY);
    // Mixes have no key to compare, so repeated records are all appended in file order until
    // cMAX_MIXES is reached; later ones are dropped.
    Vector<FunctionMix>& values = model->flightModes[mode].mixValues;
    if (values.count() < cMAX_MIXES)
        values.append(mix);
    return 0;
}

void Model::saveSnapRoll(int flightModeIndex, Json& json, SnapRoll& snapRoll)
{
    openRecord(json, "SnapRoll");
    json.addIntMember("Flight-Mode", flightModeIndex);
    putFlag(json, "Mode", snapRoll.flags, SnapRoll::FLAG_MODE);
    putSwitch(json, "Master-Sw", snapRoll.masterSwitch);
    json.addIntArrayMember("Ail", snapRoll.aileron, cSNAP_ROLL_DIRECTIONS);
    json.addIntArrayMember("Elev", snapRoll.elevator, cSNAP_ROLL_DIRECTIONS);
    json.addIntArrayMember("Rud", snapRoll.rudder, cSNAP_ROLL_DIRECTIONS);
    json.addIntArrayMember("DelP", snapRoll.delayUp, cSNAP_ROLL_DIRECTIONS);
    json.addIntArrayMember("DelN", snapRoll.delayDown, cSNAP_ROLL_DIRECTIONS);
    putSwitches(json, "Switch", snapRoll.directionSwitches, cSNAP_ROLL_DIRECTIONS);
    json.closeObject();
}

int Model::loadSnapRoll(Model* model, Vector<JsonKeyValue*>* object)
{
    int mode;
    // A flight mode the model lacks is refused with 1 here, where specs and mixes return 0.
    if (!readInt(object, "Flight-Mode", &mode) || mode < 0 || mode >= model->flightModeCount)
        return 1;
    // Each flight mode has exactly one snap roll, so the record is read straight into it. A second
    // record for the same mode overwrites the members it contains and leaves the others.
    SnapRoll& snapRoll = model->flightModes[mode].snapRoll;
    readSwitch(object, "Master-Sw", snapRoll.masterSwitch);
    readFlag(object, "Mode", &snapRoll.flags, SnapRoll::FLAG_MODE);
    readClampedArray(object, "Ail", -125, 125, snapRoll.aileron);
    readClampedArray(object, "Elev", -125, 125, snapRoll.elevator);
    readClampedArray(object, "Rud", -125, 125, snapRoll.rudder);
    readClampedArray(object, "DelP", 0, 100, snapRoll.delayUp);
    readClampedArray(object, "DelN", 0, 100, snapRoll.delayDown);
    readSwitches(object, "Switch", snapRoll.directionSwitches, cSNAP_ROLL_DIRECTIONS);
    return 0;
}
