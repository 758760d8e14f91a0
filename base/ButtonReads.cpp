/*
 * Hands out the held-key word and counts each such read.
 */
#include "base/ButtonReads.h"

#include "base/HostState.h"

std::atomic<uint32_t> buttonReads{0};

uint32_t readButtonStates()
{
    buttonReads.fetch_add(1);
    return buttonStates.load();
}
