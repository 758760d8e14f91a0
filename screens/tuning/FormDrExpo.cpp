#include "screens/tuning/FormDrExpo.h"

FormDrExpo::FormDrExpo() : StandInScreen(67, 0, false)
{
}

Form* FormDrExpo::instance(void*)
{
    return new FormDrExpo();
}
