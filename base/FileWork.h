#pragma once

#include <functional>
#include <string>

// The firmware's file worker: saves, log writes and listings run on one thread of their own
// ("vela-file-work"), one at a time in the order they were handed over, so that the 20 ms step
// never waits on a data folder that stops answering. Work carries its own copy of what it writes;
// its answer comes back to the firmware thread, which collects it between two steps.
namespace FileWork {

// Runs on the worker; returns a result code (0 done).
using Work = std::function<int()>;
// Runs on the thread that collects, with the work's result.
using Done = std::function<void(int result)>;

// Hands work over (any thread). Work under the same non-empty key (a file's path) that has not
// started yet is replaced by the newer one, which stands for both: only the newest bytes of a file
// are written, and every done of the replaced work gets the newer one's result. Work under an empty
// key is never replaced.
void post(const std::string& key, Work work, Done done = nullptr);
// As post under an empty key, for work that only reads (a listing, a file's bytes): it waits behind
// every save handed over before it, so it sees what they wrote, and the screen says it is loading.
void postRead(Work work, Done done);
// Runs the dones of the work finished so far; the firmware thread calls it once a step.
void collect();
// Waits until every work handed over so far is finished, then collects. Only where waiting is
// the point (the quit's save, a save whose result the caller needs at once).
void finishAll();
// Work calls this to have something done on the thread that collects (a word for the status
// line); it runs with the next collect, before the dones of work that finishes later.
void onCollect(std::function<void()> task);
// True on the worker's own thread.
bool isWorkerThread();
// True while work is queued or running.
bool busy();

// What the screen says about the worker.
enum class State
{
    Idle,         // nothing queued or running
    Saving,       // work runs or waits, for less than cNO_ANSWER_MS
    Loading,      // as Saving, with only reads running or waiting
    NotAnswering, // the running work has waited cNO_ANSWER_MS or more: the folder does not answer
};
constexpr unsigned cNO_ANSWER_MS = 1500;
State state();

// Tests: work and its done run at once on the caller's thread, as before the worker was there.
void setInline(bool on);
bool isInline();

}
