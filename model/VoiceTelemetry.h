#pragma once

#include "model/SwitchItem.h"

// The model's telemetry voice set-up with the state of its announcement cycles.
class VoiceConfig
{
public:
    short timerId = 0;
    SwitchItem timerSwitch;
    unsigned char timerPrevious = 0;
    unsigned char timeout = 30;
    SwitchItem repeatSwitch;
    SwitchItem triggerSwitch;
    unsigned char voiceFlags = 0;
    unsigned char voicePriorities = 0;
    unsigned char timerSwitchWasOn = 1;
    unsigned char triggerSwitchWasOn = 1;
    unsigned char repeatSwitchWasOn = 1;
    unsigned char cyclePending = 0;
    unsigned char repeatCycle = 0;
    unsigned int positionId = 0;
    unsigned char positionParam = 0;
    int repeatCounter = 0;

    void reset() { *this = VoiceConfig(); }
};

// One single announcement of a telemetry value, a timer or a built-in source.
class VoiceTelemetry
{
public:
    static constexpr unsigned char FLAG_WAS_ON = 0x01;
    static constexpr unsigned char KIND_MASK = 0x0E;
    static constexpr unsigned char KIND_SHIFT = 1;

    unsigned int id = 0;
    unsigned char param = 0;
    SwitchItem switchItem;
    unsigned char flags = FLAG_WAS_ON;
};
