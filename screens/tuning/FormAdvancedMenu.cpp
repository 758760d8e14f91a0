/*
 * Builds a menu whose rows pair a message number and an icon with the instance function of a
 * screen. Only the function is handed over, so no target screen is created here. The order of the
 * addRow calls is the order in which rows are added, with the Lua entries after them.
 */
#include "screens/tuning/FormAdvancedMenu.h"

#include "graphics/Images.h"
#include "lua/state/Lua.h"
#include "screens/setup/FormAdvancedProperties.h"
#include "screens/sound/FormEventSound.h"
#include "screens/sound/FormSoundOfControl.h"
#include "screens/sound/FormTelemetryControl.h"
#include "screens/system/FormAccelerometer.h"
#include "screens/system/FormSwitches.h"
#include "screens/system/FormTrainer.h"
#include "screens/tuning/FormLogicSwitches.h"
#include "screens/tuning/FormSequencer.h"
#include "voicerec/FormVoiceCommand.h"

#include <new>

FormAdvancedMenu::FormAdvancedMenu() : MenuForm(266, false)
{
    setHelp(3);
    addRow(357, &Images::Sensors, FormAdvancedProperties::instance);
    addRow(77, &Images::StickSetup, FormSwitches::instance);
    addRow(78, &Images::Wireless, FormTrainer::instance);
    addRow(356, &Images::LogSw, FormLogicSwitches::instance);
    addRow(372, &Images::NoteIcon, FormEventSound::instance);
    addRow(604, &Images::NoteIcon, FormSoundOfControl::instance);
    addRow(606, &Images::Function, FormTelemetryControl::instance);
    addRow(649, &Images::Microphone, FormVoiceCommand::instance);
    addRow(497, &Images::Sequencer, FormSequencer::instance);
    addRow(484, &Images::Gyro, FormAccelerometer::instance);
    Lua::appendLuaLinks(frame(), cLUA_MENU_ID);
    // Comes last, because the row to return to may be any of those added above, Lua links
    // included.
    restoreSubMenuRow();
}

Form* FormAdvancedMenu::instance(void*)
{
    // With nothrow, a failed allocation gives null instead of an exception, so a caller has to
    // allow for a null form.
    return new (std::nothrow) FormAdvancedMenu();
}

bool FormAdvancedMenu::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ESC)
        return false;
    removeForm();
    return true;
}
