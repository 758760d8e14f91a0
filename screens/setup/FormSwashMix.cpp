#include "screens/setup/FormSwashMix.h"

FormSwashMix::FormSwashMix() : StandInScreen(338, 0, false)
{
}

Form* FormSwashMix::instance(void*)
{
    return new FormSwashMix();
}
