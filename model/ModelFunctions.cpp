/*
 * Keeps the model's function list and the settings lists of the flight modes in step: the settings
 * at position i of a mode belong to the function at position i. Adding a function therefore
 * appends default settings to the modes, deleting removes them by code, and sorting orders both
 * lists by the same key. The lookups turn codes, indices and trims into positions or pointers and
 * report a miss as -1 or null. The trim queries work on the mode that getActualFlightMode gives at
 * the time of the call.
 */
#include "model/Model.h"

#include <cstring>

namespace {

constexpr int cUSER_FUNCTIONS = 16;
constexpr int cFIRST_INVALID_CODE = 44;
// Trims 0 … 3 act on the sticks, whose ids run P1, P2, P4, P3.
constexpr short cTRIM_STICK_IDS[4] = {1, 2, 4, 3};

void setThreePointCurve(FunctionSpec& spec, signed char low, signed char high)
{
    spec.curveType = CURVE_GYRO;
    // Three points are used; zeroing both arrays first leaves no stale values in the other six.
    std::memset(spec.curveX, 0, sizeof spec.curveX);
    std::memset(spec.curveY, 0, sizeof spec.curveY);
    spec.curveX[0] = -100;
    spec.curveX[1] = 0;
    spec.curveX[2] = 100;
    spec.curveY[0] = low;
    spec.curveY[1] = 0;
    spec.curveY[2] = high;
}

} // namespace

FunctionSpec Model::defaultFunctionSpec(short code)
{
    FunctionSpec spec(code);
    if (code == FUNC_GYRO || code == FUNC_GYRO2 || code == FUNC_GYRO3)
        setThreePointCurve(spec, -50, 50);
    else if (code == FUNC_GOVERNOR)
        setThreePointCurve(spec, -100, 100);
    return spec;
}

int Model::extendFunctionSpecs(FlightMode& mode, int index)
{
    // Returns 4 for an index without a function and 1 when the list cannot grow; settings appended
    // before such a failure stay.
    if (index < 0 || index >= static_cast<int>(functions.count()))
        return 4;
    while (static_cast<int>(mode.specs.count()) <= index) {
        // The next missing settings take the code of the function at the same position, which
        // keeps the two lists parallel.
        const short code = functions[mode.specs.count()].code;
        if (mode.specs.append(defaultFunctionSpec(code)) != 0)
            return 1;
    }
    return 0;
}

ModelFunction* Model::getFunction(int index)
{
    if (index < 0 || index >= static_cast<int>(functions.count()))
        return nullptr;
    return &functions[static_cast<unsigned int>(index)];
}

ModelServo* Model::getServo(int index)
{
    if (index < 0 || index >= static_cast<int>(servos.count()))
        return nullptr;
    return &servos[static_cast<unsigned int>(index)];
}

int Model::getFunctionIndexById(short code)
{
    // The cast selects the comparisons against a FunctionCode, which compare sort keys rather than
    // plain codes.
    return functions.find(static_cast<FunctionCode>(code));
}

ModelFunction* Model::getFunctionById(short code, int* index)
{
    const int found = getFunctionIndexById(code);
    if (index)
        *index = found;
    return found < 0 ? nullptr : &functions[static_cast<unsigned int>(found)];
}

bool Model::hasFunction(short code)
{
    // Sort keys of user functions run from 128 to 143, so without this range check a code of 128
    // would compare equal to user function 14.
    if (code < 0 || code >= cFIRST_INVALID_CODE)
        return false;
    return getFunctionIndexById(code) >= 0;
}

int Model::findFreeUserFunction()
{
    for (int code = FUNC_USER1; code < FUNC_USER1 + cUSER_FUNCTIONS; ++code) {
        if (!hasFunction(static_cast<short>(code)))
            return code;
    }
    return -1;
}

String** Model::getFunctionLabels()
{
    // The pointer array is rebuilt on each call and points into the function list, so it must be
    // fetched again after functions are added, removed or sorted.
    functionLabels.clear();
    for (ModelFunction& function : functions)
        functionLabels.append(&function.label);
    return functionLabels.begin();
}

int Model::addFunction(const ModelFunction& function)
{
    if (functions.append(function) != 0)
        return 1;
    const int channelCount = static_cast<int>(servos.limit());
    ModelFunction& added = functions[functions.count() - 1];

    signed char savedChannels[cMAX_TRAINER_CHANNELS];
    for (int k = 0; k < cMAX_TRAINER_CHANNELS; ++k)
        savedChannels[k] = trainerChannels[k].channel;

    // The new function is already in the list, so a trainer channel it brought along counts
    // towards the highest.
    int highest = 0;
    for (const ModelFunction& f : functions) {
        if (f.trainerChannel > highest)
            highest = f.trainerChannel;
    }
    // The new function takes the channel after the highest, and the trainer slots continue from
    // there. With a servo limit of 24 and a highest channel of 4, the function gets 5 and the
    // slots get 6, 7, 8 and 9.
    const int m = highest + 1;
    int n;
    if (m <= channelCount) {
        added.trainerChannel = static_cast<unsigned char>(m);
        n = m + 1;
    } else {
        added.trainerChannel = 0;
        n = 1;
    }
    trainerChannels[0].channel = static_cast<signed char>(n < channelCount ? n : 0);
    for (int k = 1; k < cMAX_TRAINER_CHANNELS; ++k) {
        const int previous = trainerChannels[k - 1].channel;
        int next = 0;
        // Once a slot is 0 or has reached the last channel, the slots after it become 0.
        if (previous > 0 && previous != channelCount)
            next = previous + 1;
        trainerChannels[k].channel = static_cast<signed char>(next);
    }

    const short code = added.code;
    const unsigned int functionCount = functions.count();
    for (int i = 0; i < flightModeCount; ++i) {
        FlightMode& mode = flightModes[i];
        const FunctionSpec spec = defaultFunctionSpec(code);
        // Before the append a mode must hold exactly one entry fewer than the function list;
        // otherwise the new settings would land at another function's position.
        if (mode.specs.count() + 1 != functionCount || mode.specs.append(spec) != 0) {
            // Removes the code from the function list and from the modes that were already
            // extended.
            deleteFunction(code);
            // A failed add changes nothing: the trainer numbering goes back as well.
            for (int k = 0; k < cMAX_TRAINER_CHANNELS; ++k)
                trainerChannels[k].channel = savedChannels[k];
            return 1;
        }
    }
    sortFunctions();
    return 0;
}

void Model::removeSpecsOf(short code)
{
    for (int i = 0; i < flightModeCount; ++i) {
        Vector<FunctionSpec>& specs = flightModes[i].specs;
        // Running backwards keeps the positions still to be visited valid after a removal.
        for (int k = static_cast<int>(specs.count()) - 1; k >= 0; --k) {
            if (specs[static_cast<unsigned int>(k)].code == code)
                specs.remove(k);
        }
    }
}

void Model::deleteFunction(short code)
{
    // The unsigned cast turns a negative code into a large number, so one comparison rejects both
    // ends: -1 becomes 65535.
    if (static_cast<unsigned short>(code) > 43)
        return;
    removeSpecsOf(code);
    for (int k = static_cast<int>(functions.count()) - 1; k >= 0; --k) {
        if (functions[static_cast<unsigned int>(k)].code == code)
            functions.remove(k);
    }
}

void Model::clearFunctions()
{
    for (int i = 0; i < flightModeCount; ++i)
        flightModes[i].specs.clear();
    functions.clear();
    // The servos stay in the list, but init() sets their code to -1 and so unties them from the
    // functions.
    for (ModelServo& servo : servos)
        servo.init();
}

void Model::sortFunctions()
{
    // Settings and functions must be sorted together, since other code pairs them by position.
    for (int i = 0; i < flightModeCount; ++i)
        flightModes[i].specs.sort();
    functions.sort();
    deviceCommands.sort();
}

int Model::getFunctionIndexByTrimIndex(int trim)
{
    if (trim < 0 || trim > 3)
        return -1;
    const short stickId = cTRIM_STICK_IDS[trim];
    int throttleIndex = -1;
    const int count = static_cast<int>(functions.count());
    for (int i = 0; i < count; ++i) {
        const ModelFunction& function = functions[static_cast<unsigned int>(i)];
        if (function.input.source >= 0 || function.input.id != stickId)
            continue;
        // Another function on the same stick takes precedence over throttle, whose index is kept
        // as a fallback until the whole list has been searched.
        if (function.code != FUNC_THROTTLE)
            return i;
        throttleIndex = i;
    }
    return throttleIndex;
}

short Model::getTrim(int trim, bool, short* functionCode)
{
    // Cleared before the checks, so an early return leaves 0 here and not the caller's old value.
    if (functionCode)
        *functionCode = 0;
    FlightMode* mode = getActualFlightMode(false);
    if (!mode || trim < 0 || trim >= cMAX_TRIMS)
        return 0;
    const TrimParams& params = mode->trims[trim];
    if (params.code <= 0)
        return 0;
    if (functionCode)
        *functionCode = params.code;
    return params.steps;
}

short Model::getTrimByFunction(ModelFunction* function, bool flag, TrimMode* mode)
{
    FlightMode* flightMode = getActualFlightMode(false);
    if (!function || !flightMode)
        return 0;
    int sum = 0;
    bool first = true;
    for (TrimParams& trim : flightMode->trims) {
        if (trim.code != function->code)
            continue;
        sum += trim.getValue(flag);
        // The limit applies after each addition, so the order of the trims matters: 3000, 3000 and
        // -1000 give 4000 and then 3000, although the plain sum is 5000. It also keeps the result
        // within a short.
        if (sum > 4000)
            sum = 4000;
        else if (sum < -4000)
            sum = -4000;
        // The first matching trim decides the mode; without a match the caller's variable is left
        // unchanged.
        if (first && mode)
            *mode = static_cast<TrimMode>(trim.getTrimMode());
        first = false;
    }
    return static_cast<short>(sum);
}

int Model::getTrimIndexByFunction(ModelFunction* function)
{
    FlightMode* flightMode = getActualFlightMode(false);
    if (!function || !flightMode)
        return -1;
    // Searches the first four trims, so a function found just on a later one yields -1.
    for (int k = 0; k < 4; ++k) {
        if (flightMode->trims[k].code == function->code)
            return k;
    }
    return -1;
}
