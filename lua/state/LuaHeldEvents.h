#pragma once

#include "base/String.h"
#include "model/SwitchItem.h"

#include <cstdint>

class FormLuaApp;
struct LuaFormItem;

// Events for the applications that come while a collection holds the Lua state (keys and change
// hooks of an application screen, its init and close callbacks, registry references to release).
// They wait here in their order and are delivered once the state is back. Firmware thread.
namespace LuaHeldEvents {

// The value a change hook gets, taken when the widget changed.
struct ChangeValue {
    uint8_t kind = 0;
    int32_t integer = 0;
    SwitchItem item;
    String text;
};

// True while anything waits.
bool holdsAny();
// True while anything of this screen waits.
bool holds(const FormLuaApp* form);
// True when a new event must wait behind others: the state is lent, or events wait that cannot
// be delivered from here (those of another screen). Delivers what it can first.
bool mustHold(FormLuaApp* form);

void holdInit(FormLuaApp* form, int subForm);
void holdKey(FormLuaApp* form, int key);
void holdChange(FormLuaApp* form, const LuaFormItem& item);
// Runs the screen's close callback now, or holds it behind what waits; a held key or close
// carries the callback it calls, so a registration cleared meanwhile does not lose it.
void closeForm(unsigned appId, unsigned char formIndex);
// True while a held event carries this registry reference: its release waits behind it.
bool carries(int ref);
// Releases a registry reference now, or holds the release behind what waits (a held change may
// still need its callback).
void release(int ref);
// The screen goes away: its events stay and are delivered without it, unless its init never ran
// (then the application never saw the screen, and neither its events nor its close are kept).
// False in that case: no close callback is due.
bool forget(const FormLuaApp* form);

// Delivers held events in order while the state is not lent. From a screen (its timer or a key)
// it delivers its own events with their default actions, those of no screen, and those of a
// screen covered meanwhile (keys without default actions); it stops at the first event of another
// screen on top, and from the step (form null) at the first of the screen on top. True when
// anything ran.
bool deliver(FormLuaApp* form);

// Replays one held change (lua/screens/LuaForm.cpp); 0 done.
int runChange(unsigned appId, int ref, const ChangeValue& value);
// Takes the value a change hook of this item gets now (lua/screens/LuaForm.cpp).
void takeChange(const LuaFormItem& item, ChangeValue* value);

// Tests: drops everything held.
void clearForTest();

} // namespace LuaHeldEvents
