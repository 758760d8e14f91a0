#include "screens/sound/FormVario.h"

FormVario::FormVario() : StandInScreen(450, 0, false)
{
}

Form* FormVario::instance(void*)
{
    return new FormVario();
}
