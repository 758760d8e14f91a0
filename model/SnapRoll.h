/*
 * Holds plain values with their defaults: four-entry arrays for deflections and delays, a
 * direction switch for each entry, and a master switch created non-proportional and excluded from
 * voice.
 */
#pragma once

#include "model/SwitchItem.h"

// Snap-roll settings of one flight mode.
class SnapRoll
{
public:
    static constexpr unsigned char FLAG_MODE = 0x01;

    unsigned char flags = 0;
    SwitchItem masterSwitch;
    signed char aileron[4] = {100, 100, -100, -100};
    signed char elevator[4] = {-100, 100, -100, 100};
    signed char rudder[4] = {100, -100, -100, 100};
    unsigned char delayUp[4] = {0, 0, 0, 0};
    unsigned char delayDown[4] = {0, 0, 0, 0};
    SwitchItem directionSwitches[4];

    SnapRoll() : masterSwitch(false, true) {}
};
