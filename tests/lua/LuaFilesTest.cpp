#include "lua/state/LuaCollector.h"
#include "lua/state/LuaFileCalls.h"
#include "lua/state/LuaOutside.h"
#include "tests/lua/LuaAppFixture.h"
#include "tests/lua/SteppedLuaClock.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>

namespace {

// The descriptors open once the closes queued for the workers are done.
int openDescriptors()
{
    for (int i = 0; i < 2500 && (LuaOutside::waiting() > 0 || LuaFileCalls::closesWaiting() > 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (readdir(folder))
            ++count;
        closedir(folder);
    }
    return count;
}

// Drops the file's pages from `from` on out of memory, where its file system keeps them elsewhere (a
// disk): reads of them then wait for it.
void dropPages(const std::string& path, off_t from)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fsync(fd), 0);
    EXPECT_EQ(::posix_fadvise(fd, from, 0, POSIX_FADV_DONTNEED), 0);
    ::close(fd);
}

class LuaFilesTest : public LuaAppFixture
{
protected:
    void SetUp() override
    {
        LuaAppFixture::SetUp();
        // These tests call the manager's steps directly, outside the firmware's ticks (a
        // collection would be lent at each step's end, not the tick's), and count them exactly.
        LuaCollector::setPatientForTest(true);
        // Loaded and first run on a clock that moves only when told: a loaded machine's time
        // stops no application before a test begins.
        SteppedLuaClock clock;
        SteppedClockInPlace stepped(clock);
        ASSERT_EQ(loadApps({{"host.lua", hostApp("host")}}, {"host.lua"}, list), 0);
        // What the firmware thread keeps open for the file calls it answers (LuaFileCalls) is
        // open before the tests count descriptors.
        ASSERT_EQ(run("io.close(io.open('Apps/host.lua')) return true"), "true|true");
    }

    void TearDown() override
    {
        LuaFileCalls::setAtOnceAllowed(true);
        LuaFileCalls::setRingAllowed(true);
        LuaCollector::setPatientForTest(false);
        LuaAppFixture::TearDown();
    }

    void expectResults(const std::vector<std::pair<std::string, std::string>>& cases)
    {
        for (const auto& c : cases)
            EXPECT_EQ(run(c.first), c.second) << c.first;
    }

    // The result starts with "false|" and holds the text.
    void expectError(const std::string& code, const std::string& text)
    {
        const std::string result = run(code);
        EXPECT_EQ(result.rfind("false|", 0), 0u) << code << ": " << result;
        EXPECT_NE(result.find(text), std::string::npos) << code << ": " << result;
    }

    Vector<LuaAppCfg> list;
};

} // namespace

TEST_F(LuaFilesTest, OpenModes)
{
    // The answers are under test, not their speed: on a clock that moves only when told, no
    // call's time cuts one short, whatever the machine.
    SteppedLuaClock clock;
    SteppedClockInPlace stepped(clock);
    data.write("m.txt", "x");
    for (const char* mode : {"r", "w", "a", "r+", "w+b", "ab"})
        EXPECT_EQ(run(std::string("local f = io.open('m.txt', '") + mode + "') return f ~= nil, io.close(f)"),
                  "true|true|true")
            << mode;
    for (const char* mode : {"rw", "x", "r+bb", "rt", "rwab", ""})
        expectError(std::string("return io.open('m.txt', '") + mode + "')", "invalid mode");
    EXPECT_EQ(run("local f, text, number = io.open('none.txt') return f, text, number"),
              "true|nil|none.txt: No such file or directory|2");
}

TEST_F(LuaFilesTest, ReadingWritingAndSeeking)
{
    SteppedLuaClock clock;
    SteppedClockInPlace stepped(clock);
    data.write("cr.txt", "a\r\nb");
    data.write("empty.txt", "");
    data.write("seek.txt", "0123456789abc");
    expectResults({
        {"local f = io.open('cr.txt') local a, b = io.readline(f), io.readline(f)\n"
         "return a == 'a\\r', b, select('#', io.readline(f))",
         "true|true|b|0"},
        {"return select('#', io.readall('empty.txt')), select('#', io.readall('none.txt')), io.readall('cr.txt')",
         "true|0|0|a\r\nb"},
        {"local f = io.open('seek.txt') return io.read(f, 3), io.seek(f, 0), io.read(f), io.read(f, 'x'),\n"
         "  io.seek(f, 'end'), io.seek(f, 'set', 10), io.read(f, 5), io.read(f, 5), io.seek(f)",
         "true|012|0|||13|10|abc||13"},
        {"local f = io.open('w.txt', 'w') local r = io.write(f, 1, 2.5, 'x', -7, 1e20) io.close(f)\n"
         "return r == f, io.readall('w.txt')",
         "true|true|12.5x-71e+20"},
        {"local f = io.open('w.txt', 'a') io.write(f, 'y') io.close(f) return io.readall('w.txt')",
         "true|12.5x-71e+20y"},
        {"return io.mkdir('sub'), select(3, io.mkdir('sub'))", "true|true|17"},
        {"return io.rename('w.txt', 'sub/w.txt'), io.readall('sub/w.txt'), io.remove('sub/w.txt'),\n"
         "  select('#', io.readall('sub/w.txt'))",
         "true|true|12.5x-71e+20y|true|0"},
        {"return io.remove('none.txt')", "true|nil|none.txt: No such file or directory|2"},
    });
    expectError("return io.close()", "bad argument #1");
    expectError("return io.seek(io.open('seek.txt'), 'top')", "invalid option 'top'");
    expectError("return io.read(io.open('seek.txt'), -1)", "not enough memory");
    expectError("return io.write(io.open('x.txt', 'w'), {})", "string expected");
    expectError("return io.readline('seek.txt')", "FILE* expected");
}

// An open for reading and its reads are answered on the firmware thread where the data folder's
// file system answers at once, and on a worker for every path that thread does not take, on other
// file systems and where no io_uring can be set up: the answers are the same either way.
TEST_F(LuaFilesTest, ReadsAnswerTheSameOnTheFirmwareThreadAsOnAWorker)
{
    std::string big;
    for (int i = 0; big.size() < 100000; ++i)
        big += "line " + std::to_string(i) + std::string(50, ',') + "\n";
    big += "last";
    data.write("big.txt", big);
    data.write("d4k.bin", std::string(4096, 'x'));
    data.write("empty.txt", "");
    data.write("sub/a.txt", "in a folder");
    ASSERT_EQ(symlink("sub/a.txt", (data.path() + "/link.txt").c_str()), 0);
    ASSERT_EQ(link((data.path() + "/d4k.bin").c_str(), (data.path() + "/twice.bin").c_str()), 0);
    // The answers are under test, not their speed: on a clock that moves only when told, no read's
    // CPU time or wait for a worker cuts a call short, whatever the machine.
    SteppedLuaClock clock;
    SteppedClockInPlace stepped(clock);
    const std::string lines = "local f = io.open('big.txt') local n, last, l = 0 repeat l = io.readline(f)\n"
                              "  if l then n = n + 1 last = l end until not l return n, last";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"local f = io.open('d4k.bin', 'r') local s = io.read(f, 4096) return #s, io.close(f)", "true|4096|true"},
        {"local f = io.open('d4k.bin') return #io.read(f, 10000), #io.read(f, 10)", "true|4096|0"},
        {"local f = io.open('big.txt') local a, b, c = io.read(f, 40000), io.read(f, 40000), io.read(f, 100000)\n"
         "return #a + #b + #c == #io.readall('big.txt'), a .. b .. c == io.readall('big.txt')",
         "true|true|true"},
        {lines, "true|1687|last"},
        {"local f = io.open('big.txt') io.read(f, 32760) return io.readline(f), io.seek(f, 'cur')", ""},
        {"local f = io.open('big.txt') return io.read(f, 10), io.seek(f, 'cur'), io.seek(f, 'set', 5),\n"
         "  io.read(f, 3), io.seek(f, 'end')",
         "true|line 0,,,,|10|5|0,,|" + std::to_string(big.size())},
        {"local f = io.open('empty.txt') return io.read(f, 10), io.readline(f)", "true|"},
        {"return io.open('none.txt')", "true|nil|none.txt: No such file or directory|2"},
        {"return io.open('nofolder/none.txt')", "true|nil|nofolder/none.txt: No such file or directory|2"},
        {"return io.open('d4k.bin/x')", "true|nil|d4k.bin/x: Not a directory|20"},
        {"local f = io.open('sub/a.txt') return io.read(f, 100)", "true|in a folder"},
        {"local f = io.open('link.txt') return io.read(f, 100)", "true|in a folder"},
        {"local f = io.open('twice.bin') return #io.read(f, 5000)", "true|4096"},
        {"local f = io.open('sub') return f ~= nil, io.read(f, 1)", ""},
        {"local f = io.open('d4k.bin') return io.write(f, 'y')", ""},
        {"local f = io.open('d4k.bin') io.close(f) return io.read(f, 1)", ""},
    };
    auto answered = [] { return LuaFileCalls::answeredHere(); };
    std::vector<std::string> here;
    const uint64_t before = answered();
    for (const auto& c : cases)
        here.push_back(run(c.first));
    const uint64_t quick = answered() - before;
    LuaFileCalls::setRingAllowed(false);
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string elsewhere = run(cases[i].first);
        EXPECT_EQ(here[i], elsewhere) << cases[i].first;
        if (!cases[i].second.empty()) {
            EXPECT_EQ(elsewhere, cases[i].second) << cases[i].first;
        }
    }
    EXPECT_EQ(answered() - before, quick) << "nothing is answered on the firmware thread without its ring";
    LuaFileCalls::setRingAllowed(true);
    struct statfs fs;
    ASSERT_EQ(statfs(data.path().c_str(), &fs), 0);
    if (fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == TMPFS_MAGIC)
        EXPECT_GT(quick, cases.size()) << "opens and reads answered on the firmware thread";
    else
        std::printf("the data folder's file system (%lx) is answered on the workers\n",
                    static_cast<unsigned long>(fs.f_type));
}

TEST_F(LuaFilesTest, PathsStayInsideTheDataFolder)
{
    SteppedLuaClock clock;
    SteppedClockInPlace stepped(clock);
    const bool outsideBefore = data.exists("../x");
    for (const char* path : {"../x", "/etc/passwd", "a/../../x", "..", "a\\\\b"}) {
        const std::string denied = std::string("true|nil|") + (std::strcmp(path, "a\\\\b") ? path : "a\\b")
                                   + ": Permission denied|13";
        const std::string quoted = std::string("'") + path + "'";
        EXPECT_EQ(run("return io.open(" + quoted + ", 'w')"), denied);
        EXPECT_EQ(run("return io.remove(" + quoted + ")"), denied);
        EXPECT_EQ(run("return io.mkdir(" + quoted + ")"), denied);
        EXPECT_EQ(run("return io.rename('m.txt', " + quoted + ")"), denied);
        EXPECT_EQ(run("return select('#', io.readall(" + quoted + "))"), "true|0");
        EXPECT_EQ(run("return select('#', dir(" + quoted + "))"), "true|0");
    }
    EXPECT_EQ(data.exists("../x"), outsideBefore) << "nothing made beside the data folder";
}

// The data folder's lock is the running program's: no application removes, renames, opens or
// replaces it, by its name or through a link.
TEST_F(LuaFilesTest, TheFolderLockIsNoApplicationsFile)
{
    SteppedLuaClock clock;
    SteppedClockInPlace stepped(clock);
    const std::string lock = ".vela-emulator.lock";
    data.write(lock, "1\nvela-emulator\nhost\n");
    data.write("m.txt", "mine");
    ASSERT_EQ(symlink(lock.c_str(), (data.path() + "/lock-link").c_str()), 0);
    // Also in the spellings a FAT card takes for the same names (which this folder's file system may not).
    for (const std::string& path : {lock, "./" + lock, std::string("lock-link"), std::string(".VELA-EMULATOR.LOCK"),
                                    std::string("./.Vela-Emulator.Saves"), std::string(".vela-emulator.SAVES.new")}) {
        SCOPED_TRACE(path);
        const std::string quoted = "'" + path + "'";
        const std::string denied = "true|nil|" + path + ": Permission denied|13";
        EXPECT_EQ(run("return io.open(" + quoted + ")"), denied);
        EXPECT_EQ(run("return select('#', io.readall(" + quoted + "))"), "true|0");
        if (path != "lock-link") {
            EXPECT_EQ(run("return io.remove(" + quoted + ")"), denied);
            EXPECT_EQ(run("return io.rename(" + quoted + ", 'taken')"), denied);
            EXPECT_EQ(run("return io.rename('m.txt', " + quoted + ")"), denied);
            EXPECT_EQ(run("return io.open(" + quoted + ", 'w')"), denied);
        }
    }
    EXPECT_EQ(run("return io.open('lock-link', 'w')"), "true|nil|lock-link: Permission denied|13");
    EXPECT_EQ(data.read(lock), "1\nvela-emulator\nhost\n");
    EXPECT_EQ(data.read("m.txt"), "mine");
    for (const char* made : {".VELA-EMULATOR.LOCK", ".Vela-Emulator.Saves", ".vela-emulator.SAVES.new", "taken"})
        EXPECT_FALSE(data.exists(made)) << made;
}

TEST_F(LuaFilesTest, ClosedAndCollectedHandles)
{
    data.write("c.txt", "abc");
    for (const char* use : {"io.close(f)", "io.read(f, 1)", "io.readline(f)", "io.write(f, 'x')", "io.seek(f, 0)"})
        expectError(std::string("local f = io.open('c.txt') io.close(f) return ") + use,
                    "attempt to use a closed file");

    const int before = openDescriptors();
    // The handles' end is under test, not the opens' speed: on a clock that moves only when told,
    // their CPU time stops no one, whatever the machine.
    SteppedLuaClock clock;
    SteppedClockInPlace stepped(clock);
    EXPECT_EQ(run("for i = 1, 40 do io.open('c.txt') end return true"), "true|true");
    // Collected at the end of that step; their finalizers close them at the next.
    Lua::runStep(Lua::APP_LOOP, 0);
    EXPECT_EQ(openDescriptors(), before);
}

// Closing the state closes every file, even after an endless finalizer (run first, as marked last)
// spent the budget of closing.
TEST_F(LuaFilesTest, ClosingClosesFilesPastAnEndlessFinalizer)
{
    data.write("c.txt", "abc");
    const int before = openDescriptors();
    EXPECT_EQ(run("held = {} for i = 1, 10 do held[i] = io.open('c.txt') end held[11] = dir('.') "
                  "keep = setmetatable({}, {__gc = function() while true do end end}) return true"),
              "true|true");
    EXPECT_EQ(openDescriptors(), before + 11);
    Lua::close();
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(LuaFilesTest, FolderIterator)
{
    // The listings are under test, not their speed: on a clock that moves only when told, no
    // call's time cuts one short, whatever the machine.
    SteppedLuaClock clock;
    SteppedClockInPlace stepped(clock);
    ASSERT_EQ(run("return io.mkdir('e'), io.mkdir('d')"), "true|true|true");
    data.write("d/f.txt", "123");
    ASSERT_EQ(symlink("/etc", (data.path() + "/d/out").c_str()), 0);
    ASSERT_EQ(symlink("missing", (data.path() + "/d/dangling").c_str()), 0);
    data.write("d/g.txt", "");
    const std::string listing = "local t = {} for n, k, s in dir(%s) do t[#t + 1] = n .. ':' .. k .. ':' .. s end\n"
                                "table.sort(t) return table.concat(t, ',')";
    auto list = [&](const std::string& path) {
        std::string code = listing;
        code.replace(code.find("%s"), 2, path);
        return run(code);
    };
    const std::string e = list("'e'");
    EXPECT_EQ(e.substr(0, 15), "true|..:folder:") << e;
    EXPECT_NE(e.find(",.:folder:"), std::string::npos) << e;
    EXPECT_EQ(std::count(e.begin(), e.end(), ','), 1) << e;
    const std::string d = list("'d'");
    EXPECT_NE(d.find("f.txt:file:3"), std::string::npos) << d;
    EXPECT_NE(d.find("g.txt:file:0"), std::string::npos) << d;
    EXPECT_EQ(d.find("out"), std::string::npos) << "a link leading out is skipped: " << d;
    EXPECT_EQ(d.find("dangling"), std::string::npos) << d;
    EXPECT_NE(list("''").find("Apps:folder"), std::string::npos) << "the empty path is the data folder";

    expectResults({
        {"local it = dir('e') while it() do end return select('#', it()), select('#', it())", "true|0|0"},
        {"return select('#', dir('none'))", "true|0"},
    });
    expectError("return dir()", "Arguments do not match");
    expectError("return dir('e', 'd')", "Arguments do not match");
    expectError("for n in dir('none') do end", "attempt to call");

    const int before = openDescriptors();
    EXPECT_EQ(run("for i = 1, 20 do for n in dir('d') do break end end return true"), "true|true");
    // Collected at the end of that step; their finalizers close them at the next.
    Lua::runStep(Lua::APP_LOOP, 0);
    EXPECT_EQ(openDescriptors(), before);
}

// A folder of more entries than one call of the iterator reads: each entry comes once, with its
// own kind and size, across the calls.
TEST_F(LuaFilesTest, FolderIteratorGoesOnAcrossItsReads)
{
    ASSERT_EQ(run("return io.mkdir('big'), io.mkdir('big/sub')"), "true|true|true");
    constexpr int kFiles = 3000;
    for (int i = 0; i < kFiles; ++i)
        data.write("big/f" + std::to_string(i) + (i % 2 ? "" : std::string(200, 'n')),
                   std::string(static_cast<size_t>(i % 7), 'x'));
    // Drained over a few calls, each within an application's instruction budget. On a clock that
    // moves only when told: the calls' CPU time is no verdict here, whatever the machine (a
    // sanitizer's build included).
    SteppedLuaClock clock;
    useSteppedClock(&clock);
    struct SystemClockAgain {
        ~SystemClockAgain() { useSteppedClock(nullptr); }
    } again;
    ASSERT_EQ(run("d, seen, n, wrong = dir('big'), {}, 0, {} return true"), "true|true");
    const std::string drain = "for k = 1, 200 do\n"
                              "  local name, kind, size = d()\n"
                              "  if not name then return 'end' end\n"
                              "  n = n + 1\n"
                              "  local i = tonumber(name:match('^f(%d+)'))\n"
                              "  if seen[name] then wrong[#wrong + 1] = 'twice ' .. name end\n"
                              "  seen[name] = true\n"
                              "  if i and (kind ~= 'file' or size ~= i % 7 or (i % 2 == 0) ~= (#name > 200)) then\n"
                              "    wrong[#wrong + 1] = name:sub(1, 8) .. ':' .. kind .. ':' .. size\n"
                              "  elseif not i and name ~= '.' and name ~= '..' and (name ~= 'sub' or kind ~= 'folder') then\n"
                              "    wrong[#wrong + 1] = name end\n"
                              "end\n"
                              "return 'more'";
    std::string result;
    std::string stopped;
    for (int i = 0; i < 40 && result != "true|end"; ++i) {
        result = run(drain);
        if (result != "true|more" && result != "true|end")
            stopped += result + "\n";
    }
    EXPECT_EQ(result, "true|end");
    EXPECT_EQ(stopped, "") << "every call goes on where the last one stopped";
    EXPECT_EQ(run("return n, table.concat(wrong, ',')"), "true|" + std::to_string(kFiles + 3) + "|");
}

// Listings given up after their first entries (their workers read on) close their folders and
// give the handles back: more of them than an application may hold open.
TEST_F(LuaFilesTest, FolderIteratorsGivenUpGiveTheirFoldersBack)
{
    SteppedLuaClock clock;
    SteppedClockInPlace stepped(clock);
    ASSERT_EQ(run("return io.mkdir('big')"), "true|true");
    for (int i = 0; i < 1500; ++i)
        data.write("big/" + std::to_string(i), "");
    const int before = openDescriptors();
    for (int round = 0; round < 4; ++round)
        ASSERT_EQ(run("for i = 1, 15 do for n in dir('big') do break end end return true"), "true|true") << round;
    Lua::runStep(Lua::APP_LOOP, 0);
    EXPECT_EQ(openDescriptors(), before);
}

// Two listings read side by side, each across its worker's parts and reads: every entry once,
// with its own size, in each.
TEST_F(LuaFilesTest, FolderIteratorsSideBySideKeepTheirOwnEntries)
{
    SteppedLuaClock clock;
    SteppedClockInPlace stepped(clock);
    ASSERT_EQ(run("return io.mkdir('a'), io.mkdir('b')"), "true|true|true");
    for (int i = 0; i < 1300; ++i)
        data.write("a/" + std::to_string(i), std::string(static_cast<size_t>(i % 7), 'x'));
    for (int i = 0; i < 700; ++i)
        data.write("b/" + std::to_string(i), std::string(static_cast<size_t>(i % 7), 'x'));
    ASSERT_EQ(run("a, b, seen, wrong = dir('a'), dir('b'), {a = {}, b = {}}, {} return true"), "true|true");
    const std::string drain = "local left = 0\n"
                              "for k = 1, 150 do\n"
                              "  for which, d in pairs({a = a, b = b}) do\n"
                              "    local name, kind, size = d()\n"
                              "    local i = name and tonumber(name)\n"
                              "    if name then left = left + 1 end\n"
                              "    if i then\n"
                              "      if seen[which][i] or kind ~= 'file' or size ~= i % 7 then wrong[#wrong + 1] = which .. name end\n"
                              "      seen[which][i] = true\n"
                              "    end\n"
                              "  end\n"
                              "end\n"
                              "return left";
    std::string result;
    for (int i = 0; i < 20 && result != "true|0"; ++i)
        result = run(drain);
    EXPECT_EQ(result, "true|0");
    EXPECT_EQ(run("local n = {a = 0, b = 0} for w, s in pairs(seen) do for _ in pairs(s) do n[w] = n[w] + 1 end end\n"
                  "return n.a, n.b, table.concat(wrong, ',')"),
              "true|1300|700|");
}

TEST_F(LuaFilesTest, GpioDoesNothing)
{
    expectResults({
        {"return gpio.read(3), gpio.read(-1)", "true|0|0"},
        {"return select('#', gpio.mode(1, 'out')), select('#', gpio.mode(1, 'in', 'up')), "
         "select('#', gpio.write(1, 1))",
         "true|0|0|0"},
    });
    expectError("return gpio.read('x')", "number expected");
    expectError("return gpio.write(1)", "number expected");
}

// A file partly in memory is read from memory up to where it is not, and the rest is waited for
// (on the ring, or on a worker): the bytes, the lines and the offsets are the file's whichever way
// each part is read.
TEST_F(LuaFilesTest, AFilePartlyInMemoryReadsAsAWholeOne)
{
    std::string big;
    for (int i = 0; big.size() < 70000; ++i)
        big += "line " + std::to_string(i) + std::string(40, ';') + "\n";
    data.write("big.txt", big);
    data.write("small.txt", "just this");
    const std::string lines = std::to_string(std::count(big.begin(), big.end(), '\n'));
    const std::string size = std::to_string(big.size());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"local f = io.open('big.txt') local s = io.read(f, 100000) io.close(f) return #s, s == io.readall('big.txt')",
         "true|" + size + "|true"},
        {"local f = io.open('big.txt') local n = 0 while io.readline(f) do n = n + 1 end io.close(f) return n",
         "true|" + lines},
        {"local f = io.open('big.txt') local a = io.read(f, 50000) local at = io.seek(f, 'cur')\n"
         "local b = io.read(f, 100) io.close(f) return at, a .. b == io.readall('big.txt'):sub(1, 50100)",
         "true|50000|true"},
        {"local f = io.open('small.txt') local s = io.read(f, 100) io.close(f) return s", "true|just this"},
        {"return io.open('none.txt')", "true|nil|none.txt: No such file or directory|2"},
    };
    struct Way {
        const char* name;
        bool atOnce;
        bool ring;
    };
    for (const Way& way : {Way{"from memory", true, true}, Way{"on the ring", false, true}, Way{"on workers", true, false}}) {
        LuaFileCalls::setAtOnceAllowed(way.atOnce);
        LuaFileCalls::setRingAllowed(way.ring);
        // Only the first pages in memory, then none, then all.
        for (const off_t from : {off_t(20000), off_t(0), off_t(-1)}) {
            for (const auto& c : cases) {
                if (from >= 0) {
                    dropPages(data.path() + "/big.txt", from);
                    dropPages(data.path() + "/small.txt", from);
                }
                EXPECT_EQ(run(c.first), c.second) << way.name << ", pages from " << from << " dropped: " << c.first;
            }
        }
    }
}

// A read answered on the firmware thread writes nothing: noting the file's access time would write
// its record, which may wait for the file system's journal. The file's access time, older than
// its change (which a read notes), stays as it was, whether the read came from memory or the ring.
TEST_F(LuaFilesTest, ReadsOnTheFirmwareThreadNoteNoAccessTime)
{
    data.write("kept.txt", std::string(10000, 'k'));
    const std::string path = data.path() + "/kept.txt";
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const timespec times[2] = {{before.st_mtim.tv_sec - 100, 0}, {0, UTIME_OMIT}};
    struct Way {
        const char* name;
        bool atOnce;
    };
    for (const Way& way : {Way{"from memory", true}, Way{"on the ring", false}}) {
        LuaFileCalls::setAtOnceAllowed(way.atOnce);
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        const uint64_t answered = LuaFileCalls::answeredHere();
        EXPECT_EQ(run("local f = io.open('kept.txt') local s = io.read(f, 20000) io.close(f) return #s"),
                  "true|10000")
            << way.name;
        struct stat after;
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        struct statfs fs;
        ASSERT_EQ(statfs(data.path().c_str(), &fs), 0);
        if (fs.f_type != EXT4_SUPER_MAGIC && fs.f_type != TMPFS_MAGIC)
            continue;
        EXPECT_GT(LuaFileCalls::answeredHere(), answered) << way.name << ": answered on the firmware thread";
        EXPECT_EQ(after.st_atim.tv_sec, times[0].tv_sec) << way.name;
    }
}

// A handle closed keeps what an application sees of it, as one of stock Lua does.
TEST_F(LuaFilesTest, AClosedHandleIsStillAFileHandle)
{
    SteppedLuaClock clock;
    SteppedClockInPlace stepped(clock);
    data.write("c.txt", "abc");
    EXPECT_EQ(run("local f = io.open('c.txt') local open = tostring(f) io.close(f)\n"
                  "return open:match('^FILE%*: ') ~= nil, tostring(f):match('^FILE%*: ') ~= nil"),
              "true|true|true");
}
