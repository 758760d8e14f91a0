#include "settings/Config.h"

void Config::resetVolumes()
{
    SwitchItem* switches[4] = {&masterVolumeSwitch, &beepVolumeSwitch, &varioVolumeSwitch, &playbackVolumeSwitch};
    for (SwitchItem* item : switches) {
        item->flags &= static_cast<unsigned char>(~SwitchItem::FLAG_CENTERED);
        if (item->isProportionalAllowed())
            item->flags |= SwitchItem::FLAG_PROPORTIONAL;
    }
    playbackStopped = 0;
    beepVolume = 100;
    varioVolume = 100;
    playbackVolume = 100;
    soundBeepVolume = beepVolume;
    soundVarioVolume = varioVolume;
    soundPlaybackVolume = playbackVolume;
}

// Stand-ins until the volume controls, the signal and the system alarms are followed each step.
void Config::updateVolumes() {}

void Config::checkSystemAlarms(short) {}

bool Config::hasSignal()
{
    return false;
}

bool Config::hasSignal900()
{
    return false;
}

void Config::playSystemSound(SystemSounds) const {}

void Config::resetInactivity()
{
    inactivityTimeout = inactivity == 0 ? 0 : getTimestamp() + static_cast<unsigned int>(inactivity) * 60u;
}
