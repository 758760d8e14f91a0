/*
 * Guards changes to a model with an open/close flag, runs the position check on the controls
 * before use, and derives servo counts from the model's layout. The check is driven by state:
 * updateValues() looks for controls out of position in states 1 and 2, and stopPreflightCheck()
 * moves on to state 4, where that test no longer runs.
 */
#include "model/Model.h"

#include "settings/Config.h"
#include "settings/Control.h"
#include "settings/Locale.h"
#include "ui/Form.h"

#include <cstdio>
#include <cstdlib>

// One flag for the whole program rather than one per model: nonzero while a bracket is open, and
// brackets do not nest.
uint8_t modelEditing = 0;

namespace {

constexpr int cMESSAGE_CHECK_PREFLIGHT = 313;

// The bracket is an assertion of the firmware thread, not a lock: misuse is a programming error.
[[noreturn]] void bracketMisuse(const char* what)
{
    std::fprintf(stderr, "model editing bracket: %s\n", what);
    std::abort();
}

} // namespace

void Model::startEditing()
{
    if (modelEditing)
        bracketMisuse("opened while open");
    modelEditing = 1;
}

// For callers that may meet an open bracket: false means nothing was opened, so finishEditing()
// must not follow.
bool Model::startEditingIf()
{
    if (modelEditing)
        return false;
    modelEditing = 1;
    return true;
}

void Model::finishEditing(bool isModified)
{
    // Passing false leaves an earlier modified mark in place; this call never clears it.
    if (isModified)
        modified = 1;
    if (!modelEditing)
        bracketMisuse("closed while closed");
    modelEditing = 0;
}

void Model::updateValues()
{
    Control& control = config.control;
    if (state != 1 && state != 2) {
        control.getValues(false);
        statusFlags &= static_cast<uint8_t>(~STATUS_NOT_IN_POSITION);
        return;
    }
    bool notInPosition = control.getValues(true);
    // An autotrim switch that is on counts as out of position, even when the controls themselves
    // pass.
    if (autotrimSwitch.isAssigned() && autotrimSwitch.getValue() > 0)
        notInPosition = true;
    if (!notInPosition) {
        statusFlags &= static_cast<uint8_t>(~STATUS_NOT_IN_POSITION);
        return;
    }
    statusFlags |= STATUS_NOT_IN_POSITION;
    timerButtonState = 0;
    // With a changed controls layout its own warning is shown instead.
    if (controlDifferent == 0)
        Form::setStatusMessage(locale.get(cMESSAGE_CHECK_PREFLIGHT), 1);
}

int Model::stopPreflightCheck()
{
    // State 0 has nothing to stop and reports success. State 1 is refused with 0 and keeps its
    // status flag, so its check goes on.
    switch (state) {
    case 0:
        return 1;
    case 2:
    case 3:
    case 4:
        statusFlags &= static_cast<uint8_t>(~STATUS_NOT_IN_POSITION);
        state = 4;
        return 1;
    default:
        return 0;
    }
}

// Wing and tail types decide together: with wingType 6 and tailType 4, a model other than a
// multicopter gets 4 for aileron, elevator and flap, but 1 for rudder.
short Model::getServoCount(short code) const
{
    auto byWing = [this]() -> short {
        switch (wingType) {
        case 0:
            return 1;
        case 1:
        case 2:
        case 3:
        case 5:
            return 2;
        case 4:
        case 6:
            return 4;
        default:
            return 0;
        }
    };
    if (code < 1 || code > 42)
        return 0;
    switch (code) {
    case FUNC_AILERON:
        return modelType == MODEL_COPTER ? 1 : byWing();
    case FUNC_ELEVATOR:
        // With this tail the elevator has no servos of its own to count and takes the wing's
        // number.
        if (tailType == 4)
            return modelType == MODEL_COPTER ? 1 : byWing();
        if (modelType == MODEL_COPTER)
            return 1;
        switch (tailType) {
        case 0:
            return 1;
        case 1:
        case 2:
        case 3:
            return 2;
        default:
            return 0;
        }
    case FUNC_RUDDER:
        switch (tailType) {
        case 0:
        case 2:
        case 4:
            return 1;
        case 1:
        case 3:
            return 2;
        default:
            return 0;
        }
    case FUNC_THROTTLE:
        return motorCount;
    case FUNC_AIRBRAKE:
        return airbrakeServos;
    case FUNC_FLAP:
        switch (wingType) {
        case 2:
            return 1;
        case 3:
        case 4:
            return 2;
        case 5:
        case 6:
            return 4;
        default:
            return 0;
        }
    case FUNC_GEAR:
        return gearServos;
    case FUNC_GOVERNOR:
        return (heliFlags & HELI_GOVERNOR) ? 1 : 0;
    // Codes from 1 to 42 without a rule of their own take one servo.
    default:
        return 1;
    }
}
