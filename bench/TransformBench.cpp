#include "bench/HeapCounter.h"
#include "base/HostInputs.h"
#include "model/Model.h"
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
        static const int positions[] = {1234, -2345, 3100, -600};
        return slot >= 0 && slot < 4 ? positions[slot] : -4000;
    }
};

void readControls()
{
    static BenchHost host;
    HostInputs* previous = window.get();
    window.set(&host);
    config.control.getValues(false);
    window.set(previous);
}

SwitchItem stick(int index, bool centred = true)
{
    SwitchItem item(true, false);
    item.loadSwitch(static_cast<short>(index + 1), -1, false, true, centred, false, 0, false);
    return item;
}

// A two-position switch on a control that reads -4000 here: assigned, evaluated, off.
SwitchItem offSwitch(int index)
{
    SwitchItem item(true, false);
    item.loadSwitch(static_cast<short>(index + 1), -1, false, false, true, false, 4000, false);
    return item;
}

void ninePointCurve(signed char* xs, signed char* ys, int bend)
{
    for (int i = 0; i < 9; ++i) {
        xs[i] = static_cast<signed char>(-100 + 25 * i);
        ys[i] = static_cast<signed char>(-100 + 25 * i + ((i % 2) ? bend : -bend));
    }
}

// The largest model the pass handles: 24 functions with smoothed 9-point curves and
// dual-rate switches, 30 linked mixes with curves, 24 servos with curves and speeds,
// airbrake, snap roll and 10 flight modes whose switches are all evaluated.
std::unique_ptr<Model> maximalModel()
{
    std::unique_ptr<Model> model(new Model(cOUTPUT_CHANNELS));
    Model& m = *model;
    m.modelType = MODEL_AERO;
    m.wingType = 6;   // 4 ailerons, 4 flaps
    m.tailType = 3;   // 2 elevators, 2 rudders
    m.motorCount = 4;
    m.gearServos = 4;
    m.airbrakeServos = 2;

    short codes[cMAX_FUNCTIONS];
    int n = 0;
    for (short code = FUNC_AILERON; code <= FUNC_GOVERNOR; ++code)
        codes[n++] = code;
    for (short code = FUNC_USER1; n < cMAX_FUNCTIONS; ++code)
        codes[n++] = code;
    for (int i = 0; i < n; ++i) {
        ModelFunction function(codes[i]);
        function.input = stick(i % 4);
        function.trimControl = stick((i + 1) % 4);
        m.addFunction(function);
    }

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
        values.flags |= static_cast<unsigned char>((j % 3) << FunctionMix::SLAVE_LINK_SHIFT);
        values.flags |= static_cast<unsigned char>(((j + 1) % 3) << FunctionMix::MASTER_LINK_SHIFT);
        values.flags |= FunctionMix::FLAG_MASTER_TRIM | FunctionMix::FLAG_SLAVE_DR;
        const short source = j == 0 ? short(FUNC_BUTTERFLY) : codes[j % n];
        const short destination = codes[(j * 7 + 3) % 8];
        m.addMix(values, static_cast<FunctionCode>(source), static_cast<FunctionCode>(destination), true);
    }

    first.brakeSwitch = stick(3, false);
    first.brakeAdjustSwitch = stick(2);
    for (int k = 0; k < 12; ++k)
        first.brakeMix[k] = static_cast<short>(10 * (k % 5) - 20);
    first.brakeAdjust[1] = 10;
    first.brakeElevatorCurve.type = CURVE_9_POINT;
    ninePointCurve(first.brakeElevatorCurve.x, first.brakeElevatorCurve.y, 0);
    first.brakeSmooth = 1;
    first.diffSwitch = stick(1);
    first.diffValue = 20;
    first.snapRoll.masterSwitch = offSwitch(20);
    for (int d = 0; d < 4; ++d)
        first.snapRoll.directionSwitches[d] = offSwitch(21 + d);

    for (int i = 1; i < cMAX_FLIGHT_MODES; ++i) {
        FlightMode mode;
        mode.modeSwitch = offSwitch(16 + i % 8);
        m.addFlightMode(mode);
        m.flightModes[i].delay = 5;
    }

    const short servoCodes[cOUTPUT_CHANNELS] = {257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267, 268,
                                               269, 270, 271, 272, 273, 274, 275, 276, 279, 280, 288, 289};
    for (int i = 0; i < cOUTPUT_CHANNELS; ++i) {
        ModelServo& servo = m.servos[static_cast<unsigned>(i)];
        servo.code = servoCodes[i];
        servo.delayPositive = 3;
        servo.delayNegative = 3;
        for (int p = 0; p < 13; ++p)
            servo.curve[p] = static_cast<signed char>((p * 7 + i) % 21 - 10);
    }
    m.state = 4;
    return model;
}

void runTransform(benchmark::State& state, bool changing)
{
    std::unique_ptr<Model> model = maximalModel();
    readControls();
    Vector<short> outputs(cOUTPUT_CHANNELS);
    for (int i = 0; i < 100; ++i)
        model->transform(outputs, 20);

    const unsigned long before = heapAllocationCount();
    for (auto _ : state) {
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

} // namespace

BENCHMARK(TransformSteady);
BENCHMARK(TransformFlightModeChange);
