/*
 * Times a 20 ms step of the device simulator when idle, with a virtual SDL joystick, and with a
 * serial port fed through a pty pair. Each benchmark calls configHome() first and resets the
 * global deviceSettings before and after its run. One step is run before the allocation count
 * starts, so first-step work stays out of the result of report().
 */
#include "app/DeviceSimulate.h"
#include "app/SDLJoystick.h"
#include "app/SafeSerialPort.h"
#include "app/SerialParameters.h"
#include "base/Crc16.h"
#include "bench/HeapCounter.h"
#include "devices/DeviceStruct.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace {

// The settings store of the benchmark lives in a temporary folder, never the user's; the
// port's notifiers want an application object.
void configHome()
{
    // The statics are set up in order on the first call only, so the folder exists before its path
    // is used and stays until the program ends.
    static QTemporaryDir dir;
    static const bool set = setenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit().constData(), 1) == 0;
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so both must be
    // static.
    static int argc = 1;
    static char name[] = "vela_bench";
    static char* argv[] = {name, nullptr};
    // Only one application object may exist, so one already made by another benchmark is used as
    // it is.
    static QCoreApplication* application = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)set;
    (void)application;
}

// Takes the count from before the loop and averages the difference: 500 allocations in 100 steps
// are reported as 5.
void report(benchmark::State& state, unsigned long before)
{
    state.counters["allocations/step"] = benchmark::Counter(static_cast<double>(heapAllocationCount() - before),
                                                            benchmark::Counter::kAvgIterations);
}

// A step of the device link with neither port nor joystick: the joystick scan and the frame;
// with the argument 0 the joystick asks SDL in every step, with 1 only after a device event.
void BM_DeviceSimulateStep(benchmark::State& state)
{
    configHome();
    SDLJoystick::setQuietSkip(state.range(0) != 0);
    deviceSettings.reset(true);
    DeviceSimulate sim;
    sim.run(20);
    const unsigned long before = heapAllocationCount();
    for (auto _ : state)
        sim.run(20);
    report(state, before);
    deviceSettings.reset(true);
    // The switch is set on the class, not on this simulator, so it is turned on again for the
    // benchmarks that follow.
    SDLJoystick::setQuietSkip(true);
}
BENCHMARK(BM_DeviceSimulateStep)->Arg(0)->Arg(1);

// The same with a virtual joystick of 8 axes open.
void BM_DeviceSimulateStepJoystick(benchmark::State& state)
{
    configHome();
    // The hint has to be set before SDL starts, as SDL reads it when it would install its signal
    // handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    SDL_VirtualJoystickDesc desc = {};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 8;
    desc.name = "Bench Stick";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    deviceSettings.reset(true);
    {
        // The inner scope destroys the simulator before the joystick is detached and the SDL
        // subsystem is closed.
        DeviceSimulate sim;
        sim.run(20);
        const unsigned long before = heapAllocationCount();
        for (auto _ : state)
            sim.run(20);
        report(state, before);
    }
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    deviceSettings.reset(true);
}
BENCHMARK(BM_DeviceSimulateStepJoystick);

// A step with an open pty port that brings a burst of device frames (0 or 30 bytes) each time.
void BM_DeviceSimulateStepPort(benchmark::State& state)
{
    configHome();
    QProcess socat;
    // socat reports the pty names on standard error, and waitForReadyRead() watches only the
    // chosen channel.
    socat.setReadChannel(QProcess::StandardError);
    socat.start("socat", {"-d", "-d", "pty,raw,echo=0", "pty,raw,echo=0"});
    QStringList names;
    QByteArray log;
    // The two names may come in separate reads, so the whole log is searched again each time and
    // the list is cleared to avoid duplicates. The loop gives up after 5 seconds without output.
    while (names.size() < 2 && socat.waitForReadyRead(5000)) {
        log += socat.readAllStandardError();
        names.clear();
        const QRegularExpression pty("PTY is (\\S+)");
        for (auto it = pty.globalMatch(QString::fromLocal8Bit(log)); it.hasNext();)
            names << it.next().captured(1);
    }
    if (names.size() < 2) {
        state.SkipWithError("socat made no ptys");
        return;
    }
    // The simulator gets the first pty and the benchmark plays the device on the second. Without
    // O_NONBLOCK the draining read below would wait forever once the pty is empty.
    const int device = ::open(names[1].toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Two servo-telemetry frames of 15 bytes each.
    unsigned char burst[30];
    for (int f = 0; f < 2; ++f) {
        unsigned char* frame = burst + 15 * f;
        const unsigned char head[13] = {0x3B, 1, 15, 0, 'j', 8, 1, 2, 3, 4, 5, 6, 7};
        for (int i = 0; i < 13; ++i)
            frame[i] = head[i];
        // The checksum covers the first 13 bytes and follows them low byte first: 0x1234 would be
        // stored as 0x34, 0x12.
        const unsigned short crc = getCrc16Init(frame, 13, 0);
        frame[13] = static_cast<unsigned char>(crc);
        frame[14] = static_cast<unsigned char>(crc >> 8);
    }
    deviceSettings.reset(true);
    {
        DeviceSimulate sim;
        sim.settings()->setPortName(names[0]);
        sim.run(20);
        unsigned char sink[4096];
        const unsigned long before = heapAllocationCount();
        for (auto _ : state) {
            state.PauseTiming();
            // Takes away what the simulator has sent, so that unread output doesn't pile up in the
            // pty from step to step.
            while (::read(device, sink, sizeof sink) > 0) {
            }
            // Only zero or non-zero matters here: a positive argument sends the full 30 bytes, and
            // a short write counts as a failure.
            if (state.range(0) > 0 && ::write(device, burst, sizeof burst) != sizeof burst)
                state.SkipWithError("write failed");
            state.ResumeTiming();
            sim.run(20);
        }
        report(state, before);
        state.counters["packets"] = static_cast<double>(sim.parser().counters.delivered);
    }
    ::close(device);
    socat.terminate();
    socat.waitForFinished(5000);
    deviceSettings.reset(true);
}
BENCHMARK(BM_DeviceSimulateStepPort)->Arg(0)->Arg(30)->Iterations(2000);

} // namespace
