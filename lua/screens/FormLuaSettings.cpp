/*
 * Lists the loaded Lua applications and edits the active model's list of them. Rows are built from
 * the records of Lua, while adding and removing change config.model between startEditing and
 * finishEditing and then reload, so the rows follow the model only once the reload has called
 * back. The timer refreshes just the status labels of the rows already there. After a change or a
 * reload, leaving the screen resets the menu and asks the manager to close all forms.
 */
#include "lua/screens/FormLuaSettings.h"

#include "base/String.h"
#include "graphics/ConsoleImages.h"
#include "graphics/Images.h"
#include "lua/screens/FormLuaApp.h"
#include "lua/screens/FormLuaDebug.h"
#include "lua/state/Lua.h"
#include "settings/Config.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/Row.h"
#include "ui/dialogs/FormSelectFile.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/main/MenuState.h"
#include "ui/widgets/Label.h"

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_VERSION = 228;
constexpr int cMESSAGE_STATUS = 255;
constexpr int cMESSAGE_ERRORS = 313;
constexpr int cMESSAGE_REALLY_DELETE = 351;
constexpr int cMESSAGE_APPLY_CHANGES = 360;
constexpr int cMESSAGE_TITLE = 675;
constexpr int cMESSAGE_APPLICATION = 676;
constexpr unsigned char cHELP_PAGE = 86;
constexpr const char* cAPPS_FOLDER = "./Apps";
constexpr const char* cAPP_EXTENSIONS = "lua,lc,lc2";

} // namespace

FormLuaSettings::FormLuaSettings() : reloaded(false), alive_(std::make_shared<char>(0))
{
    setTitle(locale.get(cMESSAGE_TITLE));
    setHelp(cHELP_PAGE);
    setButtonIcon(0, &Images::CmdLinkRV);
    setButtonIcon(1, &Images::Refresh);
    setButtonIcon(2, &Images::Add);
    setButtonIcon(3, &Images::Delete);
    setButtonText(4, locale.get(cMESSAGE_OK));

    auto* header = new Row(4);
    // The header's three widths line up with the four columns of buildMenu: 160 + 70 = 230 is also
    // 30 + 150 + 50, so the status column starts at the same place in both.
    header->addComponent(new Label(*locale.get(cMESSAGE_APPLICATION), FONT_BOLD), 160);
    header->addComponent(new Label(*locale.get(cMESSAGE_VERSION), true, 5, FONT_BOLD), 70);
    header->addComponent(new Label(*locale.get(cMESSAGE_STATUS), true, 5, FONT_BOLD), 80);
    header->disableFocus(true);
    setFirstRow(header);
    setComponent(new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true));
    buildMenu();
    checkButtons();
}

Form* FormLuaSettings::instance(void*)
{
    return new FormLuaSettings();
}

void FormLuaSettings::statusText(int position, String& out)
{
    out.clear();
    const Lua::AppData* app = Lua::getApp(position);
    if (!app)
        return;
    // The text is the peak CPU followed by the state: maxCpu 12 with status 4 gives "12%, Killed".
    // A position without a record leaves the text empty.
    out.uint2string(app->maxCpu);
    out.append("%, ");
    switch (app->status) {
    case 0:
        out.append(*locale.get(cMESSAGE_OK));
        break;
    case 1:
        out.append("...");
        break;
    case 4:
        out.append("Killed");
        break;
    default:
        out.append("Error");
        break;
    }
}

void FormLuaSettings::buildMenu()
{
    Frame* frame = rootFrame;
    // The focus is read before the rows are cleared, as it could not be found afterwards; no focus
    // counts as the first row.
    const int remembered = frame->getFocusIndex() < 0 ? 0 : frame->getFocusIndex();
    frame->setFocus(false);
    frame->clearComponents();
    for (int i = 0; const Lua::AppData* app = Lua::getApp(i); ++i) {
        auto* row = new Row(4);
        String number;
        number.uint2string(static_cast<unsigned>(i + 1));
        row->addComponent(new Label(number, true, 3, FONT_BOLD), 30);
        row->addComponent(new Label(app->name ? app->name : "?? N/A ??", FONT_NORMAL), 150);
        row->addComponent(new Label(app->version ? app->version : "N/A", true, 10, FONT_NORMAL), 50);
        String status;
        statusText(i, status);
        row->addComponent(new Label(status, true, 5, FONT_NORMAL), 80);
        frame->addComponent(row);
    }
    // If the last of three rows was focused and has gone, focus at 2 fails and the search runs
    // backwards from 1.
    if (!frame->setFocus(true, remembered) && remembered > 0)
        frame->setFocusBack(true, remembered - 1);
    frame->disableAnimating();
}

bool FormLuaSettings::full()
{
    // While a reload's files are on their way none runs: the model's list still counts them.
    return Lua::getApp(cMAX_ROWS - 1) || config.model.luaApps.count() >= static_cast<unsigned>(cMAX_ROWS);
}

void FormLuaSettings::checkButtons()
{
    // The icon only shows the state: the key still arrives, and addApp tests full() again itself.
    setButtonIcon(2, &Images::Add, full() ? BUTTON_ICON_ALT : BUTTON_ICON);
    setButtonIcon(3, &Images::Delete, Lua::getApp(0) ? BUTTON_ICON : BUTTON_ICON_ALT);
}

bool FormLuaSettings::timerCallback()
{
    for (int i = 0; Lua::getApp(i); ++i) {
        // Row i was built from record i, so the same index serves both. The records may have
        // changed since the rows were built, hence the null check.
        Row* row = static_cast<Row*>(rootFrame->getComponent(i));
        if (!row)
            continue;
        // Component 3 is the status label, the fourth one buildMenu adds; a change in the column
        // order there must be followed here.
        auto* label = static_cast<Label*>(row->getComponent(3));
        if (!label)
            continue;
        String status;
        statusText(i, status);
        label->setLabel(status);
    }
    return false;
}

void FormLuaSettings::reload()
{
    // The list is built again once the applications loaded from their files read on the worker.
    reloaded = true;
    // The callback captures this, so alive_ goes along to tell whether the screen still exists
    // when the list arrives.
    reloadLua(alive_, [this] {
        buildMenu();
        checkButtons();
    });
}

void FormLuaSettings::addApp()
{
    FormManager* manager = FormManager::instance(nullptr);
    if (!manager || full())
        return;
    String chosen(cAPPS_FOLDER);
    Form* chooser = new FormSelectFile(&chosen, cAPP_EXTENSIONS, false, true, false, false);
    // A result other than 0 means the manager did not take the form, so it is still ours to
    // delete.
    if (manager->addForm(chooser, true) != 0) {
        delete chooser;
        return;
    }
    if (manager->lastReturnValue == 0 || chosen.isEmpty())
        return;
    unsigned id = 0;
    const int loaded = Lua::loadSingleFile(chosen.c_str(), &id, 0);
    if (loaded != 0) {
        // The load result selects the message by offset: a result of 2 shows message 315.
        setStatusMessage(locale.get(cMESSAGE_ERRORS + loaded), 3);
        return;
    }
    if (id == 0)
        return;
    Model& model = config.model;
    bool listed = false;
    // An application already listed is not added twice, but choosing its file still leads to a
    // reload. It also passes the next check when the list is full, since it needs no new entry.
    for (const LuaAppCfg& app : model.luaApps)
        listed = listed || app.appId == id;
    // The list may have filled while the chooser was open.
    if (!listed && full())
        return;
    Model::startEditing();
    if (!listed) {
        LuaAppCfg entry;
        entry.appId = id;
        model.luaApps.append(entry);
    }
    model.finishEditing(true);
    reload();
}

void FormLuaSettings::removeApp()
{
    const int position = rootFrame->getFocusIndex();
    FormManager* manager = FormManager::instance(nullptr);
    const Lua::AppData* app = position < 0 ? nullptr : Lua::getApp(position);
    if (!app || !manager)
        return;
    // The id is copied before the question is asked, because the record behind app may be replaced
    // while the dialog is open.
    const unsigned id = app->appId;
    if (askYesNo(locale.get(cMESSAGE_REALLY_DELETE), nullptr) != 1)
        return;
    Model& model = config.model;
    Model::startEditing();
    for (unsigned i = 0; i < model.luaApps.count(); ++i) {
        if (model.luaApps[i].appId == id) {
            // The entry's parameter list is freed first; once the entry is removed nothing here
            // could reach it.
            Lua::DynamicParam::destroyList(model.luaApps[i].params);
            model.luaApps.remove(static_cast<int>(i));
            break;
        }
    }
    // Controls that belong to the removed application are reset too, so that none keeps an id
    // without an entry in the list.
    for (LuaControl& control : model.luaControls)
        if (control.appId == id)
            control.reset();
    model.finishEditing(true);
    reload();
}

bool FormLuaSettings::buttonClicked(ButtonCode key, int)
{
    FormManager* manager = FormManager::instance(nullptr);
    switch (key) {
    case KEY_1:
        if (manager)
            manager->addForm(new FormLuaDebug(), true);
        return false;
    case KEY_2:
        if (askYesNo(locale.get(cMESSAGE_APPLY_CHANGES), nullptr) == 1) {
            reloaded = true;
            Lua::clearTextLines();
            reload();
        }
        return false;
    case KEY_3:
        addApp();
        return false;
    case KEY_4:
        removeApp();
        return false;
    case KEY_ENTER: {
        const int position = rootFrame->getFocusIndex();
        const Lua::AppData* app = position < 0 ? nullptr : Lua::getApp(position);
        // A first form with index 0 is not registered, so Enter does nothing on such an
        // application.
        if (app && app->forms[0].index != 0 && manager)
            manager->addForm(new FormLuaApp(app->appId, 1, app->forms[0].title, 0), true);
        return false;
    }
    case KEY_5:
    case KEY_ESC:
        if (!reloaded) {
            removeForm();
        } else if (manager) {
            TResetMenu();
            manager->closeAllRequested = true;
        }
        return true;
    default:
        return false;
    }
}
