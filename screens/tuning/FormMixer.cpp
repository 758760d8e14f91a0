#include "screens/tuning/FormMixer.h"

FormMixer::FormMixer() : StandInScreen(68, 0, false)
{
}

Form* FormMixer::instance(void*)
{
    return new FormMixer();
}
