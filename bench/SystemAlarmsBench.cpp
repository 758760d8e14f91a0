#include "bench/HeapCounter.h"
#include "devices/DeviceStruct.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Control.h"

#include <QLoggingCategory>
#include <benchmark/benchmark.h>

#include <cstdint>

// The per-step work of the alarms, volumes and device requests allocates nothing: each benchmark
// runs 1,000 steps and reports the C-heap allocations they made.
namespace {

constexpr int cSTEPS = 1000;

void freshModel()
{
    Model fresh(24);
    Model::startEditing();
    config.model = fresh;
    config.model.finishEditing(false);
}

// Two standing alarms with texts, a weak signal and a vibration pattern that keeps restarting.
void BM_CheckSystemAlarms(benchmark::State& state)
{
    freshModel();
    config.model.state = 4;
    packetTimeout1 = 0;
    txVoltage = 320;
    config.warningSignal = 3;
    config.inactivity = 1;
    startCaught = 1;
    Config::resetAlarmCounters();
    for (int i = 0; i < 5000; ++i)
        config.checkSystemAlarms(20);
    const unsigned long before = heapAllocationCount();
    int step = 0;
    for (auto _ : state) {
        if (step++ % 50 == 0)
            config.startVibration(4);
        config.checkSystemAlarms(20);
    }
    state.counters["allocations"] = static_cast<double>(heapAllocationCount() - before);
    state.counters["lastSlot"] = config.lastAlarmSlot;
    txVoltage = 0;
    config.model.state = 0;
    packetTimeout1 = 2000;
}
BENCHMARK(BM_CheckSystemAlarms)->Iterations(cSTEPS);

// All four volumes on one moving control.
void BM_UpdateVolumes(benchmark::State& state)
{
    SwitchItem control(true, false);
    control.loadSwitch(1, -1, false, true, true, false, 0, false);
    config.masterVolumeSwitch = control;
    config.beepVolumeSwitch = control;
    config.varioVolumeSwitch = control;
    config.playbackVolumeSwitch = control;
    config.playbackStopSwitch = control;
    const unsigned long before = heapAllocationCount();
    int step = 0;
    for (auto _ : state) {
        config.control.getItem(0)->setValue(static_cast<short>((step++ * 37) % 8000 - 4000), false);
        config.updateVolumes();
    }
    state.counters["allocations"] = static_cast<double>(heapAllocationCount() - before);
    state.counters["volume"] = config.volume;
}
BENCHMARK(BM_UpdateVolumes)->Iterations(cSTEPS);

// 24 commands of two devices, all due at every step; the queue is emptied between steps. The
// debug line of each queued request is switched off: the toolkit allocates while formatting it.
void BM_UpdateDeviceRequests(benchmark::State& state)
{
    QLoggingCategory::setFilterRules(state.range(0) != 0 ? "vela.devices.debug=true" : "vela.devices.debug=false");
    freshModel();
    for (int i = 0; i < cMAX_DEVICE_COMMANDS; ++i) {
        DeviceControlCommand c;
        c.deviceId = i < 12 ? 0x1001 : 0x2002;
        c.addr = static_cast<uint16_t>(i * 2);
        c.id = static_cast<uint8_t>(i);
        c.size = static_cast<uint8_t>(i % 4 + 1);
        c.flags = Command::FLAG_ENABLE_SWITCH | Command::FLAG_PROPORTIONAL;
        c.interval = 1;
        c.sourceType = DeviceControlCommand::SOURCE_CONSTANT;
        c.constant = static_cast<int8_t>(i);
        config.model.deviceCommands.append(c);
    }
    deviceSettings.reset(true);
    const unsigned long before = heapAllocationCount();
    for (auto _ : state) {
        deviceSettings.reset(false);
        config.model.updateDeviceRequests();
    }
    state.counters["allocations"] = static_cast<double>(heapAllocationCount() - before);
    state.counters["requestState"] = config.model.deviceRequestState;
    deviceSettings.reset(true);
    QLoggingCategory::setFilterRules(QString());
}
BENCHMARK(BM_UpdateDeviceRequests)->ArgName("debugLines")->Arg(0)->Arg(1)->Iterations(cSTEPS);

} // namespace
