/*
 * Puts the sound, audio player and vario records back to the values their member initializers
 * give. Proportional inputs are made proportional again after their reset, as on construction, so
 * keep that order.
 */
#include "model/AlarmSound.h"

#include "model/Model.h"

void SoundOfControl::reset()
{
    control.reset();
    control.makeProportional();
    for (char& c : file)
        c = 0;
    last = 127;
    steady = 127;
    type = TYPE_NONE;
}

void AudioPlayerSetting::reset()
{
    path.clear();
    next.reset();
    prev.reset();
    playerFlags = FLAG_NEXT_ON | FLAG_PREV_ON;
    current.clear();
    working = 0;
}

Vario::Vario()
    : switchItem(true, false)
{
    reset();
}

void Vario::reset()
{
    mode = 0;
    for (VarioSettings& s : settings)
        s = VarioSettings();
    output = 0;
    luaFlag = 0;
    switchItem.reset();
    switchItem.makeProportional();
}

VarioSettings* Vario::getSettings(unsigned char index)
{
    // Index 3 and above give null, so callers must test the result.
    return index < cSETTINGS ? &settings[index] : nullptr;
}
