#include "screens/setup/FormBasicProperties.h"

FormBasicProperties::FormBasicProperties() : StandInScreen(61, 0, false)
{
}

Form* FormBasicProperties::instance(void*)
{
    return new FormBasicProperties();
}
