#include "ui/ButtonCode.h"

std::atomic<uint32_t> buttonStates{0};
std::atomic<bool> UsbConnected{false};
