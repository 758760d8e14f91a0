#pragma once

#include "tests/support/FakeClock.h"
#include "tests/support/FakeHostInputs.h"
#include "tests/support/TempDataDir.h"

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class Display;
class Form;
class FormManager;

// Runs the firmware headless: settings, controls, the active model and the form manager on an
// offscreen display, in a temporary data folder, on a fake clock. The screen loop runs on its own
// thread but only ever between two calls of the test: every step waits for the test's word, so
// screens, keys and the frame are read and written without races and without sleeping.
class FirmwareHarness
{
public:
    FirmwareHarness();
    ~FirmwareHarness();
    FirmwareHarness(const FirmwareHarness&) = delete;
    FirmwareHarness& operator=(const FirmwareHarness&) = delete;

    // Opens the bottom screen (a plain one when null) and returns after its first step.
    void start(Form* bottom = nullptr);
    // Runs body as the firmware thread's whole life (the way the program's firmware thread adds
    // its screens one after the other) and returns after its first step.
    void startWith(std::function<void()> body);
    // Opens a screen on top, as a handler would, and returns after its first step (or when the
    // screen has already closed again).
    void open(Form* form, bool waitRelease = true);
    // Runs steps of 20 ms; false when the firmware loop has ended.
    bool step(int n = 1);
    // Picture files are loaded at once on the firmware thread while a harness lives (a screen
    // shows its pictures at its first paint); off, on the loading threads as in the program
    // (PictureLoader.h), for tests of the step beside loads that take long or never end.
    void loadPicturesInline(bool on);
    // Saves, log writes and listings are done at once on the firmware thread while a harness
    // lives (a test reads the file right after the step that saved it); off, on the file worker
    // as in the program (FileWork.h), for tests of the step beside a folder that does not answer.
    void saveFilesInline(bool on);
    // Runs code on the firmware thread between two steps (a screen may be opened in it).
    void runOnFirmware(std::function<void()> action);

    void press(uint32_t mask);
    void release();
    void release(uint32_t mask);
    // Answers the host file dialog the firmware asked for: stores the path (none when null or
    // empty) and clears the request; the screen goes on with it at its next timer. False when
    // nothing was asked.
    bool answerFileOpen(const char* path);
    // Moves the clock without a step.
    void advance(uint32_t ms) { clock_.advance(ms); }

    // The back buffer as an image.
    QImage frame() const;
    bool savePng(const std::string& path) const;

    FormManager* manager() const;
    Display* display() const { return display_.get(); }
    FakeClock& clock() { return clock_; }
    FakeHostInputs& inputs() { return inputs_; }
    const TempDataDir& dataDir() const { return dataDir_; }
    bool finished();
    int steps() const { return steps_; }
    // The firmware thread's wall time in ms for its last turn (a step, or code run on it), less
    // what it waited for a processor meanwhile: what the step itself held, however busy the
    // machine. Verdicts on how long a step took read this, not the test thread's clock.
    double lastTurnMs() const { return lastTurnMs_.load(); }
    // The firmware thread's id, as /proc names it (MachineDue::lookAtThread).
    int firmwareTid() const { return firmwareTid_.load(); }

private:
    class StepClock;
    enum class Command { None, Step, Action };

    void park();
    void beginTurn();
    void endTurn();
    void command(Command what);
    void stop();

    TempDataDir dataDir_;
    FakeClock clock_;
    FakeHostInputs inputs_;
    std::unique_ptr<StepClock> stepClock_;
    std::unique_ptr<Display> display_;

    std::thread firmware_;
    std::thread::id firmwareId_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool firmwareTurn_ = false;
    bool finished_ = false;
    bool started_ = false;
    Command command_ = Command::None;
    std::function<void()> action_;
    int steps_ = 0;
    std::atomic<double> lastTurnMs_{0};
    std::atomic<int> firmwareTid_{0};
    // Where the firmware thread's current turn began: wall and processor-wait time, in ms.
    double turnWallMs_ = 0;
    double turnQueuedMs_ = 0;
    bool inTurn_ = false;
};
