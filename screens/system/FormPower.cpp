#include "screens/system/FormPower.h"

#include "settings/Config.h"

FormPower::FormPower(short, bool)
{
    config.save();
    Config::setTurnOff();
    removeForm();
}
