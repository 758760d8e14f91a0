#pragma once

#include "model/SwitchItem.h"

#include <cstdint>

// A model's voice-command settings: push-to-talk switch, mode and the active value.
class VoiceRecognitionSettings
{
public:
    VoiceRecognitionSettings() : pushToTalk(false, true) {}

    void reset()
    {
        pushToTalk.reset();
        mode = 0;
        active = 0;
    }

    SwitchItem pushToTalk;
    uint8_t mode = 0;
    uint32_t active = 0;
};
