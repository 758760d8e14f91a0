/*
 * Times one step of event sounds, alarm sounds, voice output and log saving on a model filled with
 * telemetry, and counts the heap allocations of the timed loop. The work happens in a temporary
 * current directory, where a small vocabulary is written and loaded before the shared config is
 * filled. Voice cycles are started again from within the loop, so that the steps keep having
 * something to announce. Afterwards the log is stopped and the message handler and directory are
 * put back.
 */
#include "bench/HeapCounter.h"
#include "lua/state/Lua.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "settings/Locale.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t SENSOR = 0x1234A401;

void writeVocabulary()
{
    // The path is relative, so the caller has to change into the temporary directory first.
    QDir().mkpath("Voice/xx");
    QFile file("Voice/xx/numbers.jsn");
    file.open(QIODevice::WriteOnly);
    file.write("[{\"Type\": 0, \"Groups\": \"M321D1\", \"Decimal-Mark\": \"point.wav\"},\n"
               "{\"Type\": 1, \"From\": 0, \"To\": 99, \"Minus\": 0, \"File\": \"n.wav\", \"Gender\": \"11\"},\n"
               "{\"Type\": 3, \"Unit\": \"V\", \"From\": 0, \"To\": 100000, \"File\": \"volt.wav\", \"Gender\": \"1\"}]\n");
}

// The running model: 80 items marked for the cycles, 40 alarms that hold without being
// shown, 10 single announcements and an open log.
void setUpModel()
{
    Model fresh(24);
    Model::startEditing();
    config.model = fresh;
    config.model.finishEditing(false);
    Model& m = config.model;
    m.state = 4;
    config.soundProfile = SOUND_PROFILE_2;
    config.logStatus = LOGGING_ON;
    config.logDisabled = 0;
    config.lockCode = -1;
    Config::setOnline(true);
    Lua::init();
    timerButtonState = 1;

    for (uint32_t sensor = 0; sensor < 5; ++sensor) {
        for (unsigned char param = 0; param < 16; ++param) {
            // The top byte tells the sensors apart: 0x1234A401, 0x1334A401 and so on to
            // 0x1634A401. Five of them with 16 parameters each make the 80 items.
            Telemetry t(SENSOR + (sensor << 24), param);
            std::strcpy(t.label, "Cell");
            std::strcpy(t.unit, "V");
            t.flags |= Telemetry::FLAG_TRIGGER | Telemetry::FLAG_REPEAT;
            t.priority = param % 3;
            t.setValue(1, 370 + param, 2);
            m.telemetry.append(t);
        }
    }
    m.telemetry.sort();
    m.alarms.clear();
    for (int i = 0; i < 40; ++i) {
        AlarmSound a;
        // The pair (i % 5, i % 16) repeats only after 80, so the 40 alarms name 40 different
        // items: i = 17 gives sensor 2, parameter 1. The items' values run from 370 to 385, all
        // above the 350 set here.
        a.sensorId = SENSOR + (static_cast<uint32_t>(i % 5) << 24);
        a.param = static_cast<unsigned char>(i % 16);
        a.flags |= AlarmSound::FLAG_ACTIVE;
        a.value = 350;
        a.decimals = 2;
        a.mode |= AlarmSound::MODE_GREATER;
        m.alarms.append(a);
    }
    for (int i = 0; i < 10; ++i)
        m.addVoiceTelemetry();
    m.voiceConfig.voiceFlags = 0x33;
    m.voiceConfig.timeout = 0;
}

void BM_AlarmVoiceLogStep(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    writeVocabulary();
    // Drops Qt's messages, so that printing them does not count in the measured time.
    const QtMessageHandler oldHandler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    if (locale.voice.setLocale("xx") != 0) {
        state.SkipWithError("vocabulary not loaded");
    } else {
        setUpModel();
        Model& m = config.model;
        // One call ahead of the loop, to have the log open before the timing starts.
        m.checkSaveTelemetry(20);
        // After SkipWithError the loop below makes no pass, but the cleanup at the end still runs.
        if (!m.isTelemetrySaving())
            state.SkipWithError("no log open");
        const unsigned long before = heapAllocationCount();
        long cycleSteps = 0;
        for (auto _ : state) {
            // Both positions at zero mean that no cycle is under way, so one is requested; the
            // other steps count as cycle steps. With 8 of 10 steps inside a cycle, cycleShare
            // reads 0.8.
            if (m.voiceConfig.positionId == 0 && m.voiceConfig.positionParam == 0)
                m.voiceConfig.cyclePending = 1;
            else
                ++cycleSteps;
            m.updateEventSounds(20);
            m.updateAlarmSounds(20);
            m.updateVoiceOutput(20);
            m.checkSaveTelemetry(20);
        }
        state.counters["allocations"] = static_cast<double>(heapAllocationCount() - before);
        state.counters["cycleShare"] = static_cast<double>(cycleSteps) / static_cast<double>(state.iterations());
        m.stopTelemetry();
    }
    Lua::close();
    locale.voice.setLocale("zz");
    qInstallMessageHandler(oldHandler);
    // Must come before dir is destroyed at the end of the function, or the process would be left
    // in a removed directory.
    QDir::setCurrent(old);
}
BENCHMARK(BM_AlarmVoiceLogStep);

} // namespace
