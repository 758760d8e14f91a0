/*
 * Defines the shared USB link flag, which starts as false.
 */
#include "base/HostState.h"

std::atomic<bool> UsbConnected{false};
