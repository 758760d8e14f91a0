// The "form" library: application screens built from standard widgets, their change dispatch,
// the option tables of their choice boxes and the immediate form.
#include "graphics/Images.h"
#include "lua/screens/FormLuaApp.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaGate.h"
#include "lua/state/LuaHeldEvents.h"
#include "lua/state/LuaLibs.h"
#include "lua/libs/LuaSystem.h"
#include "lua/screens/LuaWidgets.h"
#include "model/SwitchItem.h"
#include "settings/Config.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/dialogs/FormYesNo.h"
#include "ui/widgets/Buttonbox.h"
#include "ui/widgets/Inputbox.h"
#include "ui/widgets/Intbox.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/Link.h"
#include "ui/widgets/Selectbox.h"
#include "ui/widgets/SoundFileChoice.h"
#include "ui/widgets/Textbox.h"

#include "lua/state/LuaApi.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>

// The application screen now open, or null. Functions of this library reach it through ownForm,
// which also checks whose it is; nothing in this library deletes it.
FormLuaApp* Lua::formPtr = nullptr;
// True while a question is on screen, which makes a second one return -1. releaseOpenForm also
// sets it, to refuse questions until luaopen_form runs for a new state.
bool Lua::questionOpen = false;

namespace {

// Registry name of the userdata's metatable. pushSwitch attaches it and luaL_checkudata compares
// against it before the pointer is cast, so both must use the same name.
const char* const kSwitchMeta = "SwitchItem";

// Set while a change callback runs: changes made meanwhile are not reported.
bool dispatching = false;

// Limits instead of wrapping: with a 32-bit int, 3000000000 becomes 2147483647 and not a negative
// number.
int toInt(lua_Integer value)
{
    return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

LUA_NEEDS_STATE int checkInt(lua_State* L, int arg)
{
    return toInt(luaL_checkinteger(L, arg));
}

// The open screen when it belongs to the calling application; raises outside an application.
LUA_NEEDS_STATE FormLuaApp* ownForm(lua_State* L)
{
    // Comparing ids keeps one application from changing a screen that another one opened. Callers
    // get the same null for a foreign screen as for none.
    const Lua::AppData* app = luaRunningApp(L);
    FormLuaApp* form = Lua::formPtr;
    return form && form->appId == app->appId ? form : nullptr;
}

// A registry reference to the function at arg, or none.
LUA_NEEDS_STATE int callbackAt(lua_State* L, int arg)
{
    if (!lua_isfunction(L, arg))
        return Lua::kNoRef;
    // luaL_ref pops the value it stores, so a copy is pushed first and the arguments keep their
    // positions for later reads.
    lua_pushvalue(L, arg);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// A negative index stands for an item that was not added; the script then gets no result, which it
// reads as nil.
LUA_NEEDS_STATE int pushIndex(lua_State* L, int index)
{
    if (index < 0)
        return 0;
    lua_pushinteger(L, index);
    return 1;
}

// Lua owns the memory and the item is copied into it, so the script's value stays as it was when
// the widget changes later.
LUA_NEEDS_STATE void pushSwitch(lua_State* L, const SwitchItem& item)
{
    void* data = lua_newuserdata(L, sizeof(SwitchItem));
    new (data) SwitchItem(item);
    luaL_setmetatable(L, kSwitchMeta);
}

// A checkbox keeps its state in its image pointer alone. Code that changes the state must
// therefore set exactly one of the two images that formSetValue uses.
bool shows(const Buttonbox* box)
{
    return box->image == &Images::ConfirmSmall;
}

// A missing name becomes an empty string, so that scripts get a string and not the nil which
// lua_pushstring makes of a null pointer.
const char* chosenFile(const FormComponent* widget)
{
    const char* name = SoundFileChoice::chosenName(static_cast<const FileSelectbox*>(widget));
    return name ? name : "";
}

// Pushes the value of an item; 0 for kinds without one.
LUA_NEEDS_STATE int pushValue(lua_State* L, const LuaFormItem& item)
{
    FormComponent* widget = item.widget;
    switch (item.baseKind()) {
    case LUA_ITEM_SELECTBOX:
        lua_pushinteger(L, static_cast<Lua::LuaSelectbox*>(widget)->index);
        return 1;
    case LUA_ITEM_INTBOX:
        // Both number boxes share one base kind; the wide flag in kind tells which class the
        // widget really is, and the cast must follow it.
        if (item.kind & LUA_ITEM_WIDE)
            lua_pushinteger(L, static_cast<Intbox32*>(widget)->value);
        else
            lua_pushinteger(L, static_cast<Intbox*>(widget)->value);
        return 1;
    case LUA_ITEM_CHECKBOX:
        // Read by form.getValue, a checkbox gives 1 or 0, while its change callback gets a boolean
        // from pushChange. In Lua 0 counts as true, so scripts have to compare the number.
        lua_pushinteger(L, shows(static_cast<Buttonbox*>(widget)) ? 1 : 0);
        return 1;
    case LUA_ITEM_INPUTBOX:
        pushSwitch(L, static_cast<Inputbox*>(widget)->item);
        return 1;
    case LUA_ITEM_AUDIOBOX:
        lua_pushstring(L, chosenFile(widget));
        return 1;
    case LUA_ITEM_TEXTBOX:
        lua_pushstring(L, static_cast<Textbox*>(widget)->text.c_str());
        return 1;
    default:
        return 0;
    }
}

// ---- Add functions ----

LUA_NEEDS_STATE int formAddRow(lua_State* L)
{
    // Arguments are checked before the screen is looked up, so a wrong type raises an error even
    // when the application has no screen open.
    const int columns = checkInt(L, 1);
    FormLuaApp* form = ownForm(L);
    return form ? pushIndex(L, form->addRow(columns)) : 0;
}

LUA_NEEDS_STATE int formAddSpacer(lua_State* L)
{
    const int width = checkInt(L, 1);
    const int height = checkInt(L, 2);
    FormLuaApp* form = ownForm(L);
    return form ? pushIndex(L, form->addSpacer(width, height)) : 0;
}

LUA_NEEDS_STATE int formAddLabel(lua_State* L)
{
    LuaFormParams params;
    params.read(L, 1);
    FormLuaApp* form = ownForm(L);
    return form ? pushIndex(L, form->addLabel(params)) : 0;
}

LUA_NEEDS_STATE int formAddLink(lua_State* L)
{
    LuaFormParams params;
    params.read(L, 2);
    FormLuaApp* form = ownForm(L);
    // The callback reference is made only when there is a form to receive it; otherwise nothing
    // would hold the reference to release it.
    return form ? pushIndex(L, form->addLink(callbackAt(L, 1), params)) : 0;
}

LUA_NEEDS_STATE int formAddCheckbox(lua_State* L)
{
    const bool value = lua_toboolean(L, 1);
    LuaFormParams params;
    params.read(L, 3);
    FormLuaApp* form = ownForm(L);
    return form ? pushIndex(L, form->addCheckbox(value, callbackAt(L, 2), params)) : 0;
}

LUA_NEEDS_STATE int formAddIntbox(lua_State* L)
{
    // Arguments 1 to 6 are the numbers, 7 is the callback and 8 the table of properties. The
    // numbers are all read first, so an error in one comes before any reference is made.
    int values[6];
    for (int i = 0; i < 6; ++i)
        values[i] = checkInt(L, i + 1);
    LuaFormParams params;
    params.read(L, 8);
    FormLuaApp* form = ownForm(L);
    if (!form)
        return 0;
    return pushIndex(L, form->addIntbox(values[0], values[1], values[2], values[3], values[4], values[5],
                                        callbackAt(L, 7), params));
}

LUA_NEEDS_STATE int formAddSelectbox(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    const int index = checkInt(L, 2);
    const bool listScreen = lua_toboolean(L, 3);
    LuaFormParams params;
    params.read(L, 5);
    FormLuaApp* form = ownForm(L);
    if (!form)
        return 0;
    // The option table is kept by reference, not copied; getTableOption later reads its entries
    // from the registry. As with callbacks, the reference is made only after the form is known to
    // exist.
    lua_pushvalue(L, 1);
    const int listRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return pushIndex(L, form->addSelectbox(listRef, index, listScreen, callbackAt(L, 4), params));
}

LUA_NEEDS_STATE int formAddTextbox(lua_State* L)
{
    const char* text = luaL_optstring(L, 1, "");
    const int maxLength = checkInt(L, 2);
    LuaFormParams params;
    params.read(L, 4);
    FormLuaApp* form = ownForm(L);
    return form ? pushIndex(L, form->addTextbox(text, maxLength, callbackAt(L, 3), params)) : 0;
}

LUA_NEEDS_STATE int formAddAudioFilebox(lua_State* L)
{
    const char* name = luaL_optstring(L, 1, "");
    LuaFormParams params;
    params.read(L, 3);
    FormLuaApp* form = ownForm(L);
    return form ? pushIndex(L, form->addAudiobox(name, callbackAt(L, 2), params)) : 0;
}

LUA_NEEDS_STATE int formAddInputbox(lua_State* L)
{
    // An explicit nil means no switch yet. A missing argument is not nil to lua_isnil, so it goes
    // to luaL_checkudata and raises an error.
    const SwitchItem* item = lua_isnil(L, 1) ? nullptr : static_cast<SwitchItem*>(luaL_checkudata(L, 1, kSwitchMeta));
    const bool proportional = lua_toboolean(L, 2);
    LuaFormParams params;
    params.read(L, 4);
    FormLuaApp* form = ownForm(L);
    return form ? pushIndex(L, form->addInputbox(item, proportional, callbackAt(L, 3), params)) : 0;
}

LUA_NEEDS_STATE int formAddIcon(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    LuaFormParams params;
    params.read(L, 2);
    FormLuaApp* form = ownForm(L);
    return form ? pushIndex(L, form->addIcon(name, params)) : 0;
}

// ---- Values and properties ----

LUA_NEEDS_STATE int formGetValue(lua_State* L)
{
    luaL_checkany(L, 1);
    FormLuaApp* form = ownForm(L);
    // Passing nil gives no result instead of an error, so a script may hand over the outcome of an
    // add call that returned nothing.
    if (!form || lua_isnil(L, 1))
        return 0;
    const LuaFormItem* item = form->getItem(checkInt(L, 1));
    return item ? pushValue(L, *item) : 0;
}

LUA_NEEDS_STATE LuaFormItem* existingItem(lua_State* L, FormLuaApp* form)
{
    LuaFormItem* item = form->getItem(checkInt(L, 1));
    // luaL_error does not return, so callers can use the result without a null check.
    if (!item)
        luaL_error(L, "Item doesn't exist");
    return item;
}

LUA_NEEDS_STATE int formSetValue(lua_State* L)
{
    FormLuaApp* form = ownForm(L);
    if (!form)
        return 0;
    LuaFormItem* item = existingItem(L, form);
    FormComponent* widget = item->widget;
    // The application's own change is not reported back to it.
    const ComponentCallback hook = widget->callback;
    widget->callback = nullptr;
    switch (item->baseKind()) {
    case LUA_ITEM_SELECTBOX:
        static_cast<Lua::LuaSelectbox*>(widget)->setIndex(checkInt(L, 2));
        break;
    case LUA_ITEM_INTBOX:
        // The ordinary box holds a short, so its value is limited once more: 40000 is stored as
        // 32767. The wide box takes the int that checkInt returns.
        if (item->kind & LUA_ITEM_WIDE)
            static_cast<Intbox32*>(widget)->setValue(checkInt(L, 2), true);
        else
            static_cast<Intbox*>(widget)->setValue(static_cast<short>(std::max(SHRT_MIN, std::min(checkInt(L, 2), SHRT_MAX))),
                                                   true);
        break;
    case LUA_ITEM_CHECKBOX:
        // Swapping the image is the whole change, as shows() reads the state back from it.
        static_cast<Buttonbox*>(widget)->image = lua_toboolean(L, 2) ? &Images::ConfirmSmall : &Images::RejectSmall;
        break;
    case LUA_ITEM_INPUTBOX: {
        Inputbox* box = static_cast<Inputbox*>(widget);
        // Nil clears the assignment; anything else must be a SwitchItem userdata, which is copied
        // into the box.
        if (lua_isnil(L, 2))
            box->item.reset();
        else
            box->item = *static_cast<SwitchItem*>(luaL_checkudata(L, 2, kSwitchMeta));
        break;
    }
    case LUA_ITEM_AUDIOBOX:
        form->selectAudioFile(static_cast<FileSelectbox*>(widget), luaL_checkstring(L, 2));
        break;
    case LUA_ITEM_TEXTBOX:
        static_cast<Textbox*>(widget)->text.assign(luaL_checkstring(L, 2));
        break;
    default:
        break;
    }
    widget->callback = hook;
    return 0;
}

LUA_NEEDS_STATE int formSetProperties(lua_State* L)
{
    FormLuaApp* form = ownForm(L);
    if (!form)
        return 0;
    LuaFormItem* item = existingItem(L, form);
    LuaFormParams params;
    params.read(L, 2);
    FormComponent* widget = item->widget;
    const uint8_t kind = item->baseKind();
    // Each property is applied only if the table named it, so a call with one field leaves the
    // others as they were.
    if (params.hasVisible)
        widget->setVisible(params.visible);
    // Spacers and labels are left out: whatever "enabled" says, their focus setting stays
    // unchanged.
    if (params.hasEnabled && kind != LUA_ITEM_SPACER && kind != LUA_ITEM_LABEL)
        widget->disableFocus(!params.enabled);
    switch (kind) {
    case LUA_ITEM_LABEL: {
        Label* label = static_cast<Label*>(widget);
        if (params.hasLabel)
            label->setLabel(params.label);
        if (params.hasAlignRight)
            label->setAlignment(params.alignRight);
        break;
    }
    case LUA_ITEM_LINK: {
        LinkSmall* link = static_cast<LinkSmall*>(widget);
        if (params.hasLabel)
            link->setLabel(params.label);
        if (params.hasAlignRight)
            link->setAlignment(params.alignRight);
        break;
    }
    case LUA_ITEM_SELECTBOX:
        if (params.hasAlignRight)
            static_cast<Lua::LuaSelectbox*>(widget)->setAlignment(params.alignRight);
        break;
    case LUA_ITEM_INTBOX:
        // For a number box "label" goes to setToAppend, so here it is the text that follows the
        // value. The wide flag selects the class again.
        if (params.hasLabel) {
            if (item->kind & LUA_ITEM_WIDE)
                static_cast<Intbox32*>(widget)->setToAppend(params.label);
            else
                static_cast<Intbox*>(widget)->setToAppend(params.label);
        }
        break;
    default:
        break;
    }
    return 0;
}

// ---- Soft keys, focus and the screen ----

LUA_NEEDS_STATE int formSetButton(lua_State* L)
{
    const unsigned char key = static_cast<unsigned char>(luaL_checkinteger(L, 1) & 0xFF);
    const char* text = luaL_checkstring(L, 2);
    const lua_Integer state = luaL_optinteger(L, 3, 0);
    FormLuaApp* form = ownForm(L);
    // States 0 to 2 are passed on as they are; anything else, such as 3 or -1, becomes 255.
    const unsigned char code = state >= 0 && state <= 2 ? static_cast<unsigned char>(state) : 255;
    if (!form || !form->setButton(key, text, code))
        return 0;
    lua_pushinteger(L, 1);
    return 1;
}

LUA_NEEDS_STATE int formGetButton(lua_State* L)
{
    const lua_Integer key = luaL_checkinteger(L, 1);
    FormLuaApp* form = ownForm(L);
    const char* text = nullptr;
    unsigned char state = 0;
    // The range is tested on the full integer before the cast, since 257 would otherwise narrow to
    // 1 and name a real key.
    if (!form || key < 1 || key > 5 || !form->getButton(static_cast<unsigned char>(key), &text, &state))
        return 0;
    lua_pushstring(L, text);
    lua_pushinteger(L, state);
    return 2;
}

LUA_NEEDS_STATE int formGetActiveForm(lua_State* L)
{
    FormLuaApp* form = ownForm(L);
    if (!form)
        return 0;
    lua_pushinteger(L, form->formIndex);
    return 1;
}

LUA_NEEDS_STATE int formGetFocusedRow(lua_State* L)
{
    FormLuaApp* form = ownForm(L);
    if (!form)
        return 0;
    // Rows count from 0 in the frame and from 1 in Lua, so a focus index of -1 reaches the script
    // as 0.
    lua_pushinteger(L, form->getComponent()->getFocusIndex() + 1);
    return 1;
}

LUA_NEEDS_STATE int formSetFocusedRow(lua_State* L)
{
    const int row = checkInt(L, 1);
    FormLuaApp* form = ownForm(L);
    if (!form)
        return 0;
    Frame* frame = form->getComponent();
    // Row 3 starts the search at index 2; zero and negative rows start at 0. If no row from there
    // on takes the focus, the search goes backwards from the same index.
    const int start = row > 0 ? row - 1 : 0;
    if (!frame->setFocus(true, start))
        frame->setFocusBack(true, start);
    return 0;
}

LUA_NEEDS_STATE int formClose(lua_State* L)
{
    if (ownForm(L))
        Form::removeForm();
    return 0;
}

LUA_NEEDS_STATE int formReinit(lua_State* L)
{
    const lua_Integer n = luaL_optinteger(L, 1, 1);
    FormLuaApp* form = ownForm(L);
    // Only the request is stored, so the widgets stay in place for the rest of this call. The
    // number is limited to 1 to 128 and thus fits the byte: 0 gives 1 and 500 gives 128.
    if (form)
        form->rebuildRequest = static_cast<uint8_t>(n < 1 ? 1 : n > 128 ? 128 : n);
    return 0;
}

LUA_NEEDS_STATE int formPreventDefault(lua_State* L)
{
    if (FormLuaApp* form = ownForm(L))
        form->keyPrevented = true;
    return 0;
}

LUA_NEEDS_STATE int formWaitForRelease(lua_State* L)
{
    if (ownForm(L)) {
        if (FormManager* manager = FormManager::instance(nullptr))
            manager->waitRelease = true;
    }
    return 0;
}

LUA_NEEDS_STATE int formSetTitle(lua_State* L)
{
    // Called without a text this sets an empty title. The script gets true, or nothing if it has
    // no screen open.
    const char* text = luaL_optstring(L, 1, "");
    FormLuaApp* form = ownForm(L);
    if (!form)
        return 0;
    form->setTitleText(text);
    lua_pushboolean(L, 1);
    return 1;
}

// Negative times become 0 and large ones 32767, where a plain cast of 40000 would turn negative.
short clampShort(lua_Integer value)
{
    return static_cast<short>(value < 0 ? 0 : value > SHRT_MAX ? SHRT_MAX : value);
}

LUA_NEEDS_STATE int formQuestion(lua_State* L)
{
    // The dialog is given the addresses of these strings, so they must last until addForm has
    // returned. No own screen is needed to ask a question.
    String question(luaL_checkstring(L, 1));
    String upper(luaL_optstring(L, 2, ""));
    String second(luaL_optstring(L, 3, ""));
    const short timeout = clampShort(luaL_optinteger(L, 4, 0));
    const bool okOnly = lua_toboolean(L, 5);
    const short delay = clampShort(luaL_optinteger(L, 6, 0));
    FormManager* manager = FormManager::instance(nullptr);
    // Nothing is asked once the pilot has asked to turn off (the power key, its screen, turning
    // off): a question in every loop would otherwise close that screen before it opens.
    if (!manager || Lua::questionOpen || powerFormBtnPressed || Config::isTurningOff()) {
        // -1 tells the script that nothing was asked, apart from 0 for a question that was not
        // answered with yes.
        lua_pushinteger(L, -1);
        return 1;
    }
    // Set before the dialog opens, because applications may run again while addForm waits and
    // could ask a second question.
    Lua::questionOpen = true;
    FormYesNo* dialog = new FormYesNo(&question, upper.isEmpty() ? nullptr : &upper,
                                      second.isEmpty() ? nullptr : &second, timeout, okOnly, delay);
    // The power key still works over the question: it closes the question (answer no) first.
    powerFormDisabled = dialog->savedPowerFormDisabled;
    int64_t answer = 0;
    {
        // The pilot's time is not the application's: its bound stands still meanwhile.
        AppTimePause pause;
        answer = manager->addForm(dialog, true) == 0 ? manager->lastReturnValue : 0;
    }
    Lua::questionOpen = false;
    lua_pushinteger(L, answer == 1 ? 1 : 0);
    return 1;
}

// ---- Dispatch ----

LUA_NEEDS_STATE int pushHeldChange(lua_State* L, void* context)
{
    // Pushes a change from the copy that takeChange made, not from the widget, which may hold
    // another value by now or be gone. The kinds and the Lua types match those of pushChange, so a
    // callback cannot tell a held change from a direct one.
    const LuaHeldEvents::ChangeValue& value = *static_cast<const LuaHeldEvents::ChangeValue*>(context);
    switch (value.kind) {
    case LUA_ITEM_SELECTBOX:
    case LUA_ITEM_INTBOX:
        lua_pushinteger(L, value.integer);
        return 1;
    case LUA_ITEM_CHECKBOX:
        lua_pushboolean(L, value.integer != 0);
        return 1;
    case LUA_ITEM_INPUTBOX:
        pushSwitch(L, value.item);
        return 1;
    case LUA_ITEM_AUDIOBOX:
    case LUA_ITEM_TEXTBOX:
        lua_pushstring(L, value.text.c_str());
        return 1;
    default:
        lua_pushinteger(L, 1);
        return 1;
    }
}

LUA_NEEDS_STATE int pushChange(lua_State* L, void* context)
{
    // The context is the item copied by formItemChanged; its value is read from the widget at the
    // moment of the call.
    const LuaFormItem& item = *static_cast<LuaFormItem*>(context);
    switch (item.baseKind()) {
    case LUA_ITEM_SELECTBOX:
    case LUA_ITEM_INTBOX:
    case LUA_ITEM_INPUTBOX:
    case LUA_ITEM_AUDIOBOX:
    case LUA_ITEM_TEXTBOX:
        return pushValue(L, item);
    case LUA_ITEM_CHECKBOX: {
        Buttonbox* box = static_cast<Buttonbox*>(item.widget);
        // The box's selected mark is cleared when the change is reported; takeChange does the same
        // for a held one.
        box->selected = false;
        lua_pushboolean(L, shows(box));
        return 1;
    }
    default:
        // Kinds without a value, such as links, pass the number 1, so the callback still gets an
        // argument.
        lua_pushinteger(L, 1);
        return 1;
    }
}

} // namespace

LUA_NEEDS_STATE void LuaFormParams::read(lua_State* L, int index)
{
    // Without a table the fields keep their defaults and no has-flag is set, so the properties
    // argument is optional for every caller.
    if (!lua_istable(L, index))
        return;
    // The lookups below push values, which would shift the meaning of a negative index; an
    // absolute one stays valid.
    index = lua_absindex(L, index);
    auto integerField = [L, index](const char* key, int* value, bool* given) LUA_NEEDS_STATE {
        // A missing field and an explicit nil both count as not given. lua_tointegerx also accepts
        // 12.0 and the string "12", while 1.5 raises the error.
        if (lua_getfield(L, index, key) != LUA_TNIL) {
            int isInteger = 0;
            const lua_Integer n = lua_tointegerx(L, -1, &isInteger);
            if (!isInteger)
                luaL_argerror(L, index, lua_pushfstring(L, "number expected for '%s', got %s", key, luaL_typename(L, -1)));
            *value = toInt(n);
            *given = true;
        }
        lua_pop(L, 1);
    };
    auto flagField = [L, index](const char* key, bool* value, bool* given) LUA_NEEDS_STATE {
        // An explicit false counts as given; that is how a script can hide or disable a widget.
        if (lua_getfield(L, index, key) != LUA_TNIL) {
            *value = lua_toboolean(L, -1);
            *given = true;
        }
        lua_pop(L, 1);
    };
    // The text stays on the stack while the call runs.
    if (lua_getfield(L, index, "label") != LUA_TNIL) {
        // The type is tested strictly because lua_tostring would accept a number too and change it
        // to a string in place.
        if (lua_type(L, -1) != LUA_TSTRING)
            luaL_argerror(L, index, lua_pushfstring(L, "string expected for 'label', got %s", luaL_typename(L, -1)));
        // The pointer belongs to the Lua string, so it may be used only while that string stays on
        // the stack. As it is left there, the callers' later reads must use positive argument
        // positions.
        label = lua_tostring(L, -1);
        hasLabel = true;
    } else {
        lua_pop(L, 1);
    }
    integerField("font", &font, &hasFont);
    flagField("alignRight", &alignRight, &hasAlignRight);
    flagField("enabled", &enabled, &hasEnabled);
    flagField("visible", &visible, &hasVisible);
    integerField("width", &width, &hasWidth);
    integerField("height", &height, &hasHeight);
    integerField("padding", &padding, &hasPadding);
}

const luaL_Reg Lua::formlib[] = {
    {"addRow", formAddRow},
    {"addSpacer", formAddSpacer},
    {"addLabel", formAddLabel},
    {"addLink", formAddLink},
    {"addCheckbox", formAddCheckbox},
    {"addIntbox", formAddIntbox},
    {"addSelectbox", formAddSelectbox},
    {"addTextbox", formAddTextbox},
    {"addAudioFilebox", formAddAudioFilebox},
    {"addInputbox", formAddInputbox},
    {"addIcon", formAddIcon},
    {"getValue", formGetValue},
    {"setValue", formSetValue},
    {"setProperties", formSetProperties},
    {"setButton", formSetButton},
    {"getButton", formGetButton},
    {"getActiveForm", formGetActiveForm},
    {"getFocusedRow", formGetFocusedRow},
    {"setFocusedRow", formSetFocusedRow},
    {"close", formClose},
    {"reinit", formReinit},
    {"preventDefault", formPreventDefault},
    {"waitForRelease", formWaitForRelease},
    {"question", formQuestion},
    {"setTitle", formSetTitle},
    {nullptr, nullptr},
};

LUA_NEEDS_STATE int Lua::luaopen_form(lua_State* L)
{
    // Presizes the table for the named functions, leaving out the null entry that ends the list:
    // 26 entries make 25 slots.
    lua_createtable(L, 0, static_cast<int>(sizeof formlib / sizeof formlib[0]) - 1);
    luaL_setfuncs(L, formlib, 0);
    // The old registration is overwritten without releasing its references, as they would not
    // belong to the registry of the state now being set up.
    immediateForm = AppForm();
    immediateAppID = 0;
    questionOpen = false;
    return 1;
}

void Lua::enableForm(FormLuaApp* form)
{
    // A second screen remembers the one it covers. Enabling the same screen again must not link it
    // to itself.
    if (formPtr && formPtr != form)
        form->previousForm = formPtr;
    formPtr = form;
}

void Lua::disableForm()
{
    formPtr = nullptr;
}

void Lua::releaseOpenForm()
{
    // The form is only asked to close and is not deleted here. With formPtr cleared, ownForm finds
    // no screen and widget changes are dropped at once.
    if (formPtr)
        formPtr->closeRequest = true;
    formPtr = nullptr;
    questionOpen = true;
}

void Lua::formItemChanged(void* context, FormComponent* sender)
{
    // Changes caused by a running callback are dropped here, so a callback that alters a widget
    // does not call itself again.
    if (dispatching || !formPtr || !isActive() || isDisabled())
        return;
    FormLuaApp* form = formPtr;
    const AppData* owner = getAppById(form->appId);
    // The context carries the item's index packed in a pointer, not an address. It is looked up
    // afresh each time, and comparing the widget with the sender rejects an index that now names
    // another item.
    LuaFormItem* item = form->getItem(static_cast<int>(reinterpret_cast<intptr_t>(context)));
    if (!owner || !item || item->widget != sender || item->callbackRef == kNoRef)
        return;
    // Inside a widget's key: held events are delivered from the screen's key or timer, not here.
    if (!LuaGate::mayUse(LuaGate::WhileLent::Hold) || LuaHeldEvents::holdsAny()) {
        // A change is also held when earlier ones are still waiting, even if the state is free;
        // calling at once would let it overtake them.
        LuaHeldEvents::holdChange(form, *item);
        return;
    }
    dispatching = true;
    // The position comes from pointer distance, which works because the record is an element of
    // luaScriptData: the third element gives 2.
    const unsigned position = static_cast<unsigned>(owner - &luaScriptData[0]);
    // The callback may add items or ask for changes to the screen, so the call works on a copy.
    // The original item is used again only if the call was skipped and no script code ran.
    LuaFormItem copy = *item;
    runGuardedCall(position, copy.callbackRef, nullptr, pushChange, &copy, false);
    dispatching = false;
    // Skipped for the step's budget: the change waits for a later step with the value it had.
    if (lastCallSkipped())
        LuaHeldEvents::holdChange(form, *item);
}

// Copies a widget's present value for later delivery by pushHeldChange. Both must treat a kind
// alike: number boxes and choices use integer, switches use item, and audio and text boxes use
// text.
void LuaHeldEvents::takeChange(const LuaFormItem& item, ChangeValue* value)
{
    FormComponent* widget = item.widget;
    value->kind = item.baseKind();
    switch (value->kind) {
    case LUA_ITEM_SELECTBOX:
        value->integer = static_cast<Lua::LuaSelectbox*>(widget)->index;
        break;
    case LUA_ITEM_INTBOX:
        value->integer = (item.kind & LUA_ITEM_WIDE) ? static_cast<Intbox32*>(widget)->value
                                                     : static_cast<Intbox*>(widget)->value;
        break;
    case LUA_ITEM_CHECKBOX: {
        Buttonbox* box = static_cast<Buttonbox*>(widget);
        // Clears the mark at capture, as the widget may no longer exist when the change is
        // delivered.
        box->selected = false;
        value->integer = shows(box) ? 1 : 0;
        break;
    }
    case LUA_ITEM_INPUTBOX:
        value->item = static_cast<Inputbox*>(widget)->item;
        break;
    case LUA_ITEM_AUDIOBOX:
        value->text.assign(chosenFile(widget));
        break;
    case LUA_ITEM_TEXTBOX:
        value->text.assign(static_cast<Textbox*>(widget)->text.c_str());
        break;
    // Other kinds store nothing but their kind; pushHeldChange then passes 1.
    default:
        break;
    }
}

int LuaHeldEvents::runChange(unsigned appId, int ref, const ChangeValue& value)
{
    const Lua::AppData* owner = Lua::getAppById(appId);
    // Returns 1 without a call if another change is being delivered, the application is gone or
    // there is no callback; otherwise the result is that of runGuardedCall.
    if (dispatching || !owner || ref == Lua::kNoRef)
        return 1;
    dispatching = true;
    // The pushing function takes a non-const context, so it is given a copy and the caller's value
    // stays as it was.
    ChangeValue copy = value;
    const unsigned position = static_cast<unsigned>(owner - &Lua::luaScriptData[0]);
    const int result = Lua::runGuardedCall(position, ref, nullptr, pushHeldChange, &copy, false);
    dispatching = false;
    return result;
}

LUA_NEEDS_STATE const char* Lua::getTableOption(lua_State* L, int listRef, int index)
{
    // Only inside the gate's entry of the read (the choice box's OptionRead).
    if (!L || isDisabled() || LuaGate::phase() != LuaGate::Phase::InCall || listRef <= 0 || index <= 0 ||
        !lua_checkstack(L, 3))
        return nullptr;
    // The table stays on the stack below the entry, where getTableOptionNext expects it, and the
    // returned text lives only as long as its entry does. The caller therefore has to restore the
    // stack, after a null result as well.
    if (lua_rawgeti(L, LUA_REGISTRYINDEX, listRef) != LUA_TTABLE)
        return nullptr;
    return lua_rawgeti(L, -1, index) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
}

LUA_NEEDS_STATE const char* Lua::getTableOptionNext(lua_State* L, int index)
{
    if (!L || isDisabled() || LuaGate::phase() != LuaGate::Phase::InCall || lua_gettop(L) < 2 || !lua_istable(L, -2))
        return nullptr;
    // Replaces the entry of the previous read and keeps the table, so a run of options needs one
    // registry lookup and no growing stack. The text returned before must no longer be used after
    // this pop. An entry that is not a string gives null but still takes its slot, so the next
    // read works.
    lua_pop(L, 1);
    return lua_rawgeti(L, -1, index) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
}

void Lua::checkLuaImmediateForm()
{
    static bool opening = false;
    FormManager* manager = FormManager::instance(nullptr);
    // Opened once the state is back: it releases the registration's references.
    if (opening || !manager || immediateForm.index == 0 || immediateAppID == 0 ||
        !LuaGate::mayUse(LuaGate::WhileLent::Hold))
        return;
    // addForm waits until the screen closes, and this function may be called again meanwhile; the
    // flag keeps the same registration from opening twice.
    opening = true;
    // Id and generation are noted before the screen opens, because a script or a reload may
    // replace the registration while it is shown.
    const unsigned id = immediateAppID;
    const unsigned generation = getGeneration();
    const String title(immediateForm.title);
    manager->addForm(new FormLuaApp(id, 0, title, 0), true);
    // Opened once per registration; a new state has its own registration.
    if (getGeneration() == generation && immediateAppID == id) {
        // Reached only if the same state and application still own the registration. After a new
        // state these numbers could name other values in its registry, and releasing them would
        // break those.
        LuaHeldEvents::release(immediateForm.initRef);
        LuaHeldEvents::release(immediateForm.keyRef);
        LuaHeldEvents::release(immediateForm.printRef);
        LuaHeldEvents::release(immediateForm.closeRef);
        // The empty form has to be stored, or the next call would open the same screen again.
        immediateForm = AppForm();
        immediateAppID = 0;
    }
    opening = false;
}
