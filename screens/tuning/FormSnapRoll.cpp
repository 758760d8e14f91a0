#include "screens/tuning/FormSnapRoll.h"

FormSnapRoll::FormSnapRoll() : StandInScreen(505, 0, false)
{
}

Form* FormSnapRoll::instance(void*)
{
    return new FormSnapRoll();
}
