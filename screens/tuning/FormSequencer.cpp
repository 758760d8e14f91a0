#include "screens/tuning/FormSequencer.h"

FormSequencer::FormSequencer() : StandInScreen(497, 0, false)
{
}

Form* FormSequencer::instance(void*)
{
    return new FormSequencer();
}
