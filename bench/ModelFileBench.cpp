/*
 * Times saving, loading and listing model files, using one model whose lists are filled. Each
 * benchmark first enters a temporary folder and then builds that model; the load and list
 * benchmarks save it once before their loops, while the save benchmark times the saving itself.
 * The folder object has to outlive all file work, because it decides where relative paths lead.
 * Only the loop bodies are timed, so filling the model and copying files stay out of the results.
 */
#include "model/Model.h"
#include "model/file/ModelFile.h"
#include "model/file/ModelList.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

namespace {

// Runs in a temporary data folder, so the benchmark never touches real files.
class BenchDataDir
{
public:
    // The old folder is read while the members are initialised, before the body changes the
    // current one. Read any later, it would name the temporary folder and the destructor could not
    // return.
    BenchDataDir() : old_(QDir::currentPath().toLocal8Bit()) { QDir::setCurrent(dir_.path()); }
    // The body runs before the members are destroyed, so the process has already left the
    // temporary folder when QTemporaryDir removes it.
    ~BenchDataDir() { QDir::setCurrent(QString::fromLocal8Bit(old_)); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
};

// A switch on a hardware control with a threshold, as the screens assign them.
void assignControl(SwitchItem& item, int n)
{
    // Derives all varying settings from n, so neighbouring records differ: n = 24 gives control 5,
    // false and 240, n = 25 gives control 6, true and 250. The control number stays within 1 to 20
    // for any n from 0 up.
    item.loadSwitch(static_cast<short>(1 + n % 20), -1, n % 2 != 0, false, true, false,
                    static_cast<short>(n * 10 % 4000), false);
}

// Every list of the model file at its limit, with its records filled: 24 functions, 10 flight
// modes with their specifications, mix values, trims and snap rolls, 30 mixes, 40 main-screen
// items per mode, 24 servos, 10 timers with laps, 24 logical switches, 10 sequencers with 16 + 16
// points, 10 Lua controls, the user menu, 24 device commands and 26 control records; 80 telemetry
// items, 16 telemetry controls, 10 voice announcements, 16 servo-telemetry slots, 40 alarms, 40
// event sounds, 6 control sounds, the audio player, voice recognition, vario and voice settings.
std::unique_ptr<Model> largeModel()
{
    std::unique_ptr<Model> model(new Model(24));
    model->name.assign("Large model");
    model->description.assign("All lists full");
    model->state = 1;
    model->timeReset = 0;
    // Exactly 24 different codes. The loops below index this table with fixed bounds, so a shorter
    // one would be read past its end.
    const short codes[] = {1, 2, 3, 4, 5, 6, 7, 12, 13, 33, 34, 37, 38, 39, 40, 14, 15, 16, 17, 18, 19, 20, 21, 22};
    for (short code : codes) {
        ModelFunction function(code);
        function.label.assign("Function");
        assignControl(function.input, code);
        model->functions.append(function);
    }
    for (int i = 0; i < cMAX_MIXES; ++i) {
        FunctionMixDest mix;
        // Each mix leads from one code to the next in the table and wraps at its end: mix 23 goes
        // from code 22 back to code 1. Source and destination therefore never match.
        mix.source = codes[i % 24];
        mix.destination = codes[(i + 1) % 24];
        model->mixes.append(mix);
    }
    for (int m = 0; m < cMAX_FLIGHT_MODES; ++m) {
        FlightMode& mode = model->flightModes[m];
        // The modes already exist in the model, so each is reset to a default one first; the
        // appends below then add to the lists of a fresh mode.
        mode = FlightMode();
        mode.id = static_cast<unsigned short>(m + 1);
        mode.label.assign("Mode");
        std::strcpy(mode.announcement, "mode.wav");
        assignControl(mode.modeSwitch, m);
        for (int k = 0; k < cMAX_TRIMS; ++k)
            mode.trims[k].code = codes[k];
        for (short code : codes) {
            FunctionSpec spec(code);
            spec.curveType = CURVE_9_POINT;
            for (int p = 0; p < cCURVE_POINTS; ++p)
                spec.curveY[p] = static_cast<signed char>(p * 10);
            // Adding the mode's index gives the same function another switch in each mode: code 12
            // uses control 13 at 120 in the first mode and control 14 at 130 in the second.
            assignControl(spec.dualRateSwitch, code + m);
            mode.specs.append(spec);
        }
        // One value per entry of the model's own mix list, so both lists have the same length.
        for (int i = 0; i < cMAX_MIXES; ++i) {
            FunctionMix mix;
            mix.curveType = CURVE_5_POINT;
            mix.intensity = static_cast<signed char>(i);
            mode.mixValues.append(mix);
        }
        for (int i = 0; i < cMAX_DISPLAYED_TIMERS; ++i)
            mode.displayedItems.append(TimerTelemList(DISPLAYED_TELEMETRY, 1000 + i, static_cast<unsigned char>(i)));
    }
    model->flightModeCount = cMAX_FLIGHT_MODES;
    // These records exist from the model's construction and are filled in place, so the loop
    // follows the list's own count instead of appending.
    for (unsigned int i = 0; i < model->servos.count(); ++i) {
        model->servos[i].code = static_cast<short>(257 + i);
        model->servos[i].curve[6] = 50;
    }
    for (int i = 0; i < cMAX_TIMERS; ++i) {
        Timer timer;
        timer.label.assign("Timer");
        timer.id = static_cast<short>(i + 1);
        timer.endTime = 600000;
        timer.currentTime = 1000 * i;
        // The lap count is set to its limit and every lap slot gets a value, so no timer is saved
        // with a partly used lap list.
        timer.lapCount = cMAX_ROUND_TIMES;
        for (unsigned short& lap : timer.laps)
            lap = 1234;
        model->timers.append(timer);
    }
    for (unsigned int i = 0; i < model->logicSwitches.count(); ++i) {
        model->logicSwitches[i].label.assign("Switch");
        assignControl(model->logicSwitches[i].switch1, static_cast<int>(i));
    }
    for (Sequencer& sequencer : model->sequencers) {
        sequencer.label.assign("Sequence");
        for (int p = 0; p < cMAX_SEQUENCE_POINTS; ++p) {
            // Both directions get rising positions, the back ones 10 later and with the sign
            // turned: p = 15 gives 1510 with 105 and 1520 with -105. The value has to fit a signed
            // char, which holds up to p = 18 (126).
            sequencer.insertPoint(static_cast<unsigned short>(100 * p + 10), static_cast<signed char>(p * 7));
            sequencer.insertPointBack(static_cast<unsigned short>(100 * p + 20), static_cast<signed char>(-p * 7));
        }
    }
    for (int i = 0; i < cMAX_LUA_CONTROLS; ++i) {
        model->luaControls[i].appId = static_cast<unsigned int>(7000 + i);
        model->luaControls[i].label.assign("Lua control");
        std::strcpy(model->luaControls[i].shortLabel, "Lc");
    }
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
    for (int i = 0; i < cMAX_TELEMETRY_ITEMS; ++i) {
        // Eight consecutive items share one sensor id and differ in the second number: item 17
        // becomes 9002 with 1, and item 79 becomes 9009 with 7.
        Telemetry item(static_cast<unsigned int>(9000 + i / 8), static_cast<unsigned char>(i % 8));
        std::strcpy(item.label, "Sensor value");
        std::strcpy(item.unit, "km/h");
        item.decimals = 2;
        model->telemetry.append(item);
    }
    for (unsigned int i = 0; i < model->telemetryControls.count(); ++i) {
        TelemetryControl& control = model->telemetryControls[i];
        // Even entries are only enabled, odd ones are proportional too, so both kinds end up in
        // the file.
        control.flags = static_cast<unsigned char>(TelemetryControl::FLAG_ENABLED | (i % 2 ? TelemetryControl::FLAG_PROPORTIONAL : 0));
        control.label.assign("Control");
        control.sensorId = 9000 + i;
        assignControl(control.switchItem, static_cast<int>(i));
    }
    for (int i = 0; i < cMAX_VOICE_SINGLE_OUTPUTS; ++i) {
        VoiceTelemetry voice;
        voice.id = static_cast<unsigned int>(9000 + i);
        assignControl(voice.switchItem, i);
        model->voiceTelemetry.append(voice);
    }
    for (int i = 0; i < cMAX_OXN_PARAMS; ++i) {
        OXNParam& slot = model->oxnParams[i];
        slot.deviceId = static_cast<uint32_t>(8000 + i);
        slot.pin = static_cast<uint8_t>(i + 1);
        slot.size = 2;
        std::strcpy(slot.label, "Servo current");
        std::strcpy(slot.unit, "mA");
    }
    // Emptied first, so that alarms a new model may start with do not add to the full count
    // appended here.
    model->alarms.clear();
    for (int i = 0; i < cMAX_ALARMS; ++i) {
        AlarmSound alarm;
        // The first alarm has sensor id 0 and the others count up from 9001, so the file holds
        // both a zero and nonzero ids.
        alarm.sensorId = i == 0 ? 0 : static_cast<unsigned int>(9000 + i);
        alarm.param = 1;
        alarm.value = 450 + i;
        std::strcpy(alarm.file, "Alarm.wav");
        assignControl(alarm.trigger, i);
        model->alarms.append(alarm);
    }
    for (int i = 0; i < cMAX_SOUNDEVENTS; ++i) {
        EventSound sound;
        std::strcpy(sound.file, "Event.wav");
        assignControl(sound.trigger, i);
        model->eventSounds.append(sound);
    }
    for (int i = 0; i < cMAX_SOUNDS_OF_CONTROLS; ++i) {
        model->soundsOfControls[i].type = SoundOfControl::TYPE_CENTER_BEEP;
        std::strcpy(model->soundsOfControls[i].file, "Beep.wav");
    }
    model->audioPlayer.path.assign("Audio");
    model->vario.mode = 2;
    for (VarioSettings& settings : model->vario.settings)
        settings.enabled = 1;
    model->voiceConfig.voiceFlags = 0x33;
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
    // Read after the loop, so the size is that of the last save. The temporary folder must still
    // be the current one here.
    QFile file(QString(cMODEL_FOLDER) + "/" + model->fileName);
    state.counters["bytes"] = static_cast<double>(file.size());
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
    // One target serves all passes, so from the second pass on, loading also has to replace the
    // contents left by the previous one.
    std::unique_ptr<Model> model(new Model(24));
    for (auto _ : state) {
        if (model->load(source->fileName, false) != 0)
            state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_ModelLoadLarge)->Unit(benchmark::kMillisecond);

// One page of the model list (twenty rows and the two next to it) from a folder of 500 large
// model files: the folder is listed and sorted, and only the headers are read. The argument is
// the page's first row.
void BM_ModelListPage(benchmark::State& state)
{
    BenchDataDir dir;
    std::unique_ptr<Model> source = largeModel();
    if (source->save(true) != 0) {
        state.SkipWithError("save failed");
        return;
    }
    const QString first = QString(cMODEL_FOLDER) + "/" + source->fileName;
    // Together with the saved file, the 499 copies make 500. The number is padded to four digits,
    // as in 0002Large.jsn, so that sorting by name keeps the copies in numeric order.
    for (int i = 2; i <= 500; ++i)
        QFile::copy(first, QString(cMODEL_FOLDER) + QString("/%1Large.jsn").arg(i, 4, 10, QChar('0')));
    const int start = static_cast<int>(state.range(0));
    int total = 0;
    for (auto _ : state) {
        ModelListItem previous;
        ModelListItem next;
        // The returned page belongs to the caller. The unique_ptr frees it at the end of each
        // pass, so the release is part of the measured time.
        std::unique_ptr<Vector<ModelListItem>> page(getModels(start, &total, &previous, &next, true));
        benchmark::DoNotOptimize(page.get());
    }
    state.counters["files"] = total;
}
// With 500 files, row 0 starts the first page and row 480 the last full one, rows 480 to 499.
BENCHMARK(BM_ModelListPage)->Arg(0)->Arg(480)->Unit(benchmark::kMillisecond);

} // namespace
