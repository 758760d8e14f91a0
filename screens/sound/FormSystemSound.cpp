#include "screens/sound/FormSystemSound.h"

FormSystemSound::FormSystemSound() : StandInScreen(378, 0, false)
{
}

Form* FormSystemSound::instance(void*)
{
    return new FormSystemSound();
}
