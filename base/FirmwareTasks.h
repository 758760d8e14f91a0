#pragma once

#include <functional>

// Work that other threads hand to the firmware thread, done between two steps of its loop so
// that it never overlaps a step's use of shared firmware state (the message table, the JSON
// file callbacks). While no firmware loop runs, a task is done at once on the caller's thread.
namespace FirmwareTasks {

// Hands a task over, or runs it at once when no loop runs.
void post(std::function<void()> task);
// Called by the firmware loop between two steps: runs the tasks handed over so far.
void runPending();
// The firmware thread marks its loop; stopping runs what is still pending first.
void setLoopRunning(bool running);
bool isLoopRunning();

}
