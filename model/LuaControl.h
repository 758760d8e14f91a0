#pragma once

#include "base/String.h"

// A model control that a Lua application claims and drives (sources 116 … 125 of switch items).
class LuaControl
{
public:
    static constexpr unsigned char FLAG_REGISTERED = 0x01;

    unsigned int appId = 0;
    unsigned char number = 0;
    String label;
    char shortLabel[4] = {0, 0, 0, 0};
    float value = 0;
    unsigned char mode = 0;
    unsigned char flags = 0;
    int transitionTime = 0;
    float target = 0;
    int reserved = 0;

    LuaControl() : label(32) {}

    bool isRegistered() const { return flags & FLAG_REGISTERED; }
    // Frees the control: every field back to 0, the label emptied.
    void reset();
    void setValue(float target, int time, unsigned char mode);
    // One step of the movement toward the target; dt in milliseconds.
    void update(int dt);
};
