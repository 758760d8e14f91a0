// The choice box over a Lua list, its list screen and the menu link of an application form.
#include "lua/screens/LuaWidgets.h"

#include "graphics/DisplayAdapter.h"
#include "graphics/Image.h"
#include "graphics/Images.h"
#include "lua/screens/FormLuaApp.h"
#include "lua/state/LuaGate.h"
#include "lua/state/LuaHeldEvents.h"
#include "settings/Locale.h"
#include "ui/FormManager.h"
#include "ui/Frame.h"
#include "ui/widgets/Label.h"
#include "ui/widgets/WidgetPaint.h"

#include "lua/state/LuaApi.h"

#include <algorithm>

using namespace WidgetPaint;

namespace {

constexpr int cMESSAGE_OK = 10;
constexpr int cMESSAGE_ESC = 24;
constexpr int cMESSAGE_SELECT_OPTION = 464;

// One read of an application's options through the gate, with the Lua stack as the read found it
// given back afterwards. Closed while the state is lent: the kept options answer then. It is the
// read's Entry: the state is reached only on a path where open() answered true.
class LUA_GATE_ANALYSIS(scoped_lockable) OptionRead : public LuaGate::Entry
{
public:
    // The stack height is noted just when the gate opened; when it stayed closed, top keeps 0 and
    // the destructor leaves the stack alone.
    OptionRead() LUA_GATE_ANALYSIS(locks_excluded(LuaGate::theState))
    {
        if (open())
            top = lua_gettop(state());
    }
    // A derived destructor runs before its base's, so the stack is given back while the Entry
    // still exists.
    ~OptionRead() LUA_GATE_ANALYSIS(release_capability())
    {
        if (open())
            giveBackStack(state(), top);
    }
    OptionRead(const OptionRead&) = delete;
    OptionRead& operator=(const OptionRead&) = delete;

private:
    static void giveBackStack(const LuaGate::State& state, int top) LUA_NEEDS_STATE
    {
        // The stack is only ever lowered: lua_settop with a height above the current one would
        // push nils instead.
        if (lua_gettop(state) > top)
            lua_settop(state, top);
    }
    int top = 0;
};

// Keeps option i's text (1-based) in the kept list.
void keep(std::vector<String>& kept, int i, const char* text)
{
    // An existing slot is overwritten and the slot right after the last is appended, up to
    // kMaxKeptOptions. Anything further is ignored, so the list never has gaps: with 3 kept
    // options, i = 4 is appended and i = 6 is dropped.
    const size_t at = static_cast<size_t>(i - 1);
    if (at < kept.size())
        kept[at].assign(text);
    else if (at == kept.size() && at < Lua::LuaSelectbox::kMaxKeptOptions)
        kept.emplace_back(text);
}

} // namespace

// ---- Choice box ----

Lua::LuaSelectbox::LuaSelectbox(int ref, short i, Font_Enum f)
    : FormComponent(true), listRef(ref), index(0), savedIndex(0), font(f), editing(0), enterPressed(0), listScreen(0),
      alignRight(1), generation(Lua::getGeneration())
{
    setDimensions(-1, static_cast<short>(Font::getFontHeight(font)), 10);
    // Filling the kept list first gives later reads something to answer from while the state is
    // lent.
    keepOptions();
    setIndex(i);
}

Lua::LuaSelectbox::~LuaSelectbox()
{
    // A list reference belongs to the generation it came from. Once the generation has changed,
    // the number means nothing for the present state and must not be released there.
    if (generation == Lua::getGeneration())
        LuaHeldEvents::release(listRef);
}

// Gets option i (1-based) from the Lua list when the gate is open, else from the kept options. Out
// is written only on success, so on false the caller's text is unchanged.
bool Lua::LuaSelectbox::readOption(int i, String* out)
{
    if (generation != Lua::getGeneration() || i < 1)
        return false;
    OptionRead read;
    if (!read.open()) {
        if (static_cast<size_t>(i) > keptOptions.size())
            return false;
        if (out)
            out->assign(keptOptions[static_cast<size_t>(i - 1)]);
        return true;
    }
    const char* option = Lua::getTableOption(read.state(), listRef, i);
    if (!option) {
        // The list now ends before i, so the kept copy is cut to match: with 5 kept and option 4
        // missing, 3 remain.
        if (static_cast<size_t>(i) <= keptOptions.size())
            keptOptions.resize(static_cast<size_t>(i - 1));
        return false;
    }
    // The text is copied while the read is alive, since its end drops the Lua stack entries the
    // pointer may depend on.
    keep(keptOptions, i, option);
    if (out)
        out->assign(option);
    return true;
}

void Lua::LuaSelectbox::keepOptions()
{
    if (generation != Lua::getGeneration())
        return;
    OptionRead read;
    if (!read.open())
        return;
    int i = 1;
    // When the loop ends, i is one past the last option taken, so i - 1 is the new length: 3
    // options end with i = 4 and a resize to 3, an empty list ends with i = 1 and a resize to 0.
    for (const char* option = Lua::getTableOption(read.state(), listRef, 1);
         option && i <= static_cast<int>(kMaxKeptOptions); option = Lua::getTableOptionNext(read.state(), ++i))
        keep(keptOptions, i, option);
    keptOptions.resize(std::min(keptOptions.size(), static_cast<size_t>(i - 1)));
}

// Sets the shown and the saved choice together. An option that can't be read gives index 0, which
// stands for no choice.
void Lua::LuaSelectbox::setIndex(int i)
{
    if (readOption(i, &text)) {
        index = savedIndex = static_cast<int16_t>(i);
        return;
    }
    index = savedIndex = 0;
    text.clear();
}

// Moves the shown choice only; savedIndex stays, so ESC can return to it. On failure both index
// and text stay as they were.
bool Lua::LuaSelectbox::show(int i)
{
    if (!readOption(i, &text))
        return false;
    index = static_cast<int16_t>(i);
    return true;
}

bool Lua::LuaSelectbox::setFocus(bool focus)
{
    // Without this, a later release or arrow key would still count as part of the edit.
    if (!focus) {
        editing = 0;
        enterPressed = 0;
    }
    return FormComponent::setFocus(focus);
}

// Without the list screen, the first ENTER starts editing and a second one arms enterPressed,
// whose release then commits the shown option. A further ENTER before that release picks option 1
// instead.
bool Lua::LuaSelectbox::buttonClicked(ButtonCode key, int)
{
    if (key == KEY_MENU)
        return consume();
    if (key == KEY_ENTER) {
        if (listScreen) {
            FormManager* manager = FormManager::instance(nullptr);
            // The list screen has already called setIndex on this box by the time it closes, so
            // only the notification is left to do.
            if (manager && manager->addForm(new LuaFormSelectbox(this), true) == 0 && manager->lastReturnValue == 1)
                notify(this);
            editing = 0;
            enterPressed = 0;
            returnFocus();
        } else if (!editing) {
            editing = 1;
            // The saved option is read again because the list may have changed since; if it is
            // gone, editing starts from no choice.
            if (!show(savedIndex)) {
                index = 0;
                text.clear();
            }
        } else if (!enterPressed) {
            enterPressed = 1;
        } else {
            // ENTER held: option 1, and editing goes on.
            if (show(1))
                notify(this);
            // Disarmed so that letting go of the held key doesn't commit and end the edit.
            enterPressed = 0;
            waitForRelease();
        }
        return consume();
    }
    if (key == KEY_RELEASED) {
        // The release of the ENTER that began editing comes with enterPressed still 0, so it
        // doesn't end the edit at once.
        if (editing && enterPressed) {
            editing = 0;
            enterPressed = 0;
            savedIndex = index;
            returnFocus();
            return consume();
        }
        return false;
    }
    // Another key between press and release cancels the pending commit.
    enterPressed = 0;
    if (!editing)
        return false;
    switch (key) {
    case KEY_UP:
        // UP moves to higher indexes, and from no choice to option 1. Past the last option show()
        // fails and nothing is notified.
        if (show(index + 1))
            notify(this);
        return consume();
    case KEY_DOWN:
        // The bound of 2 keeps DOWN from going below option 1.
        if (index >= 2 && show(index - 1))
            notify(this);
        return consume();
    case KEY_ESC:
        if (!show(savedIndex)) {
            index = savedIndex;
            if (savedIndex < 1)
                text.clear();
        }
        editing = 0;
        // The arrow keys have already notified each step, so listeners must also hear of the
        // return to the saved choice.
        notify(this);
        returnFocus();
        return consume();
    default:
        return false;
    }
}

void Lua::LuaSelectbox::printComponent(DisplayAdapter* view, bool focused)
{
    if (!isVisible())
        return;
    const Image& icon = Images::ListIcon;
    const int p = padding;
    const int w = view->getWidth();
    const int fontHeight = Font::getFontHeight(font);
    useRole(view, focused ? CR_HIGHLIGHT_TEXT : CR_TEXT);
    view->bitmap(icon, w - icon.width - p, fontHeight / 2 - icon.height / 2, focused ? FONT_REVERSED : FONT_NORMAL);

    const char* shown = index < 1 ? noneText() : text.c_str();
    DisplayAdapter area(view);
    // Room left of the icon: a view 100 wide with an icon of 10 and padding 4 gives 100 - 10 - 4 -
    // 2 = 84. Right-aligned text 60 wide then starts at 24, and text wider than the area starts at
    // 0.
    const int areaWidth = std::max(0, w - icon.width - p - p / 2);
    area.setDimensions(0, 0, static_cast<unsigned short>(areaWidth), view->getHeight());
    const int tw = textWidth(font, shown);
    const int x = alignRight ? std::max(0, areaWidth - tw) : p;
    if (editing) {
        useRole(&area, CR_EDIT);
        area.filledRectangle(std::max(0, x - 2), 0, static_cast<unsigned>(tw + 4), extent(height));
        useRole(&area, CR_EDIT_TEXT);
        area.string(x, 0, shown, font | FONT_REVERSED);
        return;
    }
    useRole(&area, focused ? CR_HIGHLIGHT_TEXT : CR_TEXT);
    area.string(x, 0, shown, reversed(font, focused));
}

// ---- List screen ----

namespace {

void addLine(Frame* frame, const char* option, bool chosen)
{
    Label* line = new Label(option, false, 30, chosen ? FONT_BOLD : FONT_NORMAL);
    line->setDimensions(-1, 18, 30);
    line->disableFocus(false);
    frame->addComponent(line);
}

} // namespace

// The box is borrowed, not owned, and must outlive this screen. Lines are added in list order, so
// line n stands for option n + 1.
Lua::LuaFormSelectbox::LuaFormSelectbox(LuaSelectbox* b) : box(b), result(0)
{
    setTitle(locale.get(cMESSAGE_SELECT_OPTION));
    setButtonText(0, locale.get(cMESSAGE_ESC));
    setButtonText(4, locale.get(cMESSAGE_OK));
    Frame* frame = new Frame(static_cast<short>(width), static_cast<short>(height), 5, true, true);
    setComponent(frame);
    OptionRead read;
    const bool current = box->generation == Lua::getGeneration();
    if (current && read.open()) {
        int i = 1;
        // This walk has no cap: options beyond kMaxKeptOptions still get a line, though keep()
        // doesn't store them.
        for (const char* option = Lua::getTableOption(read.state(), box->listRef, 1); option;
             option = Lua::getTableOptionNext(read.state(), ++i)) {
            keep(box->keptOptions, i, option);
            addLine(frame, option, i == box->index);
        }
        box->keptOptions.resize(std::min(box->keptOptions.size(), static_cast<size_t>(i - 1)));
    } else if (current) {
        int i = 1;
        for (const String& option : box->keptOptions)
            addLine(frame, option.c_str(), i++ == box->index);
    }
    frame->setFocus(true, box->index < 1 ? 0 : box->index - 1);
}

Lua::LuaFormSelectbox::~LuaFormSelectbox()
{
    title = nullptr;
}

bool Lua::LuaFormSelectbox::buttonClicked(ButtonCode key, int)
{
    switch (key) {
    case KEY_5:
    case KEY_ENTER: {
        const int chosen = getComponent()->getFocusIndex() + 1;
        // A focus index of -1 gives 0 and is refused. Confirming the option already chosen leaves
        // result at 0, so the box doesn't notify.
        if (chosen >= 1 && chosen != box->index) {
            box->setIndex(chosen);
            result = 1;
        }
        removeForm();
        return true;
    }
    case KEY_1:
    case KEY_ESC:
        result = 0;
        removeForm();
        return true;
    default:
        return false;
    }
}

// ---- Menu link ----

Lua::LuaLink::LuaLink(const String& text, short w, unsigned app, unsigned char form, const Image* image)
    : LuaLink(text.c_str(), w, app, form, image)
{
}

Lua::LuaLink::LuaLink(const char* text, short w, unsigned app, unsigned char form, const Image* image)
    : FormComponent(true), label(text), appId(app), formIndex(form), icon(image)
{
    setDimensions(w, static_cast<short>(Font::getFontHeight(FONT_BIG) + 4), 10);
}

Lua::LuaLink::~LuaLink() = default;

bool Lua::LuaLink::buttonClicked(ButtonCode key, int)
{
    if (key != KEY_ENTER)
        return false;
    if (FormManager* manager = FormManager::instance(nullptr)) {
        manager->addForm(new FormLuaApp(appId, formIndex, label, 0), true);
        notify(this);
    }
    returnFocus();
    return true;
}

void Lua::LuaLink::printComponent(DisplayAdapter* view, bool focused)
{
    if (!isVisible())
        return;
    focused = focused || isFocused();
    const int p = padding;
    const int w = view->getWidth();
    // A width of -1 means the full width of the view.
    const int areaWidth = width == -1 ? w : width;
    if (focused) {
        useRole(view, CR_HIGHLIGHT);
        view->filledRectangle(0, 0, extent(areaWidth), extent(height - 1));
    }
    useRole(view, focused ? CR_HIGHLIGHT_TEXT : CR_TEXT);
    if (icon)
        view->bitmap(*icon, p / 2, (height - icon->height) / 2, focused ? FONT_REVERSED : FONT_NORMAL);
    // Without an icon, 24 pixels are kept free in its place.
    const int x = p + (icon ? icon->width : 24);
    view->string(x, 2, label, focused ? FONT_BIG | FONT_REVERSED : FONT_BIG);
    useRole(view, CR_SECONDARY);
    view->line(0, height - 1, w - 1, height - 1);
    view->setColor(170, 170, 170, 170);
    view->string(w - 25, 0, "App", FONT_MINI);
}

void Lua::appendLuaLinks(Frame* frame, int menu)
{
    if (!frame || menu < 1)
        return;
    for (unsigned i = 0; i < luaScriptData.count(); ++i) {
        AppData& record = luaScriptData[i];
        for (unsigned char f = 1; f <= 2; ++f) {
            const AppForm& form = record.forms[f - 1];
            // Slot f - 1 counts as filled only when the form in it carries the number f.
            if (form.index != f || form.menu != menu)
                continue;
            LuaLink* link = new LuaLink(form.title, -1, record.appId, f, &Images::App);
            // Nonzero means the frame didn't take the link, so it is deleted here.
            if (frame->addComponent(link) != 0)
                delete link;
        }
    }
}
