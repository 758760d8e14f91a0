/*
 * Turns the state of the links, battery, sticks and messages into status messages, sounds, motor
 * pulses and, after a lasting flat battery, a shutdown. checkSystemAlarms() is the periodic step:
 * it gathers one AlarmInputs, plays a waiting message sound or else gives the alarm slots their
 * turn, and then runs the battery and vibration timers with the same dt. What must last between
 * steps lies in counters, in Config's lastAlarmSlot and alarmHoldOff, and in the vibration globals
 * that startVibration() sets up and checkVibrations() runs down. updateVolumes() works apart from
 * that step and follows the assigned volume controls.
 */
#include "settings/Config.h"

#include "model/Timer.h"
#include "model/file/ModelList.h"
#include "model/telemetry/TelemetryLists.h"
#include "model/telemetry/TelemetryUnits.h"
#include "settings/AudioItem.h"
#include "settings/Locale.h"
#include "ui/Form.h"

#include <cstdio>

// Bits 0 and 1 drive the first motor, bits 2 and 3 the second; 0 in a pair means that motor is
// off.
uint8_t VibrationPWM = 0;
// Stage of the motor's pattern: 0 is idle, in an odd stage the motor runs and an even one is a
// pause.
uint8_t vibrationState1 = 0;
uint8_t vibrationState2 = 0;
int16_t vibrationTimer1 = 0;
int16_t vibrationTimer2 = 0;

namespace {

constexpr LocaleMessages cMESSAGE_RX_BOUND = 380;
constexpr LocaleMessages cMESSAGE_LOW_TX_VOLTAGE = 381;
constexpr LocaleMessages cMESSAGE_LOW_SIGNAL = 433;
constexpr LocaleMessages cMESSAGE_BACKUP = 680;
constexpr LocaleMessages cMESSAGE_SHUTTING_DOWN = 696;
constexpr LocaleMessages cMESSAGE_TELEMETRY_LOSS = 718;

constexpr int cALARM_SLOTS = 12;
constexpr short cALARM_SPACING = 1000;
// A link counts as alive while its last packet is younger than this (ms).
constexpr int16_t cLINK_ALIVE = 2000;
constexpr int16_t cBACKUP_ALIVE = 999;
// Transmitter voltages in 0.01 V.
constexpr int16_t cFLAT_VOLTAGE = 315;
constexpr int16_t cCHARGING_VOLTAGE = 325;
constexpr int16_t cSHUTDOWN_NOTICE = 1000;
constexpr int16_t cSHUTDOWN_AFTER = 4999;
constexpr uint16_t cPOWER_CHARGING = 0x0008;
constexpr uint8_t cFLAG900_ENABLED = 0x10;
constexpr uint32_t cINACTIVITY_REPEAT = 20;
constexpr int cSTICK_MOVED = 10;

// Values the alarm check keeps between its calls.
struct AlarmCounters
{
    uint8_t lastTimerRunning = 0;
    uint8_t lastTxRxintens = 0;
    int16_t lowSignalTmr = 0;
    // Starts above the bound of 9, so the first turn on the backup link shows its message at once;
    // after that it counts from 0 and shows it on each tenth turn.
    uint8_t bkp900Counter = 10;
    uint8_t signalLossCounter = 0;
    int16_t lowTxVoltageCounter = 0;
};

AlarmCounters counters;

// What one call of the alarm check has found out before it looks at the slots.
struct AlarmInputs
{
    bool signal;
    bool gained;
    bool has900;
    bool pairing;
    bool weak;
    bool lowSignal;
};

bool modelRunning()
{
    return config.model.state == 4;
}

// A running motor's drive is its intensity + 1, kept within its own two bits.
uint8_t motorDrive(uint8_t intensity)
{
    return intensity >= 2 ? 3 : static_cast<uint8_t>(intensity + 1);
}

// Replaces one motor's two bits and keeps the other's. With shift 2 and bits 3, a first motor
// running at 0x01 gives 0x0D.
void setMotorDrive(int shift, uint8_t bits)
{
    VibrationPWM = static_cast<uint8_t>((VibrationPWM & ~(0x03 << shift)) | bits << shift);
}

// One motor's next stage of its pattern once its timer has run out, and its drive from then on.
enum class Drive { Keep, Off, On };

// The length of a pattern depends on the stage it enters at: from 3 it goes pulse, pause, pulse,
// pause, idle. Stages 6 and 7 reach the default, which switches off and ends the pattern.
Drive nextVibrationStage(uint8_t& state, int16_t& timer)
{
    switch (state) {
    case 0:
        timer = 0;
        return Drive::Keep;
    case 1:
    case 3:
    case 5:
        ++state;
        timer = 200;
        return Drive::Off;
    case 2:
    case 4:
        ++state;
        timer = 200;
        return Drive::On;
    default:
        state = 0;
        timer = 0;
        return Drive::Off;
    }
}

// Runs one motor's timer; shift places its two drive bits in VibrationPWM.
void stepMotor(uint8_t& state, int16_t& timer, short dt, uint8_t intensity, int shift)
{
    if (timer <= 0)
        return;
    timer = static_cast<int16_t>(timer - dt);
    if (timer > 0)
        return;
    // Overrun is dropped: a timer of 50 met by a dt of 80 ends at -30, yet the next stage still
    // gets its full 200.
    const Drive drive = nextVibrationStage(state, timer);
    if (drive == Drive::Keep)
        return;
    setMotorDrive(shift, drive == Drive::On ? motorDrive(intensity) : 0);
}

void showMessage(LocaleMessages id, int seconds)
{
    Form::setStatusMessage(locale.get(id), seconds);
}

// One alarm slot: raises its alarm when its condition holds; true when the slot took effect.
bool raiseAlarm(int slot, const AlarmInputs& in)
{
    Model& model = config.model;
    switch (slot) {
    case SYSTEM_SOUND_RX_BOUND:
        if (!(((model.optionFlags & Model::OPTION_RECEIVERS_CHANGED) || in.gained) && (in.signal || in.has900)
              && modelRunning()))
            return false;
        // Cleared when the alarm is raised, so one change of receivers is announced once; until
        // then the flag waits for this slot's turn.
        model.optionFlags &= static_cast<uint8_t>(~Model::OPTION_RECEIVERS_CHANGED);
        if (!in.pairing)
            config.unignoreLowVoltage();
        showMessage(cMESSAGE_RX_BOUND, 3);
        return true;
    case SYSTEM_SOUND_LOW_TX_VOLTAGE:
        if ((Config::getPowerStatus() & cPOWER_CHARGING) && txVoltage > cCHARGING_VOLTAGE)
            return false;
        if (!(config.warningVoltage >= txVoltage && txVoltage > 0))
            return false;
        showMessage(cMESSAGE_LOW_TX_VOLTAGE, 3);
        return true;
    case SYSTEM_SOUND_LOW_SIGNAL: {
        if (!(in.lowSignal && in.weak))
            return false;
        char text[64];
        std::snprintf(text, sizeof text, "%s: A1/A2", locale.get(cMESSAGE_LOW_SIGNAL)->c_str());
        Form::setStatusMessage(text, 3);
        return true;
    }
    case SYSTEM_SOUND_RANGE_TEST:
        return (in.signal || in.has900) && (Config::isLowPower() || Config::isBindPlug());
    case SYSTEM_SOUND_AUTOTRIM:
        return (model.statusFlags & Model::STATUS_AUTOTRIM)
               && (!model.autotrimSwitch.isAssigned() || model.autotrimSwitch.getValue() > 0);
    case SYSTEM_SOUND_INACTIVITY:
        return config.checkInactivity();
    case SYSTEM_SOUND_TELEMETRY_LOSS:
        if (in.signal || !config.signalLost)
            return false;
        if ((ConfigFlags900 & cFLAG900_ENABLED) && packetTimeout900 <= cBACKUP_ALIVE) {
            if (++counters.bkp900Counter > 9) {
                counters.bkp900Counter = 0;
                showMessage(cMESSAGE_BACKUP, 3);
            }
        } else if (++counters.signalLossCounter > 3) {
            counters.signalLossCounter = 0;
            showMessage(cMESSAGE_TELEMETRY_LOSS, 3);
        }
        // Counts as raised even when only a counter went up, so each turn of this slot costs a
        // hold-off and the counters measure turns, not steps.
        return true;
    default:
        return false;
    }
}

// True when no slot but the inactivity one can raise its alarm in this step. Then only that slot
// may take effect, whatever the turn order, and the others need not be asked one by one.
bool onlyInactivityCanRaise(const AlarmInputs& in)
{
    const Model& model = config.model;
    // Without a signal the lost-signal slot takes effect, or stops the turn.
    if (!in.signal)
        return false;
    // These tests are at least as wide as the slots' own conditions; the voltage test, for one,
    // ignores the charger. A needless false only leads to the full turn, but a new condition in
    // raiseAlarm() needs its counterpart here or its alarm would be passed over.
    if (in.gained || (model.optionFlags & Model::OPTION_RECEIVERS_CHANGED))
        return false;
    if (txVoltage > 0 && config.warningVoltage >= txVoltage)
        return false;
    if (in.lowSignal || Config::isLowPower() || Config::isBindPlug())
        return false;
    return !(model.statusFlags & Model::STATUS_AUTOTRIM);
}

// Saves what must survive and switches the transmitter off after the battery stayed flat.
void checkFlatBattery(short dt)
{
    // A voltage of 0 has not been measured yet.
    if (txVoltage > cFLAT_VOLTAGE || txVoltage <= 0) {
        counters.lowTxVoltageCounter = 0;
        return;
    }
    // Past the bound the shutdown has already been started, so the steps that follow must not
    // start it a second time.
    if (counters.lowTxVoltageCounter > cSHUTDOWN_AFTER)
        return;
    counters.lowTxVoltageCounter = static_cast<int16_t>(counters.lowTxVoltageCounter + dt);
    if (counters.lowTxVoltageCounter > cSHUTDOWN_NOTICE)
        showMessage(cMESSAGE_SHUTTING_DOWN, 1);
    if (counters.lowTxVoltageCounter > cSHUTDOWN_AFTER) {
        config.model.stopTelemetry();
        if (config.isLocked()) {
            TurnOff();
            return;
        }
        Form::disableLuaBackup();
        // The steps go on while the files are written; the counter stays past the bound meanwhile.
        saveAllInBackground([](int) { TurnOff(); });
    }
}

} // namespace

void Config::resetAlarmCounters()
{
    counters = AlarmCounters();
    locale.voice.messages.clear();
}

bool Config::isSignal(bool* pairing)
{
    const bool taken = Model::startEditingIf();
    if (taken)
        model.finishEditing(false);
    if (pairing)
        *pairing = false;
    return true;
}

// Judges the links by the age of their last packet, which isSignal() does not do. An age of
// exactly 2000, where the timeouts start, already counts as silent.
bool Config::hasSignal()
{
    const Model& m = config.model;
    if (m.state != 4)
        return false;
    const bool link1 = packetTimeout1 < cLINK_ALIVE;
    const bool link2 = packetTimeout2 < cLINK_ALIVE;
    const bool pairing1 = (m.optionFlags & Model::OPTION_PAIRING_TX1) != 0;
    if (m.statusFlags & Model::STATUS_DOUBLE_PATH) {
        // In double path a link is lost when it is silent or being paired. Output mode 1 asks for
        // the first link, 2 for the second, 0 for neither, and other modes are content with
        // either.
        const bool lost1 = link1 ? pairing1 : true;
        const bool lost2 = link2 ? (m.optionFlags & Model::OPTION_PAIRING_TX2) != 0 : true;
        switch (m.outputFlags & Model::OUTPUT_DOUBLE_MODE_MASK) {
        case 0:
            return true;
        case 1:
            return !lost1;
        case 2:
            return !lost2;
        default:
            return !(lost1 && lost2);
        }
    }
    if (config.trainerMode == TRAINER_TEACHER)
        return link1;
    if (link1 || link2)
        return !pairing1;
    return false;
}

bool Config::hasSignal900()
{
    const Model& m = config.model;
    return m.state == 4 && packetTimeout900 < cLINK_ALIVE && !(m.receiverFlags & Model::RECEIVER_PAIRING_900);
}

unsigned char Config::getRecvIntenzityNormalized() const
{
    // Antennas 3 and 4 count only in double path mode. A negative best is raised to 0 before the
    // cast, which would otherwise turn -1 into 255.
    int best = txAntenna1 > txAntenna2 ? txAntenna1 : txAntenna2;
    if (trainerMode == TRAINER_DOUBLE_PATH) {
        best = txAntenna3 > best ? txAntenna3 : best;
        best = txAntenna4 > best ? txAntenna4 : best;
    }
    return getSignalFromRaw(static_cast<unsigned char>(best < 0 ? 0 : best));
}

void Config::checkSystemAlarms(short dt)
{
    bool pairing = false;
    const bool timerRunning = timerButtonState == 1;
    const bool signal = isSignal(&pairing);
    // Runs once, in the step where the timer stops, and before the signal is judged, so that a
    // signal found in this same step can count as gained.
    if (!timerRunning && counters.lastTimerRunning) {
        signalLost = 0;
        rxVoltHold = signal ? 199 : 200;
    }

    AlarmInputs in{};
    in.signal = signal;
    if (signal) {
        counters.bkp900Counter = 10;
        counters.signalLossCounter = 0;
        // lastTxRxintens still holds the previous step here, so this has to come before the next
        // line sets it. A signal that returns after a loss is not announced while signalLost stays
        // set.
        in.gained = !counters.lastTxRxintens && !signalLost && !pairing;
        counters.lastTxRxintens = 1;
    } else {
        if (counters.lastTxRxintens)
            signalLost = 1;
        counters.lastTxRxintens = 0;
    }
    counters.lastTimerRunning = timerRunning;
    in.has900 = hasSignal900();
    in.pairing = pairing || (model.receiverFlags & Model::RECEIVER_PAIRING_900) != 0;
    in.weak = getRecvIntenzityNormalized() < warningSignal;
    if (signal && in.weak && modelRunning() && hasSignal() && !rxAlarmIgnored()) {
        // The timer climbs by dt while the signal is weak and runs back at the same rate
        // otherwise, so a short recovery does not restart the wait. From 0 with a dt of 100, the
        // alarm is allowed from the fourteenth step, at 1400, and the climb stops at 1500.
        if (counters.lowSignalTmr <= 1499)
            counters.lowSignalTmr = static_cast<int16_t>(counters.lowSignalTmr + dt);
        in.lowSignal = counters.lowSignalTmr > 1399;
    } else if (counters.lowSignalTmr > 0) {
        counters.lowSignalTmr = static_cast<int16_t>(counters.lowSignalTmr - dt);
    }

    // A message's sound is looked up on the file worker and played once it came, in the order
    // the messages came; meanwhile, for a while, the alarms wait for it.
    if (Form::isNewVoiceMessage()) {
        unsigned char messageClass = 0;
        unsigned char type = 0;
        Form::getNewVoiceMessage(&messageClass, &type);
        if ((messageClass != 0 || type != 0) && locale.voice.loaded)
            locale.voice.messages.ask(messageClass, type, getLanguage());
    }
    bool voicePlayed = false;
    AudioItem item;
    if (locale.voice.messages.take(dt, &item)) {
        playAudioItem(&item, 0, true);
        // This step's dt is taken off at once, because the branch that counts the hold-off down is
        // skipped after a sound.
        alarmHoldOff = static_cast<int16_t>(cALARM_SPACING - dt);
        voicePlayed = true;
    }

    if (!voicePlayed) {
        if (alarmHoldOff > 0) {
            alarmHoldOff = static_cast<int16_t>(alarmHoldOff - dt);
        } else if (locale.voice.messages.alarmsWait()) {
            // The pass waits for the sound of a message being looked up.
        } else if (quietChecksOn && onlyInactivityCanRaise(in)) {
            if (checkInactivity()) {
                lastAlarmSlot = SYSTEM_SOUND_INACTIVITY;
                alarmHoldOff = cALARM_SPACING;
            }
        } else {
            for (int n = 0; n < cALARM_SLOTS; ++n) {
                // The turn begins after the slot that last took effect and ends with it, so a
                // lasting condition cannot starve the others: after slot 10 the order is 11, 0, 1
                // and so on up to 10.
                const int slot = (n + lastAlarmSlot + 1) % cALARM_SLOTS;
                if (slot == SYSTEM_SOUND_STARTUP || slot == SYSTEM_SOUND_BACKUP || slot == SYSTEM_SOUND_RX_REBOOT)
                    continue;
                if (raiseAlarm(slot, in)) {
                    lastAlarmSlot = static_cast<uint8_t>(slot);
                    alarmHoldOff = cALARM_SPACING;
                    break;
                }
                if (slot == SYSTEM_SOUND_TELEMETRY_LOSS && !in.signal && !signalLost)
                    break;
            }
        }
    }

    // Kept outside the branches above, so neither a hold-off nor a waiting sound delays the
    // shutdown or the motors.
    checkFlatBattery(dt);
    checkVibrations(dt);
}

bool Config::checkInactivity()
{
    if (!startCaught)
        return false;
    bool moved = false;
    for (int i = 0; i < 4; ++i) {
        ControlItem* item = control.getItem(i);
        const int percent = item ? item->getValue(true) / 40 : 0;
        const int delta = percent - inactivityValues[i];
        if (delta > cSTICK_MOVED || delta < -cSTICK_MOVED) {
            // Only a stick that moved far enough gets a new reference, so slow movement adds up:
            // from a reference of 0, a reading of 6 is ignored and a following 12 counts.
            inactivityValues[i] = static_cast<int8_t>(percent);
            moved = true;
        }
    }
    // A deadline of 0 means none is set. resetInactivity() then sets one or, when the inactivity
    // setting is 0, leaves it at 0, which keeps the alarm off.
    if (moved || inactivityTimeout == 0) {
        resetInactivity();
        return false;
    }
    const unsigned int now = getTimestamp();
    if (now < inactivityTimeout)
        return false;
    inactivityTimeout = now + cINACTIVITY_REPEAT;
    return true;
}

void Config::resetInactivity()
{
    inactivityTimeout = inactivity == 0 ? 0 : getTimestamp() + static_cast<unsigned int>(inactivity) * 60u;
}

// Patterns 1 to 4 run the first motor and 5 to 8 the second: one long pulse of 500, or one, two or
// three short ones of 200. Any other number stops both motors. A new pattern replaces the one on
// its own motor and leaves the other motor alone.
void Config::startVibration(unsigned char pattern)
{
    static const int16_t firstPulse[4] = {500, 200, 200, 200};
    static const uint8_t firstState[4] = {7, 5, 3, 1};
    if (pattern >= 1 && pattern <= 4) {
        vibrationState1 = firstState[pattern - 1];
        vibrationTimer1 = firstPulse[pattern - 1];
        setMotorDrive(0, motorDrive(vibration1));
    } else if (pattern >= 5 && pattern <= 8) {
        vibrationState2 = firstState[pattern - 5];
        vibrationTimer2 = firstPulse[pattern - 5];
        setMotorDrive(2, motorDrive(vibration2));
    } else {
        vibrationState1 = 0;
        vibrationState2 = 0;
        vibrationTimer1 = 0;
        vibrationTimer2 = 0;
        VibrationPWM = 0;
    }
}

void Config::checkVibrations(short dt)
{
    stepMotor(vibrationState1, vibrationTimer1, dt, vibration1, 0);
    stepMotor(vibrationState2, vibrationTimer2, dt, vibration2, 2);
}

void Config::playSystemSound(SystemSounds) {}

void Config::resetVolumes()
{
    SwitchItem* switches[4] = {&masterVolumeSwitch, &beepVolumeSwitch, &varioVolumeSwitch, &playbackVolumeSwitch};
    for (SwitchItem* item : switches) {
        item->flags &= static_cast<unsigned char>(~SwitchItem::FLAG_CENTERED);
        if (item->isProportionalAllowed())
            item->flags |= SwitchItem::FLAG_PROPORTIONAL;
    }
    playbackStopped = 0;
    beepVolume = 100;
    varioVolume = 100;
    playbackVolume = 100;
    // The engine's copies are set here as well, since updateVolumes() writes them only when a
    // level changes.
    soundBeepVolume = beepVolume;
    soundVarioVolume = varioVolume;
    soundPlaybackVolume = playbackVolume;
}

void Config::updateVolumes()
{
    // No volume control assigned: the volumes stay as they are and nothing stops the playback.
    if (quietChecksOn && !masterVolumeSwitch.isAssigned() && !beepVolumeSwitch.isAssigned() &&
        !varioVolumeSwitch.isAssigned() && !playbackVolumeSwitch.isAssigned() && !playbackStopSwitch.isAssigned()) {
        playbackStopped = 0;
        return;
    }
    struct Level
    {
        SwitchItem* control;
        uint8_t* volume;
        uint8_t* engine;
        int step;
    };
    const Level levels[4] = {
        {&masterVolumeSwitch, &volume, nullptr, 250},
        {&beepVolumeSwitch, &beepVolume, &soundBeepVolume, 40},
        {&varioVolumeSwitch, &varioVolume, &soundVarioVolume, 40},
        {&playbackVolumeSwitch, &playbackVolume, &soundPlaybackVolume, 40},
    };
    for (const Level& level : levels) {
        if (!level.control->isAssigned())
            continue;
        const int raw = level.control->getValue();
        const int v = raw < 0 ? 0 : raw;
        // A value of 4000 gives level 16 for the master volume, at 250 a step, and 100 for the
        // others, at 40.
        const int target = v / level.step;
        const int current = *level.volume;
        if (target == current)
            continue;
        const int start = level.step * current;
        // Going up takes effect at once, going down only past a slack of 200, so a trembling
        // control does not flicker between levels. At level 50 with a step of 40 the start is
        // 2000: 2040 raises it to 51, 1960 changes nothing and 1799 lowers it to 44.
        if (!(v - start > 0 || start - v > 200))
            continue;
        if (!level.engine) {
            setVolume(static_cast<unsigned char>(target));
        } else {
            *level.volume = static_cast<uint8_t>(target);
            *level.engine = *level.volume;
        }
    }
    playbackStopped = playbackStopSwitch.isAssigned() && playbackStopSwitch.getValue() > 0;
}
