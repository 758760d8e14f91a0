/*
 * Builds the menu of applications, pairing a message number and an icon with the function that
 * creates the screen. The links registered by Lua applications follow the built-in rows. While the
 * form is open, the frame's callback stores the focused row at menu level 1. Escape removes the
 * form.
 */
#include "ui/main/FormAppMenu.h"

#include "graphics/Images.h"
#include "lua/screens/FormLuaSettings.h"
#include "lua/state/Lua.h"
#include "model/runtime/TransmitterVariant.h"
#include "screens/devices/FormDataAnalyzer.h"
#include "screens/devices/FormVelabox.h"
#include "screens/sound/FormAudioPlayer.h"
#include "screens/sound/FormMicrophone.h"
#include "games/FormGames.h"
#include "ui/Frame.h"
#include "ui/main/MenuState.h"
#include "viewers/FormExplorer.h"
#include "viewers/FormFMRadio.h"
#include "viewers/FormHtmlViewer.h"
#include "viewers/FormImageData.h"

namespace {

constexpr int cMESSAGE_TITLE = 549;
constexpr int cMENU_LEVEL = 1;
// The menu id under which Lua applications register their forms here.
constexpr int cLUA_MENU_APPS = 5;

} // namespace

FormAppMenu::FormAppMenu() : MenuForm(cMESSAGE_TITLE, false)
{
    setHelp(7);
    // The callback is static, so the form is passed along as its context and cast back there.
    frame()->setCallback(indexChangedCallback, this);
    addRow(56, &Images::DataAnalyzer, FormDataAnalyzer::instance);
    addRow(347, &Images::Player, FormAudioPlayer::instance);
    addRow(395, &Images::Velabox, FormVelabox::instance);
    addRow(510, &Images::Games, FormGames::instance);
    addRow(644, &Images::Images, FormImageData::instance);
    addRow(643, &Images::Microphone, FormMicrophone::instance);
    // The radio row exists on two transmitter variants alone; without it the rows below move up by
    // one, so a row number does not name the same application everywhere.
    if (isRV24() || isRW24())
        addRow(641, &Images::Radio, FormFMRadio::instance);
    if (!isChineseLanguage())
        addRow(711, &Images::Help, FormHtmlViewer::instance);
    addRow(704, &Images::FolderLinkIcon, FormExplorer::instance);
    addRow(675, &Images::App, FormLuaSettings::instance);
    Lua::appendLuaLinks(frame(), cLUA_MENU_APPS);
    // Comes last, since the remembered row can be focused only once the rows are there.
    restoreSubMenuRow();
}

Form* FormAppMenu::instance(void*)
{
    return new FormAppMenu();
}

void FormAppMenu::indexChangedCallback(void* form, FormComponent*)
{
    TSetMenu(cMENU_LEVEL, static_cast<FormAppMenu*>(form)->frame()->getFocusIndex());
}

bool FormAppMenu::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ESC)
        return false;
    removeForm();
    return true;
}
