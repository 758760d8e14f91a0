#include "screens/tuning/FormVTail.h"

FormVTail::FormVTail() : StandInScreen(384, 0, false)
{
}

Form* FormVTail::instance(void*)
{
    return new FormVTail();
}
