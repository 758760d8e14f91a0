/*
 * Turns a mix between two functions into a pair of side outputs and adds up, for one servo, the
 * mixes that drive its function. updateInputs takes the master's outputs or the airbrake value
 * through delay, curve and gain and leaves the results in the FunctionMixDest. getMixOutput reads
 * them from there through getValue, so updateInputs has to run first for the sums to be current.
 * The delayed inputs also live in that connection and must survive from one pass to the next.
 */
#include "model/Model.h"
#include "model/runtime/Saturate.h"

#include <cstdint>

namespace {

bool isMirroredFunction(short code)
{
    return code == FUNC_AILERON || code == FUNC_RUDDER;
}

} // namespace

void FunctionMix::updateInputs(short dt, FunctionMixDest& connection, Model* model, bool)
{
    int destinationIndex = -1;
    ModelFunction* destination = model->getFunctionById(connection.destination, &destinationIndex);
    if (!destination)
        return;
    ModelFunction* master = connection.source == FUNC_BUTTERFLY ? nullptr : model->getFunctionById(connection.source, nullptr);

    // An unassigned switch leaves the mix fully on at 4000. For a non-proportional switch a
    // negative reading becomes 0, so its off position stops the mix instead of inverting it.
    int sw = 4000;
    if (switchItem.isAssigned()) {
        sw = switchItem.getValue();
        if (!switchItem.isProportional() && sw < 0)
            sw = 0;
    }
    connection.switchDelayed = model->applyDelay(static_cast<short>(sw), connection.switchDelayed,
                                                 switchDelayPositive, switchDelayNegative, dt);
    // Intensity 50 with a switch value of 4000 gives a gain of 2000, so a curve result of 0.5 ends
    // as an output of 1000.
    const int gain = intensity * connection.switchDelayed / 100;

    const bool direction = (flags & FLAG_DIRECTION) != 0;
    const int masterLink = (flags & MASTER_LINK_MASK) >> MASTER_LINK_SHIFT;
    const int64_t sign = masterLink == 2 ? -1 : 1;
    int64_t a = 0;
    int64_t b = 0;
    if (connection.source == FUNC_BUTTERFLY) {
        a = model->airbrakeWork[0];
        b = direction ? a : -a;
    } else if (master) {
        int64_t first = master->output;
        int64_t second = master->output2;
        // A linked master is read from its previousLinked pair instead of its own outputs, and
        // link value 2 inverts them. The linked sums cannot serve here, as this method is still
        // adding to them while the mixes run.
        if (masterLink != 0) {
            first = sign * master->previousLinked;
            second = sign * master->previousLinked2;
        }
        const bool masterTrim = (flags & FLAG_MASTER_TRIM) != 0;
        const bool mirrored = isMirroredFunction(master->code);
        int64_t t = 0;
        int64_t mirroredTrim = 0;
        if (masterTrim) {
            const int control = master->getTrimValue();
            t = model->getTrimByFunction(master, false, nullptr) + control;
            if (mirrored && !direction)
                mirroredTrim = model->getTrimByFunction(master, true, nullptr) + control;
        }
        // The second side of aileron and rudder is mirrored, so giving both sides the same sense
        // means using the first output twice, while other masters keep their own second output.
        // Without the direction flag it is the other masters whose second side is negated.
        if (direction && mirrored) {
            a = b = first;
            a += t;
            b += t;
        } else if (direction) {
            a = first + t;
            b = second + t;
        } else if (mirrored) {
            a = first + t;
            b = second + mirroredTrim;
        } else {
            a = first + t;
            b = -second - t;
        }
    }

    // Maps a throttle of -4000 ... 4000 onto 0 ... 4000, so that the low end adds nothing to the
    // mix. With direction clear, b is already negated, hence the minus: a second output of -4000
    // arrives as 4000, and (4000 - 4000) / 2 is 0.
    if (master && master->code == FUNC_THROTTLE && (model->statusFlags & Model::STATUS_SINGLE_DIRECTION) &&
        (connection.flags & FunctionMixDest::FLAG_THROTTLE_HALF_RANGE)) {
        a = (a + 4000) / 2;
        b = direction ? (b + 4000) / 2 : (b - 4000) / 2;
    }

    connection.input1 = model->applyDelay(saturate16(a), connection.input1, delayPositive, delayNegative, dt);
    connection.input2 = model->applyDelay(saturate16(b), connection.input2, delayPositive, delayNegative, dt);

    // Both sides often carry the same input; the curve and the rate are then taken once.
    const bool same = connection.input1 == connection.input2;
    const bool smooth = smoothCurve != 0;
    float c1 = GetCurve(connection.input1 / 4000.0f, curveX, static_cast<CurveType>(curveType), curveY, nullptr, false, smooth);
    float c2 = same ? c1
                    : GetCurve(connection.input2 / 4000.0f, curveX, static_cast<CurveType>(curveType), curveY, nullptr,
                               false, smooth);

    if (flags & FLAG_SLAVE_DR) {
        FlightMode* flightMode = model->getActualFlightMode(false);
        if (flightMode) {
            FunctionSpec& spec = flightMode->specs[static_cast<unsigned int>(destinationIndex)];
            const bool symmetric = destination->code != FUNC_THROTTLE || !(model->statusFlags & Model::STATUS_SINGLE_DIRECTION);
            c1 = spec.getDualRate(c1, symmetric);
            c2 = same ? c1 : spec.getDualRate(c2, symmetric);
        }
    }

    connection.output1 = saturate16(static_cast<int64_t>(c1 * static_cast<float>(gain)));
    connection.output2 = saturate16(static_cast<int64_t>(c2 * static_cast<float>(gain)));

    // Linked sums build up over all mixes onto the same destination. Value 2 subtracts this mix,
    // and values other than 1 and 2 leave the sums alone.
    const int slaveLink = (flags & SLAVE_LINK_MASK) >> SLAVE_LINK_SHIFT;
    if (slaveLink == 1) {
        destination->linked += connection.output1;
        destination->linked2 += connection.output2;
    } else if (slaveLink == 2) {
        destination->linked -= connection.output1;
        destination->linked2 -= connection.output2;
    }
}

// A lone servo gets the side output unscaled. With more servos each index has a percentage per
// sign: an output of 4000 at rate 50 gives 2000. Indexes above 3 contribute 0.
short FunctionMix::getValue(FunctionMixDest& connection, unsigned char servoIndex, unsigned char servoCount, bool first) const
{
    if (servoIndex > 3)
        return 0;
    const int c = first ? connection.output1 : connection.output2;
    if (servoCount <= 1)
        return static_cast<short>(c);
    const int rate = c > 0 ? outputPositive[servoIndex] : outputNegative[servoIndex];
    return saturate16(static_cast<int64_t>(c) * rate / 100);
}

short Model::getMixOutput(ModelFunction& function, FlightMode& fm, unsigned char servoIndex, bool first)
{
    const short servoCount = getServoCount(function.code);
    int32_t sum = 0;
    for (unsigned int j = 0; j < mixes.count(); ++j) {
        FunctionMixDest& connection = mixes[j];
        if (connection.destination != function.code)
            continue;
        // Entry j of the flight mode's mixValues belongs to entry j of mixes, so both lists must
        // keep the same order.
        const FunctionMix& values = fm.mixValues[j];
        int v = values.getValue(connection, servoIndex, static_cast<unsigned char>(servoCount), first);
        // The second side is negated before the differential and negated back afterwards. The
        // inner negation can turn -32768 into 32768, which no short can hold, so it is saturated
        // first.
        if (function.code == FUNC_AILERON && (values.flags & FunctionMix::FLAG_SLAVE_DIFF)) {
            if (first)
                v = fm.getAileronDiffered(this, static_cast<short>(v), servoIndex, false);
            else
                v = -fm.getAileronDiffered(this, saturate16(-static_cast<int64_t>(v)), servoIndex, true);
        }
        sum += v;
    }
    return saturate16(sum);
}

// Codes are 1-based while the table is 0-based: source 3 with destination 6 reads row 2, column 5
// and gives true, destination 7 gives false. Codes outside 1 ... 7 never count as counter-moving.
bool Model::isMixCounterMoving(short source, short destination, ModelFunction*)
{
    // Aileron and rudder masters move the wing and tail surfaces 1 ... 6 against each other.
    static const bool counterMovingFunctions[7][7] = {
        {true, true, true, true, true, true, false},
        {false, false, false, false, false, false, false},
        {true, true, true, true, true, true, false},
        {false, false, false, false, false, false, false},
        {false, false, false, false, false, false, false},
        {false, false, false, false, false, false, false},
        {false, false, false, false, false, false, false},
    };
    if (source < 1 || source > 7 || destination < 1 || destination > 7)
        return false;
    return counterMovingFunctions[source - 1][destination - 1];
}
