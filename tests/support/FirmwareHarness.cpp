/*
 * Lets a test drive the firmware's screen loop on a second thread, with one of the two threads
 * running at a time. The turn passes through mutex_, wake_ and firmwareTurn_: a command wakes the
 * firmware thread, which runs until its loop next sleeps, and that sleep hands the turn back from
 * park(). The constructor puts the global settings, buttons and form manager in a known state
 * before the thread starts; the destructor ends the thread before it takes them down.
 */
#include "tests/support/FirmwareHarness.h"

#include "base/FileWork.h"
#include "base/HostState.h"
#include "base/Threads.h"
#include "graphics/ColorProfiles.h"
#include "graphics/Display.h"
#include "graphics/PictureLoader.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaGate.h"
#include "tests/support/MachineQueue.h"
#include "model/Model.h"
#include "settings/Config.h"
#include "ui/ButtonCode.h"
#include "ui/FileOpenRequest.h"
#include "ui/Form.h"
#include "ui/FormManager.h"

#include <chrono>
#include <cstring>

// The fake clock's time, with the screen loop's sleep turned into a hand-over to the test.
class FirmwareHarness::StepClock final : public HostClock
{
public:
    explicit StepClock(FirmwareHarness& owner) : owner_(owner) {}
    uint32_t milliseconds() override { return owner_.clock_.milliseconds(); }
    int64_t epochSeconds() override { return owner_.clock_.epochSeconds(); }
    void sleep(uint32_t ms) override
    {
        owner_.clock_.advance(ms);
        // Any other thread, the test's included, only moves the fake time: parked here, it would
        // wait for a turn that nobody gives.
        if (std::this_thread::get_id() != owner_.firmwareId_)
            return;
        // The turn's time is taken before the wait for the collector, so that a long collection
        // does not count in lastTurnMs().
        owner_.endTurn();
        // The collection lent at the tick's end runs on its thread while the firmware sleeps, and
        // ends there as it does in the running program.
        LuaCollector::awaitEndForTest();
        owner_.park();
    }

private:
    FirmwareHarness& owner_;
};

FirmwareHarness::FirmwareHarness() : stepClock_(new StepClock(*this))
{
    setHostClock(stepClock_.get());
    PictureLoader::setLoadInline(true);
    FileWork::setInline(true);
    ConfigFlags.fetch_and(static_cast<uint16_t>(~1u));
    Config::setOnline(true);
    buttonStates.store(0);
    KBButtons.store(0);
    UsbConnected.store(false);
    powerFormBtnPressed = false;
    powerFormDisabled = false;
    std::strcpy(config.language, "en");
    config.reversedNavigation = 0;
    config.rolloverNavigation = 0;
    config.load();
    config.control.load();
    Model fresh(config.getChannels());
    Model::startEditing();
    config.model = fresh;
    // A request of the running transmitter, which a copy of a model does not replace: one an
    // earlier harness left would open the model selection at this one's first main page.
    config.model.selectModelRequest = false;
    config.model.finishEditing(false);
    config.model.modified = 0;
    SetColorProfile(0);
    Form::setStatusMessage(static_cast<const char*>(nullptr), 0);
    display_.reset(new Display());
    FormManager::instance(display_.get());
}

FirmwareHarness::~FirmwareHarness()
{
    // The firmware thread uses the form manager and the display, so it is joined before the
    // manager goes; display_ goes later, with the members.
    stop();
    FormManager::deleteInstance();
    buttonStates.store(0);
    KBButtons.store(0);
    ConfigFlags.fetch_and(static_cast<uint16_t>(~1u));
    Config::setOnline(true);
    powerFormBtnPressed = false;
    powerFormDisabled = false;
    setHostClock(&clock_);
    PictureLoader::setLoadInline(false);
    FileWork::setInline(false);
}

FormManager* FirmwareHarness::manager() const
{
    return FormManager::instance(nullptr);
}

void FirmwareHarness::start(Form* bottom)
{
    if (started_)
        return;
    Form* form = bottom ? bottom : new Form();
    startWith([form] { FormManager::instance(nullptr)->addForm(form, false); });
}

void FirmwareHarness::startWith(std::function<void()> body)
{
    if (started_)
        return;
    started_ = true;
    // Taken before the thread exists: the new thread blocks at its first lock until the wait below
    // lets go of the mutex, so the hand-over cannot be missed.
    std::unique_lock<std::mutex> lock(mutex_);
    firmwareTurn_ = true;
    firmware_ = std::thread([this, body] {
        nameThisThread(ThreadKind::Firmware);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            firmwareId_ = std::this_thread::get_id();
        }
        firmwareTid_.store(currentTid());
        LuaGate::holdHere();
        body();
        std::lock_guard<std::mutex> guard(mutex_);
        finished_ = true;
        firmwareTurn_ = false;
        wake_.notify_all();
    });
    wake_.wait(lock, [this] { return !firmwareTurn_; });
    LuaGate::holdHere();
    ++steps_;
}

namespace {

double wallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

void FirmwareHarness::beginTurn()
{
    turnWallMs_ = wallMs();
    turnQueuedMs_ = machineQueueMs();
    inTurn_ = true;
}

// Does nothing in the turn that startWith() begins, as beginTurn() has not run there: lastTurnMs()
// stays 0 until the first command. A turn of 12 ms wall time with 5 ms in the queue gives 7; when
// the queue time is the larger, the result is 0.
void FirmwareHarness::endTurn()
{
    if (!inTurn_)
        return;
    inTurn_ = false;
    const double wall = wallMs() - turnWallMs_;
    const double queued = machineQueueMs() - turnQueuedMs_;
    lastTurnMs_.store(wall > queued ? wall - queued : 0.0);
}

// Waits out the test's turn. A step leaves the loop, so that sleep() returns and the screen goes
// on; an action runs right here, after which the turn is handed back with the firmware still in
// the same sleep.
void FirmwareHarness::park()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        firmwareTurn_ = false;
        wake_.notify_all();
        wake_.wait(lock, [this] { return firmwareTurn_; });
        // The two threads take turns: the one whose turn it is holds the Lua state.
        LuaGate::holdHere();
        const Command what = command_;
        command_ = Command::None;
        beginTurn();
        if (what != Command::Action)
            return;
        std::function<void()> action = std::move(action_);
        action_ = nullptr;
        // An action may open a screen whose own loop sleeps and so parks again inside this call.
        // That inner park() locks mutex_ and may receive a new action, hence the mutex is let go
        // and action_ emptied first.
        lock.unlock();
        action();
        endTurn();
        lock.lock();
    }
}

// Gives the firmware one turn and blocks until it comes back. Before the start and after the end
// it returns at once, since no thread would hand the turn back.
void FirmwareHarness::command(Command what)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (finished_ || !started_)
        return;
    command_ = what;
    firmwareTurn_ = true;
    wake_.notify_all();
    wake_.wait(lock, [this] { return !firmwareTurn_; });
    LuaGate::holdHere();
}

bool FirmwareHarness::step(int n)
{
    for (int i = 0; i < n; ++i) {
        if (finished())
            return false;
        command(Command::Step);
        ++steps_;
    }
    return !finished();
}

void FirmwareHarness::saveFilesInline(bool on)
{
    FileWork::setInline(on);
}

void FirmwareHarness::loadPicturesInline(bool on)
{
    PictureLoader::setLoadInline(on);
}

void FirmwareHarness::runOnFirmware(std::function<void()> action)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        action_ = std::move(action);
    }
    command(Command::Action);
}

void FirmwareHarness::open(Form* form, bool waitRelease)
{
    runOnFirmware([form, waitRelease] { FormManager::instance(nullptr)->addForm(form, waitRelease); });
}

bool FirmwareHarness::finished()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return finished_;
}

void FirmwareHarness::stop()
{
    if (!started_)
        return;
    Config::setTurnOff();
    // Every loop returns at its next pass once the transmitter is turning off.
    for (int i = 0; i < 1000 && !finished(); ++i)
        command(Command::Step);
    if (firmware_.joinable())
        firmware_.join();
}

bool FirmwareHarness::answerFileOpen(const char* path)
{
    if (!fileOpenRequest.load(std::memory_order_acquire))
        return false;
    // Stored before the request is cleared with release order, so that a thread reading the
    // cleared flag with acquire order also sees the answer.
    setFileOpenAnswer(path);
    fileOpenRequest.store(false, std::memory_order_release);
    return true;
}

void FirmwareHarness::press(uint32_t mask)
{
    buttonStates.fetch_or(mask);
}

void FirmwareHarness::release()
{
    buttonStates.store(0);
}

void FirmwareHarness::release(uint32_t mask)
{
    buttonStates.fetch_and(~mask);
}

// Copied row by row because QImage pads its rows to a multiple of four bytes, while the display's
// rows follow each other at BYTES_PER_ROW.
QImage FirmwareHarness::frame() const
{
    QImage image(Display::WIDTH, Display::HEIGHT, QImage::Format_RGB888);
    const unsigned char* buffer = display_->getFrameBuffer();
    for (int y = 0; y < Display::HEIGHT; ++y)
        std::memcpy(image.scanLine(y), buffer + y * Display::BYTES_PER_ROW, Display::BYTES_PER_ROW);
    return image;
}

bool FirmwareHarness::savePng(const std::string& path) const
{
    return frame().save(QString::fromStdString(path), "PNG");
}
