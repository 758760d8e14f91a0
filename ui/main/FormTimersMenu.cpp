/*
 * Builds a sub-menu of links to timer, alarm, sensor and display screens, with the Lua links after
 * the fixed rows. Each row carries a factory, so no linked screen is constructed here. ESC goes
 * through requestClose, which only sets a flag, so the menu still exists while its own key handler
 * returns.
 */
#include "ui/main/FormTimersMenu.h"

#include "graphics/Images.h"
#include "lua/state/Lua.h"
#include "screens/devices/FormDisplayedTimers.h"
#include "screens/devices/FormOXNTelemetryModel.h"
#include "screens/devices/FormSensorSetup.h"
#include "screens/sound/FormAlarms.h"
#include "screens/sound/FormTimers.h"
#include "screens/sound/FormVario.h"
#include "screens/sound/FormVoiceOutput.h"
#include "screens/system/FormMainScreenSettings.h"

FormTimersMenu::FormTimersMenu() : MenuForm(55, false)
{
    setHelp(81);
    addRow(71, &Images::Timer, FormTimers::instance);
    addRow(354, &Images::Alarm, FormAlarms::instance);
    addRow(450, &Images::VarioIcon, FormVario::instance);
    addRow(474, &Images::Voice, FormVoiceOutput::instance);
    addRow(693, &Images::Servos, FormOXNTelemetryModel::instance);
    addRow(72, &Images::Sensors, FormSensorSetup::instance);
    addRow(73, &Images::MainScreen, FormDisplayedTimers::instance);
    addRow(526, &Images::MainScreen2, FormMainScreenSettings::instance);
    Lua::appendLuaLinks(frame(), 4);
    // Needs the complete list, since a remembered row may be one of the Lua links.
    restoreSubMenuRow();
}

Form* FormTimersMenu::instance(void*)
{
    return new FormTimersMenu();
}

bool FormTimersMenu::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ESC)
        return false;
    requestClose();
    return true;
}
