/*
 * Steps one process-wide seed, so reseeding with the same value repeats the sequence.
 */
#include "base/Random.h"

#include <atomic>

namespace {

std::atomic<unsigned int> seed{651631};

} // namespace

void seedrnd(unsigned int value)
{
    seed.store(value, std::memory_order_relaxed);
}

int rnd(void)
{
    const unsigned int next = seed.load(std::memory_order_relaxed) * 214013u + 2531011u;
    seed.store(next, std::memory_order_relaxed);
    // Bits 16 to 30, since the low bits repeat soonest.
    return static_cast<int>((next >> 16) & 0x7FFFu);
}
