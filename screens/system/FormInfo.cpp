#include "screens/system/FormInfo.h"

FormInfo::FormInfo() : StandInScreen(58, 0, false)
{
}

Form* FormInfo::instance(void*)
{
    return new FormInfo();
}
