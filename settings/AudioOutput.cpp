#include "settings/AudioOutput.h"

#include "ui/Form.h"

namespace {

void startVibration(uint8_t pattern)
{
}

void showStatus(String* text, int seconds)
{
    Form::setStatusMessage(text, seconds);
}

} // namespace

AudioOutput audioOutput = {startVibration, showStatus};
