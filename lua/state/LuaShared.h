#pragma once

#include "lua/state/LuaGate.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>
struct lua_State;

// The places every application of the one state shares (the globals, the libraries' tables, the
// string metatable and the libraries' named ones, package.loaded, and the metatables of them all)
// and what stopping one of them does there: what it changed is put back, whatever the value (a
// deletion included), and what it added goes, unless it is a module a running application
// required (it stays). What a module's main code makes and changes is the module's (kModuleMade),
// given back when no running application that required it is left. Who changed or added what is
// seen at the end of each piece of an application's code (a call, a main chunk, a finalizer) and
// where another application's code takes over inside a call or gives back, so that a change is the
// application's whose code made it; a value its code made (the allocator's tag) is its own
// wherever it was put. Firmware thread, holding the state.
namespace LuaShared {

// The state's libraries are open: what the shared places hold now is what a stopped application's
// changes give back.
LUA_NEEDS_STATE void keepOriginals(lua_State* L);

// The application `appId` (or a module whose main code asks: its tag) required the module `name`.
// The named metatables a library module made on its first load are shared places from now on.
LUA_NEEDS_STATE void noteRequire(lua_State* L, const char* name, unsigned appId);

// The module `name` is loaded for `requester` (an application, or a module's tag): the tag of what
// its main code makes and changes (kModuleMade), kept on the account of the first of its requirers
// that runs, whatever the order they were started in. 0 (what it makes is the requester's) once
// the state has had its most modules.
unsigned moduleTag(const char* name, unsigned requester);

// Code of the application `appId` ran: what differs in the shared places since the last look is
// its change or addition. A function of an application's put where the library had one is kept
// behind a stand-in that calls it while that application runs and what it replaced once it is
// stopped, so that a neighbour's cached reference keeps working. A table whose bytes are those the
// last look left is not looked at key by key (the look after a call that changed nothing allocates
// nothing and calls no Lua). Allocates only for a key that is new and for the copy of a table that
// changed, and fails, leaving the look undone, when the pool has no room: a table's look cut so is
// not made again while the table holds what it held then and the pool has no room; made once there
// is room, what it finds is the changes of the application whose look was cut, but in a slot
// changed since (all of them where the table moved since: the application's whose look it is).
LUA_NEEDS_STATE void noteChanges(lua_State* L, unsigned appId);

// The manager's own code put what differs in the shared places since the last look: it is the
// library's, and stays whoever is stopped.
LUA_NEEDS_STATE void keepAsLibrary(lua_State* L);

// The code of the application `appId` (0: none) runs from here on, until the next call: where a
// function of its own stands behind a stand-in, the shared table shows it that function itself
// (`string.format == myfmt` holds for it), and the stand-in to every other code. Allocates
// nothing and calls no Lua.
LUA_NEEDS_STATE void showPatches(lua_State* L, unsigned appId);

// The application `appId` is stopped: see above. A module's values stay while a running
// application required it: the next one keeps them on its account, and what the module's main code
// changed in the shared places is given back when the last one is stopped. Allocates nothing but to put back a key it
// deleted, and to keep the stack of a module's hand-over; what cannot be done stays as it stands.
LUA_NEEDS_STATE void giveBack(lua_State* L, unsigned appId);

// A new run of the application `appId` starts where an earlier one was stopped and given back:
// what the watch keeps of the earlier run (its values under another application's, the keys it
// added that another took out, its place among a module's requirers) is forgotten, so that nothing
// takes the new run for it. Allocates nothing.
LUA_NEEDS_STATE void forgetRun(lua_State* L, unsigned appId);

// Tests: the looks find no room for the holder of a copy's keys (as in a pool with no block for
// it), and take their copies without one. Firmware thread.
void refuseHoldersForTest(bool refuse);

// Tests: the looks find no room in the pool (as in a pool with less than they keep free), and how
// many looks at every key of a table were begun.
void refuseRoomForTest(bool refuse);
uint64_t fullLooksForTest();

// Tests: what the watch keeps for the shared table at `index`: the table's own blocks, the heap its
// copy takes (what its vectors hold room for), and the pool's blocks of its records (what the last
// look saw, who put it, what that replaced, the holder of the copy's keys) by the tag of each
// block (the application on whose account it is kept; 0: the manager's).
struct RecordBytes {
    size_t table = 0;
    size_t heap = 0;
    size_t pool = 0;
    std::vector<std::pair<unsigned, size_t>> poolByTag;
};
LUA_NEEDS_STATE RecordBytes recordBytesForTest(lua_State* L, int index);

} // namespace LuaShared
