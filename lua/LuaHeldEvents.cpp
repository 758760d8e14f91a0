#include "lua/LuaHeldEvents.h"

#include "lua/FormLuaApp.h"
#include "lua/Lua.h"
#include "lua/LuaCollector.h"
#include "ui/FormManager.h"

#include <deque>

namespace {

enum class Kind : uint8_t { Init, Key, Change, Close, Unref };

struct Event {
    Kind kind;
    // The screen it goes to with its default actions; null once the screen went.
    FormLuaApp* form;
    uint32_t appId;
    uint8_t formIndex;
    int32_t value;
    unsigned generation;
    LuaHeldEvents::ChangeValue change;
};

// Keys, changes and screens come at the pilot's pace and references with the items of a screen;
// past this many the newest is dropped (a reference then stays until the state closes).
constexpr size_t kMaxHeld = 2048;

std::deque<Event> held;
bool delivering = false;

void push(Kind kind, FormLuaApp* form, uint32_t appId, uint8_t formIndex, int32_t value)
{
    if (held.size() >= kMaxHeld)
        return;
    Event event{kind, form, appId, formIndex, value, Lua::getGeneration(), {}};
    held.push_back(event);
}

bool live(const Event& event)
{
    return Lua::L && !Lua::isDisabled() && event.generation == Lua::getGeneration();
}

// Runs one event taken from the queue.
void run(Event& event)
{
    if (!live(event))
        return;
    switch (event.kind) {
    case Kind::Init:
        if (event.form)
            event.form->runInit(event.value, true);
        break;
    case Kind::Key:
        if (event.form)
            event.form->handleKey(static_cast<ButtonCode>(event.value), true);
        else
            Lua::runKeypressed(event.appId, event.formIndex, event.value);
        break;
    case Kind::Change:
        LuaHeldEvents::runChange(event.appId, event.value, event.change);
        break;
    case Kind::Close:
        Lua::runCloseForm(event.appId, event.formIndex);
        break;
    case Kind::Unref:
        Lua::destroyCallback(event.value);
        break;
    }
}

} // namespace

namespace LuaHeldEvents {

bool holdsAny()
{
    return !held.empty();
}

bool holds(const FormLuaApp* form)
{
    for (const Event& event : held)
        if (event.form == form)
            return true;
    return false;
}

bool mustHold(FormLuaApp* form)
{
    if (LuaCollector::stateLent())
        return true;
    if (held.empty())
        return false;
    deliver(form);
    return !held.empty();
}

void holdInit(FormLuaApp* form, int subForm)
{
    push(Kind::Init, form, form->appId, form->formIndex, subForm);
}

void holdKey(FormLuaApp* form, int key)
{
    push(Kind::Key, form, form->appId, form->formIndex, key);
}

void holdChange(FormLuaApp* form, const LuaFormItem& item)
{
    if (held.size() >= kMaxHeld)
        return;
    push(Kind::Change, form, form->appId, form->formIndex, item.callbackRef);
    takeChange(item, &held.back().change);
}

void closeForm(unsigned appId, unsigned char formIndex)
{
    if (LuaCollector::stateLent() || !held.empty())
        push(Kind::Close, nullptr, appId, formIndex, 0);
    else
        Lua::runCloseForm(appId, formIndex);
}

void release(int ref)
{
    if (ref == Lua::kNoRef || !Lua::L)
        return;
    if (LuaCollector::stateLent() || !held.empty())
        push(Kind::Unref, nullptr, 0, 0, ref);
    else
        Lua::destroyCallback(ref);
}

bool forget(const FormLuaApp* form)
{
    bool initHeld = false;
    for (const Event& event : held)
        initHeld = initHeld || (event.form == form && event.kind == Kind::Init);
    for (auto at = held.begin(); at != held.end();) {
        if (at->form != form) {
            ++at;
        } else if (initHeld && at->kind != Kind::Unref) {
            at = held.erase(at);
        } else {
            at->form = nullptr;
            ++at;
        }
    }
    return !initHeld;
}

bool deliver(FormLuaApp* form)
{
    if (delivering || held.empty() || LuaCollector::stateLent())
        return false;
    delivering = true;
    bool ran = false;
    while (!held.empty() && !LuaCollector::stateLent()) {
        Event& next = held.front();
        const bool other = next.form && next.form != form;
        // The screen on top delivers its own, with their default actions, from its timer.
        FormManager* manager = FormManager::instance(nullptr);
        if (other && (!manager || manager->getActiveForm() == next.form))
            break;
        Event event = std::move(next);
        held.pop_front();
        // A screen closing takes no more events: the pilot's next keys were for the one below.
        if (event.form && event.form->closeRequest && event.kind != Kind::Unref)
            continue;
        // A screen covered meanwhile: its keys still reach the application, without a default
        // action (that would close the screen on top).
        if (other && event.kind == Kind::Key)
            event.form = nullptr;
        run(event);
        ran = true;
    }
    delivering = false;
    return ran;
}

void clearForTest()
{
    held.clear();
}

} // namespace LuaHeldEvents
