#include "settings/AudioOutput.h"

namespace {

void startVibration(uint8_t pattern)
{
}

void showStatus(String* text, int seconds)
{
}

} // namespace

AudioOutput audioOutput = {startVibration, showStatus};
