#include "lua/LuaCollector.h"
#include "lua/LuaFileCalls.h"
#include "tests/lua/LuaAppFixture.h"

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

class LuaFileCallsTest : public LuaAppFixture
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
        LuaFileCalls::setAtOnceAllowed(true);
        LuaFileCalls::setRingAllowed(true);
        LuaCollector::setPatientForTest(false);
        LuaAppFixture::TearDown();
    }

    // Drops the file's pages from `from` on out of memory, where its file system keeps them
    // elsewhere (a disk): reads of them then wait for it.
    void dropPages(const std::string& name, off_t from)
    {
        const int fd = ::open((data.path() + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::fsync(fd), 0);
        EXPECT_EQ(::posix_fadvise(fd, from, 0, POSIX_FADV_DONTNEED), 0);
        ::close(fd);
    }

    Vector<LuaAppCfg> list;
};

} // namespace

// A file partly in memory is read from memory up to where it is not, and the rest is waited for
// (on the ring, or on a worker): the bytes, the lines and the offsets are the file's whichever way
// each part is read.
TEST_F(LuaFileCallsTest, AFilePartlyInMemoryReadsAsAWholeOne)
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
                    dropPages("big.txt", from);
                    dropPages("small.txt", from);
                }
                EXPECT_EQ(run(c.first), c.second) << way.name << ", pages from " << from << " dropped: " << c.first;
            }
        }
    }
}

// A handle closed keeps what an application sees of it, as one of stock Lua does.
TEST_F(LuaFileCallsTest, AClosedHandleIsStillAFileHandle)
{
    data.write("c.txt", "abc");
    EXPECT_EQ(run("local f = io.open('c.txt') local open = tostring(f) io.close(f)\n"
                  "return open:match('^FILE%*: ') ~= nil, tostring(f):match('^FILE%*: ') ~= nil"),
              "true|true|true");
}
