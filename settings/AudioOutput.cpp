/*
 * Fills the audioOutput table with the program's own handlers: vibration goes to config, text to
 * the form's status line.
 */
#include "settings/AudioOutput.h"

#include "settings/Config.h"
#include "ui/Form.h"

namespace {

void startVibration(uint8_t pattern)
{
    config.startVibration(pattern);
}

void showStatus(String* text, int seconds)
{
    Form::setStatusMessage(text, seconds);
}

void playFiles(Vector<Filestr>&) {}

} // namespace

AudioOutput audioOutput = {startVibration, showStatus, playFiles};
