#include "screens/tuning/FormTrim.h"

FormTrim::FormTrim(Model*) : StandInScreen(115, 0, false)
{
}

Form* FormTrim::instance(void*)
{
    return new FormTrim(nullptr);
}
