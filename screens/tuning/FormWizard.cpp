#include "screens/tuning/FormWizard.h"

FormWizard::FormWizard() : StandInScreen(563, 0, false)
{
}

Form* FormWizard::instance(void*)
{
    return new FormWizard();
}
