#include "screens/sound/FormMicrophone.h"

FormMicrophone::FormMicrophone() : StandInScreen(643, 0, false)
{
}

Form* FormMicrophone::instance(void*)
{
    return new FormMicrophone();
}
