/*
 * Times Model::transform on a model filled close to its limits, with and without a flight mode
 * change, and then a whole step with logical switches, sequencers and timers. buildMaximal and the
 * add functions fill the model, readControls loads fixed stick positions into config.control, and
 * warm-up steps run before the allocations are counted. The transform benchmarks work on a model
 * of their own; StepModelWork uses config.model and other global settings, which it resets at the
 * end.
 */
#include "bench/HeapCounter.h"
#include "base/HostInputs.h"
#include "model/Model.h"
#include "settings/AudioItem.h"
#include "settings/Config.h"
#include "settings/Control.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Fixed stick positions, installed only while the controls are read so that other
// benchmarks keep their own host.
class BenchHost final : public HostInputs
{
public:
    int getValue(int slot) override
    {
        // Slots 0 to 3 are the sticks; any other slot, negative ones included, reads -4000, which
        // is what offSwitch relies on.
        static const int positions[] = {1234, -2345, 3100, -600};
        return slot >= 0 && slot < 4 ? positions[slot] : -4000;
    }
};

void readControls()
{
    static BenchHost host;
    // The host that was installed is put back right after the reading, so the replacement lasts
    // for this one call.
    HostInputs* previous = window.get();
    window.set(&host);
    config.control.getValues(false);
    window.set(previous);
}

SwitchItem stick(int index, bool centred = true)
{
    SwitchItem item(true, false);
    // Control ids start at 1 while host slots start at 0: stick(0) is id 1 and reads 1234.
    item.loadSwitch(static_cast<short>(index + 1), -1, false, true, centred, false, 0, false);
    return item;
}

// A two-position switch on a control that reads -4000 here: assigned, evaluated, off.
SwitchItem offSwitch(int index)
{
    SwitchItem item(true, false);
    // Holds for indexes from 4 up, as the sticks occupy 0 to 3; the callers here pass 16 to 24.
    item.loadSwitch(static_cast<short>(index + 1), -1, false, false, true, false, 4000, false);
    return item;
}

void ninePointCurve(signed char* xs, signed char* ys, int bend)
{
    for (int i = 0; i < 9; ++i) {
        // The x values run from -100 to 100 in steps of 25, and y follows with a zigzag: a bend of
        // 5 gives -105, -70, -55 for the first three points. The callers' bends of up to 10 keep y
        // between -110 and 95, inside a signed char.
        xs[i] = static_cast<signed char>(-100 + 25 * i);
        ys[i] = static_cast<signed char>(-100 + 25 * i + ((i % 2) ? bend : -bend));
    }
}

// A special switch on stick 0, which reads 1234 here: on.
SwitchItem onSwitch()
{
    SwitchItem item(true, false);
    item.loadSwitch(1, -1, false, false, true, false, 0, true);
    return item;
}

SwitchItem source(signed char kind, short id = 0)
{
    SwitchItem item(true, false);
    item.loadSwitch(id, kind, false, true, true, false, 0, true);
    return item;
}

// The largest model the pass handles: 24 functions with smoothed 9-point curves and
// dual-rate switches, 30 linked mixes with curves, 24 servos with curves and speeds,
// airbrake, snap roll and 10 flight modes whose switches are all evaluated.
void buildMaximal(Model& m)
{
    m.modelType = MODEL_AERO;
    m.wingType = 6;   // 4 ailerons, 4 flaps
    m.tailType = 3;   // 2 elevators, 2 rudders
    m.motorCount = 4;
    m.gearServos = 4;
    m.airbrakeServos = 2;

    short codes[cMAX_FUNCTIONS];
    int n = 0;
    // This loop has no bound of its own, so the range up to FUNC_GOVERNOR must fit in
    // cMAX_FUNCTIONS. User functions then fill what is left of the array.
    for (short code = FUNC_AILERON; code <= FUNC_GOVERNOR; ++code)
        codes[n++] = code;
    for (short code = FUNC_USER1; n < cMAX_FUNCTIONS; ++code)
        codes[n++] = code;
    for (int i = 0; i < n; ++i) {
        ModelFunction function(codes[i]);
        function.input = stick(i % 4);
        // The trim sits on the next stick, so a function never takes its input and its trim from
        // the same control.
        function.trimControl = stick((i + 1) % 4);
        m.addFunction(function);
    }

    // The reference is last used before the other flight modes are added below, so it does not
    // matter if adding them moves the list's elements.
    FlightMode& first = m.flightModes[0];
    for (unsigned int i = 0; i < first.specs.count(); ++i) {
        FunctionSpec& spec = first.specs[i];
        spec.curveType = CURVE_9_POINT;
        spec.flags |= FunctionSpec::FLAG_SMOOTH_CURVE | FunctionSpec::FLAG_SMOOTH_DR;
        ninePointCurve(spec.curveX, spec.curveY, 5);
        spec.dualRateSwitch = stick((i + 2) % 4);
        spec.dualRate[0] = {80, 70};
        spec.dualRate[2] = {110, 120};
        spec.expo[1] = {30, 20};
        spec.delayPositive = 5;
        spec.delayNegative = 5;
        spec.phaseTrim[0] = 3;
    }
    for (int t = 0; t < 4; ++t) {
        first.trims[t].code = codes[t];
        first.trims[t].steps = static_cast<signed char>(5 * (t + 1));
    }

    for (int j = 0; j < cMAX_MIXES; ++j) {
        FunctionMix values;
        values.intensity = static_cast<signed char>(20 + j);
        values.curveType = CURVE_9_POINT;
        values.smoothCurve = 1;
        ninePointCurve(values.curveX, values.curveY, 10);
        values.switchItem = stick(j % 4, false);
        values.delayPositive = 3;
        values.switchDelayNegative = 3;
        // The two link values cycle through 0, 1 and 2, one step apart: mix 0 gets 0 and 1, mix 1
        // gets 1 and 2, mix 2 gets 2 and 0. They are therefore never equal within a mix.
        values.flags |= static_cast<unsigned char>((j % 3) << FunctionMix::SLAVE_LINK_SHIFT);
        values.flags |= static_cast<unsigned char>(((j + 1) % 3) << FunctionMix::MASTER_LINK_SHIFT);
        values.flags |= FunctionMix::FLAG_MASTER_TRIM | FunctionMix::FLAG_SLAVE_DR;
        const short source = j == 0 ? short(FUNC_BUTTERFLY) : codes[j % n];
        // Goes through the first eight functions in the order 3, 2, 1, 0, 7, 6, 5, 4. With 24
        // functions, the mixes from 1 on never feed a function into itself, because that would
        // need 2j to leave 3 when divided by 8.
        const short destination = codes[(j * 7 + 3) % 8];
        m.addMix(values, static_cast<FunctionCode>(source), static_cast<FunctionCode>(destination), true);
    }

    first.brakeSwitch = stick(3, false);
    first.brakeAdjustSwitch = stick(2);
    // Repeats -20, -10, 0, 10, 20 over the twelve entries.
    for (int k = 0; k < 12; ++k)
        first.brakeMix[k] = static_cast<short>(10 * (k % 5) - 20);
    first.brakeAdjust[1] = 10;
    first.brakeElevatorCurve.type = CURVE_9_POINT;
    // A bend of 0 gives a straight line, but one that still goes through the nine-point curve
    // type.
    ninePointCurve(first.brakeElevatorCurve.x, first.brakeElevatorCurve.y, 0);
    first.brakeSmooth = 1;
    first.diffSwitch = stick(1);
    first.diffValue = 20;
    first.snapRoll.masterSwitch = offSwitch(20);
    for (int d = 0; d < 4; ++d)
        first.snapRoll.directionSwitches[d] = offSwitch(21 + d);

    // Starts at 1 because mode 0, filled above, is already there. The switches are off, so none of
    // these modes is asked for.
    for (int i = 1; i < cMAX_FLIGHT_MODES; ++i) {
        FlightMode mode;
        mode.modeSwitch = offSwitch(16 + i % 8);
        m.addFlightMode(mode);
        // Set on the stored element, after addFlightMode has put it in the list.
        m.flightModes[i].delay = 5;
    }

    const short servoCodes[cOUTPUT_CHANNELS] = {257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267, 268,
                                               269, 270, 271, 272, 273, 274, 275, 276, 279, 280, 288, 289};
    for (int i = 0; i < cOUTPUT_CHANNELS; ++i) {
        ModelServo& servo = m.servos[static_cast<unsigned>(i)];
        servo.code = servoCodes[i];
        servo.delayPositive = 3;
        servo.delayNegative = 3;
        // Spreads the points over -10 to 10, shifted per servo: servo 0 gets -10, -3, 4, -10 and
        // so on.
        for (int p = 0; p < 13; ++p)
            servo.curve[p] = static_cast<signed char>((p * 7 + i) % 21 - 10);
    }
    m.state = 4;
}

std::unique_ptr<Model> maximalModel()
{
    std::unique_ptr<Model> model(new Model(cOUTPUT_CHANNELS));
    buildMaximal(*model);
    return model;
}

constexpr signed char cSOURCE_TIMER = 76;
// First of ten consecutive kinds, one per sequencer; addLogicSwitches adds i % 10 to it.
constexpr signed char cSOURCE_SEQUENCER = 80;

// 24 logical switches of every kind reading sticks, each other, timers and sequencers, with
// ramps and delays.
void addLogicSwitches(Model& m)
{
    for (int i = 0; i < cMAX_LOGIC_SWITCHES; ++i) {
        LogicSwitch& s = m.logicSwitches[static_cast<unsigned>(i)];
        s.flags = LogicSwitch::FLAG_ENABLED;
        // Switch 0 reads a stick, switch 1 reads switch 0, switch 2 reads timer 3 and switch 3
        // reads kind 83; the pattern then repeats with other numbers.
        switch (i % 4) {
        case 0:
            s.switch1 = stick(i % 4);
            break;
        case 1:
            s.switch1 = source(static_cast<signed char>((i + 23) % 24));
            break;
        case 2:
            s.switch1 = source(cSOURCE_TIMER, static_cast<short>(i % 10 + 1));
            break;
        default:
            s.switch1 = source(static_cast<signed char>(cSOURCE_SEQUENCER + i % 10));
            break;
        }
        // Even switches read the logical switch five further on, wrapping at 24, so switch 20
        // reads switch 1. Some inputs therefore have a higher number than the switch that reads
        // them.
        s.switch2 = (i % 2) ? stick((i + 1) % 4) : source(static_cast<signed char>((i + 5) % 24));
        // One condition per half byte, each from 0 to 6: switch 5 gets 5 and 1, packed as 0x15.
        s.conditions = static_cast<unsigned char>((i % 7) | (((i + 3) % 7) << 4));
        s.value1 = static_cast<short>(100 * i - 1000);
        s.value2 = static_cast<short>(500 - 50 * i);
        s.logType = i % 9;
        s.upTime = static_cast<signed char>(5 + i % 10);
        s.downTime = static_cast<signed char>(3 + i % 7);
        // Bits 0 and 4 go through their four combinations: 0x00, 0x01, 0x10, 0x11.
        s.upDownType = static_cast<unsigned char>((i % 2) | (((i / 2) % 2) << 4));
    }
}

// 10 cycling sequencers, half of them asymmetric, with 16 + 16 points.
void addSequencers(Model& m)
{
    for (int i = 0; i < cMAX_SEQUENCES; ++i) {
        Sequencer& q = m.sequencers[i];
        q.switchItem = onSwitch();
        q.flags = static_cast<unsigned char>(Sequencer::FLAG_CYCLE | ((i % 2) ? Sequencer::FLAG_ASYMMETRIC : 0));
        for (int k = 0; k < cMAX_SEQUENCE_POINTS; ++k) {
            // The times rise with k, 3, 6, 9 and so on for sequencer 0, and the remainder of 251
            // less 125 keeps the values within -125 to 125.
            q.insertPoint(static_cast<unsigned short>(3 * (k + 1) + i), static_cast<signed char>((k * 37 + i) % 251 - 125));
            q.insertPointBack(static_cast<unsigned short>(2 * (k + 1) + i), static_cast<signed char>((k * 53 + i) % 251 - 125));
        }
    }
}

// 10 running timers announcing from the four lists; half run only where the main screen of the
// active flight mode, 40 items long, shows them.
void addTimers(Model& m)
{
    for (int i = 0; i < cMAX_TIMERS; ++i) {
        Timer timer;
        const bool up = i % 2 == 0;
        // The report number cycles through 1 to 4, matching the four lists filled below, and every
        // third timer gets a switch that is on.
        timer.setValues(String("Timer"), up ? 0 : 600000, up ? 600000 : 0, static_cast<TimerType>(i % 3),
                        static_cast<ReportType>(i % 4 + 1), (i % 3 == 0) ? onSwitch() : SwitchItem(false, false),
                        RESET_SHORT, VIBRATION_ALLOW_ALL, static_cast<signed char>(i < 5 ? -1 : 0), offSwitch(20));
        // Makes each timer start with this flag clear, whatever setValues left in it.
        timer.flags &= static_cast<unsigned char>(~Timer::FLAG_SWITCH_WAS_ON);
        timer.id = static_cast<short>(i + 1);
        m.timers.append(timer);
    }
    Vector<TimerTelemList>& items = m.flightModes[0].displayedItems;
    items.clear();
    for (int k = 0; k < 35; ++k)
        items.append(TimerTelemList(DISPLAYED_TELEMETRY, k));
    // These are the ids of the five timers created with -1 above. They stand behind 35 telemetry
    // entries, so a search from the front has to pass those first.
    for (int i = 0; i < 5; ++i)
        items.append(TimerTelemList(DISPLAYED_TIMER, i + 1));

    for (int report = 1; report <= 4; ++report) {
        Vector<AudioItem>* list = config.timerAudio.getList(report, SOUND_PROFILE_2);
        // The lists belong to config and outlive the model. Without this, a benchmark function
        // that is entered again would append to the entries of its previous run.
        list->clear();
        // 31 beeps at times from -105 to 105, seven apart.
        for (int k = -15; k <= 15; ++k) {
            AudioItem item;
            item.type = cAUDIO_TYPE_BEEP;
            item.time = static_cast<int16_t>(k * 7);
            list->append(item);
        }
    }
}

void runTransform(benchmark::State& state, bool changing)
{
    std::unique_ptr<Model> model = maximalModel();
    readControls();
    Vector<short> outputs(cOUTPUT_CHANNELS);
    // 100 steps of 20 give delays and ramps time to run and keep allocations made in the first
    // steps out of the count.
    for (int i = 0; i < 100; ++i)
        model->transform(outputs, 20);

    const unsigned long before = heapAllocationCount();
    for (auto _ : state) {
        // Sets the previous mode to one that differs from the active mode, 1 for mode 0 and 0 for
        // the last, so each call sees a change.
        if (changing)
            model->previousFlightMode = (model->actualFlightMode + 1) % cMAX_FLIGHT_MODES;
        model->transform(outputs, 20);
        benchmark::DoNotOptimize(outputs.begin());
    }
    state.counters["allocations"] = static_cast<double>(heapAllocationCount() - before);
    state.counters["outputs"] = static_cast<double>(outputs.count());
    state.SetItemsProcessed(state.iterations());
}

void TransformSteady(benchmark::State& state)
{
    runTransform(state, false);
}

// Every step computes a change of flight mode: two full passes.
void TransformFlightModeChange(benchmark::State& state)
{
    runTransform(state, true);
}

// One step's model work in its order and brackets on the maximal model, with 24 logical
// switches, 10 sequencers and 10 timers running.
void StepModelWork(benchmark::State& state)
{
    Model::startEditing();
    config.model = Model(cOUTPUT_CHANNELS);
    config.model.finishEditing(false);
    Model& m = config.model;
    buildMaximal(m);
    addLogicSwitches(m);
    addSequencers(m);
    addTimers(m);
    const SoundProfile profile = config.getSoundProfile();
    // addTimers filled the lists of this profile, so it must be the active one; the former profile
    // is kept for the end.
    config.setSoundProfile(SOUND_PROFILE_2);
    timerButtonState = 1;
    readControls();
    Vector<short> outputs(cOUTPUT_CHANNELS);
    int sounds = 0;
    const auto step = [&m, &outputs, &sounds]() {
        VibrationReportType vibration = VIBRATION_ALLOW_ALL;
        Model::startEditing();
        // Counts the steps in which a sound is due, as evidence that the timers really announce
        // something.
        sounds += m.getActualTimerSound(&vibration) != nullptr;
        m.finishEditing(false);
        Model::startEditing();
        // The switches come first, so those that read a sequencer or a timer work with its state
        // from the step before.
        m.updateSwitches(20);
        m.updateSequencer(20);
        m.updateTimers(20);
        m.updateAuxiliary(20);
        m.transform(outputs, 20);
        m.finishEditing(false);
    };
    for (int i = 0; i < 100; ++i)
        step();

    // Drops the sounds of the warm-up, so that the counter covers the timed steps alone.
    sounds = 0;
    const unsigned long before = heapAllocationCount();
    for (auto _ : state) {
        step();
        benchmark::DoNotOptimize(outputs.begin());
    }
    state.counters["allocations"] = static_cast<double>(heapAllocationCount() - before);
    state.counters["sounds"] = static_cast<double>(sounds);
    state.SetItemsProcessed(state.iterations());

    timerButtonState = 0;
    config.setSoundProfile(profile);
    for (int report = 1; report <= 4; ++report)
        config.timerAudio.getList(report, SOUND_PROFILE_2)->clear();
    // Leaves an empty model behind, so that benchmarks that run later on config.model do not
    // inherit the maximal one.
    Model::startEditing();
    config.model = Model(cOUTPUT_CHANNELS);
    config.model.finishEditing(false);
}

} // namespace

BENCHMARK(TransformSteady);
BENCHMARK(TransformFlightModeChange);
BENCHMARK(StepModelWork);
