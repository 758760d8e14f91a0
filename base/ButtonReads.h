#pragma once

#include <atomic>
#include <cstdint>

// Reads of `buttonStates` by the firmware's step. Each read counts itself before it loads the
// word, so a key set before the count was last sampled is seen by every read counted after.
extern std::atomic<uint32_t> buttonReads;

// The step's read of the held keys.
uint32_t readButtonStates();
