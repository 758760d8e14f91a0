#include "screens/system/FormConfig.h"

FormConfig::FormConfig() : StandInScreen(74, 0, false)
{
}

Form* FormConfig::instance(void*)
{
    return new FormConfig();
}
