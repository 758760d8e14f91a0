#include "model/Model.h"
#include "model/file/ModelFile.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace {

// Runs in a temporary data folder, so the benchmark never touches real files.
class BenchDataDir
{
public:
    BenchDataDir() : old_(QDir::currentPath().toLocal8Bit()) { QDir::setCurrent(dir_.path()); }
    ~BenchDataDir() { QDir::setCurrent(QString::fromLocal8Bit(old_)); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
};

// Every list of the sections built so far at its limit: 24 functions, 10 flight modes with
// their specifications, 30 mixes with their values, 40 main-screen items per mode, the user
// menu, 24 device commands and 26 control records.
std::unique_ptr<Model> largeModel()
{
    std::unique_ptr<Model> model(new Model(24));
    model->name.assign("Large model");
    model->description.assign("All lists full");
    model->state = 1;
    const short codes[] = {1, 2, 3, 4, 5, 6, 7, 12, 13, 33, 34, 37, 38, 39, 40, 14, 15, 16, 17, 18, 19, 20, 21, 22};
    for (short code : codes)
        model->functions.append(ModelFunction(code));
    for (int i = 0; i < cMAX_MIXES; ++i) {
        FunctionMixDest mix;
        mix.source = codes[i % 24];
        mix.destination = codes[(i + 1) % 24];
        model->mixes.append(mix);
    }
    for (int m = 0; m < cMAX_FLIGHT_MODES; ++m) {
        FlightMode& mode = model->flightModes[m];
        mode = FlightMode();
        mode.id = static_cast<unsigned short>(m + 1);
        mode.label.assign("Mode");
        for (short code : codes)
            mode.specs.append(FunctionSpec(code));
        for (int i = 0; i < cMAX_MIXES; ++i)
            mode.mixValues.append(FunctionMix());
        for (int i = 0; i < cMAX_DISPLAYED_TIMERS; ++i)
            mode.displayedItems.append(TimerTelemList(DISPLAYED_TELEMETRY, 1000 + i, static_cast<unsigned char>(i)));
    }
    model->flightModeCount = cMAX_FLIGHT_MODES;
    for (int i = 0; i < cMAX_USER_MENU; ++i)
        model->userMenu.append(static_cast<signed char>(i));
    for (int i = 0; i < cMAX_DEVICE_COMMANDS; ++i) {
        DeviceControlCommand command;
        command.deviceId = static_cast<uint32_t>(5000 + i);
        command.id = static_cast<uint8_t>(i);
        command.text.assign("Command text");
        model->deviceCommands.append(command);
    }
    for (int i = 0; i < cMAX_CONTROL_SUPLEMENTS; ++i) {
        ControlSuplement control;
        control.id = static_cast<int16_t>(i + 1);
        model->controls.append(control);
    }
    return model;
}

void BM_ModelSaveLarge(benchmark::State& state)
{
    BenchDataDir dir;
    std::unique_ptr<Model> model = largeModel();
    for (auto _ : state) {
        if (model->save(true) != 0)
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_ModelSaveLarge)->Unit(benchmark::kMillisecond);

void BM_ModelLoadLarge(benchmark::State& state)
{
    BenchDataDir dir;
    std::unique_ptr<Model> source = largeModel();
    if (source->save(true) != 0) {
        state.SkipWithError("save failed");
        return;
    }
    std::unique_ptr<Model> model(new Model(24));
    for (auto _ : state) {
        if (model->load(source->fileName, false) != 0)
            state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_ModelLoadLarge)->Unit(benchmark::kMillisecond);

} // namespace
