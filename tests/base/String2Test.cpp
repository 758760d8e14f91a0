/*
 * Checks String2 through its public calls, comparing the text with the capacity, data pointer and
 * error code. Capacity counts the terminator, and zero means the object owns no block, so data()
 * is then null or borrowed text. Each test builds its own strings, but their blocks come from one
 * pool that the tests have in common. The last test drains that pool through ExhaustedPool in an
 * inner scope, whose end gives the blocks back before the test goes on.
 */
#include "base/MemoryPool.h"
#include "base/String2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes every block the pool still has, so the next allocation fails; gives them back after.
class ExhaustedPool
{
public:
    ExhaustedPool()
    {
        // Each size is requested until the pool refuses it and then halved, so smaller blocks fill
        // the gaps left by larger ones. The last round asks for 1 byte, and halving that gives 0,
        // which ends the loop.
        for (size_t size = tlsf_total_size(); size > 0; size /= 2)
            while (void* block = tlsf_malloc(size))
                blocks_.push_back(block);
    }
    ~ExhaustedPool()
    {
        // The vector releases only its own storage, so without this loop the pool would stay
        // drained for later tests.
        for (void* block : blocks_)
            tlsf_free(block);
    }

private:
    std::vector<void*> blocks_;
};

} // namespace

TEST(String2, AppendingByteByByteGrowsByHalf)
{
    String2 text;
    EXPECT_EQ(text.capacity(), 0u);
    EXPECT_EQ(text.data(), nullptr);
    std::vector<unsigned long> capacities;
    for (int i = 0; i < 13; ++i) {
        text.append("x", 1);
        if (capacities.empty() || capacities.back() != text.capacity())
            capacities.push_back(text.capacity());
    }
    // Each step is half again, rounded up: 3 becomes 5, and 5 becomes 8. Thirteen characters need
    // 14 bytes with the terminator, which 12 cannot hold, hence the final 18.
    EXPECT_EQ(capacities, (std::vector<unsigned long>{2, 3, 5, 8, 12, 18}));
    EXPECT_STREQ(text.c_str(), "xxxxxxxxxxxxx");
    EXPECT_EQ(text.length(), 13u);

    // A long append takes the needed size when half again is not enough.
    String2 other("ab");
    other.append("0123456789");
    EXPECT_EQ(other.capacity(), 13u);
    EXPECT_STREQ(other.c_str(), "ab0123456789");
}

TEST(String2, ConstructionAllocatesOnlyWhenThereIsSomethingToHold)
{
    String2 empty;
    // The length of 5 must not be trusted when the source is null; the result is simply empty.
    empty.constructString(nullptr, 5, 0);
    EXPECT_EQ(empty.capacity(), 0u);
    EXPECT_EQ(empty.length(), 0u);

    String2 reserved;
    // The third argument counts characters without the terminator, so 10 gives capacity 11.
    reserved.constructString("abc", 3, 10);
    EXPECT_EQ(reserved.capacity(), 11u);
    EXPECT_STREQ(reserved.c_str(), "abc");

    String2 nothing("");
    EXPECT_EQ(nothing.capacity(), 0u);
    EXPECT_EQ(nothing.data(), nullptr);
}

TEST(String2, MovesLeaveTheSourceZeroAndCopiesAreDeep)
{
    String2 source("hello");
    // The same address must turn up in moved and then in target, which proves that moves hand the
    // block over.
    const char* block = source.data();
    String2 moved(static_cast<String2&&>(source));
    EXPECT_EQ(moved.data(), block);
    EXPECT_EQ(moved.length(), 5u);
    EXPECT_EQ(source.data(), nullptr);
    EXPECT_EQ(source.length(), 0u);
    EXPECT_EQ(source.capacity(), 0u);
    EXPECT_EQ(source.error(), 0);

    String2 target("old text");
    target = static_cast<String2&&>(moved);
    EXPECT_EQ(target.data(), block);
    EXPECT_EQ(moved.data(), nullptr);
    String2& alias = target;
    // On a self-move, freeing the old block or zeroing the source would lose the text.
    target = static_cast<String2&&>(alias);
    EXPECT_STREQ(target.c_str(), "hello");

    String2 copy(target);
    EXPECT_NE(copy.data(), target.data());
    EXPECT_TRUE(copy == target);
    copy.append("!");
    EXPECT_STREQ(target.c_str(), "hello");
}

TEST(String2, InsertEraseAndSubstrStayInsideTheText)
{
    String2 text("held");
    text.insert(2, "llo wor", 7);
    EXPECT_STREQ(text.c_str(), "hello world");
    text.insert(0, ">", 1);
    text.insert(text.length(), "<", 1);
    EXPECT_STREQ(text.c_str(), ">hello world<");
    // Inserting at length() appends, but any position past it, npos included, leaves the text
    // alone.
    text.insert(text.length() + 1, "x", 1);
    text.insert(String2::npos, "x", 1);
    EXPECT_STREQ(text.c_str(), ">hello world<");

    text.erase(0, 1);
    // The count is clamped to what remains, whereas a start past the end, as in erase(10, 1),
    // changes nothing.
    text.erase(5, 100);
    EXPECT_STREQ(text.c_str(), "hello");
    text.erase(10, 1);
    EXPECT_STREQ(text.c_str(), "hello");

    // Appending part of its own text survives the block moving.
    text.append(text.data() + 1, 3);
    EXPECT_STREQ(text.c_str(), "helloell");

    String2 four("abcd");
    const String2 none = four.substr(10, 5);
    EXPECT_EQ(none.length(), 0u);
    EXPECT_EQ(none.capacity(), 0u);
    EXPECT_STREQ(four.substr(1, 100).c_str(), "bcd");
    EXPECT_STREQ(four.substr(1, 2).c_str(), "bc");
}

TEST(String2, BorrowedTextIsCopiedBeforeItChanges)
{
    static const char constant[] = "const";
    String2 text;
    text.borrow(constant);
    EXPECT_EQ(text.capacity(), 0u);
    // Zero capacity with a non-null pointer marks borrowed text; the first change must move it to
    // an owned block.
    EXPECT_EQ(text.data(), constant);
    text.append("ant");
    EXPECT_STREQ(text.c_str(), "constant");
    EXPECT_STREQ(constant, "const");
    EXPECT_NE(text.capacity(), 0u);

    String2 erased;
    erased.borrow(constant);
    erased.erase(0, 2);
    EXPECT_STREQ(erased.c_str(), "nst");
    EXPECT_STREQ(constant, "const");

    String2 cleared;
    cleared.borrow(constant);
    cleared.clear();
    EXPECT_EQ(cleared.data(), nullptr);
}

TEST(String2, SearchesFollowTheirEdgeRules)
{
    const unsigned long npos = String2::npos;
    String2 list("a,b,c");
    // The start position is exclusive: the comma at 3 is skipped and the one at 1 is found.
    EXPECT_EQ(list.find_last_of(",", 3), 1u);
    EXPECT_EQ(list.find_last_of(",", npos), 3u);
    EXPECT_EQ(list.find_last_of(",", 0), npos);
    EXPECT_EQ(list.find_last_not_of(",", npos), 4u);
    EXPECT_EQ(list.find_last_not_of("abc", 4), 3u);
    EXPECT_EQ(list.find_last_not_of("abc,", npos), npos);

    String2 spaced("  x");
    EXPECT_EQ(spaced.find_first_not_of(" ", 0), 2u);
    // A start past the end comes back unchanged, while a start equal to the length gives npos. A
    // result other than npos is therefore not always a valid index.
    EXPECT_EQ(spaced.find_first_not_of(" ", 5), 5u);
    EXPECT_EQ(spaced.find_first_not_of(" ", 3), npos);
    EXPECT_EQ(spaced.find_first_not_of(" x", 0), npos);

    EXPECT_EQ(list.find_first_of(",", 2), 3u);
    EXPECT_EQ(list.find_first_of("xyz", 0), npos);
    EXPECT_EQ(list.find_first_of(",", 5), npos);

    EXPECT_EQ(list.find(',', 0), 1u);
    EXPECT_EQ(list.find(',', 2), 3u);
    EXPECT_EQ(list.find(',', 9), npos);
    EXPECT_EQ(list.find("b,c", 0), 2u);
    EXPECT_EQ(list.find("b,c", 3), npos);
    EXPECT_EQ(list.find(static_cast<const char*>(nullptr), 0), npos);

    String2 null;
    EXPECT_EQ(null.find('a', 0), npos);
    EXPECT_EQ(null.find_first_of("a", 0), npos);
    EXPECT_EQ(null.find_last_of("a", npos), npos);
    // A string with null data equals nothing, not even itself.
    EXPECT_FALSE(null == null);
    EXPECT_FALSE(null == String2("x"));
    EXPECT_TRUE(String2("x") == String2("x"));

    const String2 joined = list + ";d";
    EXPECT_STREQ(joined.c_str(), "a,b,c;d");
    // Concatenation sizes its block exactly: 5 + 2 characters and the terminator.
    EXPECT_EQ(joined.capacity(), 8u);
}

TEST(String2, AFailedGrowthKeepsTheTextAndTheErrorSticks)
{
    String2 text("kept");
    {
        ExhaustedPool exhausted;
        const std::string lost(200, 'x');
        text.append(lost.c_str(), lost.size());
        EXPECT_EQ(text.error(), String2::ERROR_MEMORY);
        EXPECT_STREQ(text.c_str(), "kept");

        String2 fresh("new");
        EXPECT_EQ(fresh.error(), String2::ERROR_MEMORY);
        EXPECT_EQ(fresh.length(), 0u);
    }
    // The pool has memory again here, so only the remembered error can make these two calls do
    // nothing.
    text.append("more");
    text.insert(0, "x", 1);
    EXPECT_STREQ(text.c_str(), "kept");
    EXPECT_EQ(text.error(), String2::ERROR_MEMORY);

    String2 overflow("ab");
    // 2 + (npos - 2) is npos, and the terminator would wrap that to 0. The size check has to come
    // before any copying, since the source holds one character.
    overflow.append("c", String2::npos - 2);
    EXPECT_EQ(overflow.error(), String2::ERROR_OVERFLOW);
    EXPECT_STREQ(overflow.c_str(), "ab");
}
