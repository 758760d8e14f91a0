/*
 * Defines the shared held-key mask, which starts with no keys held.
 */
#include "ui/ButtonCode.h"

std::atomic<uint32_t> buttonStates{0};
