/*
 * Saves everything, requests the turn-off and removes itself, all during construction.
 */
#include "screens/system/FormPower.h"

#include "model/ModelList.h"
#include "settings/Config.h"

FormPower::FormPower(short, bool)
{
    saveAll();
    Config::setTurnOff();
    removeForm();
}
