// The loader: an application's file read and its main chunk run in a frame of its own, its record
// made, freed or kept as a placeholder; the listed applications found in Apps/ and loaded in order.
#include "lua/state/Lua.h"

#include "base/Crc16.h"
#include "base/FileHelpers.h"
#include "base/Json.h"
#include "base/HostLog.h"
#include "base/MemoryPool.h"
#include "devices/DeviceStruct.h"
#include "lua/state/LuaAppCfg.h"
#include "model/Model.h"
#include "lua/state/LuaLibs.h"
#include "lua/state/LuaBudget.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaGate.h"
#include "lua/state/LuaManagerInternal.h"
#include "lua/state/LuaOutside.h"
#include "lua/state/LuaShared.h"
#include "settings/Config.h"

#include "lua/state/LuaApi.h"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <ctime>
#include <cstring>
#include <utility>

using namespace LuaManager;

namespace LuaManager {

struct LoadContext {
    const char* path;
    Lua::AppData* record;
    // The file's bytes when read before, else it is read here.
    const std::string* bytes;
};

LUA_NEEDS_STATE void loadBody(lua_State* L, void* context)
{
    LoadContext* load = static_cast<LoadContext*>(context);
    Lua::AppData& record = *load->record;
    const int base = lua_gettop(L);
    int rc = load->bytes ? loadAppChunk(L, load->path, *load->bytes, "bt") : loadAppFile(L, load->path, "bt");
    if (rc == LUA_OK) {
        // The main code runs on a call thread, as a call does: where it waits for a collection,
        // the load goes on at the application's next loop turn once that is over (runApp).
        lua_State* co = pushCallThread(L);
        lua_insert(L, -2);
        lua_xmove(L, co, 1);
        LuaBudget::armHook(co);
        loadingAppId = record.appId;
        LuaBudget::heapOwnerMayChange();
        {
            AppCode code;
            LuaShared::showPatches(L, record.appId);
            rc = resumeCall(L, co, base + 1, 0, 1);
            if (LuaGate::isCurrent(L))
                LuaShared::showPatches(L, 0);
        }
        loadingAppId = 0;
        LuaBudget::heapOwnerMayChange();
        LuaShared::noteChanges(L, record.appId);
        if (rc == LUA_YIELD) {
            WaitingCall how;
            how.loading = true;
            if (LuaGate::isCurrent(L) && keepWaiting(L, base + 1, record.appId, how)) {
                lua_settop(L, base);
                return;
            }
            lua_settop(L, base);
            lua_pushliteral(L, "not enough memory");
            rc = LUA_ERRMEM;
        }
    }
    if (rc != LUA_OK) {
        writeAppError(record.fileName, LuaBudget::watch().memoryOut ? "not enough memory" : topText(L));
        record.status = 2;
    } else {
        takeAppTable(L, record);
    }
    lua_settop(L, base);
}

void fileNameOf(const char* path, char* out)
{
    const char* slash = std::strrchr(path, '/');
    const char* start = slash ? slash + 1 : path;
    const char* dot = std::strrchr(start, '.');
    size_t length = dot ? static_cast<size_t>(dot - start) : std::strlen(start);
    if (length > 14)
        length = 14;
    std::memcpy(out, start, length);
    out[length] = '\0';
}

unsigned idOfName(const char* name)
{
    return getCrc16Init(name, static_cast<unsigned>(std::strlen(name)), 0);
}

} // namespace

namespace LuaManager {

// A new run of an application that ran in this state before (a load that failed, started again):
// what its earlier run left in the shared places was given back at its stop, and what the watch
// keeps of that run is not taken for this one's; this one's stop gives back again.
LUA_NEEDS_STATE void newRun(lua_State* L, unsigned appId)
{
    for (unsigned i = 0; i < givenBackCount; ++i) {
        if (givenBack[i] == appId) {
            givenBack[i] = givenBack[--givenBackCount];
            beginRun(appId);
            LuaShared::forgetRun(L, appId);
            LuaOutside::leaveBehind(appId);
            return;
        }
    }
}

} // namespace LuaManager

namespace {

// Loads of applications so far (AppData::instance).
unsigned instances = 0;

} // namespace

unsigned Lua::instanceOf(unsigned appId)
{
    const AppData* record = appId ? getAppById(appId) : nullptr;
    return record ? record->instance : instances;
}

int Lua::load(const char* path, AppData& record, const std::string* bytes)
{
    record.instance = ++instances;
    record.status = 0;
    record.maxCpu = 0;
    record.name = record.author = record.version = nullptr;
    fileNameOf(path, record.fileName);
    for (int& ref : record.functionRefs)
        ref = kNoRef;
    record.paramsRef = kNoRef;
    if (isDisabled() || !isActive())
        return 3;
    protect([](lua_State* state, void* context) LUA_NEEDS_STATE { newRun(state, *static_cast<unsigned*>(context)); },
            &record.appId);
    {
        // The chunk's main code is the application's: another one's code it calls runs as a guest.
        GuardedSequence sequence(nullptr, kTimeBoundNs, false, record.appId);
        LoadContext context{path, &record, bytes};
        protect(loadBody, &context);
    }
    if (isDisabled())
        return 3;
    if (record.status == 0)
        return 0;
    freeApp(record);
    return record.status;
}

namespace LuaManager {

// What a stopped application replaced in the shared places is put back, and what it left there
// that no running application uses goes with the next collection. Once per application and state.
LUA_NEEDS_STATE void giveBack(lua_State* L, unsigned appId)
{
    for (unsigned i = 0; i < givenBackCount; ++i)
        if (givenBack[i] == appId)
            return;
    if (givenBackCount < Lua::kMaxApps)
        givenBack[givenBackCount++] = appId;
    LuaShared::giveBack(L, appId);
}

} // namespace

void Lua::freeApp(AppData& record)
{
    if (!isActive())
        return;
    LuaGate::waitForState();
    parkParams(record);
    protect(
        [](lua_State* state, void* context) LUA_NEEDS_STATE {
            AppData& r = *static_cast<AppData*>(context);
            auto release = [state](int32_t& ref) LUA_NEEDS_STATE {
                if (ref != kNoRef)
                    luaL_unref(state, LUA_REGISTRYINDEX, ref);
                ref = kNoRef;
            };
            for (int32_t& ref : r.functionRefs)
                release(ref);
            for (AppForm& form : r.forms) {
                release(form.initRef);
                release(form.keyRef);
                release(form.printRef);
                release(form.closeRef);
            }
            for (AppTelemetry& window : r.telemetry)
                release(window.printRef);
            release(r.paramsRef);
            dropWaiting(state, r.appId);
            if (r.status != 0 && r.appId != 0)
                giveBack(state, r.appId);
        },
        &record);
    // What the application held goes with the next collection.
    requestCollection();
}

int Lua::loadFileAppend(const char* path, unsigned appId)
{
    return loadAppend(path, appId, nullptr);
}

int Lua::loadAppend(const char* path, unsigned appId, const std::string* bytes)
{
    if (!isActive())
        init();
    LuaGate::waitForState();
    if (luaScriptData.count() >= kMaxApps)
        return 1;
    AppData record;
    record.appId = appId;
    if (isDisabled() || load(path, record, bytes) != 0) {
        if (isActive() && !isDisabled()) {
            protect(
                [](lua_State* state, void* context) LUA_NEEDS_STATE {
                    for (int32_t ref : static_cast<AppData*>(context)->textRefs)
                        if (ref != kNoRef)
                            luaL_unref(state, LUA_REGISTRYINDEX, ref);
                },
                &record);
        }
        return 5;
    }
    luaState = 1;
    luaScriptData[luaScriptData.n++] = record;
    appsSorted = false;
    LuaBudget::heapOwnerMayChange();
    return 0;
}

void Lua::sortApps()
{
    if (appsSorted)
        return;
    for (unsigned i = 1; i < luaScriptData.count(); ++i)
        for (unsigned j = i; j > 0 && luaScriptData[j - 1].appId > luaScriptData[j].appId; --j)
            std::swap(luaScriptData[j - 1], luaScriptData[j]);
    appsSorted = true;
    // The calls in progress name their applications by place in the list.
    LuaBudget::heapOwnerMayChange();
}

int Lua::loadApps(Vector<LuaAppCfg>* list, bool backup)
{
    AppFiles files;
    readApps(appIdsOf(list), &files);
    return loadApps(files, list, backup);
}

std::vector<unsigned> Lua::appIdsOf(const Vector<LuaAppCfg>* list)
{
    std::vector<unsigned> ids;
    for (unsigned i = 0; list && i < list->count(); ++i)
        ids.push_back((*list)[i].appId);
    return ids;
}

void Lua::readApps(const std::vector<unsigned>& wanted, AppFiles* out)
{
    out->files.clear();
    DIR* folder = opendir("./Apps");
    if (!folder) {
        createDir("Apps");
        return;
    }
    while (dirent* entry = readdir(folder)) {
        const char* name = entry->d_name;
        if (name[0] == '.')
            continue;
        String path("./Apps/");
        path.append(name);
        struct stat info;
        if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
            continue;
        const char* dot = std::strrchr(name, '.');
        if (!dot)
            continue;
        char ext[4] = {};
        const size_t extLength = std::strlen(dot + 1);
        if (extLength == 0 || extLength > 3)
            continue;
        for (size_t i = 0; i < extLength; ++i)
            ext[i] = static_cast<char>(dot[1 + i] >= 'a' && dot[1 + i] <= 'z' ? dot[1 + i] - 32 : dot[1 + i]);
        if (std::strcmp(ext, "LUA") != 0 && std::strcmp(ext, "LC") != 0 && std::strcmp(ext, "LC2") != 0)
            continue;
        const unsigned id = idOfName(name);
        bool listed = false;
        for (unsigned want : wanted)
            listed = listed || want == id;
        bool seen = false;
        for (const AppFiles::File& file : out->files)
            seen = seen || file.appId == id;
        if (!listed || seen)
            continue;
        AppFiles::File file;
        file.path = path.c_str();
        file.appId = id;
        file.read = readWholeFile(file.path.c_str(), &file.bytes) == 0;
        out->files.push_back(std::move(file));
    }
    closedir(folder);
}

int Lua::loadApps(const AppFiles& files, Vector<LuaAppCfg>* list, bool backup)
{
    if (backup && list && list->count() > 0)
        backupAppParams(list);
    init();
    int result = 0;
    for (const AppFiles::File& file : files.files) {
        const unsigned id = file.appId;
        if (getAppById(id))
            continue;
        LuaAppCfg* listed = nullptr;
        for (unsigned i = 0; list && i < list->count() && !listed; ++i)
            if ((*list)[i].appId == id)
                listed = &(*list)[i];
        if (!listed)
            continue;
        if (!file.read) {
            char name[sizeof AppData().fileName];
            fileNameOf(file.path.c_str(), name);
            writeAppError(name, ("cannot open " + file.path).c_str());
            result = 5;
            continue;
        }
        const int rc = loadAppend(file.path.c_str(), id, &file.bytes);
        if (rc != 0) {
            result = rc;
        } else if (AppData* record = getAppById(id)) {
            record->paramsRef = dynamicToLuaTable(listed->params);
            record->paramsCopyDue = 1;
            std::printf("Loaded app: %s, Ver. %s\n", file.path.c_str(), record->version ? record->version : "");
            std::fflush(stdout);
        }
    }
    for (unsigned i = 0; list && i < list->count(); ++i) {
        const unsigned id = (*list)[i].appId;
        if (getAppById(id) || luaScriptData.count() >= kMaxApps)
            continue;
        AppData placeholder;
        placeholder.appId = id;
        placeholder.status = 1;
        // An application that does not load keeps its parameters for the next save and load.
        placeholder.parked = (*list)[i].params;
        (*list)[i].params = nullptr;
        luaScriptData[luaScriptData.n++] = placeholder;
        appsSorted = false;
        LuaBudget::heapOwnerMayChange();
    }
    for (unsigned i = 0; list && i < list->count(); ++i) {
        DynamicParam::destroyList((*list)[i].params);
        (*list)[i].params = nullptr;
    }
    sortApps();
    return result;
}

int Lua::loadSingleFile(const char* path, unsigned* appId, unsigned char flags, const std::string* bytes)
{
    *appId = 0;
    if (!path || !std::strchr(path, '/'))
        return 5;
    static const char kPrefix[] = "./Apps/";
    if (std::strncmp(path, kPrefix, sizeof kPrefix - 1) != 0 || !isConfinedName(path + sizeof kPrefix - 1))
        return 5;
    const unsigned id = idOfName(std::strrchr(path, '/') + 1);
    *appId = id;
    if (getAppById(id))
        return 0;
    if (!(flags & 1))
        return 0;
    int rc = loadAppend(path, id, bytes);
    sortApps();
    if (rc == 0 && (flags & 2)) {
        AppData* record = getAppById(id);
        WaitingCall* waiting = record ? waitingOf(id) : nullptr;
        if (waiting && waiting->loading) {
            // Its load waits for a collection: the init call follows it.
            waiting->initDue = true;
            waiting->initValue = 1;
        } else if (!record || runLuaCb(id, record->functionRefs[APP_INIT], "i", 1) != 0) {
            rc = 5;
        }
    }
    return rc;
}
