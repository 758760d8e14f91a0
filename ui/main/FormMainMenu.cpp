/*
 * Builds the main menu's rows and softkeys and turns its keys into screen openings and setting
 * changes. buildRows fills the list for the constructor and again for rebuildMenu, from the
 * model's own selection or from a fixed set. The focused row and the open sub-menu are remembered
 * through TGetMenu and TSetMenu in slots 0 and 1: rowFocused writes them and the constructor reads
 * them back, so the menu comes up where it was left.
 */
#include "ui/main/FormMainMenu.h"

#include "graphics/Images.h"
#include "lua/state/Lua.h"
#include "model/Model.h"
#include "screens/devices/FormDevices.h"
#include "screens/system/FormReceiverOutput.h"
#include "screens/system/FormUserMenu.h"
#include "screens/tuning/FormAdvancedMenu.h"
#include "screens/tuning/FormWizard.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormPassword.h"
#include "ui/main/FormAppMenu.h"
#include "ui/main/FormFineTuningMenu.h"
#include "ui/main/FormModelMenu.h"
#include "ui/main/FormSystemMenu.h"
#include "ui/main/FormTimersMenu.h"
#include "ui/main/MenuState.h"
#include "ui/main/MenuTable.h"

namespace {

constexpr int kLuaMenuId = 1;

void openScreen(Form* screen)
{
    // The manager takes the screen over; without one the screen is deleted here, so a caller must
    // not use the pointer afterwards.
    if (FormManager* manager = FormManager::instance(nullptr))
        manager->addForm(screen, true);
    else
        delete screen;
}

} // namespace

FormMainMenu::FormMainMenu() : MenuForm(53, true)
{
    setHelp(44);
    buildRows(this);
    updateButtons();
    const signed char row = TGetMenu(0);
    // A negative slot means that no row is remembered; the early return also leaves out the
    // reopening of a sub-menu.
    if (row < 0) {
        TSetMenu(0, 0);
        frame()->setFocus(true, 0);
        return;
    }
    // The list can be shorter than last time, for example with no model loaded or after a switch
    // to the user menu, so a row that cannot take the focus gives way to row 0.
    if (!frame()->setFocus(true, row))
        frame()->setFocus(true, 0);
    // Reopen the sub-menu that was left open last time.
    if (TGetMenu(1) >= 0) {
        if (FormComponent* focused = frame()->getComponent(frame()->getFocusIndex()))
            focused->buttonClicked(KEY_ENTER, 1);
    }
}

bool FormMainMenu::userMenuShown() const
{
    return config.getUseUserMenu() && modelLoaded();
}

void FormMainMenu::buildRows(MenuForm* menu)
{
    Model& model = activeModel();
    // This function is static and handed to rebuild as a plain function, hence the cast; it needs
    // menu to be a FormMainMenu.
    if (static_cast<FormMainMenu*>(menu)->userMenuShown()) {
        for (unsigned int i = 0; i < model.userMenu.count(); ++i) {
            // One index serves the three parallel tables, so their entries must stay in the same
            // order.
            const int code = menuCodeIndex(model.userMenu[i]);
            menu->addRow(MenuLabels[code], MenuIcons[code], MenuCodes[code], true);
        }
        return;
    }
    menu->addRow(37, &Images::QV, FormModelMenu::instance);
    if (modelLoaded()) {
        if (model.modelType == MODEL_HELI)
            menu->addRow(563, &Images::HeliTuning, FormWizard::instance);
        menu->addRow(54, &Images::FineTuning, FormFineTuningMenu::instance);
        menu->addRow(266, &Images::Advanced, FormAdvancedMenu::instance);
        menu->addRow(55, &Images::Timer, FormTimersMenu::instance);
    }
    menu->addRow(549, &Images::App, FormAppMenu::instance);
    menu->addRow(57, &Images::System, FormSystemMenu::instance);
    Lua::appendLuaLinks(menu->frame(), kLuaMenuId);
}

void FormMainMenu::rebuildMenu()
{
    rebuild(buildRows);
}

void FormMainMenu::updateButtons()
{
    const Model& model = activeModel();
    if (model.statusFlags & Model::STATUS_THROTTLE_LOCK)
        setButtonIcon(0, &Images::ThrotleLockBig, BUTTON_ICON_ACTIVE);
    else
        setButtonIcon(0, &Images::ThrotleUnLockBig, BUTTON_ICON);
    setButtonIcon(1, &Images::ServoDisplay, BUTTON_ICON);
    const bool user = config.getUseUserMenu();
    setButtonText(2, locale.get(user ? 268 : 18), modelLoaded() ? BUTTON_TEXT : BUTTON_TEXT_ALT);
    setButtonIcon(3, &Images::Key, config.isLocked() ? BUTTON_ICON_ACTIVE : BUTTON_ICON);
    if (user)
        setButtonText(4, locale.get(12), BUTTON_TEXT);
    else
        setButtonIcon(4, &Images::DevExplorer, BUTTON_ICON);
}

void FormMainMenu::rowFocused(int row)
{
    TSetMenu(0, row);
    // 255 has the bits of -1 in a signed char, and a value below 0 is what the constructor takes
    // as no open sub-menu.
    TSetMenu(1, 255);
}

bool FormMainMenu::timerCallback()
{
    const SoftKeyType locked = config.isLocked() ? BUTTON_ICON_ACTIVE : BUTTON_ICON;
    // Returns true only when the lock state no longer matches the icon type already on the key.
    if (buttons[3].type == locked)
        return false;
    setButtonIcon(3, &Images::Key, locked);
    return true;
}

bool FormMainMenu::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_ESC:
        TSetMenu(1, 255);
        removeForm();
        return true;
    case KEY_ENTER:
        if (changed) {
            changed = false;
            rebuildMenu();
        }
        return false;
    case KEY_1: {
        Model& model = activeModel();
        Model::startEditing();
        model.statusFlags ^= Model::STATUS_THROTTLE_LOCK;
        model.finishEditing(false);
        updateButtons();
        return true;
    }
    case KEY_2:
        openScreen(new FormReceiverOutput());
        return true;
    case KEY_3:
        // Without a model userMenuShown stays false whatever the setting says, so the toggle is
        // refused.
        if (!modelLoaded())
            return false;
        config.setUseUserMenu(!config.getUseUserMenu());
        updateButtons();
        rebuildMenu();
        return true;
    case KEY_4:
        openScreen(new FormPassword(true));
        updateButtons();
        return true;
    case KEY_5:
        if (config.getUseUserMenu()) {
            openScreen(new FormUserMenu());
            rebuildMenu();
        } else {
            openScreen(new FormDevices());
        }
        updateButtons();
        return true;
    default:
        return false;
    }
}
