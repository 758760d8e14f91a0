#include "base/HostState.h"

std::atomic<bool> UsbConnected{false};
std::atomic<uint32_t> buttonStates{0};
