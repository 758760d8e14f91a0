/*
 * Checks telemetry values, receiver voltage and Morse letters against the model's alarms, tracks
 * event and control sounds, and computes the vario tone. updateAlarmSounds shows at most one alarm
 * per call as a status message, then waits out a gap and resumes the search behind the alarm shown
 * last. The gap, that position and the Morse marker are file-level variables, so they are shared
 * by all Model objects. Event and control sounds keep their progress in their own records, and
 * Vario keeps its smoothed tone in output between calls.
 */
#include "model/Model.h"
#include "model/telemetry/TelemetryIntake.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/Config.h"
#include "settings/Control.h"
#include "settings/Locale.h"
#include "ui/Form.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr int cMODEL_RUNNING = 4;
constexpr int cALARM_GAP_MS = 1000;
constexpr int cRX_ALARM_SECONDS = 2;
constexpr int cTELEMETRY_ALARM_SECONDS = 3;
constexpr int cBEEP_SECONDS = 2;
constexpr unsigned char cNO_VALUE_AGE = 255;
constexpr signed char cNO_POSITION = 127;
constexpr unsigned char cSTEADY_MAX = 30;
constexpr unsigned char cTHROTTLE_IDLE_STATE = 10;

// Keeps shown alarms apart in time.
int timeout = 0;
// The alarm shown last; the next pass starts after it.
short alarmSoundIndex = 0;
// The previous call showed a Morse alarm.
uint8_t lastMorse = 0;

// The status line text of the alarms, reserved once.
String& alarmText()
{
    // Static because Form::setStatusMessage receives a pointer to this text, which therefore has
    // to outlive the calling function. Every alarm reuses it, so a new message overwrites the
    // previous one.
    static String text(255);
    return text;
}

// value × 10^n, held to the 64-bit range.
int64_t scaleUp(int64_t value, int n)
{
    // Largest value that can still be multiplied by 10 without overflow. Checking before each
    // multiplication makes an oversized value saturate instead of wrapping: 5 with n = 3 gives
    // 5000, while a value beyond the bound returns the 64-bit limit of its sign.
    constexpr int64_t big = std::numeric_limits<int64_t>::max() / 10;
    for (int i = 0; i < n && value != 0; ++i) {
        if (value > big)
            return std::numeric_limits<int64_t>::max();
        if (value < -big)
            return std::numeric_limits<int64_t>::min();
        value *= 10;
    }
    return value;
}

int64_t clampTo(int64_t value, int64_t low, int64_t high)
{
    return value < low ? low : (value > high ? high : value);
}

// Remembers in one bit of mode on which side of the threshold the latest value lay.
// updateAlarmSounds compares this bit with the new side to notice a crossing, so it must be
// updated only after that comparison.
void setWasAbove(AlarmSound& alarm, bool above)
{
    if (above)
        alarm.mode |= AlarmSound::MODE_WAS_ABOVE;
    else
        alarm.mode &= static_cast<unsigned char>(~AlarmSound::MODE_WAS_ABOVE);
}

// Makes the change inside its own editing bracket. updateAlarmSounds closes the bracket around its
// telemetry lookup before it calls this, so the two do not nest.
void holdThrottleAtIdle(Model& model)
{
    Model::startEditing();
    model.throttleCutState = cTHROTTLE_IDLE_STATE;
    model.finishEditing(false);
}

void startAlarmText()
{
    // assign discards the previous alarm's text; callers then append their part behind the common
    // prefix.
    String& text = alarmText();
    text.assign(*locale.get(432));
    text.append(": ");
}

} // namespace

// Returns the stored alarm itself, not a copy, so changes through the pointer change the model. An
// index outside the list gives nullptr.
AlarmSound* Model::getAlarm(int index)
{
    if (index < 0 || index >= static_cast<int>(alarms.count()))
        return nullptr;
    return &alarms[static_cast<unsigned int>(index)];
}

int Model::addAlarmSound(AlarmSound& alarm)
{
    // A full list is reported with 1; otherwise the result of append is passed on, where
    // checkRxAlarm also takes non-zero as failure.
    if (alarms.count() >= cMAX_ALARMS)
        return 1;
    return alarms.append(alarm);
}

void Model::deleteAlarmSound(int index)
{
    // The receiver alarm is kept by what it is: a file may list a pilot's alarm before it.
    if (index >= 0 && index < static_cast<int>(alarms.count())
        && !alarms[static_cast<unsigned int>(index)].isReceiverAlarm())
        alarms.remove(index);
}

EventSound* Model::getEventSound(int index)
{
    if (index < 0 || index >= static_cast<int>(eventSounds.count()))
        return nullptr;
    return &eventSounds[static_cast<unsigned int>(index)];
}

int Model::addEventSound()
{
    if (eventSounds.count() >= cMAX_SOUNDEVENTS)
        return 1;
    return eventSounds.append(EventSound());
}

void Model::deleteEventSound(int index)
{
    if (index >= 0 && index < static_cast<int>(eventSounds.count()))
        eventSounds.remove(index);
}

void Model::setSingleMorseAlarmStatus(int letter, bool on)
{
    // letter counts from 0 for 'A', as updateAlarmSounds computes it. The range check also keeps
    // the shift below within the letter bits of morseEnabled.
    if (letter < 0 || letter >= cMORSE_LETTERS)
        return;
    if (on)
        morseEnabled |= 1u << letter;
    else
        morseEnabled &= ~(1u << letter);
}

bool Model::getSingleMorseAlarmStatus(int letter) const
{
    return letter >= 0 && letter < cMORSE_LETTERS && (morseEnabled & (1u << letter)) != 0;
}

void Model::setMorseAlarm(int letter, const char* file)
{
    if (letter < 0 || letter >= cMORSE_LETTERS)
        return;
    char* dest = morseFiles[letter];
    // A null file clears the name. strncpy writes no terminator when the name fills the space, so
    // the last byte is set separately and a longer name is cut.
    std::strncpy(dest, file ? file : "", sizeof morseFiles[0] - 1);
    dest[sizeof morseFiles[0] - 1] = '\0';
}

const char* Model::getMorseAlarm(int letter) const
{
    // The pointer leads into the model's own array, so a later setMorseAlarm for the same letter
    // changes the text behind it.
    return letter >= 0 && letter < cMORSE_LETTERS ? morseFiles[letter] : nullptr;
}

// True while at least one active preflight alarm has not yet been satisfied. updateAlarmSounds
// sets the satisfied flag once the alarm condition is found false, and the flag then stays until
// resetPreflightAlarms.
bool Model::isPreflightAlarmActive() const
{
    for (const AlarmSound& a : alarms) {
        if ((a.flags & AlarmSound::FLAG_ACTIVE) && (a.flags & AlarmSound::FLAG_PREFLIGHT) &&
            !(a.flags & AlarmSound::FLAG_SATISFIED))
            return true;
    }
    return false;
}

void Model::resetPreflightAlarms()
{
    for (AlarmSound& a : alarms) {
        a.flags &= static_cast<unsigned char>(~AlarmSound::FLAG_SATISFIED);
        // A zero count lets updateAlarmSounds show a preflight alarm again even if it was already
        // raised on the same side of its threshold.
        a.count = 0;
    }
}

bool Model::checkRxAlarm(short voltage, unsigned char status, bool)
{
    // Makes sure there is an alarms[0] to read below. If the list is empty a default alarm is
    // stored first, and if that fails the check ends without an alarm.
    if (alarms.count() == 0) {
        AlarmSound fallback;
        fallback.trigger = SwitchItem(false, false);
        if (alarms.append(fallback) != 0)
            return false;
    }
    const AlarmSound& alarm = alarms[0];
    if (!(alarm.flags & AlarmSound::FLAG_ACTIVE))
        return false;
    // Either of the two low status bits raises the alarm whatever the voltage is. Without them the
    // voltage must be positive and at or below the limit: with a limit of 480, 480 alarms, while
    // 481 and 0 do not.
    if ((voltage > alarm.value || voltage <= 0) && (status & 3) == 0)
        return false;
    // status was passed by value, so this reset does not affect the choice of message further
    // down.
    config.resetRxVoltStatus();
    if (alarm.mode & AlarmSound::MODE_THROTTLE_IDLE)
        holdThrottleAtIdle(*this);
    startAlarmText();
    String& text = alarmText();
    if (status & 2) {
        text.append(*locale.get(689));
    } else {
        text.append(*locale.get(258));
        // The limit is added only when the voltage itself caused the alarm, not when a status bit
        // did.
        if ((status & 3) == 0) {
            text.append(" < ");
            text.int2string(alarm.value, 2, 0, '.');
            text.append(*locale.get(34));
        }
    }
    Form::setStatusMessage(&text, cRX_ALARM_SECONDS);
    return true;
}

// One pass over the alarms, with dt in milliseconds since the previous call. Order matters: the
// gap is waited out first, then a Morse letter may be shown, and only then are the receiver and
// telemetry alarms searched.
void Model::updateAlarmSounds(short dt)
{
    bool pairing = false;
    if (!config.isSignal(&pairing) || pairing || state != cMODEL_RUNNING)
        return;
    const SoundProfile profile = config.getSoundProfile();
    const bool voice = profile == SOUND_PROFILE_2 || profile == SOUND_PROFILE_3;

    // The call that uses up the rest of the gap still returns, so the search resumes with the call
    // after it.
    if (timeout > 0) {
        timeout -= dt;
        return;
    }

    // lastMorse prevents two Morse messages in a row: after one, the next pass skips this block
    // and gives the other alarms a turn. The letter is cleared only when it is shown.
    if ((optionFlags & OPTION_MORSE) && morseAlarm >= 'A' && morseAlarm <= 'Z' && !lastMorse) {
        const int letter = static_cast<int>(morseAlarm - 'A');
        if (morseEnabled & (1u << letter)) {
            startAlarmText();
            alarmText().append(static_cast<char>(morseAlarm));
            Form::setStatusMessage(&alarmText(), cRX_ALARM_SECONDS);
            lastMorse = 1;
            morseAlarm = 0;
            timeout = cALARM_GAP_MS;
            return;
        }
    }
    lastMorse = 0;

    const uint8_t status = config.getRxVoltStatus();
    short voltage = rxVoltage1;
    // With two receiver paths the output setting picks path 1 or path 2; any other setting watches
    // the lower of the two voltages.
    if (statusFlags & STATUS_DOUBLE_PATH) {
        switch (outputFlags & OUTPUT_DOUBLE_MODE_MASK) {
        case 1:
            break;
        case 2:
            voltage = rxVoltage2;
            break;
        default:
            voltage = rxVoltage2 < rxVoltage1 ? rxVoltage2 : rxVoltage1;
            break;
        }
    }

    const int count = static_cast<int>(alarms.count());
    // Without logging only the first alarm is looked at, and only if it is the receiver alarm;
    // telemetry alarms are not evaluated.
    if (config.getLogStatus() == LOGGING_OFF) {
        if (count > 0 && alarms[0].isReceiverAlarm() && checkRxAlarm(voltage, status, voice)) {
            timeout = cALARM_GAP_MS;
            alarmSoundIndex = 0;
        }
        return;
    }

    for (int i = 0; i < count; ++i) {
        // Starts behind the alarm shown last and reaches that one at the end, so a lasting alarm
        // cannot crowd out the others. With 3 alarms and index 1 shown last, the order is 2, 0, 1.
        const int index = (i + alarmSoundIndex + 1) % count;
        AlarmSound& alarm = alarms[static_cast<unsigned int>(index)];
        const bool preflight = (alarm.flags & AlarmSound::FLAG_PREFLIGHT) != 0;
        if (!(alarm.flags & AlarmSound::FLAG_ACTIVE))
            continue;
        // A satisfied preflight alarm stays silent until resetPreflightAlarms clears the flag.
        if (preflight && (alarm.flags & AlarmSound::FLAG_SATISFIED))
            continue;
        if (alarm.isReceiverAlarm()) {
            if (checkRxAlarm(voltage, status, voice)) {
                timeout = cALARM_GAP_MS;
                alarmSoundIndex = static_cast<short>(index);
                return;
            }
            continue;
        }
        if (alarm.sensorId == 0)
            continue;
        // While its switch is off an alarm forgets that it was raised, so it can show again once
        // the switch returns. Preflight alarms ignore the switch.
        if (alarm.trigger.isAssigned() && alarm.trigger.getValue() <= 0 && !preflight) {
            alarm.flags &= static_cast<unsigned char>(~AlarmSound::FLAG_RAISED);
            alarm.count = 0;
            continue;
        }

        startEditing();
        // item is a copy, so the rest of the pass can use it after the editing bracket is closed.
        Telemetry item = getTelemetryById(alarm.sensorId, alarm.param);
        finishEditing(false);
        if (!(item.flags & Telemetry::FLAG_HAS_VALUE))
            continue;

        // Both numbers are brought to the larger count of decimals and compared as integers. A
        // limit of 7.4 stored as 74 and a reading of 7.35 stored as 735 become 740 and 735, so the
        // reading is not above.
        int64_t threshold = alarm.value;
        int64_t value = item.value;
        if (item.decimals > alarm.decimals)
            threshold = scaleUp(threshold, item.decimals - alarm.decimals);
        else
            value = scaleUp(value, alarm.decimals - item.decimals);
        // A value equal to the threshold counts as not above, so it triggers a "less than" alarm
        // but not a "greater than" one.
        const bool above = value > threshold;
        // At this age the side is only remembered; the value neither raises an alarm nor satisfies
        // a preflight check.
        if (item.age == cNO_VALUE_AGE) {
            setWasAbove(alarm, above);
            continue;
        }
        const bool greater = (alarm.mode & AlarmSound::MODE_GREATER) != 0;
        // The alarm condition does not hold. Recording the side here is what lets a later crossing
        // back count as a new alarm.
        if (greater != above) {
            if (preflight)
                alarm.flags |= AlarmSound::FLAG_SATISFIED;
            setWasAbove(alarm, above);
            continue;
        }

        // Done whenever the condition is found true, even if the message is then held back as
        // already shown.
        if (alarm.mode & AlarmSound::MODE_THROTTLE_IDLE)
            holdThrottleAtIdle(*this);
        const int repeat = (alarm.mode & AlarmSound::REPEAT_MASK) >> AlarmSound::REPEAT_SHIFT;
        const bool wasAbove = (alarm.mode & AlarmSound::MODE_WAS_ABOVE) != 0;
        // With a repeat field of 0 the message appears once per crossing. After it is shown the
        // stored side equals the current one and the raised flag is set, so it stays quiet until
        // the value has been on the other side, the switch has been off, or a preflight reset has
        // cleared the count.
        const bool show = repeat == 0 && (above != wasAbove || !(alarm.flags & AlarmSound::FLAG_RAISED) ||
                                          (preflight && alarm.count == 0));
        if (!show) {
            setWasAbove(alarm, above);
            continue;
        }

        startAlarmText();
        String& text = alarmText();
        const bool velabox = (alarm.mode & AlarmSound::KIND_MASK) == 2;
        if (velabox)
            appendStringFromVelabox(text, item.label);
        else
            text.append(item.label);
        text.append(greater ? " > " : " < ");
        // The message carries the alarm's limit, not the measured value.
        text.int2string(alarm.value, alarm.decimals, 0, '.');
        if (velabox)
            appendStringFromVelabox(text, item.unit);
        else
            text.append(item.unit);
        Form::setStatusMessage(&text, cTELEMETRY_ALARM_SECONDS);

        alarm.flags |= AlarmSound::FLAG_RAISED;
        alarm.count = 1;
        setWasAbove(alarm, above);
        timeout = cALARM_GAP_MS;
        alarmSoundIndex = static_cast<short>(index);
        return;
    }
}

// Advances the delays of the event sounds. A switch turning on arms the event; it then fires once
// its delay has passed, once for a plain event and again after each further delay for a repeating
// one while the switch stays on.
void Model::updateEventSounds(short dt)
{
    const SoundProfile profile = config.getSoundProfile();
    if (state != cMODEL_RUNNING || (profile != SOUND_PROFILE_2 && profile != SOUND_PROFILE_3))
        return;
    bool played = false;
    updateFlighModeSound(&played);
    updateSoundOfControl(&played);

    for (EventSound& event : eventSounds) {
        const bool on = event.trigger.getValue() > 0;
        if (on && !event.lastOn) {
            event.lastOn = 1;
            event.pending = 1;
            // delay counts tenths of a second. A delay of 5 sets 500, and with dt 20 this same
            // call already lowers it to 480; a delay of 0 falls through and fires at once.
            event.timer = static_cast<short>(event.delay * 100);
            if (event.timer != 0) {
                event.timer = static_cast<short>(event.timer - dt);
                continue;
            }
        } else {
            event.lastOn = on ? 1 : 0;
            // Switching off cancels a repeating event, while a plain one that is still waiting
            // keeps counting and fires even though its switch is off.
            if (!on && event.repeat) {
                event.pending = 0;
                event.timer = 0;
            }
            if (event.timer > 0 && event.pending)
                event.timer = static_cast<short>(event.timer - dt);
            if (event.timer > 0 || !event.pending)
                continue;
        }
        // Fires: the sound itself is not played here.
        if (event.repeat) {
            event.timer = static_cast<short>(event.delay * 100);
        } else {
            // Clearing pending makes a plain event wait for the switch to go off and on again.
            event.pending = 0;
            event.timer = 0;
            played = true;
        }
    }
}

void Model::updateSoundOfControl(bool*)
{
    for (SoundOfControl& sound : soundsOfControls) {
        if (!sound.control.isAssigned() || sound.type == SoundOfControl::TYPE_NONE) {
            // Outside the range of real positions, so the next valid reading becomes a new
            // starting point instead of being compared with an old one.
            sound.last = cNO_POSITION;
            continue;
        }
        const int value = sound.control.getValue();
        // Converts the control's scale to percent: 4000 gives 100, and 1030 gives 25 with
        // remainder 30, which rounds up to 26.
        int p = value / 40;
        if (value % 40 > 20)
            ++p;

        if (sound.type == SoundOfControl::TYPE_CENTER_BEEP || sound.type == SoundOfControl::TYPE_VIBRATION) {
            sound.steady = cNO_POSITION;
            if (std::abs(sound.last) > 100)
                sound.last = static_cast<signed char>(p);
            const int last = sound.last;
            // Reports reaching or crossing the centre once. last then becomes 0, and the next
            // report needs a move past 3 percent first: p = 4 sets last to 2, and a return to 0
            // reports again.
            if ((p > 0 && last < 0) || (p < 0 && last > 0) || (p == 0 && last != 0)) {
                sound.last = 0;
                Form::setStatusMessage(locale.get(178), cBEEP_SECONDS);
            } else if (std::abs(p) > 3) {
                sound.last = static_cast<signed char>((p + last) / 2);
            }
        } else if (sound.type == SoundOfControl::TYPE_VOICE) {
            if (sound.last >= -100 && sound.last <= 100) {
                // Movements of up to 2 percent count as holding still and raise steady up to its
                // limit; a larger one restarts the count from the new position.
                if (std::abs(p - sound.last) <= 2) {
                    if (sound.steady < cSTEADY_MAX)
                        ++sound.steady;
                } else {
                    sound.steady = 0;
                    sound.last = static_cast<signed char>(p);
                }
            } else if (sound.last == cNO_POSITION) {
                // The first position after a reset is not counted as steady: 127 lies above the
                // counting limit, so it stays until the control really moves.
                sound.steady = cNO_POSITION;
                sound.last = static_cast<signed char>(p);
            }
        }
    }
}

void Model::updateFlighModeSound(bool*)
{
    // The low six bits hold the flight mode and bit 0x80 tells that the announce switch is on.
    // Turning the switch on therefore looks like a change, while turning it off clears the bit
    // beforehand and does not.
    const uint8_t mode = static_cast<uint8_t>(actualFlightMode & 0x3F);
    uint8_t wanted = mode;
    if (flightModeAnnounceSwitch.getValue() > 0)
        wanted |= 0x80;
    else
        flightModeSoundState &= 0x7F;
    if (wanted != flightModeSoundState) {
        // The announcement file of this record is what a sound output would play.
        (void)getFlightMode(actualFlightMode);
        flightModeSoundState = wanted;
    }
}

void Model::updateAudioPlayer(short)
{
    // Without a path the player's flags stay as they are. Otherwise both switch bits are rebuilt
    // from the current positions and written back in one step.
    if (audioPlayer.path.isEmpty())
        return;
    unsigned char flags = audioPlayer.playerFlags &
                          static_cast<unsigned char>(~(AudioPlayerSetting::FLAG_NEXT_ON | AudioPlayerSetting::FLAG_PREV_ON));
    if (audioPlayer.next.isAssigned() && audioPlayer.next.getValue() > 0)
        flags |= AudioPlayerSetting::FLAG_NEXT_ON;
    if (audioPlayer.prev.isAssigned() && audioPlayer.prev.getValue() > 0)
        flags |= AudioPlayerSetting::FLAG_PREV_ON;
    audioPlayer.playerFlags = flags;
}

// Picks the settings set, 0 to 2. An on/off switch reaches only 0 and 1; a proportional one gives
// 0 below switchOff, 2 above switchOn and 1 between them, both ends included. With no control
// behind it, the sign of the value decides.
int Vario::getCurrentSettingsIndex()
{
    if (!switchItem.isAssigned())
        return 0;
    const short value = switchItem.getValue();
    if (!switchItem.isProportional())
        return value > 0 ? 1 : 0;
    if (const ControlItem* control = switchItem.getAssignedControl()) {
        if (value > control->switchOn)
            return 2;
        return value >= control->switchOff ? 1 : 0;
    }
    return value > 0 ? 2 : (value == 0 ? 1 : 0);
}

short Vario::getAlarmValue(bool* positive, bool frozen, bool* invalid, short dt, bool* noDeadZone)
{
    // Starts as invalid, so each early return below reports no usable value unless its branch says
    // otherwise.
    if (invalid)
        *invalid = true;
    if (positive)
        *positive = false;
    const VarioSettings& s = settings[getCurrentSettingsIndex()];
    if (noDeadZone)
        *noDeadZone = mode == 2 && s.deadZonePos == 0 && s.deadZoneNeg == 0;
    // frozen overrides a disabled settings set, but neither mode 0 nor a model that is not
    // running.
    if (mode == 0 || config.model.state != cMODEL_RUNNING || (!frozen && !s.enabled))
        return 0;

    if (mode == 3) {
        // The tone an application set; anything outside -100 … 100 is silence.
        if (output < -100 || output > 100)
            return 0;
        if (invalid)
            *invalid = false;
        if (positive)
            *positive = luaFlag != 0;
        return output;
    }

    if (mode == 1) {
        if (!frozen) {
            // The last letter expires: with dt 20 each call adds 10, so 20 calls reach 200 and the
            // following one drops the letter. The tone then drifts towards 0.
            if (varioAlarmTimeout > 199) {
                varioAlarm = 0;
            } else {
                const int grown = varioAlarmTimeout + (dt > 0 ? dt / 2 : 0);
                varioAlarmTimeout = static_cast<uint8_t>(grown > 255 ? 255 : grown);
            }
            int target = 0;
            switch (varioAlarm) {
            case 64: target = -100; break;
            case 'E': target = 25; break;
            case 'H': target = 100; break;
            case 'I': target = 50; break;
            case 'M': target = -50; break;
            case 'O': target = -75; break;
            case 'S': target = 75; break;
            case 'T': target = -25; break;
            default: break;
            }
            // Moves an eighth of the way per call to avoid jumps: from 0 towards 100 the output
            // goes to 12, then 23.
            output = static_cast<short>((target + 7 * output) / 8);
        }
        if (invalid)
            *invalid = false;
        return output;
    }
    // Set from outside (a Lua application); anything beyond the scale means silence.
    if (mode == 3) {
        if (output < -100 || output > 100)
            return 0;
        if (invalid)
            *invalid = false;
        return output;
    }

    int target = 0;
    bool climbRate = false;
    const Telemetry* item = config.model.getTelemetryByIdPtr(s.sensorId, s.param, nullptr);
    if (item && !(s.sensorId == 0 && s.param == 0) && item->isValid()) {
        if (invalid)
            *invalid = false;
        // Only a value in m/s with at least two decimals counts as climb rate; positive is set for
        // no other value in this mode.
        climbRate = item->decimals > 1 && std::strcmp(item->unit, "m/s") == 0;
        if (positive)
            *positive = climbRate && item->value > 0;
        int64_t value = item->value;
        if (item->decimals > s.decimals) {
            for (int i = s.decimals; i < item->decimals; ++i)
                value /= 10;
        } else {
            // Adjusts the reading to the decimals of the settings. Surplus digits are cut off
            // above, so 123 with two decimals becomes 12 with one.
            value = scaleUp(value, s.decimals - item->decimals);
        }
        // Far beyond any span of 32-bit settings, so the percent saturates alike.
        constexpr int64_t cFAR = int64_t(1) << 50;
        // The bound also keeps the multiplication by 100 below within 64 bits.
        value = clampTo(value, -cFAR, cFAR);
        const int64_t center = s.center;
        if (value > center) {
            // With centre 0, maximum 500 and dead zone 50, a value of 300 gives 250 * 100 / 500 =
            // 50, while 30 stays inside the dead zone and gives 0.
            int64_t o = value - center - s.deadZonePos;
            if (o < 0)
                o = 0;
            const int64_t span = static_cast<int64_t>(s.max) - center;
            int64_t t = span > 0 ? o * 100 / span : (o > 0 ? 100 : 0);
            if (t > 100)
                t = 100;
            // Any value beyond the dead zone is at least 1, so a small one is not lost in the
            // division.
            if (o > 0 && t < 1)
                t = 1;
            target = static_cast<int>(t);
        } else if (value < center) {
            // deadZoneNeg is a negative number: with -50, a value 30 below the centre gives +20
            // and is cut to 0.
            int64_t o = value - center - s.deadZoneNeg;
            if (o > 0)
                o = 0;
            const int64_t span = std::llabs(static_cast<int64_t>(s.min) - center);
            int64_t t = span > 0 ? o * 100 / span : (o < 0 ? -100 : 0);
            if (t < -100)
                t = -100;
            if (o < 0 && t > -1)
                t = -1;
            target = static_cast<int>(t);
        }
    }
    // Climb rate is taken over unsmoothed, even when frozen. Other values move a quarter of the
    // way per call, from 0 towards 100 to 25 and then 43, and hold while frozen. Without a valid
    // item the target is 0, so the tone fades out.
    if (climbRate)
        output = static_cast<short>(target);
    else if (!frozen)
        output = static_cast<short>((target + 3 * output) / 4);
    return output;
}
