#ifndef AUDIOOUTPUT_H
#define AUDIOOUTPUT_H

#include <cstdint>

class String;

// Where a played sound item goes on the desktop: the settings' vibration state and the status
// line. Tests put recorders in place of these.
struct AudioOutput
{
    void (*startVibration)(uint8_t pattern);
    void (*showStatus)(String* text, int seconds);
};

extern AudioOutput audioOutput;

#endif
