// The applications' file calls side by side with stock Lua 5.3 on the same files: rows ".../app"
// run an application's loop in the firmware's Lua (its io library, one step each), rows
// ".../stock" the same work in a plain state of the same Lua library (Debian's C++ build of Lua
// 5.3, the one the firmware links) with its standard io. Compare
// the rows of one run (--benchmark_enable_random_interleaving --benchmark_repetitions=5 takes
// them in turns, as the machine's load changes).
#include "base/Vector.h"
#include "lua/state/Lua.h"
#include "lua/state/LuaAppCfg.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaFileCalls.h"
#include "settings/Config.h"

#include "lua/state/LuaApi.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

namespace {

// The files of every row, made once: a 4 KB file, a folder of 500 small files, and a CSV of 1 MB.
class Files
{
public:
    Files()
    {
        const std::string root = dir_.path().toStdString();
        write(root + "/d4k.bin", std::string(4096, 'x'));
        QDir().mkpath(QString::fromStdString(root + "/many"));
        for (int i = 0; i < 500; ++i)
            write(root + "/many/file" + std::to_string(i) + ".txt", std::string(static_cast<size_t>(i % 50), 'y'));
        std::string csv;
        for (int i = 0; csv.size() < (1u << 20); ++i)
            csv += std::to_string(i) + ",12.5,-3.25,1013.2,GPS ok,47.3812,8.5411\n";
        write(root + "/data.csv", csv);
        QDir().mkpath(QString::fromStdString(root + "/Apps"));
    }
    QString path() const { return dir_.path(); }

private:
    static void write(const std::string& path, const std::string& bytes)
    {
        QFile file(QString::fromStdString(path));
        file.open(QIODevice::WriteOnly);
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    QTemporaryDir dir_;
};

Files& files()
{
    static Files* const instance = new Files;
    return *instance;
}

struct Row {
    const char* app;    // an application's loop
    const char* stock;  // the same in stock Lua
};

const Row kOpenReadClose{
    "return { loop = function() for i = 1, 100 do\n"
    "  local f = io.open('d4k.bin', 'r') io.read(f, 4096) io.close(f) end end }",
    "for i = 1, 100 do local f = io.open('d4k.bin', 'rb') f:read(4096) f:close() end"};

const Row kList{"return { loop = function() local n = 0 for name, kind, size in dir('many') do n = n + 1 end end }",
                "local n = 0 for name, kind, size in dir('many') do n = n + 1 end"};

const Row kCsvLines{"return { loop = function() local f = io.open('data.csv', 'r') local n = 0\n"
                    "  while io.readline(f) do n = n + 1 end io.close(f) end }",
                    "local f = io.open('data.csv', 'rb') local n = 0 while f:read('l') do n = n + 1 end f:close()"};

void runApp(benchmark::State& state, const Row& row)
{
    const QString old = QDir::currentPath();
    QDir::setCurrent(files().path());
    QFile app("Apps/stock.lua");
    app.open(QIODevice::WriteOnly);
    app.write(row.app);
    app.close();
    // Each step runs its application (no collection holds the state between two steps), with no
    // instruction limit: a listing or a whole file is more than one step's count of instructions.
    LuaCollector::setPatientForTest(true);
    const unsigned char limit = config.getLuaLimit();
    config.setLuaLimit(0);
    Vector<LuaAppCfg> list;
    LuaAppCfg cfg;
    cfg.appId = Lua::getIdFromString("stock.lua");
    list.append(cfg);
    Lua::loadApps(&list, false);
    Lua::runStep(Lua::APP_INIT, 0);
    const uint64_t answered = LuaFileCalls::answeredHere();
    for (auto _ : state)
        benchmark::DoNotOptimize(Lua::runStep(Lua::APP_LOOP, 0));
    // File calls answered on the firmware thread itself (the others went to workers).
    state.counters["here"] = benchmark::Counter(static_cast<double>(LuaFileCalls::answeredHere() - answered),
                                                benchmark::Counter::kAvgIterations);
    const Lua::AppData* record = Lua::getAppById(cfg.appId);
    if (!record || record->status != 0)
        state.SkipWithError("the application stopped");
    Lua::close();
    config.setLuaLimit(limit);
    LuaCollector::setPatientForTest(false);
    QDir::setCurrent(old);
}

// Stock Lua has no listing of its own: this stands in for LuaFileSystem's dir with its attributes
// (a name, its kind and size for each entry), which is what an application's dir answers.
int stockDirNext(lua_State* L)
{
    DIR* dir = *static_cast<DIR**>(lua_touserdata(L, lua_upvalueindex(1)));
    while (dirent* entry = dir ? readdir(dir) : nullptr) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat st;
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        lua_pushstring(L, entry->d_name);
        lua_pushstring(L, S_ISDIR(st.st_mode) ? "folder" : "file");
        lua_pushinteger(L, static_cast<lua_Integer>(st.st_size));
        return 3;
    }
    return 0;
}

int stockDirGc(lua_State* L)
{
    DIR** dir = static_cast<DIR**>(lua_touserdata(L, 1));
    if (*dir)
        closedir(*dir);
    *dir = nullptr;
    return 0;
}

int stockDir(lua_State* L)
{
    const char* folder = luaL_checkstring(L, 1);
    DIR** dir = static_cast<DIR**>(lua_newuserdata(L, sizeof(DIR*)));
    *dir = opendir(folder);
    if (luaL_newmetatable(L, "stock.dir")) {
        lua_pushcfunction(L, stockDirGc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, stockDirNext, 1);
    return 1;
}

void runStock(benchmark::State& state, const Row& row)
{
    const QString old = QDir::currentPath();
    QDir::setCurrent(files().path());
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "dir", stockDir);
    if (luaL_loadstring(L, row.stock) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
    } else {
        const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
        for (auto _ : state) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
            if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
                state.SkipWithError(lua_tostring(L, -1));
                break;
            }
        }
    }
    lua_close(L);
    QDir::setCurrent(old);
}

// 100 opens of a 4 KB file, its 4 KB read and a close, a step.
void BM_FilesOpenRead4KClose(benchmark::State& state, bool stock)
{
    stock ? runStock(state, kOpenReadClose) : runApp(state, kOpenReadClose);
}
BENCHMARK_CAPTURE(BM_FilesOpenRead4KClose, app, false);
BENCHMARK_CAPTURE(BM_FilesOpenRead4KClose, stock, true);

// A listing of a folder of 500 files: each entry's name, kind and size.
void BM_FilesList500(benchmark::State& state, bool stock)
{
    stock ? runStock(state, kList) : runApp(state, kList);
}
BENCHMARK_CAPTURE(BM_FilesList500, app, false);
BENCHMARK_CAPTURE(BM_FilesList500, stock, true);

// Every line of a CSV file of 1 MB.
void BM_FilesCsvLines(benchmark::State& state, bool stock)
{
    stock ? runStock(state, kCsvLines) : runApp(state, kCsvLines);
}
BENCHMARK_CAPTURE(BM_FilesCsvLines, app, false);
BENCHMARK_CAPTURE(BM_FilesCsvLines, stock, true);

} // namespace
