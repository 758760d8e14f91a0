#include "lua/Lua.h"

#include "base/Json.h"

// Stand-ins until the application manager lands: no runtime, nothing to restart.
bool Lua::isActive()
{
    return false;
}

void Lua::init() {}

// Stand-in until applications save parameters in the model: no list exists to free.
void Lua::DynamicParam::destroyList(DynamicParam*) {}

// Stand-ins until applications keep parameters in the model: none are written, none are read.
void Lua::saveJson(Json& json, Vector<LuaAppCfg>*)
{
    json.openArray();
    json.closeArray();
}

int Lua::loadFromJson(Model*, Vector<JsonKeyValue*>*)
{
    return 0;
}
