#include "base/Threads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

// Every kind has a name of its own that the kernel keeps whole, and a thread started through the
// one place runs under it from its first line.
TEST(ThreadsTest, EveryKindRunsUnderANameOfItsOwn)
{
    std::set<std::string> names;
    for (int i = 0; i < kThreadKinds; ++i) {
        const ThreadKind kind = static_cast<ThreadKind>(i);
        const std::string name = threadName(kind);
        EXPECT_LE(name.size(), 15u) << name;
        EXPECT_EQ(name.rfind("vela-", 0), 0u) << name;
        EXPECT_TRUE(names.insert(name).second) << "two kinds share " << name;
        std::string seen;
        startThread(kind, [&seen] { seen = currentThreadName(); }).join();
        EXPECT_EQ(seen, name);
    }
    EXPECT_NE(currentThreadName(), threadName(ThreadKind::Firmware)) << "the starter keeps its own name";
}
