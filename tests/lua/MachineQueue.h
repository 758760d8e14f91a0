#pragma once

#include "lua/LuaBudget.h"

// The calling thread's time so far waiting for a processor, in ms: what a busy machine takes from
// it, which no time bound of the applications counts. Tests that measure a step's wall time take it
// off (read on the firmware thread before and after), so that their verdicts hold on a loaded
// machine.
inline double machineQueueMs()
{
    return static_cast<double>(LuaClock().queuedNs()) / 1e6;
}
