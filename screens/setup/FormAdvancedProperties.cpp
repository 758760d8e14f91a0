#include "screens/setup/FormAdvancedProperties.h"

FormAdvancedProperties::FormAdvancedProperties() : StandInScreen(357, 0, false)
{
}

Form* FormAdvancedProperties::instance(void*)
{
    return new FormAdvancedProperties();
}
