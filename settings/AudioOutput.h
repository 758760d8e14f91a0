#ifndef AUDIOOUTPUT_H
#define AUDIOOUTPUT_H

#include <cstdint>

class String;
struct Filestr;
template <typename T>
class Vector;

// Where a played sound item goes on the desktop: the settings' vibration state and the status
// line; a step's composed announcement goes to playFiles, which plays nothing here. Tests put
// recorders in place of these.
struct AudioOutput
{
    void (*startVibration)(uint8_t pattern);
    void (*showStatus)(String* text, int seconds);
    void (*playFiles)(Vector<Filestr>& files);
};

extern AudioOutput audioOutput;

#endif
