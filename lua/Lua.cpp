#include "lua/Lua.h"

#include "base/Json.h"

#include <atomic>

namespace {

std::atomic<bool> reloadRequest{false};
bool activeStandIn = false;
Lua::LogfileWriter logfileWriter = nullptr;

} // namespace

// Stand-ins until the application manager lands: no runtime, nothing to restart.
bool Lua::isActive()
{
    return activeStandIn;
}

void Lua::setActiveStandIn(bool active)
{
    activeStandIn = active;
}

void Lua::setLogfileWriterStandIn(LogfileWriter writer)
{
    logfileWriter = writer;
}

// Stand-ins until applications register log variables: no rows.
int Lua::runSaveLogfileHeader(String&, FILE**)
{
    return 0;
}

int Lua::runSaveLogfile(String& buffer, FILE** file, unsigned int time)
{
    return logfileWriter ? logfileWriter(buffer, file, time) : 0;
}

void Lua::init() {}

int Lua::runStep(AppFunctions, int)
{
    return 3;
}

int Lua::loadApps(Vector<LuaAppCfg>*, bool)
{
    return 0;
}

void Lua::backupAppParams(Vector<LuaAppCfg>*) {}

void Lua::close() {}

// Stand-ins until the applications run: the stream keeps nothing, and there are no windows to list.
void Lua::publishQVStream(const unsigned char*, unsigned char) {}

void Lua::appendLuaTelemetry(Vector<String*>&, Vector<TimerTelemList>&) {}

// Stand-ins: no application registers a telemetry window yet.
Lua::TelemetryWindow* Lua::getTelemetry(unsigned int, unsigned char)
{
    return nullptr;
}

void Lua::runPrintTelemetry(unsigned int, unsigned char, DisplayAdapter*) {}

void Lua::appendLuaLinks(Frame*, int) {}

void Lua::checkLuaImmediateForm() {}

void Lua::setReloadRequest()
{
    reloadRequest.store(true);
}

bool Lua::isReloadRequest()
{
    return reloadRequest.load();
}

void Lua::clearReloadRequest()
{
    reloadRequest.store(false);
}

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
