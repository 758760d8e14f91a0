#include "base/FileHelpers.h"
#include "base/Threads.h"
#include "lua/state/LuaCollector.h"
#include "lua/state/LuaFileCalls.h"
#include "lua/state/LuaOutside.h"
#include "lua/state/LuaPaths.h"
#include "graphics/PictureLoader.h"
#include "tests/graphics/PictureWriters.h"
#include "tests/lua/HeldState.h"
#include "tests/lua/LuaAppFixture.h"
#include "tests/lua/SteppedLuaClock.h"
#include "tests/support/FatImage.h"
#include "tests/support/FolderSwapper.h"
#include "tests/support/TempDataDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <chrono>
#include <climits>
#include <functional>
#include <set>
#include <string>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string readAll(int fd)
{
    return FolderSwapper::readAll(fd);
}

class LuaPathsSwapTest : public ::testing::Test
{
protected:
    void SetUp() override { swap.start(); }
    void TearDown() override { swap.end(); }

    bool isInside(int fd, const char* name) const { return swap.isInside(fd, name); }
    void putInside(const char* name) const { swap.putInside(name); }

    TempDataDir data;
    FolderSwapper swap{data};
    const int& inside = swap.inside;
};

// An application's file calls, made each of the three ways: from memory on the firmware thread, on
// its ring, on the workers.
class LuaPathsAppTest : public LuaAppFixture
{
protected:
    void SetUp() override
    {
        LuaAppFixture::SetUp();
        LuaCollector::setPatientForTest(true);
        ASSERT_EQ(loadApps({{"host.lua", hostApp("host")}}, {"host.lua"}, list), 0);
    }

    void TearDown() override
    {
        setWay(kWays[0]);
        LuaCollector::setPatientForTest(false);
        LuaAppFixture::TearDown();
    }

    struct Way {
        const char* name;
        bool atOnce;
        bool ring;
    };
    static constexpr Way kWays[] = {{"from memory", true, true}, {"on the ring", false, true}, {"on workers", true, false}};
    static void setWay(const Way& way)
    {
        LuaFileCalls::setAtOnceAllowed(way.atOnce);
        LuaFileCalls::setRingAllowed(way.ring);
    }

    // Waits for the closes queued for the workers.
    static void awaitWorkers()
    {
        for (int i = 0; i < 5000 && (LuaOutside::waiting() > 0 || LuaFileCalls::closesWaiting() > 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    Vector<LuaAppCfg> list;
};

constexpr int kTries = 200;
constexpr int kMostTries = 200000;

} // namespace

TEST_F(LuaPathsSwapTest, OpensOfEveryModeReachOnlyTheInsideFile)
{
    struct Mode {
        const char* name;
        int flags;
    };
    for (const Mode& mode : {Mode{"r", O_RDONLY}, Mode{"r+", O_RDWR}, Mode{"a", O_WRONLY | O_CREAT | O_APPEND},
                             Mode{"w", O_WRONLY | O_CREAT | O_TRUNC}, Mode{"w+", O_RDWR | O_CREAT | O_TRUNC}}) {
        // Until both answers were seen often (the swaps' pace is the machine's), within a bound.
        int opened = 0;
        int refused = 0;
        for (int i = 0; i < kMostTries && (opened < kTries || refused < kTries); ++i) {
            int fd = -1;
            const int error = LuaPaths::open("swap/secret.txt", mode.flags, &fd);
            if (error == 0) {
                ++opened;
                EXPECT_TRUE(isInside(fd, "secret.txt")) << mode.name;
                ::close(fd);
            } else {
                ++refused;
                EXPECT_TRUE(error == EACCES || error == ENOENT) << mode.name << ": " << error;
            }
            fd = -1;
            if (mode.flags & O_CREAT && LuaPaths::open("swap/new.txt", mode.flags, &fd) == 0) {
                EXPECT_TRUE(isInside(fd, "new.txt")) << mode.name;
                ::close(fd);
            }
        }
        EXPECT_GT(opened, 0) << mode.name;
    }
}

TEST_F(LuaPathsSwapTest, ListingsRemovalsRenamesAndNewFoldersStayInside)
{
    struct stat folder;
    ASSERT_EQ(::fstat(inside, &folder), 0);
    for (int i = 0; i < kTries; ++i) {
        int fd = -1;
        if (LuaPaths::openFolder("swap", &fd) == 0) {
            struct stat st;
            ASSERT_EQ(::fstat(fd, &st), 0);
            EXPECT_TRUE(st.st_dev == folder.st_dev && st.st_ino == folder.st_ino) << "the inside folder listed";
            ::close(fd);
        }
        putInside("victim.txt");
        uint64_t freed = 0;
        LuaPaths::Refused refused;
        LuaPaths::remove("swap/victim.txt", &freed, &refused);
        LuaPaths::rename("swap/secret.txt", "moved.txt", &refused);
        LuaPaths::rename("moved.txt", "swap/secret.txt", &refused);
        LuaPaths::rename("swap/only-outside.txt", "taken.txt", &refused);
        if (LuaPaths::mkdir("swap/made", &refused) == 0) {
            EXPECT_EQ(::unlinkat(inside, "made", AT_REMOVEDIR), 0);
        }
        struct stat linkSt;
        EXPECT_FALSE(LuaPaths::followLink("swap", "only-outside.txt", &linkSt));
    }
    EXPECT_NE(::access((data.path() + "/taken.txt").c_str(), F_OK), 0);
}

// The program's own files, by every spelling that reaches them: refused for every call, and left as
// they were.
TEST(LuaPathsOwnFiles, AreNoApplicationsInAnySpelling)
{
    TempDataDir data;
    data.write(".vela-emulator.lock", "lock");
    data.write(".vela-emulator.saves", "saves");
    data.write("mine.txt", "mine");
    data.write("Apps/.VELA-EMULATOR.LOCK", "a pilot's own");
    ASSERT_EQ(::symlink("..", (data.path() + "/Apps/up").c_str()), 0);
    ASSERT_EQ(::link((data.path() + "/.vela-emulator.lock").c_str(), (data.path() + "/hard").c_str()), 0);
    for (const std::string name : {".vela-emulator.lock", ".VELA-EMULATOR.LOCK", "./.Vela-Emulator.Saves",
                                   ".vela-emulator.saves.NEW", "Apps/up/.vela-emulator.saves", "hard"}) {
        SCOPED_TRACE(name);
        for (const int flags : {O_RDONLY, O_WRONLY | O_CREAT | O_APPEND, O_WRONLY | O_CREAT | O_TRUNC}) {
            int fd = -1;
            EXPECT_EQ(LuaPaths::open(name, flags, &fd), EACCES) << flags;
        }
        LuaPaths::Refused refused;
        uint64_t freed = 0;
        EXPECT_EQ(LuaPaths::remove(name, &freed, &refused), EACCES);
        EXPECT_EQ(refused, LuaPaths::Refused::First);
        EXPECT_EQ(LuaPaths::rename(name, "stolen.txt", &refused), EACCES);
        EXPECT_EQ(refused, LuaPaths::Refused::First);
        EXPECT_EQ(LuaPaths::rename("mine.txt", name, &refused), EACCES);
        EXPECT_EQ(refused, LuaPaths::Refused::Second);
        EXPECT_EQ(LuaPaths::mkdir(name, &refused), EACCES);
    }
    EXPECT_EQ(data.read(".vela-emulator.lock"), "lock");
    EXPECT_EQ(data.read(".vela-emulator.saves"), "saves");
    EXPECT_EQ(data.read("mine.txt"), "mine");
    EXPECT_FALSE(data.exists("stolen.txt"));
    EXPECT_FALSE(data.exists(".vela-emulator.saves.NEW"));
    // A pilot's file of that name in another folder is a file as any other.
    int fd = -1;
    ASSERT_EQ(LuaPaths::open("Apps/.VELA-EMULATOR.LOCK", O_RDONLY, &fd), 0);
    EXPECT_EQ(readAll(fd), "a pilot's own");
    ::close(fd);
}

// The names of the program's own files in the data folder, in any case of their letters: what its
// lock's and record's writers move aside and the lock's temporaries too; nothing merely like them.
TEST(LuaPathsOwnFiles, NamesAreTheProgramsAndNoOthers)
{
    struct Case {
        const char* name;
        bool own;
    };
    for (const Case& c : {Case{".vela-emulator.lock", true}, Case{".VELA-EMULATOR.SAVES.NEW", true},
                          Case{".vela-emulator.saves.bad", true}, Case{".Vela-Emulator.Saves.BAD-9", true},
                          Case{".vela-emulator.lock.bad-12", true}, Case{"..vela-emulator.lock.4242-0.tmp", true},
                          Case{"..VELA-EMULATOR.LOCK.1-2.TMP", true}, Case{".vela-emulator.saves.new.bad", false},
                          Case{".vela-emulator.saves.bad-", false}, Case{".vela-emulator.saves.bad-x", false},
                          Case{".vela-emulator.saves.badge", false}, Case{"..vela-emulator.lock.tmp", false},
                          Case{".vela-emulator.lock.tmp", false}, Case{".vela-emulator.key", false},
                          Case{".vela-emulator", false}, Case{"vela-emulator.lock", false}, Case{"", false}}) {
        EXPECT_EQ(LuaPaths::ownName(c.name, std::strlen(c.name)), c.own) << c.name;
    }
}

// Empty paths, long ones and names too long: the C library's answers.
TEST(LuaPathsErrors, AreTheCLibrarys)
{
    TempDataDir data;
    const std::string deep = std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
    data.write(deep + "/f.txt", "deep");
    const std::string longPath = deep + "/f.txt";
    ASSERT_GT(longPath.size(), 300u);
    int fd = -1;
    ASSERT_EQ(LuaPaths::open(longPath, O_RDWR, &fd), 0);
    EXPECT_EQ(readAll(fd), "deep");
    ::close(fd);
    LuaPaths::Refused refused;
    EXPECT_EQ(LuaPaths::mkdir(deep + "/g", &refused), 0);
    EXPECT_EQ(LuaPaths::rename(longPath, deep + "/g/f.txt", &refused), 0);
    uint64_t freed = 0;
    EXPECT_EQ(LuaPaths::remove(deep + "/g/f.txt", &freed, &refused), 0);
    EXPECT_EQ(freed, 4u);

    struct Case {
        std::string path;
        int error;
    };
    for (const Case& c : {Case{"", ENOENT}, Case{std::string(256, 'n'), ENAMETOOLONG},
                          Case{std::string(255, 'n'), ENOENT}, Case{"../x", EACCES}, Case{"/etc/passwd", EACCES}}) {
        SCOPED_TRACE(c.path.substr(0, 20));
        fd = -1;
        EXPECT_EQ(LuaPaths::open(c.path, O_RDONLY, &fd), c.error);
        EXPECT_EQ(LuaPaths::remove(c.path, &freed, &refused), c.error);
        EXPECT_EQ(LuaPaths::rename(c.path, "x", &refused), c.error);
    }
    EXPECT_EQ(LuaPaths::open(std::string(256, 'n'), O_WRONLY | O_CREAT, &fd), ENAMETOOLONG);
    EXPECT_EQ(LuaPaths::mkdir(std::string(256, 'n'), &refused), ENAMETOOLONG);
}

// Every kind of call an application makes, while another program swaps a folder it names with a
// link out: none reads, makes, lists, changes or removes anything outside.
TEST_F(LuaPathsAppTest, EveryKindOfCallStaysBeneathWhileAFolderIsSwappedWithALinkOut)
{
    FolderSwapper swap(data);
    swap.start();
    const std::vector<std::pair<const char*, const char*>> kinds = {
        {"r", "local f = io.open('swap/secret.txt') if f then local s = io.read(f, 20) io.close(f) return s end"},
        {"r+", "local f = io.open('swap/secret.txt', 'r+') if f then local s = io.read(f, 20) io.close(f) return s end"},
        {"readall", "return io.readall('swap/secret.txt')"},
        {"a", "local f = io.open('swap/secret.txt', 'a') if f then io.write(f, '+') io.close(f) end"},
        {"w", "local f = io.open('swap/new.txt', 'w') if f then io.write(f, 'new') io.close(f) end"},
        {"dir", "local it, t = dir('swap'), {} if not it then return end for n in it do t[#t + 1] = n end\n"
                "return table.concat(t, ' ')"},
        {"remove", "return io.remove('swap/victim.txt')"},
        {"rename", "return io.rename('swap/only-outside.txt', 'taken.txt')"},
        {"mkdir", "return io.mkdir('swap/made')"},
    };
    for (const Way& way : kWays) {
        setWay(way);
        for (const auto& kind : kinds) {
            std::string seen;
            for (int round = 0; round < 8; ++round) {
                swap.putInside("victim.txt");
                ::unlinkat(swap.inside, "made", AT_REMOVEDIR);
                seen += run(std::string("local seen = {} for i = 1, 20 do\n"
                                        "  local r = (function() ") + kind.second + " end)() seen[#seen + 1] = tostring(r)\n"
                            "end return table.concat(seen, ',')");
            }
            EXPECT_EQ(seen.find("outside"), std::string::npos) << way.name << ", " << kind.first << ": " << seen;
            EXPECT_EQ(seen.find("false|"), std::string::npos) << way.name << ", " << kind.first << ": " << seen;
        }
    }
    EXPECT_FALSE(data.exists("taken.txt"));
    swap.end();
    EXPECT_EQ(run("return 'on'"), "true|on");
}

// The calls that read a picture an application names (lcd.loadImage, the Bitmap widget's load),
// while another program swaps a folder it names with a link out: none decodes the outside picture,
// and beside them an application's own pictures and files load every time.
TEST_F(LuaPathsAppTest, PicturesStayBeneathWhileAFolderIsSwappedWithALinkOut)
{
    // 5 x 3 inside, 9 x 9 outside: a width of 9 is the outside file's.
    FolderSwapper swap(data);
    swap.also("secret.png", pictures::png(5, 3), pictures::png(9, 9));
    data.write("Apps/mine.png", pictures::png(4, 2));
    data.write("Apps/mine.txt", "mine");
    swap.start();
    struct Case {
        const char* name;
        std::function<std::string(const char* path)> load;
        // What it gives for the application's own picture.
        const char* own;
    };
    // A load as the Bitmap widget asks it (Bitmapbox): the application's path on its lane.
    const auto widget = [this](const char* path) {
        PictureLoader::Request request;
        request.path = path;
        request.kind = PictureLoader::PICTURE;
        request.applicationPath = true;
        request.application = idOf("host.lua");
        request.instance = Lua::instanceOf(idOf("host.lua"));
        PictureLoader::Load load;
        if (!load.start(request) || !load.waitFor(uint64_t(60) * 1000 * 1000 * 1000))
            return std::string("not loaded");
        if (load.result() != 0)
            return std::string("none");
        Media::MediaImage image;
        load.take(&image);
        return std::to_string(image.width);
    };
    // A load the swaps keep waiting past the call's wall bound (its loading thread looks a name up
    // in a folder the swapper renames in, and the swapper waits for a processor) cuts the call: it
    // gave no answer, and the application runs on. The call is made again, a few times at most.
    int cuts = 0;
    const auto lcd = [this, &cuts](const char* path) {
        const std::string code = std::string("local p = lcd.loadImage('") + path + "') return p and p.width";
        std::string answer = run(code);
        for (int again = 0; again < 20 && answer == "not run"; ++again) {
            ++cuts;
            EXPECT_EQ(Lua::getAppById(idOf("host.lua"))->status, 0) << "stopped for a load that was late";
            answer = run(code);
        }
        return answer;
    };
    for (const Case& c : {Case{"lcd.loadImage", lcd, "true|4"}, Case{"Bitmap", widget, "4"}}) {
        std::string seen;
        // Until the inside picture was seen and the folder was swapped meanwhile: the swaps' pace is
        // the machine's.
        const unsigned swapsBefore = swap.swaps.load();
        const auto more = [&] { return seen.find('5') == std::string::npos || swap.swaps.load() - swapsBefore < 2; };
        for (int i = 0; i < 150 || (more() && i < 20000); ++i) {
            seen += c.load("swap/secret.png") + ",";
            ASSERT_EQ(c.load("Apps/mine.png"), c.own) << c.name << ": the application's own picture (" << cuts << " calls cut before)";
        }
        EXPECT_EQ(seen.find('9'), std::string::npos) << c.name << ": " << seen.substr(0, 2000);
        EXPECT_NE(seen.find('5'), std::string::npos) << c.name << ": " << seen.substr(0, 2000);
        EXPECT_EQ(run("return io.readall('Apps/mine.txt')"), "true|mine");
    }
    if (cuts > 0)
        std::printf("lcd.loadImage: %d calls cut for a load the swaps kept waiting, made again\n", cuts);
    swap.end();
}

// A listing shows no file an application cannot open: the program's own files are left out in
// every spelling and by identity (a link, another name of the same file), the pilot's files of
// such names elsewhere are not.
TEST_F(LuaPathsAppTest, ListingsLeaveOutTheProgramsOwnFiles)
{
    const std::vector<std::string> own = {".vela-emulator.lock", ".vela-emulator.saves", ".vela-emulator.saves.new",
                                          ".vela-emulator.saves.bad", ".vela-emulator.saves.bad-2",
                                          ".vela-emulator.lock.bad", "..vela-emulator.lock.4242-0.tmp"};
    for (const std::string& name : own)
        data.write(name, "the program's");
    data.write("mine.txt", "mine");
    data.write("Apps/.vela-emulator.lock", "a pilot's own");
    data.write("Apps/.vela-emulator.saves.badge", "a pilot's own");
    data.write(".vela-emulator.saves.badge", "a pilot's own");
    ASSERT_EQ(::symlink("..", (data.path() + "/Apps/up").c_str()), 0);
    ASSERT_EQ(::symlink("../.vela-emulator.saves", (data.path() + "/Apps/record").c_str()), 0);
    ASSERT_EQ(::link((data.path() + "/.vela-emulator.lock").c_str(), (data.path() + "/Apps/hard").c_str()), 0);
    const std::string list = "local t = {} for n in dir(...) do t[#t + 1] = n end table.sort(t) return table.concat(t, ' ')";
    for (const Way& way : kWays) {
        setWay(way);
        SCOPED_TRACE(way.name);
        EXPECT_EQ(run("return (function(...) " + list + " end)('')"), "true|. .. .vela-emulator.saves.badge Apps mine.txt");
        EXPECT_EQ(run("return (function(...) " + list + " end)('./')"), "true|. .. .vela-emulator.saves.badge Apps mine.txt");
        EXPECT_EQ(run("return (function(...) " + list + " end)('Apps/up')"), "true|. .. .vela-emulator.saves.badge Apps mine.txt");
        EXPECT_EQ(run("return (function(...) " + list + " end)('Apps')"),
                  "true|. .. .vela-emulator.lock .vela-emulator.saves.badge host.lua up");
        // What is listed opens; what is left out does not.
        for (const std::string& name : own) {
            EXPECT_EQ(run("return io.open('" + name + "')"), "true|nil|" + name + ": Permission denied|13") << name;
            EXPECT_EQ(run("return io.open('Apps/up/" + name + "')"),
                      "true|nil|Apps/up/" + name + ": Permission denied|13") << name;
        }
        EXPECT_EQ(run("return io.readall('Apps/.vela-emulator.lock')"), "true|a pilot's own");
        EXPECT_EQ(run("return io.readall('.vela-emulator.saves.badge')"), "true|a pilot's own");
        for (const char* other : {"Apps/hard", "Apps/record"})
            EXPECT_EQ(run(std::string("return io.open('") + other + "')"),
                      std::string("true|nil|") + other + ": Permission denied|13");
    }
}

// The data folder moved away and another put at its name while applications run: their calls, each
// way, stay in the folder the program works in (its working folder, which the program's own reads
// and writes of relative paths use), as those do.
TEST_F(LuaPathsAppTest, CallsStayInTheProgramsFolderWhenItIsMovedAndAnotherTakesItsName)
{
    data.write("Apps/mine.txt", "before");
    const std::string read = "local f = io.open('Apps/mine.txt') local s = io.read(f, 20) io.close(f)\n"
                             "return s, io.readall('Apps/mine.txt')";
    for (const Way& way : kWays) {
        setWay(way);
        ASSERT_EQ(run(read), "true|before|before") << way.name;
    }
    const std::string moved = data.path() + ".moved";
    ASSERT_EQ(::rename(data.path().c_str(), moved.c_str()), 0);
    ASSERT_EQ(::mkdir(data.path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((data.path() + "/Apps").c_str(), 0755), 0);
    FolderSwapper::writeFile(data.path() + "/Apps/mine.txt", "replaced");
    for (const Way& way : kWays) {
        setWay(way);
        EXPECT_EQ(run(read), "true|before|before") << way.name;
        std::string program;
        EXPECT_EQ(readWholeFile("Apps/mine.txt", &program), 0);
        EXPECT_EQ(program, "before") << "the program's own read";
    }
    EXPECT_TRUE(QDir(QString::fromStdString(data.path())).removeRecursively());
    ASSERT_EQ(::rename(moved.c_str(), data.path().c_str()), 0);
}

// On a FAT card, whose file system takes a name in any case of its letters for the same, no
// spelling of the program's own files reaches them.
TEST_F(LuaPathsAppTest, TheProgramsOwnFilesOnAFatCardInEverySpelling)
{
    FatImage fat;
    SKIP_WITHOUT_FAT(fat);
    Lua::close();
    ASSERT_EQ(::chdir(fat.path().c_str()), 0);
    ASSERT_EQ(::mkdir("Apps", 0755), 0);
    FolderSwapper::writeFile("Apps/host.lua", hostApp("host"));
    FolderSwapper::writeFile(".vela-emulator.lock", "lock");
    FolderSwapper::writeFile(".vela-emulator.saves", "saves");
    FolderSwapper::writeFile("mine.txt", "mine");
    Vector<LuaAppCfg> onCard;
    LuaAppCfg app;
    app.appId = idOf("host.lua");
    onCard.append(app);
    ASSERT_EQ(Lua::loadApps(&onCard, false), 0);
    Lua::runStep(Lua::APP_INIT, 0);
    const std::string denied = ": Permission denied|13";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"return io.open('.VELA-EMULATOR.SAVES', 'a')", "true|nil|.VELA-EMULATOR.SAVES" + denied},
        {"return io.open('.Vela-Emulator.Lock')", "true|nil|.Vela-Emulator.Lock" + denied},
        {"return io.open('./.VELA-EMULATOR.LOCK', 'w')", "true|nil|./.VELA-EMULATOR.LOCK" + denied},
        {"return select('#', io.readall('.VELA-EMULATOR.LOCK'))", "true|0"},
        {"return io.rename('.VELA-EMULATOR.LOCK', 'stolen.txt')", "true|nil|.VELA-EMULATOR.LOCK" + denied},
        {"return io.rename('mine.txt', '.Vela-Emulator.Saves')", "true|nil|.Vela-Emulator.Saves" + denied},
        {"return io.rename('mine.txt', '.VELA-EMULATOR.SAVES.NEW')", "true|nil|.VELA-EMULATOR.SAVES.NEW" + denied},
        {"return io.remove('.Vela-Emulator.Saves')", "true|nil|.Vela-Emulator.Saves" + denied},
        {"return io.mkdir('.VELA-EMULATOR.SAVES.NEW')", "true|nil|.VELA-EMULATOR.SAVES.NEW" + denied},
        {"return io.readall('MINE.TXT')", "true|mine"},
        {"local t = {} for n in dir('./') do t[#t + 1] = n end table.sort(t) return table.concat(t, ' ')",
         "true|Apps mine.txt"},
    };
    for (const Way& way : kWays) {
        setWay(way);
        for (const auto& c : cases)
            EXPECT_EQ(run(c.first), c.second) << way.name << ": " << c.first;
    }
    Lua::close();
    for (const auto& file : {std::make_pair(".vela-emulator.lock", "lock"), std::make_pair(".vela-emulator.saves", "saves"),
                             std::make_pair("mine.txt", "mine")}) {
        const int fd = ::open(file.first, O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << file.first;
        EXPECT_EQ(readAll(fd), file.second) << file.first;
        ::close(fd);
    }
    EXPECT_NE(::access("stolen.txt", F_OK), 0);
    EXPECT_NE(::access(".vela-emulator.saves.new", F_OK), 0);
    ASSERT_EQ(::chdir(data.path().c_str()), 0);
}

// A file removed while an application holds it open is freed by the application's close: that
// close, explicit or by the collector, is never made on the firmware thread, whichever way the file
// was opened. The kernel says which thread let go of the file last (fanotify's close event, which
// it sends as it frees the file's last open).
TEST_F(LuaPathsAppTest, AClosedRemovedFileIsFreedOffTheFirmwareThread)
{
    const int watch = ::fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_TID | FAN_NONBLOCK | FAN_CLOEXEC, O_RDONLY);
    if (watch < 0)
        GTEST_SKIP() << "no fanotify here: " << std::strerror(errno);
    // Which thread closes is the question, not how long a call takes: a loaded machine's time
    // must not stop the application.
    static SteppedLuaClock clock;
    setLuaClock(&clock);
    struct ClockBack {
        ~ClockBack() { setLuaClock(nullptr); }
    } clockBack;
    const int firmware = currentThreadId();
    for (const Way& way : kWays) {
        setWay(way);
        for (const char* close : {"io.close(f) f = nil", "f = nil collectgarbage() collectgarbage()"}) {
            SCOPED_TRACE(std::string(way.name) + ", " + close);
            data.write("gone.bin", "held");
            ASSERT_EQ(::truncate((data.path() + "/gone.bin").c_str(), off_t(1) << 30), 0);
            ASSERT_EQ(::fanotify_mark(watch, FAN_MARK_ADD, FAN_CLOSE_NOWRITE, AT_FDCWD, "gone.bin"), 0);
            ASSERT_EQ(run("f = io.open('gone.bin') return io.read(f, 4)"), "true|held");
            ASSERT_EQ(::unlink("gone.bin"), 0);
            ASSERT_EQ(run(std::string(close) + " return true"), "true|true");
            Lua::runStep(Lua::APP_LOOP, 0);
            Lua::runStep(Lua::APP_LOOP, 0);
            awaitWorkers();
            std::vector<std::string> closers;
            alignas(fanotify_event_metadata) char events[4096];
            for (int i = 0; i < 2000 && closers.empty(); ++i) {
                ssize_t n = 0;
                while ((n = ::read(watch, events, sizeof events)) > 0) {
                    for (auto* e = reinterpret_cast<fanotify_event_metadata*>(events); FAN_EVENT_OK(e, n);
                         e = FAN_EVENT_NEXT(e, n)) {
                        if (e->fd >= 0)
                            ::close(e->fd);
                        if (e->pid == firmware) {
                            closers.push_back("the firmware thread");
                            continue;
                        }
                        // A thread of the program's that closes files (its name once it is gone).
                        char name[32] = {};
                        const std::string comm = "/proc/self/task/" + std::to_string(e->pid) + "/comm";
                        if (FILE* file = std::fopen(comm.c_str(), "r")) {
                            if (!std::fgets(name, sizeof name, file))
                                name[0] = '\0';
                            std::fclose(file);
                        }
                        closers.push_back(name[0] ? std::string(name, std::strcspn(name, "\n")) : "gone");
                    }
                }
                if (closers.empty())
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ASSERT_EQ(closers.size(), 1u);
            EXPECT_TRUE(closers[0] == "vela-lua-close" || closers[0] == "vela-lua-calls" || closers[0] == "gone")
                << closers[0];
        }
    }
    ::close(watch);
}

// A name too long to name any file (PATH_MAX bytes or more), given to every call that takes a
// path: answered at once as the kernel answers it, before any worker is asked (none may be, so a
// call that asks one says "Too many calls waiting") and with no copy of it on the heap (what the
// call left there is counted); the messages show its first PATH_MAX bytes. A byte shorter, it is
// the file system's to answer. require's own message names the module as stock Lua's does.
TEST_F(LuaPathsAppTest, ANameTooLongForAnyFileIsAnsweredBeforeAnyCopyOfIt)
{
    setWay(kWays[2]);
    LuaOutside::setBounds({0, 0});
    struct BoundsBack {
        ~BoundsBack() { LuaOutside::setBounds(LuaOutside::kBounds); }
    } boundsBack;
    const std::string name(64 * PATH_MAX, 'n');
    {
        lua_State* L = heldState();
        lua_pushlstring(L, name.data(), name.size());
        lua_setglobal(L, "longName");
        lua_pushlstring(L, name.data(), 2 * PATH_MAX);
        lua_setglobal(L, "lessLongName");
        lua_pushinteger(L, PATH_MAX);
        lua_setglobal(L, "pathMax");
    }
    // Each call's results, the long name and its shown form written short; whether the heap grew
    // by less than the name.
    const std::string probe = R"(
        local n = NAME
        local shown = n:sub(1, pathMax) .. '...'
        local function text(v)
          if type(v) ~= 'string' then return tostring(v) end
          for _, p in ipairs({{shown, '<shown>'}, {n, '<name>'}, {n:sub(1, pathMax - 1), '<shorter>'}}) do
            local at = v:find(p[1], 1, true)
            while at do
              v = v:sub(1, at - 1) .. p[2] .. v:sub(at + #p[1])
              at = v:find(p[1], at + #p[2], true)
            end
          end
          return v
        end
        local before = collectgarbage('count')
        local r = table.pack(pcall(CALL))
        local grew = (collectgarbage('count') - before) * 1024
        for i = 1, r.n do r[i] = text(r[i]) end
        return table.concat(r, '|', 1, r.n), grew < #n / 2
    )";
    // require's message names the module twice as stock Lua's does (then the files it looked for):
    // only its start is compared, for a name less long, and its heap is not counted.
    struct Case {
        const char* call;
        const char* answer;
        bool whole;
    };
    const Case cases[] = {
        {"dofile, n", "false|cannot open <shown>", true},
        {"loadfile, n", "true|nil|cannot open <shown>", true},
        {"io.open, n", "true|nil|<shown>: File name too long|36", true},
        {"io.open, n, 'w'", "true|nil|<shown>: File name too long|36", true},
        {"io.open, n, 'a+'", "true|nil|<shown>: File name too long|36", true},
        {"io.readall, n", "true", true},
        {"io.remove, n", "true|nil|<shown>: File name too long|36", true},
        {"io.rename, n, 'x'", "true|nil|File name too long|36", true},
        {"io.rename, 'x', n", "true|nil|File name too long|36", true},
        {"io.mkdir, n", "true|nil|File name too long|36", true},
        {"dir, n", "true", true},
        {"lcd.loadImage, n", "true", true},
        {"package.searchpath, n, './?.lua;./?/init.lua'",
         "true|nil|\n\tno file './<shown>.lua'\n\tno file './<shown>/init.lua'", true},
        {"require, n",
         "false|module '<name>' not found:\n\tno field package.preload['<name>']\n\tno file './Apps/<shown>.lc'\n",
         false},
        {"io.open, n:sub(1, pathMax - 1)", "true|nil|<shorter>: Too many calls waiting for the file system|11", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        std::string code = probe;
        code.replace(code.find("CALL"), 4, c.call);
        code.replace(code.find("NAME"), 4, c.whole ? "longName" : "lessLongName");
        const std::string result = run(code);
        const std::string answer = "true|" + std::string(c.answer);
        const std::string got = result.substr(0, result.rfind('|'));
        if (c.whole) {
            EXPECT_EQ(got, answer);
            EXPECT_EQ(result.substr(result.rfind('|') + 1), "true") << "a copy of the name stayed on the heap";
        } else {
            EXPECT_EQ(got.substr(0, answer.size()), answer);
            EXPECT_EQ(got.find("Too many"), std::string::npos) << got;
        }
    }
    EXPECT_EQ(LuaOutside::waiting(), 0u);
}
