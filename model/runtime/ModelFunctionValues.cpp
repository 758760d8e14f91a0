/*
 * Turns stick inputs into function outputs. Model::transformFunction picks the spec of the current
 * flight mode and calls FunctionSpec::getValue, which runs delay, expo, curve and dual rate in
 * that order. Inputs and outputs are shorts with 4000 as full scale; in between, floats use 1.0.
 * The delayed inputs, the throttle-cut count and the auto-trim counts live on between steps in
 * ModelFunction and Model, so an extra call within a step would advance them too far.
 */
#include "model/Model.h"

#include "model/runtime/FunctionShaping.h"
#include "settings/Config.h"
#include "settings/Control.h"

namespace {

// Chooser place of each curve type 0 ... 11.
const short cCurvePlaces[12] = {0, 1, 6, 7, 8, 9, 10, 11, 2, 3, 4, 5};

// Message of each curve type's name in the chooser.
const short cCurveMessages[12] = {154, 301, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164};

bool isMirroredFunction(short code)
{
    return code == FUNC_AILERON || code == FUNC_RUDDER;
}

// A proportional dual-rate switch blends between the positions when "SmthDR" is set.
bool blendsPositions(const FunctionSpec& spec)
{
    return (spec.flags & FunctionSpec::FLAG_SMOOTH_DR) && spec.dualRateSwitch.isAssigned() &&
           spec.dualRateSwitch.isProportional();
}

// One automatic-trim step of a running model: the further the stick is held off centre,
// the sooner the trim follows it.
void applyAutoTrim(Model& model, ModelFunction* function, short input, short dt)
{
    int ti = model.getTrimIndexByFunction(function);
    if (ti < 0)
        return;
    int16_t& accumulator = model.trimWork[ti];
    // Near centre the count returns to 0, so the first step beyond 400 trims at once.
    if (input >= -400 && input <= 400) {
        accumulator = 0;
        return;
    }
    bool enabled = (model.statusFlags & Model::STATUS_AUTOTRIM) &&
                   (!model.autotrimSwitch.isAssigned() || model.autotrimSwitch.getValue() > 0);
    if (!enabled) {
        accumulator = 0;
        return;
    }
    // The square makes full stick four times as fast as half: with dt 20, an input of 4000 takes
    // 4000 off per step, so 8000 lasts two steps, while 2000 takes 1000 off and needs eight. The
    // 64-bit product cannot overflow.
    int64_t left = accumulator - static_cast<int64_t>(dt) * input * input / 80000;
    if (left > 0) {
        accumulator = static_cast<int16_t>(left);
        return;
    }
    accumulator = 8000;
    if ((input > 0) != function->input.isReversed())
        model.rawTrimUp(static_cast<short>(ti));
    else
        model.rawTrimDown(static_cast<short>(ti));
}

} // namespace

// Inverse of curveToIndex: place 2 gives type 8. An unknown place gives 13, which curveToIndex
// turns into 16 and this function again into 13.
CurveType indexToCurve(short index)
{
    for (int type = 0; type < 12; ++type)
        if (cCurvePlaces[type] == index)
            return CurveType(type);
    return CurveType(13);
}

short curveToIndex(CurveType type)
{
    if (type >= 0 && type < 12)
        return cCurvePlaces[type];
    return 16;
}

int curveTypeMessage(CurveType type)
{
    if (type >= 0 && type < 12)
        return cCurveMessages[type];
    return -1;
}

float GetCurve(float x, signed char* curveX, CurveType type, signed char* curveY, float* offsets,
               bool sameSign, bool smooth)
{
    return curveShape(x, curveX, type, curveY, offsets, sameSign, smooth);
}

short ModelFunction::updateInputs()
{
    return input.getValue();
}

// Adds the pupil's share to the own input, or to 0 with FLAG_TRAINER_REPLACES. An own input of
// 3000 and a pupil at 4000 with trainerValue 50 make 5000, limited to 4000.
short ModelFunction::updateTrainerInputs(short pupil)
{
    int own = (flags & FLAG_TRAINER_REPLACES) ? 0 : input.getValue();
    if (!(flags & FLAG_TRAINER))
        return static_cast<short>(own);
    int value = own + trainerValue * pupil / 100;
    if (value > 4000)
        value = 4000;
    if (value < -4000)
        value = -4000;
    return static_cast<short>(value);
}

// trimMax is a percentage: a trim of 4000 with trimMax 30 yields 1200.
short ModelFunction::getTrimValue()
{
    if (!trimControl.isAssigned())
        return 0;
    return static_cast<short>(trimControl.getValue() * trimMax / 100);
}

float FunctionSpec::expoCurve(float x, float e)
{
    return expoShape(x, e);
}

// Selects the dual-rate position and gives the switch value in x, with 4000 as 1.0. A switch that
// is not proportional knows positions 0 and 1 only; a proportional one gets 2 above switchOn, 1
// from there down to switchOff and 0 below. With no switch assigned, x is 1 and position 0 holds.
unsigned char FunctionSpec::getExpoIndex(float* x)
{
    if (!dualRateSwitch.isAssigned()) {
        *x = 1.0f;
        return 0;
    }
    short v = dualRateSwitch.getValue();
    *x = v / 4000.0f;
    if (!dualRateSwitch.isProportional())
        return v > 0 ? 1 : 0;
    if (ControlItem* control = dualRateSwitch.getAssignedControl()) {
        if (v > control->switchOn)
            return 2;
        return v >= control->switchOff ? 1 : 0;
    }
    if (v > 0)
        return 2;
    return v == 0 ? 1 : 0;
}

void FunctionSpec::getRawDrExpo(signed char* drNegative, signed char* drPositive,
                                signed char* expoNegative, signed char* expoPositive)
{
    float x;
    getRawDrExpo(drNegative, drPositive, expoNegative, expoPositive, getExpoIndex(&x));
}

void FunctionSpec::getRawDrExpo(signed char* drNegative, signed char* drPositive,
                                signed char* expoNegative, signed char* expoPositive,
                                unsigned char position)
{
    // Anything but 1 or 2 becomes 0, which keeps the index within the three positions.
    if (position != 1 && position != 2)
        position = 0;
    *drNegative = dualRate[position].negative;
    *drPositive = dualRate[position].positive;
    *expoNegative = expo[position].negative;
    *expoPositive = expo[position].positive;
}

void FunctionSpec::setRawDrExpo(signed char drNegative, signed char drPositive,
                                signed char expoNegative, signed char expoPositive,
                                unsigned char position)
{
    if (position != 1 && position != 2)
        position = 0;
    dualRate[position].negative = drNegative;
    dualRate[position].positive = drPositive;
    expo[position].negative = expoNegative;
    expo[position].positive = expoPositive;
}

unsigned char FunctionSpec::getRawDr(float* negative, float* positive)
{
    float x;
    unsigned char position = getExpoIndex(&x);
    // When blending, the rates are mixed from neighbouring positions, and x at 0 gives the middle
    // one; the returned position is still the stepped one.
    if (blendsPositions(*this)) {
        *negative = blendPositions(x, dualRate[0].negative, dualRate[1].negative, dualRate[2].negative) / 100.0f;
        *positive = blendPositions(x, dualRate[0].positive, dualRate[1].positive, dualRate[2].positive) / 100.0f;
    } else {
        *negative = dualRate[position].negative / 100.0f;
        *positive = dualRate[position].positive / 100.0f;
    }
    return position;
}

unsigned char FunctionSpec::getRawExpo(float* negative, float* positive)
{
    float x;
    unsigned char position = getExpoIndex(&x);
    if (blendsPositions(*this)) {
        *negative = blendPositions(x, expo[0].negative, expo[1].negative, expo[2].negative) / 100.0f;
        *positive = blendPositions(x, expo[0].positive, expo[1].positive, expo[2].positive) / 100.0f;
    } else {
        *negative = expo[position].negative / 100.0f;
        *positive = expo[position].positive / 100.0f;
    }
    return position;
}

float FunctionSpec::getDualRate(float x, bool symmetric)
{
    float negative, positive;
    getRawDr(&negative, &positive);
    return dualRatePair(x, negative, positive, symmetric);
}

float FunctionSpec::getExpo(float x, bool symmetric)
{
    float negative, positive;
    getRawExpo(&negative, &positive);
    return expoPair(x, negative, positive, symmetric);
}

float FunctionSpec::getCurve(float x, bool, bool smooth)
{
    return GetCurve(x, curveX, CurveType(curveType), curveY, nullptr, false, smooth);
}

float FunctionSpec::getCurve(float x, bool, float* offsets, bool sameSign, bool smooth)
{
    return GetCurve(x, curveX, CurveType(curveType), curveY, offsets, sameSign, smooth);
}

void FunctionSpec::getValue(short input, short dt, bool symmetric, short* output, short* delayed,
                            short* curvePercent, float* offsets, bool sameSign)
{
    // The delayed input is both the start of this step and the memory for the next, so each output
    // needs one of its own.
    short d = config.model.applyDelay(input, *delayed, delayPositive, delayNegative, dt);
    *delayed = d;
    float e = getExpo(d * 0.00025f, symmetric);
    float c = getCurve(e, false, offsets, sameSign, (flags & FLAG_SMOOTH_CURVE) != 0);
    // The limit lets the curve overshoot by a quarter and keeps the percentage below within 125,
    // which fits a signed char.
    if (c > 1.25f)
        c = 1.25f;
    if (c < -1.25f)
        c = -1.25f;
    if (curvePercent)
        *curvePercent = static_cast<signed char>(roundToInt(c * 100.0f));
    *output = static_cast<short>(roundToInt(getDualRate(c, symmetric) * 4000.0f));
}

// A step in which the flight mode has just changed skips the delay, so the function jumps to the
// target.
short Model::applyDelay(short target, short current, unsigned char up, unsigned char down, short dt)
{
    if (actualFlightMode != previousFlightMode)
        return target;
    return delayStep(target, current, up, down, dt);
}

short Model::transformFunction(ModelFunction* function, int specIndex, short input, short dt)
{
    const short code = function->code;
    if (state == 0) {
        function->delayedInput = 0;
        function->delayedMirrored = 0;
        function->output = 0;
        function->output2 = 0;
        return 0;
    }
    // Seeding the delayed values with the input lets the delay start from the present position
    // instead of running up from an old one.
    if (state == 1) {
        function->delayedInput = input;
        function->delayedMirrored = isMirroredFunction(code) ? static_cast<short>(-input) : input;
        function->output = 0;
        function->output2 = 0;
    }
    if (state == 4) {
        // During a throttle cut the input is replaced by idle until the stick has stayed in the
        // idle window long enough; a step outside it sets the count back to 10. The window is
        // tested before the input is overwritten, as the replacement itself lies inside it and
        // would always count as idle.
        if (code == FUNC_THROTTLE && throttleCutState > 0) {
            bool singleDirection = modelType == MODEL_AERO || modelType == MODEL_HELI ||
                                   modelType == MODEL_COPTER || (statusFlags & STATUS_SINGLE_DIRECTION);
            if (singleDirection) {
                bool idle = input >= -5999 && input <= -2001;
                throttleCutState = idle ? throttleCutState - 1 : 10;
                input = -4000;
            } else {
                bool idle = input >= -499 && input <= 499;
                throttleCutState = idle ? throttleCutState - 1 : 10;
                input = 0;
            }
        }
        // Target and current value are then equal, so the delay has nowhere to go and this
        // function holds its position.
        if (code == functionWork)
            input = function->delayedInput;
    }

    FlightMode* fm = getActualFlightMode(false);
    if (!fm) {
        function->output = 0;
        function->output2 = 0;
        return 0;
    }
    FunctionSpec& spec = fm->specs[specIndex];

    if (code == FUNC_THROTTLE) {
        spec.getValue(input, dt, !(statusFlags & STATUS_SINGLE_DIRECTION), &function->output,
                      &function->delayedInput, &function->curvePercent, nullptr, false);
    } else if (code == FUNC_GYRO || code == FUNC_GYRO2 || code == FUNC_GYRO3 || code == FUNC_GOVERNOR) {
        SwitchItem* switches = code == FUNC_GOVERNOR ? fm->governorSwitches
                             : code == FUNC_GYRO2    ? fm->gyroSwitches + 3
                             : code == FUNC_GYRO3    ? fm->gyroSwitches + 6
                                                     : fm->gyroSwitches;
        // Room for every point, so a curve of any type reads no further than the array.
        float offsets[cCURVE_POINTS] = {};
        // Entries 3 to 5 of curveY serve as percent gains for the three switches: a switch at 4000
        // with a gain of 50 shifts its point by 0.5.
        for (int k = 0; k < 3; ++k)
            offsets[k] = static_cast<float>(switches[k].getValue() * spec.curveY[3 + k]) / 400000.0f;
        spec.getValue(input, dt, true, &function->output, &function->delayedInput, &function->curvePercent,
                      offsets, code != FUNC_GOVERNOR);
    } else {
        spec.getValue(input, dt, true, &function->output, &function->delayedInput, &function->curvePercent,
                      nullptr, false);
    }

    // Must come before the second output is set, so that the copy takes the limited value as well.
    if (modelType == MODEL_HELI && code == FUNC_THROTTLE)
        limitThrottle(fm, &function->output);

    if (isMirroredFunction(code)) {
        // The symmetric form runs the whole chain on the negated input with its own delayed value;
        // otherwise only the finished output is negated, so uneven expo or rates follow the first
        // output.
        if (spec.flags & FunctionSpec::FLAG_SYMMETRIC)
            spec.getValue(static_cast<short>(-input), dt, true, &function->output2, &function->delayedMirrored,
                          nullptr, nullptr, false);
        else
            function->output2 = static_cast<short>(-function->output);
    } else {
        function->output2 = function->output;
    }

    function->previousLinked = function->linked;
    function->previousLinked2 = function->linked2;
    function->linked = function->output;
    function->linked2 = function->output2;

    // The trim step comes after the output is computed, so this step's result does not include it.
    if (state == 4 && code != FUNC_THROTTLE && code != FUNC_COLLECTIVE && function->input.isCentered())
        applyAutoTrim(*this, function, input, dt);

    return function->output;
}
