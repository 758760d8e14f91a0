/*
 * Computes the output vector for one step. Model::transform picks the active flight mode and runs
 * transformPass, which first evaluates the functions and then, if the model's state allows, clears
 * the vector and refills it with one value per servo. Within a pass the airbrake, throttle
 * limiter, snap roll and mix states are advanced before the servos are assigned. In pupil mode the
 * vector carries trainer channels instead and the pass ends early.
 */
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Control.h"

namespace {

// Sets position index of the output vector, lengthening it with zeros; a vector that cannot
// grow drops the value.
void setOutput(Vector<short>& outputs, unsigned int index, short value)
{
    while (outputs.count() <= index) {
        if (outputs.append(0) != 0)
            return;
    }
    // The loop above ends only once count exceeds index, so this write is in range.
    outputs[index] = value;
}

bool isThrottleServo(short code)
{
    return code >= 271 && code <= 274;
}

// The position k found for the function also indexes fm.specs, so the specs must stay in the order
// of model.functions. A servo without a function returns before k is used, as k may still be -1.
short assignServo(Model& model, ModelServo& servo, FlightMode& fm, short dt, bool flightModeChanged)
{
    const short code = model.convertServoToFunction(servo.code);
    int k = -1;
    ModelFunction* function = model.getFunctionById(code, &k);
    if (!function)
        return servo.getValue(&model, code, 0, dt, 0, false);

    const short index = static_cast<short>(k);
    const short transitionTime =
        (fm.specs[static_cast<unsigned int>(k)].flags & FunctionSpec::FLAG_FM_DELAY) ? fm.delay : 0;
    switch (function->code) {
    case FUNC_AILERON:
        return model.assignAileronServo(*function, servo, fm, index, dt, transitionTime, flightModeChanged);
    case FUNC_ELEVATOR:
        return model.assignElevatorServo(*function, servo, fm, index, dt, transitionTime, flightModeChanged);
    case FUNC_RUDDER:
        return model.assignRudderServo(*function, servo, fm, index, dt, transitionTime, flightModeChanged);
    case FUNC_THROTTLE:
        return model.assignThrotleServo(*function, servo, fm, index, dt, transitionTime, flightModeChanged);
    case FUNC_AIRBRAKE:
        return model.assignAirbrakeServo(*function, servo, fm, index, dt, transitionTime, flightModeChanged);
    case FUNC_FLAP:
        return model.assignFlapServo(*function, servo, fm, index, dt, transitionTime, flightModeChanged);
    case FUNC_GEAR:
        return model.assignGearServo(*function, servo, fm, index, dt, transitionTime, flightModeChanged);
    case FUNC_COLLECTIVE:
        return model.assignCollectiveServo(*function, servo, fm, index, dt, transitionTime, flightModeChanged);
    case FUNC_HELI_YAW:
    case FUNC_GYRO:
    case FUNC_GOVERNOR:
    case FUNC_GYRO2:
    case FUNC_GYRO3:
    case FUNC_FLIGHT_MODE_CHANNEL:
    case FUNC_GIMBAL_ROLL:
    case FUNC_GIMBAL_PITCH:
    case FUNC_GIMBAL_YAW:
        return model.assignHeliServo(*function, servo, fm, index, dt, transitionTime, flightModeChanged);
    default:
        return model.assignUserServo(*function, servo, fm, index, dt, transitionTime, flightModeChanged);
    }
}

// Returns true only when servo values were computed; on false the vector holds function values or
// trainer channels.
bool transformPass(Model& model, Vector<short>& outputs, FlightMode* fm, short dt, bool flightModeChanged)
{
    outputs.clear();
    // Cleared in every pass, so the second pass after a flight mode change does not start from the
    // first one's values.
    for (ModelServo& servo : model.servos) {
        servo.passSum = 0;
        servo.trimAdd = 0;
        servo.centreAdd = 0;
    }

    const int trainerMode = config.getTrainerMode();
    const bool pupil = trainerMode == 1;
    if (pupil) {
        // Channel numbers count from 1: channel 5 lands at position 4, and 0 means none. The
        // function loop below runs later, so a function on the same channel overwrites this value.
        for (TrainerChannel& channel : model.trainerChannels) {
            if (channel.flag && channel.switchItem.isAssigned() && channel.channel > 0)
                setOutput(outputs, static_cast<unsigned int>(channel.channel - 1), channel.switchItem.getValue());
        }
    }

    // Mode 2 needs a packet timeout of at most 1999, while mode 4 has no such test. At 2000 in
    // mode 2 the functions fall back to their own inputs.
    const bool linkUsable = (trainerMode == 2 && packetTimeout2 <= 1999) || trainerMode == 4;
    bool teacherUsed = false;
    for (unsigned int i = 0; i < model.functions.count(); ++i) {
        ModelFunction& function = model.functions[i];
        if (linkUsable && model.trainerSwitch.isAssigned() && model.trainerSwitch.getValue() > 0) {
            const short student =
                function.trainerChannel > 0 ? config.control.getStudentInput(function.trainerChannel - 1) : 0;
            const short input = function.updateTrainerInputs(student);
            setOutput(outputs, i, model.transformFunction(&function, static_cast<int>(i), input, dt));
            teacherUsed = true;
        } else if (pupil) {
            if (function.trainerChannel > 0)
                setOutput(outputs, function.trainerChannel - 1u, function.updateInputs());
        } else {
            setOutput(outputs, i, model.transformFunction(&function, static_cast<int>(i), function.updateInputs(), dt));
        }
    }
    TeacherActive = teacherUsed;

    if (pupil || model.state == 0 || !fm)
        return false;

    // Both steps can happen in one pass: state 1 becomes 2, then 3 at once if the position flag is
    // clear and both difference values are 0.
    if (model.state == 1)
        model.state = 2;
    if (model.state == 2 && !(model.statusFlags & Model::STATUS_NOT_IN_POSITION) && model.controlDifferent == 0 &&
        model.transmitterDifferent == 0)
        model.state = 3;

    // The function values are dropped here; from now on positions follow model.servos.
    outputs.clear();
    model.updateAirbrake(fm, dt);
    model.updateThrottleLimiter(fm, dt);
    model.updateSnapRoll(fm, dt);

    for (unsigned int j = 0; j < model.mixes.count(); ++j)
        fm->mixValues[j].updateInputs(dt, model.mixes[j], &model, flightModeChanged);

    for (ModelServo& servo : model.servos) {
        short value;
        // Under the throttle lock, servos 271 to 274 repeat their last value without being
        // assigned anew. The value is still appended, which keeps the later servos at their
        // positions.
        if ((model.statusFlags & Model::STATUS_THROTTLE_LOCK) && isThrottleServo(servo.code))
            value = servo.getLastValue();
        else
            value = assignServo(model, servo, *fm, dt, flightModeChanged);
        outputs.append(value);
    }
    return true;
}

} // namespace

void Model::transform(Vector<short>& outputs, short dt)
{
    FlightMode* fm = getActualFlightMode(true);
    int changes = 0;
    if (actualFlightMode != previousFlightMode)
        changes = previousFlightMode >= 0 ? 2 : 0;
    for (;;) {
        // An early return leaves previousFlightMode as it was, so a mode change stays pending
        // until a step reaches the servos.
        if (!transformPass(*this, outputs, fm, dt, changes != 0))
            return;
        // A change from mode 0 to 1 starts with changes at 2 and gives two passes, both told of
        // the change. With a previous mode of -1, or no change, there is one pass.
        if (changes < 2)
            break;
        --changes;
    }
    previousFlightMode = actualFlightMode;
}
