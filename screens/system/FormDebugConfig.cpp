#include "screens/system/FormDebugConfig.h"

FormDebugConfig::FormDebugConfig() : StandInScreen(-1, 0, false)
{
}

Form* FormDebugConfig::instance(void*)
{
    return new FormDebugConfig();
}
