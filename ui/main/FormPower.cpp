#include "ui/main/FormPower.h"

#include "model/file/ModelList.h"
#include "settings/Config.h"

FormPower::FormPower(short, bool)
{
    saveAll();
    Config::setTurnOff();
    removeForm();
}
