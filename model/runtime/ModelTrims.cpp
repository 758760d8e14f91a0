/*
 * Steps the trims of the active flight mode and carries the result to the modes that share them.
 * Key steps go through keyTrim, which wraps the change in startEditing and finishEditing and acts
 * only in state 4; raw steps skip both the wrapping and the state test. checkTrims polls the two
 * extra trim controls, turns a change of direction into a single key step, and returns released
 * spring trims to 0. The last direction of each extra control is kept in extraTrimState between
 * calls.
 */
#include "model/Model.h"

#include "base/HostState.h"
#include "model/runtime/TrimStepping.h"
#include "settings/Config.h"
#include "settings/Control.h"

namespace {

// The two trim keys of each of the trims 1 ... 4 in the key mask.
const uint32_t ButtonMask[4] = {0x1800, 0x6000, 0x18000, 0x60000};

bool isValidTrim(short t)
{
    return t >= 0 && t < cMAX_TRIMS;
}

// Copies trim t of the active flight mode into the flight modes that share it.
void shareTrim(Model& model, FlightMode* active, int t)
{
    const TrimParams& trim = active->trims[t];
    const unsigned char group = trim.getGroup();
    // A trim in a nonzero group is shared whatever globalTrims says; group 0 is shared only when
    // globalTrims is 1. With group 2 in modes 0 and 3, a step in mode 0 is copied to mode 3.
    if (model.globalTrims[t] != 1 && group == 0)
        return;
    for (int i = 0; i < model.flightModeCount && i < cMAX_FLIGHT_MODES; ++i) {
        FlightMode& mode = model.flightModes[i];
        // Only steps is copied: step size, limits and the stored part stay each mode's own.
        if (&mode != active && mode.trims[t].getGroup() == group)
            mode.trims[t].steps = trim.steps;
    }
}

// Whether the trim's steps run against its function's input.
bool runsReversed(const ModelFunction* function)
{
    return function->input.isAssigned() && function->input.isReversed();
}

// Returns the new steps for trims that stop at the centre, and 0 for spring and rotate trims or
// when nothing was done.
short keyTrim(Model& model, short t, bool up)
{
    Model::startEditing();
    short result = 0;
    // In a state other than 4, or with a bad index, fm is null and no trim moves, yet
    // finishEditing below still closes the edit.
    FlightMode* fm = model.state == 4 && isValidTrim(t) ? model.getActualFlightMode(false) : nullptr;
    if (fm) {
        TrimParams& trim = fm->trims[t];
        bool changed = true;
        switch (trim.code) {
        case FUNC_TRIM_SPRING:
            up ? trim.trimUp(TrimParams::MODE_JUMP) : trim.trimDown(TrimParams::MODE_JUMP);
            break;
        case FUNC_TRIM_ROTATE:
            up ? trim.trimUp(TrimParams::MODE_WRAP) : trim.trimDown(TrimParams::MODE_WRAP);
            break;
        case FUNC_TRIM:
        case FUNC_TRIM_ZERO:
            result = up ? trim.trimUp(TrimParams::MODE_STOP_AT_CENTER)
                        : trim.trimDown(TrimParams::MODE_STOP_AT_CENTER);
            break;
        default:
            if (ModelFunction* function = model.getFunctionById(trim.code, nullptr)) {
                // With a reversed input the up key lowers the steps: up is true, reversed is true,
                // so raise is false.
                bool raise = up != runsReversed(function);
                result = raise ? trim.trimUp(TrimParams::MODE_STOP_AT_CENTER)
                               : trim.trimDown(TrimParams::MODE_STOP_AT_CENTER);
            } else {
                changed = false;
            }
            break;
        }
        if (changed)
            shareTrim(model, fm, t);
    }
    model.finishEditing(true);
    return result;
}

// Works in any state and moves by one step at a time. A trim whose code has no function is left
// alone and gives 0.
short rawTrim(Model& model, short t, bool up)
{
    FlightMode* fm = isValidTrim(t) ? model.getActualFlightMode(false) : nullptr;
    if (!fm)
        return 0;
    TrimParams& trim = fm->trims[t];
    ModelFunction* function = model.getFunctionById(trim.code, nullptr);
    if (!function)
        return 0;
    short result = up != runsReversed(function) ? trim.rawTrimUp() : trim.rawTrimDown();
    shareTrim(model, fm, t);
    return result;
}

// Direction a trim control asks for: -1, 0 or +1.
int controlDirection(SwitchItem& control)
{
    short v = control.getValue();
    // A switch that is not proportional can ask only for up or nothing, never for down.
    if (!control.isProportional())
        return v > 0 ? 1 : 0;
    // The thresholds themselves count as neutral: with switchOn at 1000, a value of 1001 gives +1
    // and 1000 gives 0.
    if (ControlItem* item = control.getAssignedControl()) {
        if (v > item->switchOn)
            return 1;
        return v < item->switchOff ? -1 : 0;
    }
    return (v > 0) - (v < 0);
}

// Nothing for the trim check to do: no key hold-off running, the two extra trim controls unassigned
// (so at rest) and left at rest, and no spring trim away from its centre.
bool trimsAtRest(const Model& model, const FlightMode* fm)
{
    if (model.trimKeyState > 0)
        return false;
    // Without a flight mode checkTrims could only count trimKeyState down, and that is already
    // finished here.
    if (!fm)
        return true;
    if (fm->trimControl5.isAssigned() || fm->trimControl6.isAssigned())
        return false;
    // A remembered direction must still be reset by a full check, or the next push the same way
    // would not register as a change.
    if (model.extraTrimState[0] != 0 || model.extraTrimState[1] != 0)
        return false;
    for (const TrimParams& trim : fm->trims)
        if (trim.code == FUNC_TRIM_SPRING && trim.steps != 0)
            return false;
    return true;
}

} // namespace

short TrimParams::trimUp(Mode mode)
{
    steps = static_cast<signed char>(trimStepUp(steps, step, maxPositive, maxNegative, mode));
    return steps;
}

short TrimParams::trimDown(Mode mode)
{
    steps = static_cast<signed char>(trimStepDown(steps, step, maxPositive, maxNegative, mode));
    return steps;
}

short TrimParams::rawTrimUp()
{
    // Raw steps ignore step, maxPositive and maxNegative; the bound is 100 either way.
    if (steps < 100)
        ++steps;
    return steps;
}

short TrimParams::rawTrimDown()
{
    if (steps > -100)
        --steps;
    return steps;
}

// Moves steps into stored without changing their sum. With stored 90 and steps 30 the sum is 120,
// so stored becomes 100 and the remaining 20 stay in steps.
void TrimParams::storeTrims()
{
    int s = stored + steps;
    if (s > 100) {
        stored = 100;
        steps = static_cast<signed char>(s - 100);
    } else if (s < -100) {
        stored = -100;
        steps = static_cast<signed char>(s + 100);
    } else {
        stored = static_cast<signed char>(s);
        steps = 0;
    }
}

short Model::trimUp(short trimIndex)
{
    return keyTrim(*this, trimIndex, true);
}

short Model::trimDown(short trimIndex)
{
    return keyTrim(*this, trimIndex, false);
}

short Model::rawTrimUp(short trimIndex)
{
    return rawTrim(*this, trimIndex, true);
}

short Model::rawTrimDown(short trimIndex)
{
    return rawTrim(*this, trimIndex, false);
}

void Model::checkTrims(short)
{
    if (modelEditing)
        return;
    if (Config::quietChecks() && trimsAtRest(*this, getActualFlightMode(false)))
        return;
    startEditing();
    // Set to 5 by a new direction below and lowered by one in each later check that gets this far.
    if (trimKeyState > 0)
        --trimKeyState;
    FlightMode* fm = getActualFlightMode(false);
    if (!fm) {
        finishEditing(false);
        return;
    }

    int edge = 0;
    short edgeTrim = 0;
    // Index k ties together trimControl5 or 6, trims[4 + k] and extraTrimState[k].
    for (int k = 0; k < 2; ++k) {
        SwitchItem& control = k == 0 ? fm->trimControl5 : fm->trimControl6;
        if (control.source >= 106 && control.source <= 109)
            continue;
        const int r = controlDirection(control);
        if (r == 0) {
            if (fm->trims[4 + k].code == FUNC_TRIM_SPRING)
                fm->trims[4 + k].steps = 0;
            // Recording 0 here makes the comparison below equal, so letting go never counts as a
            // step.
            extraTrimState[k] = 0;
        }
        // The state byte holds -1 as 255: compare it signed.
        if (r != static_cast<signed char>(extraTrimState[k])) {
            // Holding the control gives one step only; it must return to neutral or change sides
            // before it steps again.
            extraTrimState[k] = static_cast<uint8_t>(static_cast<signed char>(r));
            trimKeyState = 5;
            edge = r;
            edgeTrim = static_cast<short>(4 + k);
            // One step per call. If the second control moved too, its stored state is still the
            // old one, so the next check finds the change.
            break;
        }
    }

    const uint32_t keys = buttonStates.load(std::memory_order_relaxed);
    for (int j = 0; j < 4; ++j) {
        const TrimParams& trim = fm->trims[j];
        // While either key of the trim is held, the spring trim keeps its deflection.
        if (trim.code != FUNC_TRIM_SPRING || trim.steps == 0 || (keys & ButtonMask[j]) != 0)
            continue;
        const unsigned char group = trim.getGroup();
        if (globalTrims[j] != 1 && group == 0)
            continue;
        // The active mode belongs to this group as well, so it is zeroed along with the others.
        for (int i = 0; i < flightModeCount && i < cMAX_FLIGHT_MODES; ++i)
            if (flightModes[i].trims[j].getGroup() == group)
                flightModes[i].trims[j].steps = 0;
    }

    // The edit is closed first because trimUp and trimDown open one of their own.
    finishEditing(edge != 0);
    if (edge > 0)
        trimUp(edgeTrim);
    else if (edge < 0)
        trimDown(edgeTrim);
}

// Clears steps in every flight mode in use, so no sharing is needed. The stored part is left
// alone, and so are trims with other codes.
void Model::resetTrimsAutozero()
{
    for (int i = 0; i < flightModeCount && i < cMAX_FLIGHT_MODES; ++i)
        for (TrimParams& trim : flightModes[i].trims)
            if (trim.code == FUNC_TRIM_ZERO || trim.code == FUNC_TRIM_SPRING)
                trim.steps = 0;
}
