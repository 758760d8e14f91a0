/*
 * Builds a model whose lists are full and whose values come from simple formulas of the index, so
 * that a field lost, cut short or swapped with its neighbour on the way through a file shows up in
 * a comparison. fullModel() creates the model and walks its lists, and each helper fills one kind
 * of record in place from a number n, i or m. The same number gives the same values again, so two
 * models of one type are filled alike. Switches all go through assign(), where callers pass
 * numbers from different ranges to tell them apart.
 */
#include "tests/support/FullModel.h"

#include "model/file/ModelFile.h"

#include <cstring>
#include <string>

namespace fullmodel {

// Even n makes a hardware switch, with -1 as second argument and a value; odd n makes one with n %
// 120 there and the value 0. For example, 6 gives number 7, -1 and the value -1300, while 7 gives
// number 8, 7 and 0. The value runs from -1900 to 1900 and is not 0 for a hardware switch, because
// that would take n % 40 = 19, which is odd.
void assign(SwitchItem& item, int n)
{
    const bool hardware = n % 2 == 0;
    item.loadSwitch(static_cast<short>(1 + n % 20), hardware ? -1 : static_cast<signed char>(n % 120), n % 3 == 0,
                    true, n % 4 != 0, false, static_cast<short>(hardware ? 100 * (n % 40) - 1900 : 0),
                    !hardware || n % 5 == 0);
}

// Curve points: as many as the type stores, the others 0 (they are not written).
void fillCurve(int type, signed char* x, signed char* y, int n)
{
    // Points past the count are not touched, so the arrays must come in zeroed. x rises by 25 and
    // y falls by 30 per point: n = 8 gives point 2 as (-49, 63). The x formula fits a signed char
    // up to point 8 (at most 106); a tenth point could reach 131.
    const int count = curveFilePointCount(type);
    for (int i = 0; i < count; ++i) {
        x[i] = static_cast<signed char>(-100 + 25 * i + n % 7);
        y[i] = static_cast<signed char>(120 - 30 * i + n % 5);
    }
}

// These are 24 different codes. fullModel() reads one per function and takes the mixes' indexes
// modulo 24, so a change of the length must be made there too, and cMAX_FUNCTIONS may not exceed
// it.
const short cAllFunctionCodes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 30, 31, 32, 33, 34, 37, 14, 15, 16, 17, 18};
// Trim codes, the special ones among them: 36 and 41 keep no value, 42 the value -100.
const short cTrimCodes[cMAX_TRIMS] = {1, 2, 36, 4, 41, 42};

// The index goes into bits 2 to 4 of the flags, and the trainer bits cycle through none, trainer,
// and trainer with replace; replace is not set without trainer. Function 5 gets 5 << 2 = 20 plus
// both trainer bits.
void fillFunction(ModelFunction& function, int i)
{
    function.label.assign(("Fn " + std::to_string(i)).c_str());
    assign(function.input, i);
    assign(function.trimControl, i + 50);
    function.trimMax = static_cast<unsigned char>(60 + i);
    function.flags = static_cast<unsigned char>(i % 8 << 2);
    if (i % 3 == 1)
        function.flags |= ModelFunction::FLAG_TRAINER;
    else if (i % 3 == 2)
        function.flags |= ModelFunction::FLAG_TRAINER | ModelFunction::FLAG_TRAINER_REPLACES;
    function.trainerValue = static_cast<signed char>(-50 + i);
    function.trainerChannel = static_cast<unsigned char>(1 + i);
}

// n differs for each function of each mode (24 * m + i). Fixed trims of -125 and 125 stand beside
// changing ones, and the curve type runs through 0 to 12. With n = 30 the outer trims are 30 and
// -30, the flags 31 % 16 = 15 and the curve type 4.
void fillSpec(FunctionSpec& spec, int n)
{
    spec.phaseTrim[0] = static_cast<signed char>(n % 100);
    spec.phaseTrim[1] = -125;
    spec.phaseTrim[2] = 125;
    spec.phaseTrim[3] = static_cast<signed char>(-(n % 90));
    for (int p = 0; p < cDUAL_RATE_POSITIONS; ++p) {
        spec.expo[p] = {static_cast<signed char>(-90 + p + n % 10), static_cast<signed char>(80 - p)};
        spec.dualRate[p] = {static_cast<signed char>(125 - p), static_cast<signed char>(n % 120)};
    }
    assign(spec.dualRateSwitch, n);
    // Stays within 201 to 250, above what a signed byte holds, so a reader that takes the delay as
    // signed gives a different number.
    spec.delayPositive = static_cast<unsigned char>(250 - n % 50);
    spec.delayNegative = static_cast<unsigned char>(n % 200);
    spec.flags = static_cast<unsigned char>((n + 1) % 16);
    spec.curveType = n % 13;
    fillCurve(spec.curveType, spec.curveX, spec.curveY, n);
}

void fillMix(FunctionMix& mix, int n)
{
    mix.intensity = static_cast<signed char>(-100 + n % 200);
    mix.delayPositive = static_cast<unsigned char>(n % 100);
    mix.delayNegative = static_cast<unsigned char>(100 - n % 100);
    mix.switchDelayPositive = static_cast<unsigned char>(n % 50);
    mix.switchDelayNegative = static_cast<unsigned char>(99);
    // The link fields take 0 ... 2 only.
    mix.flags = static_cast<unsigned char>((n * 37) & 0xE1) | static_cast<unsigned char>((n % 3) << 1)
                | static_cast<unsigned char>(((n + 1) % 3) << 3);
    for (int i = 0; i < 4; ++i) {
        mix.outputPositive[i] = static_cast<unsigned char>(125 - i - n % 20);
        mix.outputNegative[i] = static_cast<unsigned char>(i * 10 + n % 30);
    }
    mix.smoothCurve = static_cast<unsigned char>(n % 2);
    // Shifted by 4 against fillSpec(), so that a spec and a mix filled with the same n have
    // different curve types.
    mix.curveType = (n + 4) % 13;
    fillCurve(mix.curveType, mix.curveX, mix.curveY, n);
    assign(mix.switchItem, n + 7);
}

void fillTrims(FlightMode& mode, int m)
{
    for (int k = 0; k < cMAX_TRIMS; ++k) {
        TrimParams& trim = mode.trims[k];
        trim.code = cTrimCodes[k];
        // The codes that keep no value must have 0 here, or a reload would differ from what was
        // filled in; code 42 has its one fixed value. The others follow the formula: trim 1 in
        // mode 2 gets 10 - 30 + 2 = -18.
        trim.steps = static_cast<signed char>(trim.code == 36 || trim.code == 41 ? 0 : trim.code == 42 ? -100 : 10 * k - 30 + m);
        trim.stored = static_cast<signed char>(-100 + 20 * k + m);
        trim.step = static_cast<unsigned char>(1 + 10 * k + m);
        trim.maxPositive = static_cast<unsigned char>(150 - k);
        trim.maxNegative = static_cast<unsigned char>(k * 7);
        trim.groupMode = static_cast<unsigned char>((k + m) % 8);
        trim.setTrimMode((k + m) % 6);
    }
    assign(mode.trimControl5, 70 + m);
    assign(mode.trimControl6, 75 + m);
}

// Fills the mode's fields for every type but the helicopter. Values climb or fall with i and shift
// by one per mode, so both a wrong index and a wrong mode show: tailMix[3] is -25 in mode 0 and
// -24 in mode 1.
void fillAeroMode(FlightMode& mode, int m)
{
    for (int i = 0; i < 4; ++i) {
        mode.diffPositive[i] = static_cast<signed char>(125 - i - m);
        mode.diffNegative[i] = static_cast<signed char>(i + m);
        mode.brakeDiff[i] = static_cast<signed char>(-100 + 30 * i + m);
        mode.brakeAdjust[i] = static_cast<signed char>(10 * i - 15 - m);
    }
    mode.diffValue = static_cast<signed char>(-77 + m);
    assign(mode.diffSwitch, 80 + m);
    for (int i = 0; i < 8; ++i)
        mode.tailMix[i] = static_cast<signed char>(-100 + 25 * i + m);
    // Runs from -200 to 163 in mode 0, beyond a signed char at both ends, so it checks that the
    // full short is kept.
    for (int i = 0; i < 12; ++i)
        mode.brakeMix[i] = static_cast<short>(-200 + 33 * i + m);
    assign(mode.brakeSwitch, 85 + m);
    mode.brakeDelayUp = static_cast<unsigned char>(250 - m);
    mode.brakeDelayDown = static_cast<unsigned char>(20 + m);
    mode.brakeOffset = static_cast<unsigned char>(100 - m);
    mode.brakeSmooth = 1;
    // Takes only the types 9 to 12, one after the other by mode, unlike the specs and mixes, which
    // go through 0 to 12.
    mode.brakeElevatorCurve.type = 9 + m % 4;
    fillCurve(mode.brakeElevatorCurve.type, mode.brakeElevatorCurve.x, mode.brakeElevatorCurve.y, m);
    assign(mode.brakeAdjustSwitch, 90 + m);
    for (int i = 0; i < 9; ++i)
        assign(mode.gyroSwitches[i], 100 + i + m);
}

// The helicopter's counterpart of fillAeroMode(): the brake and gyro switches get the same numbers
// as there, and the throttle limiter and governor switches are filled in addition.
void fillHeliMode(FlightMode& mode, int m)
{
    assign(mode.brakeSwitch, 85 + m);
    unsigned char* limiter = mode.throttleLimiter();
    limiter[0] = static_cast<unsigned char>(150 - m);
    limiter[1] = static_cast<unsigned char>(m);
    limiter[2] = static_cast<unsigned char>(250 - m);
    limiter[3] = static_cast<unsigned char>(100 + m);
    // The fifth limiter byte holds a signed number in an unsigned place: -100 in mode 0 is stored
    // as 156, and a reader must cast it back.
    limiter[4] = static_cast<unsigned char>(static_cast<signed char>(-100 + m));
    for (int i = 0; i < 9; ++i)
        assign(mode.gyroSwitches[i], 100 + i + m);
    for (int i = 0; i < 3; ++i)
        assign(mode.governorSwitches[i], 110 + i + m);
}

// Aileron starts near the lower end and elevator near the upper one, moving towards each other,
// while rudder crosses zero (-45, -15, 15, 45 in mode 0). The down delay has 1 added so that it is
// not 0 even for the first direction of mode 0.
void fillSnapRoll(SnapRoll& snapRoll, int m)
{
    snapRoll.flags = SnapRoll::FLAG_MODE;
    assign(snapRoll.masterSwitch, 120 + m);
    for (int i = 0; i < 4; ++i) {
        snapRoll.aileron[i] = static_cast<signed char>(-125 + i + m);
        snapRoll.elevator[i] = static_cast<signed char>(125 - i - m);
        snapRoll.rudder[i] = static_cast<signed char>(30 * i - 45 + m);
        snapRoll.delayUp[i] = static_cast<unsigned char>(100 - i - m);
        snapRoll.delayDown[i] = static_cast<unsigned char>(i + m + 1);
        assign(snapRoll.directionSwitches[i], 125 + i + m);
    }
}

void fillServo(ModelServo& servo, int i)
{
    // Starts at 257, so the code needs more than one byte from the first servo on, and both of its
    // bytes are set.
    servo.code = static_cast<short>(257 + i * 2);
    servo.middle = static_cast<short>(-200 + 17 * i);
    servo.maxPositive = static_cast<short>(150 - i);
    servo.maxNegative = static_cast<short>(-i);
    servo.maxPositiveLimit = static_cast<short>(200 - i);
    servo.maxNegativeLimit = static_cast<short>(-200 + i);
    servo.failSafe = static_cast<short>(-150 + 13 * i);
    servo.delayPositive = static_cast<short>(100 - i);
    servo.delayNegative = static_cast<short>(i + 1);
    servo.offset = static_cast<short>(-4000 + 333 * i);
    // Flipped rather than set, so that the flag differs from the servo's initial state whichever
    // that is.
    servo.flags = static_cast<unsigned char>(servo.flags ^ ModelServo::FLAG_REVERSED);
    for (int p = 0; p < cSERVO_CURVE_POINTS; ++p)
        servo.curve[p] = static_cast<signed char>(-100 + 15 * p + i % 5);
}

// A timer whose run a reload keeps: under "Time-Reset" 1 only a long-reset one.
Timer filledTimer(int i, bool longReset)
{
    Timer timer;
    SwitchItem start(false, false);
    SwitchItem reset(false, false);
    assign(start, 140 + i);
    assign(reset, 150 + i);
    timer.setValues(String(("Timer " + std::to_string(i)).c_str()), 1000 * i + 500, 600000 - i,
                    static_cast<TimerType>(i % 3), static_cast<ReportType>(1 + i % 4), start,
                    longReset ? RESET_LONG : RESET_SHORT, static_cast<VibrationReportType>(1 + i % 2),
                    static_cast<signed char>(i % 2 ? -1 : i + 1), reset);
    timer.id = static_cast<short>(i + 3);
    timer.currentTime = 123456 + i;
    // Timer 0 has its lap list full; the others have as many laps as their index, which covers
    // partly filled lists. The first lap of timer 0, 36000, is above 32767 and so needs the
    // unsigned short.
    timer.lapCount = static_cast<signed char>(i == 0 ? cMAX_ROUND_TIMES : i);
    for (int k = 0; k < timer.lapCount; ++k)
        timer.laps[k] = static_cast<unsigned short>(36000 - 700 * k - i);
    return timer;
}

// The two halves of conditions always add up to 6, so swapped halves show except where both are 3:
// switch 2 gets 2 | 4 << 4 = 66. The second switch has the number of the next entry's first one,
// so the two differ within an entry.
void fillLogicSwitch(LogicSwitch& logicSwitch, int i)
{
    logicSwitch.label.assign(("LSw " + std::to_string(i)).c_str());
    assign(logicSwitch.switch1, 160 + i);
    assign(logicSwitch.switch2, 161 + i);
    logicSwitch.conditions = static_cast<unsigned char>(i % 7 | (6 - i % 7) << 4);
    logicSwitch.value1 = static_cast<short>(-4000 + 300 * i);
    logicSwitch.value2 = static_cast<short>(4000 - 17 * i);
    logicSwitch.logType = 1 + i % 8;
    logicSwitch.upDownType = static_cast<unsigned char>(1 | (i % 2) << 4);
    logicSwitch.upTime = static_cast<signed char>(-100 + i);
    logicSwitch.downTime = static_cast<signed char>(120 - i);
    logicSwitch.flags = LogicSwitch::FLAG_ENABLED;
}

void fillSequencer(Sequencer& sequencer, int i)
{
    assign(sequencer.switchItem, 170 + i);
    sequencer.label.assign(("Seq " + std::to_string(i)).c_str());
    sequencer.override = static_cast<unsigned char>(24 - i);
    sequencer.flags = static_cast<unsigned char>(Sequencer::FLAG_ASYMMETRIC | (i % 2 ? Sequencer::FLAG_CYCLE : 0)
                                                 | (i % 3 ? Sequencer::FLAG_FINISH : 0));
    // Both lists are inserted in order of time, with other times and the opposite slope on the way
    // back: sequencer 1 starts with (11, -125) and (6, 125). The values fit a signed char up to p
    // = 15; p = 16 would give 131 on the way out.
    for (int p = 0; p < cMAX_SEQUENCE_POINTS; ++p) {
        sequencer.insertPoint(static_cast<unsigned short>(10 + 600 * p + i), static_cast<signed char>(-125 + 16 * p));
        sequencer.insertPointBack(static_cast<unsigned short>(5 + 620 * p + i), static_cast<signed char>(125 - 15 * p));
    }
}

void fillLuaControl(LuaControl& control, int i)
{
    // The top bit is set, so the id survives only where it is handled as unsigned 32 bits or bit
    // for bit.
    control.appId = 0x80000000u + static_cast<unsigned int>(i);
    control.number = static_cast<unsigned char>(200 + i);
    control.label.assign(("Lua control " + std::to_string(i)).c_str());
    control.shortLabel[0] = 'L';
    // One character for the index, which is a digit only up to control 9.
    control.shortLabel[1] = static_cast<char>('0' + i);
    control.shortLabel[2] = 'x';
}

// Fourteen bytes of text at most, distinct per n.
std::string shortText(const char* stem, int n)
{
    // The number is cut off first: "Fourteen bytes" already has 14 characters, so its 0
    // disappears, while "Servo value " leaves room for two digits. Callers copy with strcpy, so
    // their fields need 15 bytes.
    return (stem + std::to_string(n)).substr(0, 14);
}

// The telemetry, alarm, sound, voice and vario records: every list full, every field that the
// file keeps away from its default. The store is sorted and the receiver alarm comes first, as
// a load leaves them.
void fillTelemetryRecords(Model& model)
{
    for (int i = 0; i < cMAX_TELEMETRY_ITEMS; ++i) {
        // Four entries share a sensor id and differ in the parameter, which keeps the list
        // ascending by id and then parameter as it is appended. Entry 6 gets id 0x10007 and
        // parameter 6, entry 8 starts the next id at 0x1000E.
        Telemetry item(static_cast<unsigned int>(0x10000 + 7 * (i / 4)), static_cast<unsigned char>(i % 4 * 3));
        item.flags = static_cast<unsigned char>((i % 2 ? Telemetry::FLAG_LOGGED : 0) | (i % 3 ? Telemetry::FLAG_REPEAT : 0)
                                                | (i % 5 ? Telemetry::FLAG_TRIGGER : 0));
        item.priority = i % 3;
        std::strcpy(item.label, shortText(i == 0 ? "Fourteen bytes" : "Sensor ", i).c_str());
        std::strcpy(item.unit, i == 0 ? "km/h" : "V");
        item.decimals = static_cast<unsigned char>(i % 11);
        item.dataType = static_cast<unsigned char>(1 + i % 9);
        item.unitIndex = static_cast<unsigned char>(200 - i);
        model.telemetry.append(item);
    }
    for (unsigned int i = 0; i < model.telemetryControls.count(); ++i) {
        TelemetryControl& control = model.telemetryControls[i];
        const int n = static_cast<int>(i);
        // Proportional for even n only, yet both value sets are filled below, so the set that is
        // not in use has to survive as well.
        control.flags = static_cast<unsigned char>(TelemetryControl::FLAG_ENABLED
                                                   | (n % 2 ? 0 : TelemetryControl::FLAG_PROPORTIONAL));
        control.label.assign(("Ctrl " + std::to_string(n)).c_str());
        control.sensorId = 0xA0000000u + i;
        control.param = static_cast<unsigned char>(200 + n);
        control.decimals = static_cast<unsigned char>(1 + n % 3);
        control.defaultPercent = static_cast<signed char>(-100 + 13 * n);
        assign(control.switchItem, 180 + n);
        control.proportional = {-300 - n, 20 + n, 900 + n, static_cast<unsigned char>(n % 11)};
        control.binary = {static_cast<unsigned char>(250 - n), 0, static_cast<unsigned int>(1 + n % 2), -5000 + n, 40 + n};
    }
    for (int i = 0; i < cMAX_VOICE_SINGLE_OUTPUTS; ++i) {
        VoiceTelemetry voice;
        voice.id = 0x90000000u + static_cast<unsigned int>(i);
        voice.param = static_cast<unsigned char>(250 - i);
        voice.flags = static_cast<unsigned char>(VoiceTelemetry::FLAG_WAS_ON | (i % 5) << VoiceTelemetry::KIND_SHIFT);
        assign(voice.switchItem, 190 + i);
        model.voiceTelemetry.append(voice);
    }
    for (int i = 0; i < cMAX_OXN_PARAMS; ++i) {
        OXNParam& slot = model.oxnParams[i];
        slot.deviceId = 0xF0000000u + static_cast<uint32_t>(i);
        slot.pin = static_cast<uint8_t>(1 + i);
        slot.protocol = static_cast<uint8_t>(3 + i);
        slot.entry = static_cast<uint8_t>(255 - i);
        slot.address = static_cast<uint8_t>(2 * i);
        // The shift count is i % 3, so the sizes go round 1, 2 and 4.
        slot.size = static_cast<uint8_t>(1 << i % 3);
        slot.decimals = static_cast<uint8_t>(i % 4);
        std::strcpy(slot.label, shortText("Servo value ", i).c_str());
        std::strcpy(slot.unit, i % 2 ? "mA" : "degC");
    }
    // Emptied so that the alarm with sensor 0 is at index 0 and the loop fills the list exactly to
    // cMAX_ALARMS.
    model.alarms.clear();
    for (int i = 0; i < cMAX_ALARMS; ++i) {
        AlarmSound alarm;
        alarm.sensorId = i == 0 ? 0 : 0x8000000u + static_cast<unsigned int>(i);
        alarm.param = static_cast<unsigned char>(i == 0 ? 1 : 100 + i);
        assign(alarm.trigger, 200 + i);
        std::strcpy(alarm.file, shortText(i == 0 ? "alarm-fourteen" : "alarm", i).c_str());
        alarm.mode = static_cast<unsigned char>(i % 5 | (i % 3) << AlarmSound::REPEAT_SHIFT
                                                | (i % 2 ? AlarmSound::MODE_GREATER : 0)
                                                | (i % 4 ? AlarmSound::MODE_THROTTLE_IDLE : 0));
        // The three optional flags follow different divisors, so their combinations vary: alarm 0
        // is active and preflight without voice, alarm 1 has voice only, alarm 2 is active with
        // voice.
        alarm.flags = static_cast<unsigned char>(AlarmSound::FLAG_RAISED | (i % 2 ? 0 : AlarmSound::FLAG_ACTIVE)
                                                 | (i % 3 ? AlarmSound::FLAG_VOICE : 0)
                                                 | (i % 5 ? 0 : AlarmSound::FLAG_PREFLIGHT));
        alarm.vibration = static_cast<unsigned char>(1 + i);
        // Needs more than 16 bits at the start and changes sign on the way: -100000 for alarm 0,
        // -20 for alarm 20.
        alarm.value = -100000 + 4999 * i;
        alarm.decimals = static_cast<unsigned char>(i % 11);
        model.alarms.append(alarm);
    }
    for (int i = 0; i < cMAX_SOUNDEVENTS; ++i) {
        EventSound sound;
        assign(sound.trigger, 240 + i);
        std::strcpy(sound.file, shortText("event", i).c_str());
        sound.delay = static_cast<unsigned char>(250 - i);
        sound.repeat = static_cast<unsigned char>(i % 2);
        model.eventSounds.append(sound);
    }
    for (int i = 0; i < cMAX_SOUNDS_OF_CONTROLS; ++i) {
        SoundOfControl& sound = model.soundsOfControls[i];
        assign(sound.control, 280 + i);
        // One entry holds the largest signed 32-bit number, so a type stored in fewer bits is
        // noticed; the others take 1 to 3.
        sound.type = i == 5 ? 0x7FFFFFFF : 1 + i % 3;
        std::strcpy(sound.file, shortText("centre", i).c_str());
    }
    model.audioPlayer.path.assign("Audio/Music");
    assign(model.audioPlayer.next, 290);
    assign(model.audioPlayer.prev, 291);
    // Added to the flags already there, unlike most flags here, which are overwritten.
    model.audioPlayer.playerFlags |= AudioPlayerSetting::FLAG_CONTINUOUS;
    assign(model.voiceRecSettings.pushToTalk, 292);
    model.voiceRecSettings.mode = 2;
    model.voiceRecSettings.active = 0x89ABCDEFu;
    Vario& vario = model.vario;
    vario.mode = 3;
    assign(vario.switchItem, 293);
    for (int i = 0; i < Vario::cSETTINGS; ++i) {
        VarioSettings& settings = vario.settings[i];
        // The second set is off but has all its values filled, so a disabled set must be kept too.
        settings.enabled = static_cast<unsigned char>(i != 1);
        settings.sensorId = 0xC0000000u + static_cast<unsigned int>(i);
        settings.param = static_cast<unsigned char>(9 + i);
        settings.deadZonePos = 5 + i;
        settings.deadZoneNeg = -7 - i;
        settings.min = -20000 - i;
        settings.center = 3 + i;
        settings.max = 70000 + i;
        settings.decimals = static_cast<unsigned char>(3 + i);
    }
    VoiceConfig& voice = model.voiceConfig;
    voice.timerId = -1234;
    assign(voice.timerSwitch, 294);
    voice.timerPrevious = 1;
    voice.timeout = 250;
    assign(voice.repeatSwitch, 295);
    assign(voice.triggerSwitch, 296);
    voice.voiceFlags = 0xB9;
    voice.voicePriorities = 0x0E;
}

// Every list of these records full and every field away from its default, built so that a load
// gives it back unchanged.
std::unique_ptr<Model> fullModel(ModelType type)
{
    std::unique_ptr<Model> model(new Model(24));
    model->name.assign(type == MODEL_HELI ? "Full heli" : "Full aero");
    model->modelType = type;
    // 0 keeps every timer's run across a reload; 1 those of the long reset type.
    model->timeReset = type == MODEL_HELI ? 1 : 0;
    for (int i = 0; i < cMAX_FUNCTIONS; ++i) {
        ModelFunction function(cAllFunctionCodes[i]);
        fillFunction(function, i);
        model->functions.append(function);
    }
    for (int i = 0; i < cMAX_MIXES; ++i) {
        FunctionMixDest mix;
        // The destination is three places further on in the table, wrapping at its end, so it
        // differs from the source: mix 22 goes from code 17 to code 2.
        mix.source = cAllFunctionCodes[i % 24];
        mix.destination = cAllFunctionCodes[(i + 3) % 24];
        model->mixes.append(mix);
    }
    for (int m = 0; m < cMAX_FLIGHT_MODES; ++m) {
        FlightMode& mode = model->flightModes[m];
        // Starts again from a default mode, so that the lists appended to below do not add to
        // anything the model's constructor put there.
        mode = FlightMode();
        mode.id = static_cast<unsigned short>(2 * m + 3);
        mode.label.assign(("Mode " + std::to_string(m)).c_str());
        mode.delay = static_cast<short>(100 - m);
        assign(mode.modeSwitch, 60 + m);
        std::strcpy(mode.announcement, m == 0 ? "announc13.wav" : "mode.wav");
        // Specs are appended in the order of model->functions, and the mix values below in the
        // order of model->mixes, so an index means the same entry in both lists.
        for (int i = 0; i < cMAX_FUNCTIONS; ++i) {
            FunctionSpec spec(cAllFunctionCodes[i]);
            fillSpec(spec, 24 * m + i);
            mode.specs.append(spec);
        }
        for (int i = 0; i < cMAX_MIXES; ++i) {
            FunctionMix mix;
            fillMix(mix, 30 * m + i);
            mode.mixValues.append(mix);
        }
        fillTrims(mode, m);
        if (type == MODEL_HELI)
            fillHeliMode(mode, m);
        else
            fillAeroMode(mode, m);
        fillSnapRoll(mode.snapRoll, m);
    }
    model->flightModeCount = cMAX_FLIGHT_MODES;
    for (unsigned int i = 0; i < model->servos.count(); ++i)
        fillServo(model->servos[i], static_cast<int>(i));
    // Long reset goes with the helicopter, whose timeReset is 1; with short reset there, a reload
    // would drop the runs filled in here.
    for (int i = 0; i < cMAX_TIMERS; ++i)
        model->timers.append(filledTimer(i, type == MODEL_HELI));
    for (unsigned int i = 0; i < model->logicSwitches.count(); ++i)
        fillLogicSwitch(model->logicSwitches[i], static_cast<int>(i));
    for (int i = 0; i < cMAX_SEQUENCES; ++i)
        fillSequencer(model->sequencers[i], i);
    for (int a = 0; a < 3; ++a)
        model->accelerometer.axes[a] = {static_cast<unsigned char>(10 - a), static_cast<unsigned short>(400 - a),
                                        static_cast<unsigned char>(100 - a), static_cast<signed char>(-90 + a)};
    for (int i = 0; i < cMAX_LUA_CONTROLS; ++i)
        fillLuaControl(model->luaControls[i], i);
    fillTelemetryRecords(*model);
    return model;
}
} // namespace fullmodel
