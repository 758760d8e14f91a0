#include "screens/sound/FormEventSound.h"

FormEventSound::FormEventSound() : StandInScreen(372, 0, false)
{
}

Form* FormEventSound::instance(void*)
{
    return new FormEventSound();
}
