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

    // The receiver values: 0 "U-Rx", 1 "A1", 2 "A2", each with a repeat and a trigger bit in
    // voiceFlags and a 2-bit priority (U-Rx's in voiceFlags, A1's and A2's in voicePriorities).
    enum ReceiverValue : int { RX_VOLTAGE = 0, RX_ANTENNA1 = 1, RX_ANTENNA2 = 2 };

    bool getReceiverRepeat(int which) const { return (voiceFlags & receiverBits(which).repeat) != 0; }
    bool getReceiverTrigger(int which) const { return (voiceFlags & receiverBits(which).trigger) != 0; }
    int getReceiverPriority(int which) const
    {
        const ReceiverBits& b = receiverBits(which);
        return ((b.priorityInFlags ? voiceFlags : voicePriorities) >> b.priorityShift) & 3;
    }
    void setReceiverRepeat(int which, bool on) { setBit(receiverBits(which).repeat, on); }
    void setReceiverTrigger(int which, bool on) { setBit(receiverBits(which).trigger, on); }
    void setReceiverPriority(int which, int priority)
    {
        const ReceiverBits& b = receiverBits(which);
        unsigned char& byte = b.priorityInFlags ? voiceFlags : voicePriorities;
        byte = static_cast<unsigned char>((byte & ~(3 << b.priorityShift)) | ((priority & 3) << b.priorityShift));
    }

private:
    struct ReceiverBits
    {
        unsigned char repeat;
        unsigned char trigger;
        bool priorityInFlags;
        unsigned char priorityShift;
    };

    static const ReceiverBits& receiverBits(int which)
    {
        static constexpr ReceiverBits bits[3] = {{0x02, 0x01, true, 2}, {0x20, 0x10, false, 0}, {0x80, 0x40, false, 2}};
        return bits[which >= 0 && which < 3 ? which : 0];
    }
    void setBit(unsigned char bit, bool on)
    {
        voiceFlags = static_cast<unsigned char>(on ? voiceFlags | bit : voiceFlags & ~bit);
    }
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
