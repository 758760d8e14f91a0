#include "viewers/FormFMRadio.h"

FormFMRadio::FormFMRadio() : StandInScreen(641, 0, false)
{
}

Form* FormFMRadio::instance(void*)
{
    return new FormFMRadio();
}
