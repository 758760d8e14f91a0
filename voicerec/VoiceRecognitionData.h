#pragma once

#include "base/String.h"
#include "base/Vector.h"
#include "voicerec/TimeSeries.h"

#include <cstdint>

class Json;
struct JsonKeyValue;

constexpr int cMAX_VOICE_COMMANDS = 16;
constexpr int cVOICE_SAMPLES = 3;

// Short names of the keyword (index 0) and the 15 voice commands.
extern const char* const VOICECMD_NAMES[cMAX_VOICE_COMMANDS];

// The voice-command data all models share, kept in the settings file.
class VoiceRecognitionData
{
public:
    VoiceRecognitionData();

    // "VoiceSens", "VoiceVol" and "VoiceRec" into the object being written.
    void save(Json& json);
    // The same keys from the settings object; missing keys keep the current values.
    int load(Vector<JsonKeyValue*>* members);
    // Empties the three sample slots of entry index and deletes their files.
    void reset(int index);

    String names[cMAX_VOICE_COMMANDS];
    // Three learnt samples per entry; empty in this system, which records none.
    TimeSeries samples[cMAX_VOICE_COMMANDS][cVOICE_SAMPLES];
    float distances[cMAX_VOICE_COMMANDS * cVOICE_SAMPLES];
    int32_t recognised;
    uint8_t sensitivity;
    uint8_t volume;
};
