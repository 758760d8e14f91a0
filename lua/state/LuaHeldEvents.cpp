#include "lua/state/LuaHeldEvents.h"

#include "lua/screens/FormLuaApp.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaBudget.h"
#include "lua/state/LuaLibs.h"
#include "lua/state/LuaGate.h"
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
    // The registry reference it calls (a key's or a close's), taken when it was held: the
    // registration may be gone by the time it is delivered. Released only behind it.
    int32_t callback;
    unsigned generation;
    LuaHeldEvents::ChangeValue change;
};

// References come with the items of a screen, as many as an application makes: past this many
// held, a release is dropped (the reference then stays until the state closes). Keys, inits,
// changes and closes come at the pilot's pace and are each delivered once: they are never dropped
// for a release, and only past the second bound (minutes of the pilot's keys), where the keys that
// leave a screen still get in.
constexpr size_t kMaxHeld = 2048;
constexpr size_t kMaxPilotHeld = 8192;

std::deque<Event> held;
size_t heldReleases = 0;
bool delivering = false;

bool leavesScreen(const Event& event)
{
    if (event.kind == Kind::Close)
        return true;
    return event.kind == Kind::Key && (event.value == KEY_ESC || event.value == KEY_5 || event.value == KEY_POWER);
}

// Keeps the count of held releases as events leave the queue.
void popFront()
{
    if (held.front().kind == Kind::Unref)
        --heldReleases;
    held.pop_front();
}

bool push(Kind kind, FormLuaApp* form, uint32_t appId, uint8_t formIndex, int32_t value,
          int32_t callback = Lua::kNoRef)
{
    Event event{kind, form, appId, formIndex, value, callback, Lua::getGeneration(), {}};
    if (kind == Kind::Unref && heldReleases >= kMaxHeld)
        return false;
    if (held.size() - heldReleases >= kMaxPilotHeld && kind != Kind::Unref && !leavesScreen(event))
        return false;
    heldReleases += kind == Kind::Unref ? 1 : 0;
    held.push_back(event);
    return true;
}

// The registry reference of one callback of a registration, or none.
int32_t callbackOf(unsigned appId, unsigned char formIndex, int32_t Lua::AppForm::*ref)
{
    int position = -1;
    const Lua::AppForm* registration = Lua::getForm(appId, formIndex, &position);
    return registration && position >= 0 ? registration->*ref : Lua::kNoRef;
}

bool live(const Event& event)
{
    return Lua::isActive() && !Lua::isDisabled() && event.generation == Lua::getGeneration();
}

// Runs one event taken from the queue; false when its call was skipped (the step's budget was spent,
// or the state went away meanwhile): it is due again.
bool run(Event& event)
{
    if (!live(event))
        return true;
    LuaBudget::setCallSkipped(false);
    switch (event.kind) {
    case Kind::Init:
        if (event.form)
            event.form->runInit(event.value, true);
        break;
    case Kind::Key:
        if (event.form)
            event.form->handleKey(static_cast<ButtonCode>(event.value), true);
        else if (event.callback != Lua::kNoRef)
            Lua::runLuaCb(event.appId, event.callback, "i", event.value);
        break;
    case Kind::Change:
        LuaHeldEvents::runChange(event.appId, event.value, event.change);
        break;
    case Kind::Close:
        Lua::runLuaCb(event.appId, event.callback, "");
        break;
    case Kind::Unref:
        Lua::destroyCallback(event.value);
        return true;
    }
    return !lastCallSkipped() || !live(event);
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
    if (!LuaGate::mayUse(LuaGate::WhileLent::Hold))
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
    push(Kind::Key, form, form->appId, form->formIndex, key, callbackOf(form->appId, form->formIndex, &Lua::AppForm::keyRef));
}

void holdChange(FormLuaApp* form, const LuaFormItem& item)
{
    if (push(Kind::Change, form, form->appId, form->formIndex, item.callbackRef))
        takeChange(item, &held.back().change);
}

void closeForm(unsigned appId, unsigned char formIndex)
{
    const int32_t callback = callbackOf(appId, formIndex, &Lua::AppForm::closeRef);
    if (callback == Lua::kNoRef)
        return;
    if (!LuaGate::mayUse(LuaGate::WhileLent::Hold) || !held.empty()) {
        push(Kind::Close, nullptr, appId, formIndex, 0, callback);
        return;
    }
    // Skipped for the step's budget: delivered at a later step.
    LuaBudget::setCallSkipped(false);
    Lua::runLuaCb(appId, callback, "");
    if (lastCallSkipped())
        push(Kind::Close, nullptr, appId, formIndex, 0, callback);
}

bool carries(int ref)
{
    for (const Event& event : held)
        if (event.callback == ref && event.kind != Kind::Unref)
            return true;
    return false;
}

void release(int ref)
{
    if (ref == Lua::kNoRef || !Lua::isActive())
        return;
    if (!LuaGate::mayUse(LuaGate::WhileLent::Hold) || !held.empty())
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
            continue;
        } else {
            at->form = nullptr;
            ++at;
        }
    }
    return !initHeld;
}

bool deliver(FormLuaApp* form)
{
    if (delivering || held.empty() || !LuaGate::mayUse(LuaGate::WhileLent::Hold))
        return false;
    delivering = true;
    bool ran = false;
    while (!held.empty() && LuaGate::mayUse(LuaGate::WhileLent::Hold)) {
        Event& next = held.front();
        const bool other = next.form && next.form != form;
        // The screen on top delivers its own, with their default actions, from its timer.
        FormManager* manager = FormManager::instance(nullptr);
        if (other && (!manager || manager->getActiveForm() == next.form))
            break;
        // A screen closing takes no more events: the pilot's next keys were for the one below.
        if (next.form && next.form->closeRequest && next.kind != Kind::Unref) {
            popFront();
            continue;
        }
        Event event = std::move(next);
        popFront();
        // A screen covered meanwhile: its keys still reach the application, without a default
        // action (that would close the screen on top).
        if (other && event.kind == Kind::Key)
            event.form = nullptr;
        // One whose call was skipped goes back to the front for a later step; what follows it
        // waits behind it.
        if (!run(event)) {
            held.push_front(std::move(event));
            break;
        }
        ran = true;
    }
    delivering = false;
    return ran;
}

void clearForTest()
{
    held.clear();
    heldReleases = 0;
}

} // namespace LuaHeldEvents
