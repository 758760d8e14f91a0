/*
 * Maps between servo codes and function codes, shapes a servo's demand into its final position,
 * and builds servo labels. ModelServo::getValue is the core: sequencer override or servo test,
 * travel and trim, flight mode transition, speed limit, curve and end limits follow each other in
 * that order. Its state between calls is the position before the curve and a transition field that
 * the servo test uses as well. A call therefore has to happen once per time step with the dt that
 * has passed.
 */
#include "model/Model.h"

#include "model/runtime/ServoShaping.h"
#include "settings/Locale.h"

namespace {

int clampToShort(int v)
{
    if (v > 32767)
        return 32767;
    if (v < -32768)
        return -32768;
    return v;
}

const char* messageText(int n)
{
    String* text = locale.get(n);
    return text ? text->c_str() : "";
}

// Continuation bytes have the bit pattern 10xxxxxx and are skipped, so a two-byte letter counts
// once.
int utf8Chars(const char* text)
{
    int n = 0;
    for (const char* p = text; *p; ++p)
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80)
            ++n;
    return n;
}

// The label of the model's function with that code, else the message (none for -1).
void appendLabelOr(Model* model, String& text, short function, int message)
{
    if (ModelFunction* f = model->getFunctionById(function, nullptr))
        text.append(f->label);
    else if (message >= 0)
        text.append(messageText(message));
}

} // namespace

// The upper bounds are tested in ascending order, so each range starts where the previous one
// ended and the tests must not be reordered. Codes 1 ... 42 are function codes already and pass
// unchanged; unassigned codes such as 304 give 0.
short Model::convertServoToFunction(short code)
{
    if (code >= 1 && code <= 42)
        return code;
    if (code <= 256)
        return 0;
    if (code <= 260)
        return FUNC_AILERON;
    if (code <= 264)
        return FUNC_FLAP;
    if (code <= 266)
        return FUNC_RUDDER;
    if (code <= 270)
        return FUNC_ELEVATOR;
    if (code <= 274)
        return FUNC_THROTTLE;
    if (code <= 278)
        return FUNC_GEAR;
    if (code <= 280)
        return FUNC_AIRBRAKE;
    if (code <= 284)
        return FUNC_COLLECTIVE;
    switch (code) {
    case 285: return FUNC_HELI_YAW;
    case 286: return FUNC_GOVERNOR;
    case 287: return FUNC_GYRO;
    case 305: return FUNC_GYRO2;
    case 306: return FUNC_GYRO3;
    case 307: return FUNC_GIMBAL_ROLL;
    case 308: return FUNC_GIMBAL_PITCH;
    case 309: return FUNC_GIMBAL_YAW;
    case 310: return FUNC_FLIGHT_MODE_CHANNEL;
    default: break;
    }
    if (code >= 288 && code <= 303)
        return static_cast<short>(code - 274);
    return 0;
}

// Gives the first servo code of a function, so a round trip loses the servo number: 258 becomes
// aileron and comes back as 257. Heli roll, pitch and collective all map to 281, which converts
// back to collective. Codes above 256 are servo codes already.
short Model::convertFunctionToServo(short code)
{
    if (code > 256)
        return code;
    switch (code) {
    case FUNC_AILERON: return 257;
    case FUNC_ELEVATOR: return 267;
    case FUNC_RUDDER: return 265;
    case FUNC_THROTTLE: return 271;
    case FUNC_AIRBRAKE: return 279;
    case FUNC_FLAP: return 261;
    case FUNC_GEAR: return 275;
    case FUNC_HELI_ROLL:
    case FUNC_HELI_PITCH:
    case FUNC_COLLECTIVE: return 281;
    case FUNC_HELI_YAW: return 285;
    case FUNC_GYRO: return 287;
    case FUNC_GOVERNOR: return 286;
    case FUNC_GYRO2: return 305;
    case FUNC_GYRO3: return 306;
    case FUNC_FLIGHT_MODE_CHANNEL: return 310;
    case FUNC_GIMBAL_ROLL: return 307;
    case FUNC_GIMBAL_PITCH: return 308;
    case FUNC_GIMBAL_YAW: return 309;
    default: break;
    }
    if (code >= FUNC_USER1 && code <= FUNC_USER16)
        return static_cast<short>(code + 274);
    return 0;
}

void Model::replaceServoOutput(unsigned char outputIndex, short* value)
{
    for (int i = 0; i < cMAX_SEQUENCES; ++i) {
        // The override field counts outputs from 1, so 0 matches no output. The first matching
        // sequencer wins, and its value still passes through the servo's travel, curve and limits.
        if (sequencers[i].override == outputIndex + 1) {
            *value = sequencers[i].output;
            return;
        }
    }
}

void ModelServo::startServoTest(short speed)
{
    testSpeed = speed;
    // During a test the transition field holds the sweep position, so the sweep starts from the
    // centre and moves up.
    transition = 0;
    flags |= FLAG_TEST_ON | FLAG_TEST_UP;
}

void ModelServo::stopServoTest()
{
    // The sweep position must not stay behind, or getValue would take it for the remaining offset
    // of a flight mode transition.
    transition = 0;
    flags = static_cast<unsigned char>((flags & ~FLAG_TEST_ON) | FLAG_TEST_UP);
    testSpeed = 0;
}

short ModelServo::applyCurve(short v) const
{
    return static_cast<short>(clampToShort(servoCurve(curve, v)));
}

short ModelServo::getValue(Model* model, short functionCode, short value, short dt, short transitionTime,
                           bool flightModeChanged)
{
    model->replaceServoOutput(outputIndex, &value);

    const bool testing = (flags & FLAG_TEST_ON) != 0;
    if (testing && testSpeed > 0) {
        // The sweep spans 8000 units and takes testSpeed * 100 units of dt: speed 10 and dt 20
        // give a step of 160, so 50 calls cross the range. The minimum of 1 keeps slow sweeps
        // moving when the division yields 0.
        int step = dt * 8000 / (testSpeed * 100);
        if (step < 1)
            step = 1;
        int position = transition;
        if (flags & FLAG_TEST_UP) {
            position += step;
            if (position > 4000) {
                position = 4000;
                flags &= static_cast<unsigned char>(~FLAG_TEST_UP);
            }
        } else {
            position -= step;
            if (position < -4000) {
                position = -4000;
                flags |= FLAG_TEST_UP;
            }
        }
        transition = static_cast<short>(position);
        value = transition;
    }

    int t = servoTravel(value, trimMode, (flags & FLAG_REVERSED) != 0, maxPositive, maxNegative, centreAdd,
                        trimAdd);
    // The middle is added after the travel calculation, so the travel settings do not scale it. A
    // middle of 10 shifts the servo by 200.
    t += middle * 20;

    if (!testing) {
        const int time = transitionTime;
        // The offset is the distance from the last position to the new target and shrinks to 0
        // over time * 100 units of dt. An offset of 1000 with time 5 and dt 20 gives a step of 40,
        // so the change takes 25 calls.
        if (time > 0 && flightModeChanged) {
            transition = static_cast<short>(t - lastValueNoCurve);
            int step = (transition < 0 ? -transition : transition) * dt / (time * 100);
            transitionStep = static_cast<short>(step < 1 ? 1 : (step > 32767 ? 32767 : step));
        }
        if (time > 0 && transition != 0) {
            // A step left at 0 would hold the offset for ever.
            const int s = transitionStep > 0 ? transitionStep : 1;
            int rest = transition;
            // Steps are proportional to each servo's own offset, so servos sharing a function
            // finish at about the same time even when their distances differ.
            if (model->getServoCount(functionCode) > 1) {
                rest = rest > 0 ? (rest > s ? rest - s : 0) : (rest < -s ? rest + s : 0);
            } else {
                // g is how far the output would move if the offset stayed as it is, which is the
                // movement of the target. With last 40, offset 960 and step 40, a target falling
                // from 1000 to 900 gives g = -100; the offset drops to 860 and the output holds at
                // 40 instead of moving backwards. The offset never crosses 0.
                const int g = t - rest - lastValueNoCurve;
                if (rest > 0) {
                    rest += g < -s ? g : -s;
                    if (rest < 0)
                        rest = 0;
                } else {
                    rest += g > s ? g : s;
                    if (rest > 0)
                        rest = 0;
                }
            }
            transition = static_cast<short>(rest);
            t -= rest;
        }

        // Limits the speed separately for each direction, with 0 meaning no limit. A delay of 10
        // at dt 20 allows 160 units per call, and at least 1 so that the servo still arrives. The
        // limit starts from the last position, so it also applies on top of a transition.
        if (t > lastValueNoCurve && delayPositive > 0) {
            int step = dt * 8000 / (delayPositive * 100);
            int limit = lastValueNoCurve + (step > 1 ? step : 1);
            if (t > limit)
                t = limit;
        } else if (t < lastValueNoCurve && delayNegative > 0) {
            int step = dt * 8000 / (delayNegative * 100);
            int limit = lastValueNoCurve - (step > 1 ? step : 1);
            if (t < limit)
                t = limit;
        }
    }

    // Stored before the curve because transitions and speed limits compare against uncurved
    // targets on the next call.
    lastValueNoCurve = static_cast<short>(clampToShort(t));
    int c = applyCurve(lastValueNoCurve);
    // The end limits come after the curve, so no curve can push the servo past them. A limit of
    // 100 stands for 4000, and the negative limit carries its own sign.
    if (c > maxPositiveLimit * 40)
        c = maxPositiveLimit * 40;
    if (c < maxNegativeLimit * 40)
        c = maxNegativeLimit * 40;
    lastValue = static_cast<short>(clampToShort(c));
    return lastValue;
}

// Appends to out without clearing it. The result is a name, a number where several servos share
// the name, and the channel counted from 1, so channel 0 shows as (1).
void ModelServo::setServoLabel(Model* model, short code, int channel, String* out)
{
    String text;
    const bool copter = model->modelType == MODEL_COPTER;
    const bool heli = model->modelType == MODEL_HELI;
    int number = 0;
    bool alwaysSpaced = false;

    if (code <= 256) {
        text.append(messageText(25));
    } else if (code <= 260) {
        if (copter) {
            appendLabelOr(model, text, FUNC_AILERON, 668);
        } else {
            text.append(messageText(120));
            number = code - 256;
            alwaysSpaced = true;
        }
    } else if (code <= 264) {
        text.append(messageText(121));
        number = code - 260;
        alwaysSpaced = true;
    } else if (code <= 266) {
        appendLabelOr(model, text, FUNC_RUDDER, copter ? 670 : 109);
        if (!copter)
            number = code - 264;
    } else if (code <= 270) {
        appendLabelOr(model, text, FUNC_ELEVATOR, copter ? 669 : 108);
        if (!copter)
            number = code - 266;
    } else if (code <= 274) {
        if (heli || copter) {
            appendLabelOr(model, text, FUNC_THROTTLE, copter ? 671 : 110);
        } else {
            appendLabelOr(model, text, FUNC_THROTTLE, 122);
            number = code - 270;
        }
    } else if (code <= 278) {
        appendLabelOr(model, text, FUNC_GEAR, 113);
        number = code - 274;
    } else if (code <= 280) {
        appendLabelOr(model, text, FUNC_AIRBRAKE, 111);
        number = code - 278;
    } else if (code <= 284) {
        // On other model types these codes get no name, only the channel. A mixed swash numbers
        // its servos, because each one carries all axes; separate servos are named after their
        // single axis.
        if (heli) {
            if (model->swashType != 2 && model->heli != 1) {
                text.append(messageText(302));
                number = code - 280;
                alwaysSpaced = true;
            } else if (code == 281) {
                appendLabelOr(model, text, FUNC_HELI_ROLL, 296);
            } else if (code == 282) {
                appendLabelOr(model, text, FUNC_HELI_PITCH, 449);
            } else if (code == 283) {
                appendLabelOr(model, text, FUNC_COLLECTIVE, 299);
            }
        }
    } else if (code == 285) {
        appendLabelOr(model, text, FUNC_HELI_YAW, 298);
    } else if (code == 286) {
        appendLabelOr(model, text, FUNC_GOVERNOR, 341);
    } else if (code == 287) {
        appendLabelOr(model, text, FUNC_GYRO, 300);
    } else if (code <= 303) {
        // Codes 288 ... 303 are the user functions. With -1 as message, a function the model lacks
        // leaves the name empty.
        appendLabelOr(model, text, static_cast<short>(code - 274), -1);
    } else if (code == 305 || code == 306) {
        const short function = code == 305 ? FUNC_GYRO2 : FUNC_GYRO3;
        if (ModelFunction* f = model->getFunctionById(function, nullptr)) {
            text.append(f->label);
        } else {
            text.append(messageText(300));
            // Pads to ten characters, not bytes, so the digit stands in the same column whatever
            // the language.
            for (int n = utf8Chars(text.c_str()); n < 10; ++n)
                text.append(' ');
            text.append(code == 305 ? '2' : '3');
        }
    } else if (code >= 307 && code <= 309) {
        static const char* const axes[3] = {" R", " P", " Y"};
        // Relies on the three gimbal function codes being consecutive in the order roll, pitch,
        // yaw.
        const short function = static_cast<short>(FUNC_GIMBAL_ROLL + (code - 307));
        if (ModelFunction* f = model->getFunctionById(function, nullptr)) {
            text.append(f->label);
        } else {
            text.append(messageText(618));
            text.append(axes[code - 307]);
        }
    } else if (code == 310) {
        appendLabelOr(model, text, FUNC_FLIGHT_MODE_CHANNEL, 38);
    }

    if (number > 0) {
        // A name of ten or more characters takes its number without a space, unless its group
        // always asks for one.
        if (alwaysSpaced || utf8Chars(text.c_str()) <= 9)
            text.append(' ');
        text.int2string(number);
    }
    text.append(" (");
    text.int2string(channel + 1);
    text.append(')');
    out->append(text);
}
