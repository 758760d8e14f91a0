/*
 * Builds a sub-menu whose rows each pair a message number and a picture with a form factory, so no
 * linked screen is constructed here. The fixed rows come first, the Lua links follow, and ESC
 * removes the menu.
 */
#include "ui/main/FormSystemMenu.h"

#include "graphics/Images.h"
#include "lua/state/Lua.h"
#include "screens/sound/FormSoundVolume.h"
#include "screens/sound/FormSystemSound.h"
#include "screens/system/FormConfig.h"
#include "screens/system/FormInfo.h"
#include "screens/system/FormInputs.h"
#include "screens/system/FormReceiverOutput.h"
#include "screens/system/FormServoTest.h"
#include "screens/system/FormUsb.h"

FormSystemMenu::FormSystemMenu() : MenuForm(57, false)
{
    setHelp(74);
    addRow(74, &Images::Config, FormConfig::instance);
    addRow(75, &Images::Function, FormServoTest::instance);
    addRow(76, &Images::StickSetup, FormInputs::instance);
    addRow(79, &Images::Servos, FormReceiverOutput::instance);
    addRow(378, &Images::NoteIcon, FormSystemSound::instance);
    addRow(456, &Images::Volume, FormSoundVolume::instance);
    addRow(310, &Images::Usb, FormUsb::instance);
    addRow(58, &Images::Info, FormInfo::instance);
    Lua::appendLuaLinks(frame(), 6);
    // Runs last, because the remembered row can be focused only once the rows, Lua links included,
    // exist.
    restoreSubMenuRow();
}

Form* FormSystemMenu::instance(void*)
{
    return new FormSystemMenu();
}

bool FormSystemMenu::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ESC)
        return false;
    removeForm();
    return true;
}
