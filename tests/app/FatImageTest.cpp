#include "tests/support/FatImage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeFile(const std::string& path, const char* text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    const bool ok = std::fputs(text, f) >= 0;
    return std::fclose(f) == 0 && ok;
}

ino_t inodeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// The card behaves as its comment says, so that tests on it show what a pilot's card does.
TEST(FatImage, HasNoLinksButRenamesAndChangesInodeNumbers)
{
    FatImage card;
    SKIP_WITHOUT_FAT(card);
    const std::string a = card.path() + "/a.txt";
    const std::string b = card.path() + "/b.txt";
    ASSERT_TRUE(writeFile(a, "one"));
    ASSERT_TRUE(writeFile(b, "two"));

    errno = 0;
    EXPECT_NE(::link(a.c_str(), (card.path() + "/c.txt").c_str()), 0);
    EXPECT_EQ(errno, EPERM);
    EXPECT_NE(::symlink("a.txt", (card.path() + "/d.txt").c_str()), 0);

    ASSERT_EQ(::rename(a.c_str(), b.c_str()), 0);
    char text[8] = {};
    FILE* f = std::fopen(b.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, f), 3u);
    std::fclose(f);
    EXPECT_STREQ(text, "one");

    const std::string c = card.path() + "/c.txt";
    ASSERT_TRUE(writeFile(c, "three"));
    const ino_t before = inodeOf(b);
    ASSERT_NE(before, 0u);
    ASSERT_TRUE(card.forgetInodes());
    EXPECT_NE(inodeOf(b), before) << "a new number, though no one touched the file";
    f = std::fopen(b.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char again[8] = {};
    EXPECT_EQ(std::fread(again, 1, sizeof again - 1, f), 3u);
    std::fclose(f);
    EXPECT_STREQ(again, "one") << "and the same bytes";

    // A card in use keeps its numbers: the kernel cannot forget a file held open.
    const int held = ::open(b.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    const ino_t open = inodeOf(b);
    EXPECT_FALSE(card.forgetInodes());
    EXPECT_EQ(inodeOf(b), open);
    ::close(held);
}

// fusefat's fault (see FatImage.h): a file cut to nothing and written again shares its first
// cluster with the next new file, and a rename over it then spins inside the server. The card ends
// such a server, so that the call fails instead of holding the test for ever.
TEST(FatImage, AServerSpinningInARequestIsEndedAndTheCallFails)
{
    FatImage card;
    SKIP_WITHOUT_FAT(card);
    int failed = 0;
    for (int n = 0; n < 4 && !failed; ++n) {
        const std::string file = card.path() + "/f" + std::to_string(n);
        ASSERT_TRUE(writeFile(file, "judged"));
        ASSERT_TRUE(writeFile(file, "edit")) << "cut to nothing and written again";
        ASSERT_TRUE(writeFile(file + ".new", "newer"));
        if (::rename((file + ".new").c_str(), file.c_str()) != 0)
            failed = errno;
    }
    if (!failed)
        GTEST_SKIP() << "this fusefat keeps the first cluster of a file cut to nothing";
    // The connection is cut under the call waiting on it.
    EXPECT_TRUE(failed == ECONNABORTED || failed == ENOTCONN) << std::strerror(failed);
    EXPECT_TRUE(card.spun());
}
