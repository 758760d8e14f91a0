#include "lua/FormLuaSettings.h"

FormLuaSettings::FormLuaSettings() : StandInScreen(675, 0, false)
{
}

Form* FormLuaSettings::instance(void*)
{
    return new FormLuaSettings();
}
