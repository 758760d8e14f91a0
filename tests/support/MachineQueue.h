#pragma once

#include "lua/LuaBudget.h"

// The calling thread's time so far waiting for a processor, in ms (the Lua clock's reading of the
// scheduler's statistics): what a busy machine takes from it, which no time bound counts. Tests
// that judge a wall time take off what the measured thread waited meanwhile (read on that thread
// before and after), so that their verdicts hold on a loaded machine.
inline double machineQueueMs()
{
    return static_cast<double>(LuaClock().queuedNs()) / 1e6;
}
