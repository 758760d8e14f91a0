#pragma once

struct lua_State;

// The places every application of the one state shares (the globals, the libraries' tables, the
// string metatable and the libraries' named ones, package.loaded) and what stopping one of them
// does there: what it replaced is put back, what it added goes, unless a running application uses
// it (a module it required, a name its code uses), which stays, on the stopped one's account. Each
// value belongs to the application whose code made it (the allocator's tag). Firmware thread,
// holding the state.
namespace LuaShared {

// The state's libraries are open: what the shared places hold now is what a stopped application's
// replacements give back.
void keepOriginals(lua_State* L);

// A chunk was compiled for the application `appId` (the function at `index`): the names its code
// uses (its string constants: a global's name is one) are kept for it, and for the module `module`
// when that is what it is (null: none).
void noteChunk(lua_State* L, int index, unsigned appId, const char* module);

// The application `appId` required the module `name`.
void noteRequire(lua_State* L, const char* name, unsigned appId);

// The application `appId` is stopped: in each shared place, each value its code made goes back to
// what the place held when the libraries were opened; one there was none for goes, unless a
// running application required it (a module: the functions it reaches become that application's,
// so that its code runs on; its data stays the stopped one's) or that application's code uses its
// name (it stays, the stopped one's).
void giveBack(lua_State* L, unsigned appId);

} // namespace LuaShared
