#include "screens/sound/FormSoundOfControl.h"

FormSoundOfControl::FormSoundOfControl() : StandInScreen(604, 0, false)
{
}

Form* FormSoundOfControl::instance(void*)
{
    return new FormSoundOfControl();
}
