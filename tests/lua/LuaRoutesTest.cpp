/*
 * Drives file, chunk loading and serial calls from inside a running Lua application and checks
 * what each may reach. The fixture builds a data folder with links leading out of it and within
 * it, then starts a host application that takes one job at a time from a global. Each test hands
 * over Lua snippets, steps the firmware until the result is there and compares it as text joined
 * by "|", where the first field is pcall's own success flag. Most tests also look at the disk from
 * the host side, and they finish by proving that the application still runs.
 */
#include "lua/state/LuaCollector.h"
#include "lua/state/Lua.h"
#include "tests/lua/HeldState.h"
#include "lua/state/LuaAppCfg.h"
#include "lua/libs/SerialPortWrapper.h"
#include "tests/lua/ListedPorts.h"
#include "settings/Config.h"
#include "tests/lua/LuaJob.h"
#include "tests/ui/DialogFixture.h"

#include "lua/state/LuaApi.h"

#include <QImage>
#include <QTemporaryDir>

#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// An application on the running firmware that runs the chunk in its global "job" under pcall
// and keeps the results in "result"; a folder outside the data folder with links to it.
class LuaRoutesTest : public DialogFixture
{
protected:
    // The files and links must be in place before the application is loaded at the end, because
    // loading reads Apps/host.lua. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        DialogFixture::SetUp();
        config.setDebug(0);
        config.setLuaLimit(1);
        ASSERT_TRUE(outside.isValid());
        const std::string out = outside.path().toStdString();
        writeOutside("secret.txt", "secret");
        writeOutside("code.lua", "return 7");
        // This picture is 4 pixels wide and the one in Logs is 5, just as the two code.lua files
        // return 7 and 8. A result therefore shows which side of the folder's border it came from.
        ASSERT_TRUE(QImage(4, 3, QImage::Format_ARGB32).save(outside.filePath("pic.png")));
        const TempDataDir& data = harness.dataDir();
        data.write("Logs/inside.txt", "inside");
        data.write("Logs/code.lua", "return 8");
        data.write("Apps/note.txt", "note");
        data.write("Data/keep.txt", "keep");
        ASSERT_TRUE(QImage(5, 2, QImage::Format_ARGB32).save(QString::fromStdString(data.path() + "/Logs/pic.png")));
        // The link names are relative, so this relies on the data folder being the current
        // directory.
        ASSERT_EQ(symlink(out.c_str(), "Apps/out"), 0);
        // A relative target counts from the folder that holds the link, so "../Logs" seen from
        // Apps is the Logs folder of the data folder.
        ASSERT_EQ(symlink("../Logs", "Apps/in"), 0);
        // The target is never created by the test. If an open for writing followed this link,
        // missing.txt would appear outside, which the link test looks for.
        ASSERT_EQ(symlink((out + "/missing.txt").c_str(), "Apps/dangling"), 0);
        ASSERT_EQ(symlink((out + "/gone").c_str(), "Apps/gone"), 0);

        // The job is cleared before it runs, so a later loop call cannot run it again. table.pack
        // keeps the count in n, so nil results in the middle or at the end are not lost.
        data.write("Apps/host.lua", "return { loop = function()\n"
                                    "  local j = job\n"
                                    "  if j then job = nil result = table.pack(pcall(j)) end\n"
                                    "end }");
        harness.runOnFirmware([] {
            config.model.luaApps.clear();
            LuaAppCfg app;
            app.appId = Lua::getIdFromString("host.lua");
            config.model.luaApps.append(app);
            Lua::loadApps(&config.model.luaApps, false);
            Lua::runStep(Lua::APP_INIT, 0);
        });
    }

    void TearDown() override
    {
        // Lua closes first, while the list that was given to loadApps still has its entry; only
        // then are the list and the serial ports cleared.
        harness.runOnFirmware([] {
            Lua::close();
            Lua::luaState = 0;
            config.model.luaApps.clear();
            serial.deInit();
        });
        // Repeated here for a serial test that a failed ASSERT ended early: the registered pointer
        // refers to a member of this fixture and must not outlive it.
        hostSerialPorts.set(nullptr);
    }

    void writeOutside(const std::string& name, const std::string& content)
    {
        FILE* file = std::fopen(outside.filePath(QString::fromStdString(name)).toLocal8Bit().constData(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    }
    // QFile::exists follows links, so this asks for a real file or folder behind the name.
    bool existsOutside(const std::string& name) { return QFile::exists(outside.filePath(QString::fromStdString(name))); }

    // Runs code inside the application at the next firmware step; its results joined by "|".
    std::string run(const std::string& code)
    {
        std::string failed;
        // A text returned by put means that the job could not be set up; it becomes the result of
        // the run, so the comparison shows it.
        harness.runOnFirmware([&] { failed = LuaJob::put(code, "job", "result"); });
        if (!failed.empty())
            return failed;
        // This step lets the host application's loop call pick up the job.
        harness.step();
        // A job may still be waiting in a call after that step. The first function lets the
        // collector finish and steps once more, the second tells whether a call still waits; the
        // result is read only after this.
        LuaJob::finishWaiting(
            [this] {
                LuaCollector::awaitEndForTest();
                harness.step();
            },
            [this] {
                bool waits = false;
                harness.runOnFirmware([&] { waits = waitingCallCount() > 0; });
                return waits;
            });
        std::string text;
        harness.runOnFirmware([&] { text = LuaJob::results("result", true); });
        return text;
    }

    // All cases share one Lua state and one data folder and run in the order given, so a case may
    // build on files an earlier one left. A mismatch is reported with its snippet and the rest
    // still run.
    void expectCases(const std::vector<std::pair<std::string, std::string>>& cases)
    {
        for (const auto& c : cases)
            EXPECT_EQ(run(c.first), c.second) << c.first;
    }

    // The firmware steps on and the application still runs.
    void expectSteppingOn()
    {
        // Three steps must raise the counter by exactly three, and a fresh job must still get an
        // answer, so both the firmware and the application are seen alive.
        const int before = harness.steps();
        EXPECT_TRUE(harness.step(3));
        EXPECT_EQ(harness.steps(), before + 3);
        EXPECT_EQ(run("return 'on'"), "true|on");
        const Lua::AppData* app = Lua::getAppById(Lua::getIdFromString("host.lua"));
        // Stops here when the application is gone, since the next line reads through the pointer.
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->status, 0);
    }

    // A precompiled chunk of "return 5", made by the firmware's Lua.
    std::string dumpedChunk()
    {
        std::string bytes;
        harness.runOnFirmware([&] {
            if (luaL_loadstring(heldState(), "return string.dump(function() return 5 end)") == LUA_OK
                && lua_pcall(heldState(), 0, 1, 0) == LUA_OK) {
                // Bytecode may hold zero bytes, so the length is taken from Lua. The bytes are
                // copied before the pop, after which Lua may free the string.
                size_t length = 0;
                const char* text = lua_tolstring(heldState(), -1, &length);
                bytes.assign(text, length);
            }
            // One value is on the stack whichever way the condition went: the dumped string, or
            // the error message of the load or of the call.
            lua_pop(heldState(), 1);
        });
        return bytes;
    }

    QTemporaryDir outside;
    ListedPorts ports;
};

// The tail of a refused call's results: the end of its message, then the error number as a field
// of its own. The cases put the path in front, and for a rename that is the path which was
// refused.
const std::string kDenied = "Permission denied|13";

TEST_F(LuaRoutesTest, LinksAreFollowedOnlyWhenTheyStayInsideTheDataFolder)
{
    // A bare "true" means that the call returned nothing at all, as dir and loadImage do here. The
    // dangling link is removed only after the cases that try to open it. The mkdir on Apps/gone
    // reports an existing file because the link itself already takes that name.
    expectCases({
        // A link to a folder outside.
        {"return select('#', io.readall('Apps/out/secret.txt'))", "true|0"},
        {"return io.open('Apps/out/secret.txt')", "true|nil|Apps/out/secret.txt: " + kDenied},
        {"return io.open('Apps/out/new.txt', 'w')", "true|nil|Apps/out/new.txt: " + kDenied},
        {"return io.rename('Apps/note.txt', 'Apps/out/note.txt')", "true|nil|Apps/out/note.txt: " + kDenied},
        {"return io.rename('Apps/out/secret.txt', 'Apps/taken.txt')", "true|nil|Apps/out/secret.txt: " + kDenied},
        {"return io.remove('Apps/out/secret.txt')", "true|nil|Apps/out/secret.txt: " + kDenied},
        {"return io.mkdir('Apps/out/made')", "true|nil|Apps/out/made: " + kDenied},
        {"return dir('Apps/out')", "true"},
        {"return lcd.loadImage('Apps/out/pic.png')", "true"},
        {"return loadfile('Apps/out/code.lua')", "true|nil|cannot open Apps/out/code.lua"},
        {"return pcall(dofile, 'Apps/out/code.lua')", "true|false|cannot open Apps/out/code.lua"},
        {"return (pcall(require, 'out.code'))", "true|false"},
        // A dangling link, to a file and to a folder.
        {"return io.open('Apps/dangling', 'w')", "true|nil|Apps/dangling: " + kDenied},
        {"return select('#', io.readall('Apps/dangling'))", "true|0"},
        {"return io.open('Apps/gone/new.txt', 'w') == nil", "true|true"},
        {"return io.mkdir('Apps/gone')", "true|nil|File exists|17"},
        // The link itself is no file to follow: removing it leaves its target.
        {"return io.remove('Apps/dangling')", "true|true"},
        // A link within the data folder works like the folder it names.
        {"return io.readall('Apps/in/inside.txt')", "true|inside"},
        {"local f = io.open('Apps/in/new.txt', 'w') io.write(f, 'n') io.close(f)\n"
         "return io.rename('Apps/in/new.txt', 'Apps/in/moved.txt'), io.readall('Logs/moved.txt')",
         "true|true|n"},
        {"local n = 0 for name in dir('Apps/in') do n = n + 1 end return n > 2", "true|true"},
        {"return lcd.loadImage('Apps/in/pic.png').width", "true|5"},
        {"return loadfile('Apps/in/code.lua')(), require('in.code')", "true|8|8"},
    });
    // The error texts alone would not prove that nothing happened, so the disk is checked: the
    // refused rename left its source, the refused remove left its target, and nothing new appeared
    // outside.
    EXPECT_EQ(harness.dataDir().read("Apps/note.txt"), "note");
    EXPECT_TRUE(existsOutside("secret.txt"));
    for (const char* name : {"new.txt", "note.txt", "made", "missing.txt", "gone"})
        EXPECT_FALSE(existsOutside(name)) << name;
    expectSteppingOn();
}

TEST_F(LuaRoutesTest, NoWriteOfAnApplicationBecomesAPrecompiledChunk)
{
    // put closes the file before runs loads it, so what was written is on disk by then. The inner
    // parentheses in runs turn a chunk without results into nil. An empty file therefore gives
    // "nil", text that does not compile gives "not loaded", and a working copy of the chunk would
    // give "5".
    const std::string prelude = "local chunk = string.dump(function() return 5 end)\n"
                                "local function put(mode, ...)\n"
                                "  local f = io.open('Apps/x.lc', mode) local r, e = io.write(f, ...) io.close(f)\n"
                                "  return r == f and 'written' or e\n"
                                "end\n"
                                "local function runs()\n"
                                "  local fn = loadfile('Apps/x.lc') if not fn then return 'not loaded' end\n"
                                "  return tostring((fn()))\n"
                                "end\n";
    // Each refused case adds what was left on disk: "nil" for an empty file, "not loaded" for one
    // that kept its harmless first byte "L".
    const std::string refused = "true|Operation not permitted|";
    // The cases reuse Apps/x.lc. The appending one finds it empty, because the case before
    // truncated it and had its write refused, so its first byte would land at the start of the
    // file. Byte 27 is the escape character that opens every precompiled chunk.
    expectCases({
        {prelude + "local w = put('wb', chunk) return w, runs()", refused + "nil"},
        {prelude + "local w = put('wb', '\\27') return w, runs()", refused + "nil"},
        {prelude + "local w = put('ab', chunk) return w, runs()", refused + "nil"},
        // The rest first, the mark last.
        {prelude + "local f = io.open('Apps/x.lc', 'wb') io.write(f, 'L', chunk:sub(2)) io.seek(f, 'set', 0)\n"
                   "local r, e = io.write(f, '\\27') io.close(f) return e, runs()",
         refused + "not loaded"},
        // An appending handle whose file another handle emptied meanwhile.
        {prelude + "put('wb', 'xx') local a = io.open('Apps/x.lc', 'ab') local w = io.open('Apps/x.lc', 'wb')\n"
                   "local r, e = io.write(a, chunk) io.close(a) io.close(w) return e, runs()",
         refused + "nil"},
        // Written elsewhere and moved in, or moved in first and written through the open handle.
        {prelude + "local f = io.open('Data/x.lc', 'wb') local r, e = io.write(f, chunk) io.close(f)\n"
                   "io.rename('Data/x.lc', 'Apps/x.lc') return e, runs()",
         refused + "nil"},
        {prelude + "local f = io.open('Data/y.lc', 'wb') io.write(f, 'L') io.seek(f, 'set', 0)\n"
                   "io.rename('Data/y.lc', 'Apps/x.lc') local r, e = io.write(f, chunk) io.close(f)\n"
                   "return e, runs()",
         refused + "not loaded"},
        // Lua's own loader takes a chunk behind a "#" line or a byte-order mark; here it is text.
        {prelude + "local w = put('wb', '#!lua\\n', chunk) return w, select(2, loadfile('Apps/x.lc'))",
         "true|written|attempt to load a binary chunk (mode is 't')"},
        {prelude + "local w = put('wb', '\\239\\187\\191', chunk) return w, runs()", "true|written|not loaded"},
        {prelude + "put('wb', '#\\n', chunk) local ok, e = pcall(require, 'x')\n"
                   "return ok, e:find('binary chunk', 1, true) ~= nil",
         "true|false|true"},
        // Text behind a "#" line still loads, its lines counted as before.
        {prelude + "put('wb', '#!lua\\nreturn 6') return runs()", "true|6"},
        {prelude + "put('wb', '#!lua\\nerror(\"here\")') return pcall(loadfile('Apps/x.lc'))",
         "true|false|./Apps/x.lc:2: here"},
    });
    expectSteppingOn();
}

TEST_F(LuaRoutesTest, TheUsersOwnChunkLoadsAndStaysAsItIs)
{
    const std::string chunk = dumpedChunk();
    // One case below writes at offset 12, which has to fall inside the chunk.
    ASSERT_GT(chunk.size(), 20u);
    // Without the escape byte in front, the cases would be testing plain text.
    ASSERT_EQ(chunk[0], '\x1b');
    // Written from the host, not through the application's io functions, as a user would copy a
    // file in.
    harness.dataDir().write("Apps/user.lc", chunk);
    harness.dataDir().write("Data/user.lc", chunk);
    // The same bytes are refused under Data and load under Apps, so the place decides. The rename
    // comes last because it takes Data/user.lc away from the case that loads it there.
    expectCases({
        {"return loadfile('Apps/user.lc')(), require('user')", "true|5|5"},
        {"return loadfile('Data/user.lc')", "true|nil|attempt to load a binary chunk (mode is 't')"},
        {"local f = io.open('Apps/user.lc', 'r+b') io.seek(f, 'set', 12) local r, e = io.write(f, 'x')\n"
         "io.close(f) return r == f, e",
         "true|false|Operation not permitted"},
        {"local f = io.open('Apps/user.lc', 'ab') local r, e = io.write(f, 1) io.close(f) return r == f, e",
         "true|false|Operation not permitted"},
        // Moving it never changes its bytes.
        {"return io.rename('Data/user.lc', 'Apps/moved.lc'), loadfile('Apps/moved.lc')()", "true|true|5"},
    });
    // Both refused writes, inside the chunk and at its end, must have left every byte as it was.
    EXPECT_EQ(harness.dataDir().read("Apps/user.lc"), chunk);
    expectSteppingOn();
}

TEST_F(LuaRoutesTest, SerialPortsAreOnlyThoseTheHostLists)
{
    int near[2] = {-1, -1};
    int far[2] = {-1, -1};
    char paths[2][64] = {};
    // Two real terminal pairs are opened, so the unlisted one is refused for not being listed and
    // not because its device is absent.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(openpty(&near[i], &far[i], paths[i], nullptr, nullptr), 0);
    // Drops the five characters of "/dev/", so "/dev/pts/3" becomes "pts/3", the form in which the
    // list and serial.init name a port.
    const std::string listed = std::string(paths[0]).substr(5);
    const std::string other = std::string(paths[1]).substr(5);
    ports.names = {"ttyS9", listed};
    hostSerialPorts.set(&ports);
    const std::string failed = "true|false|Error opening: serial port";
    // The third case opens port 1 and the fourth uses it, so their order matters. Lua evaluates a
    // return list from left to right, so the two bytes are written before the port is closed.
    expectCases({
        {"return serial.init('" + other + "', 9600)", failed},
        {"return serial.init('../tty', 9600)", failed},
        {"return serial.init('" + listed + "', 9600)", "true|1"},
        {"return serial.write(1, 'ok'), serial.deinit(1)", "true|2|true"},
    });
    expectSteppingOn();
    // The list is withdrawn before the terminals it names are closed.
    hostSerialPorts.set(nullptr);
    for (int i = 0; i < 2; ++i) {
        close(near[i]);
        close(far[i]);
    }
}

} // namespace
