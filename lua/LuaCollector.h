#pragma once

// The full collection of the Lua state runs on a thread of its own: while it does, the state is
// lent to it and no Lua API call may be made on the state from the firmware thread. Periodic work
// (loop calls, paints) is skipped and keeps its last picture, events wait for the state's return.
namespace LuaCollector {

// True while a collection holds the state. Firmware thread.
bool stateLent();
// Waits until no collection holds the state (the few changes that cannot go without it).
void waitForState();
// Tests: marks the state lent (true) or returned (false) without any collection.
void lendForTest(bool lent);

} // namespace LuaCollector
