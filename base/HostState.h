#pragma once

#include <atomic>
#include <cstdint>

// True while a computer is connected by USB; the desktop has no such link, so nothing sets it.
extern std::atomic<bool> UsbConnected;

// The keys held down, written by the window's thread; the trim keys of trims 1 ... 4 are the
// bit pairs 0x1800, 0x6000, 0x18000 and 0x60000.
extern std::atomic<uint32_t> buttonStates;
