/*
 * Draws the eleven lines of the Lua console ring and lets the user switch the garbage-collection
 * trace, clear the ring or reload the applications. The ring belongs to Lua, so this screen keeps
 * no text of its own and reads the lines afresh at each draw. A confirmed reload sets reloaded,
 * and from then on leaving the screen asks the form manager to close all forms instead of removing
 * just this one.
 */
#include "lua/screens/FormLuaDebug.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Font.h"
#include "graphics/Images.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/main/MenuState.h"
#include "ui/dialogs/FormYesNo.h"

namespace {

constexpr int cMESSAGE_CLR = 41;
constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_APPLY_CHANGES = 360;
constexpr int cBOTTOM_Y = 140;

} // namespace

FormLuaDebug::FormLuaDebug() : reloaded(false)
{
    setTitle(new String("Console"));
    checkButtons();
    setButtonIcon(2, &Images::Refresh);
    setButtonText(3, locale.get(cMESSAGE_CLR));
    setButtonText(4, locale.get(cMESSAGE_OK));
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
}

FormLuaDebug::~FormLuaDebug()
{
    // The constructor allocated this title, so it is freed here; the pointer is cleared because
    // the base destructor still runs afterwards.
    delete title;
    title = nullptr;
}

void FormLuaDebug::checkButtons()
{
    setButtonIcon(0, &Images::Info, Lua::getGCDebug() ? BUTTON_ICON_ACTIVE : BUTTON_ICON);
}

int FormLuaDebug::getTimeout()
{
    return 20;
}

bool FormLuaDebug::timerCallback()
{
    return true;
}

int64_t FormLuaDebug::returnValue()
{
    return 0;
}

void FormLuaDebug::printForm(DisplayAdapter* view)
{
    setColor(view, CR_TEXT);
    view->line(3, cBOTTOM_Y + 1, view->getWidth() - 3, cBOTTOM_Y + 1);
    const int lineHeight = Font::getFontHeight(FONT_MINI);
    // Age 10 is the line being written and age 0 the oldest, so the newest sits at y 140 and age 9
    // one line height above it. Byte 61 of a line is its error flag, not text.
    for (int age = 10; age >= 0; --age) {
        const char* line = Lua::getTextLine(age);
        setColor(view, line[61] ? CR_EDIT : CR_TEXT);
        view->string(10, cBOTTOM_Y - (10 - age) * lineHeight, line, FONT_MINI);
    }
}

bool FormLuaDebug::buttonClicked(ButtonCode key, int)
{
    if (key > KEY_ESC)
        return false;
    switch (key) {
    case KEY_1:
        Lua::setGCDebug(!Lua::getGCDebug());
        checkButtons();
        return false;
    case KEY_3: {
        FormManager* manager = FormManager::instance(nullptr);
        if (!manager)
            return false;
        // The call returns once the dialog is closed, so lastReturnValue then holds its answer.
        manager->addForm(new FormYesNo(locale.get(cMESSAGE_APPLY_CHANGES), nullptr, nullptr, 0, false, 0), true);
        if (manager->lastReturnValue == 1) {
            reloaded = true;
            Lua::clearTextLines();
            // Nothing here to build again: the console shows the lines as they come.
            reloadLua({}, nullptr);
        }
        return false;
    }
    case KEY_4:
        Lua::clearTextLines();
        return false;
    case KEY_5:
    case KEY_ESC:
        if (!reloaded) {
            removeForm();
        } else if (FormManager* manager = FormManager::instance(nullptr)) {
            TResetMenu();
            manager->closeAllRequested = true;
        }
        return true;
    default:
        return false;
    }
}
