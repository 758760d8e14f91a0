#ifndef VOICE_H
#define VOICE_H

#include <cstdint>

struct AudioItem;
struct Filestr;
struct Telemetry;
template <typename T>
class Vector;

// The voice announcement engine held by the message table. The vocabulary is not read yet: it
// stays unloaded, so announcements, voice messages and label translation do nothing.
class Voice
{
public:
    Voice();

    // Loads "./Voice/<code>/numbers.jsn": 0 when loaded, 5 when it cannot be read.
    int setLocale(const char* code);
    // Fills item with the sound of a status message: 0 when "msg.jsn" was read, 2 without a
    // vocabulary, 5 when the file cannot be read. item is written only on 0 and a match.
    uint8_t processVoiceMessage(int messageClass, int type, AudioItem* item);
    // 1 when label (at least 15 bytes) was replaced by its translation, else 0.
    uint8_t translateLabel(char* label);
    // Empties files and appends the sound files that speak the value: 0 when composed, 2 without
    // a vocabulary (files stay empty).
    uint8_t processVoiceOutput(Telemetry* item, Vector<Filestr>& files);

    bool loaded;
};

#endif
