#pragma once

#include <atomic>

// True while a computer is connected by USB; the desktop has no such link, so nothing sets it.
extern std::atomic<bool> UsbConnected;
