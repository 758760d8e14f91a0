#include "screens/sound/FormSoundVolume.h"

FormSoundVolume::FormSoundVolume() : StandInScreen(456, 0, false)
{
}

Form* FormSoundVolume::instance(void*)
{
    return new FormSoundVolume();
}
