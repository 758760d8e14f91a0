#include "screens/sound/FormAudioPlayer.h"

FormAudioPlayer::FormAudioPlayer() : StandInScreen(347, 0, false)
{
}

Form* FormAudioPlayer::instance(void*)
{
    return new FormAudioPlayer();
}
