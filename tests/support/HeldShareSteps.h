#pragma once

#include "tests/support/FirmwareHarness.h"
#include "tests/support/HoldingShare.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>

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
};

// Prepares the action, holds the share for holdMs and acts, steps through the hang until the share
// answered and the file work ended, then checks it: the status line said that the folder does not
// answer and no step took boundMs. The worst step is printed beside the hang.
void runHeld(StepWatch& watch, HoldingShare& share, const HeldAction& action, int holdMs, double boundMs);
