#pragma once

#include "tests/support/FirmwareHarness.h"
#include "tests/support/HoldingShare.h"

#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The harness's data folder on the tests' share: a copy of it is the share's source, shown at the
// data folder's "share", and the firmware works there (the working directory) with its files
// written on the file worker, as in the program. The share records which thread asked it.
class SharedDataFolder
{
public:
    explicit SharedDataFolder(FirmwareHarness& harness) : harness_(harness) {}

    // Copies the data folder as it stands into the source; false when that failed.
    bool copyIn();
    // Shows the source on the share and moves the firmware there; false when no share could be
    // mounted (SKIP_WITHOUT_SHARE(*share) says why) or the move failed.
    bool mount(const HoldingShare::Options& options = {});
    // Lets the share go, waits for the file work, moves back to the data folder and unmounts.
    void leave();

    // A file in the source, as another computer left it there (its folders made).
    void putFile(const std::string& name, const std::string& bytes);
    bool sourceHas(const std::string& name) const;

    QTemporaryDir source;
    std::unique_ptr<HoldingShare> share;

private:
    FirmwareHarness& harness_;
};

// The firmware's pace while the tests' share holds: steps taken one by one in real time with a
// short pause between, the longest kept, and every text the status line said.
class StepWatch
{
public:
    explicit StepWatch(FirmwareHarness& harness) : harness_(harness) {}

    // One step, timed, then a short pause.
    void beat();
    // Code run on the firmware thread between two steps (a screen opened, a handler called),
    // timed as a step.
    void onFirmware(std::function<void()> action);
    void tap(uint32_t key);
    // Steps until done holds or ms have passed; done() at the end.
    bool beatUntil(int ms, const std::function<bool()>& done);
    // Steps until done holds, however long a loaded machine takes to get there; true then. Every
    // cSAY_EVERY_S seconds it says that it still waits, so that a wait that never ends shows
    // itself at ctest's timeout.
    bool beatUntil(const std::function<bool()>& done);
    static constexpr int cSAY_EVERY_S = 30;
    // Steps through a hang of the share: until it held at least holdMs since `held` and the status
    // line said that the folder does not answer, or the share let go (a step's thread asked it).
    void beatThroughHang(const ShareReleaser& releaser, std::chrono::steady_clock::time_point held, int holdMs);
    // The threads that take the steps and so must never wait for the share: the firmware's and
    // the calling one (the window's stand-in). A ShareReleaser made with them lets the share go
    // the moment one of them asks it.
    std::vector<int> stepThreads() const;
    // The requests the share recorded (HoldingShare::Options::recordsCallers) that the firmware
    // thread or the calling thread (the window's stand-in, which takes the steps) made, one
    // "thread request path" line each: empty unless a step or the window waited for the share. A
    // request is recorded as it arrives, so one a step waited for is there once the step returned.
    std::string askedByStepThreads(const HoldingShare& share) const;

    double worstMs = 0;
    std::set<std::string> said;

private:
    FirmwareHarness& harness_;
};

// One ordinary action that reads or writes the data folder.
struct HeldAction
{
    const char* what;
    std::function<void()> prepare;
    // Run while the share holds.
    std::function<void()> act;
    // After the share answered and the file work ended: what the pilot sees.
    std::function<void()> check;
    // When given, run a second into the hold (if it still holds): what the pilot sees meanwhile.
    std::function<void()> whileHeld = nullptr;
};

// Prepares the action, holds the share and acts, steps through the hang for at least holdMs and
// until the status line said that the folder does not answer (the share lets go at once where a
// step's thread asked it), lets the share go, steps until the
// file work ended, then checks it: the action reached the share while it held, and neither the
// firmware thread nor the window's asked it. The worst step is printed beside the hang.
void runHeld(StepWatch& watch, HoldingShare& share, const HeldAction& action, int holdMs);
