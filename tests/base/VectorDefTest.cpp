/*
 * Checks how VectorDef stores, grows, moves and searches its elements, and what it does when
 * storage is refused. The plain tests use the default allocation functions. The refusal tests pass
 * three counting functions as template arguments; these share static switches and a block count,
 * which the fixture resets before each test and checks after it. Append answers 1 when the element
 * was taken and 0 when it was not, so a refusal shows in the result and in an unchanged count.
 */
#include "base/String2.h"
#include "base/VectorDef.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Allocation functions whose refusals a test switches on.
struct Refusing {
    // Makes refusingReallocate answer null; the old block stays valid, as when realloc itself
    // fails.
    static bool refuseItems;
    static bool refuseElements;
    // Blocks handed out and not yet released; static because the allocation functions are plain
    // functions with no object to keep it in.
    static int live;
};
bool Refusing::refuseItems = false;
bool Refusing::refuseElements = false;
int Refusing::live = 0;

void* refusingAllocate(size_t size)
{
    if (Refusing::refuseElements)
        return nullptr;
    ++Refusing::live;
    return std::malloc(size);
}

void* refusingReallocate(void* p, size_t size)
{
    if (Refusing::refuseItems)
        return nullptr;
    // Only a null p makes a new block; resizing an existing one leaves the count of blocks as it
    // is.
    if (!p)
        ++Refusing::live;
    return std::realloc(p, size);
}

void refusingRelease(void* p)
{
    if (p)
        --Refusing::live;
    std::free(p);
}

using Positions = VectorDef<long>;
using RefusingArray = VectorDef<int, unsigned long, refusingAllocate, refusingReallocate, refusingRelease>;

class VectorDefRefusal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Refusing::refuseItems = false;
        Refusing::refuseElements = false;
        Refusing::live = 0;
    }
    void TearDown() override
    {
        // Runs even when an ASSERT ends the test early, so no switch stays on for the next test.
        Refusing::refuseItems = false;
        Refusing::refuseElements = false;
        // The test's own arrays are gone by now: a positive count is a block never released, a
        // negative one a block released too often.
        EXPECT_EQ(Refusing::live, 0) << "blocks leaked";
    }
};

} // namespace

// Each step adds half, rounded up: 4, 6, 9, then 9 + 5 = 14. Fourteen appends fill the last step
// exactly, and the addresses noted on the way must still hold after the three regrowths.
TEST(VectorDef, GrowsByHalfFromFourAndElementsNeverMove)
{
    Positions positions;
    EXPECT_EQ(positions.capacity(), 0u);
    std::vector<unsigned long> capacities;
    std::vector<const long*> addresses;
    for (long i = 0; i < 14; ++i) {
        ASSERT_EQ(positions.append(i * 10), 1);
        addresses.push_back(&positions[static_cast<unsigned long>(i)]);
        if (capacities.empty() || capacities.back() != positions.capacity())
            capacities.push_back(positions.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<unsigned long>{4, 6, 9, 14}));
    for (unsigned long i = 0; i < 14; ++i) {
        EXPECT_EQ(&positions[i], addresses[i]);
        EXPECT_EQ(positions[i], static_cast<long>(i * 10));
    }
    EXPECT_FALSE(positions.pastEndRequested());
}

TEST(VectorDef, IndexingPastTheEndGrowsWithDefaultElements)
{
    VectorDef<String2> texts;
    texts.append(String2("zero"));
    texts.markSorted();
    // Index 3 on a one-element array creates elements 1 to 3, so the count becomes 4 and the
    // sorted mark is lost.
    texts[3].append("three");
    EXPECT_EQ(texts.count(), 4u);
    EXPECT_EQ(texts.capacity(), 4u);
    EXPECT_TRUE(texts.pastEndRequested());
    EXPECT_FALSE(texts.isSorted());
    EXPECT_EQ(texts[1].length(), 0u);
    EXPECT_STREQ(texts[3].c_str(), "three");

    VectorDef<long> fixed(2);
    EXPECT_TRUE(fixed.isFixed());
    EXPECT_EQ(fixed.append(5), 1);
    EXPECT_EQ(fixed.append(6), 1);
    EXPECT_EQ(fixed.append(7), 0);
    // A fixed array cannot grow, so an index past its end yields element 0, here 5.
    EXPECT_EQ(fixed[9], 5);
    EXPECT_EQ(fixed.count(), 2u);

    // An empty fixed array has no element 0: a default spare stands in.
    VectorDef<String2> empty(0);
    String2& spare = empty[0];
    EXPECT_EQ(spare.length(), 0u);
    // What is written into the spare must not show at the next request, so empty[7] reads as an
    // empty text again.
    spare.append("scribble");
    EXPECT_EQ(empty[7].length(), 0u);
    EXPECT_EQ(empty.count(), 0u);

    // So does an index whose entry count cannot be computed.
    Positions positions;
    // The count needed is index + 1, which wraps to 0 for the largest unsigned long; it is
    // reported as a failed allocation.
    EXPECT_EQ(positions[~0ul], 0);
    EXPECT_TRUE(positions.allocationFailed());
    EXPECT_EQ(positions.count(), 0u);
}

TEST(VectorDef, MovesLeaveTheSourceEmpty)
{
    VectorDef<String2> source;
    source.append(String2("a"));
    source.append(String2("b"));
    // Taken before the move: the same address in the target shows that the elements were handed
    // over, not copied.
    String2* element = &source[1];
    VectorDef<String2> target(static_cast<VectorDef<String2>&&>(source));
    EXPECT_EQ(source.count(), 0u);
    EXPECT_EQ(source.capacity(), 0u);
    EXPECT_EQ(target.count(), 2u);
    EXPECT_EQ(&target[1], element);

    VectorDef<String2> other;
    other.append(String2("c"));
    other = static_cast<VectorDef<String2>&&>(target);
    EXPECT_EQ(other.count(), 2u);
    EXPECT_STREQ(other[0].c_str(), "a");
    EXPECT_EQ(target.count(), 0u);
}

TEST(VectorDef, FindsTextsLinearlyOrByBisection)
{
    VectorDef<String2> texts;
    EXPECT_EQ(texts.find(String2("a")), texts.npos);
    for (const char* text : {"delta", "alpha", "charlie", "bravo", "alpha"})
        texts.append(String2(text));
    // "alpha" stands at 1 and 4; the unsorted search gives the first.
    EXPECT_EQ(texts.find(String2("alpha")), 1u);
    EXPECT_EQ(texts.find(String2("alph")), texts.npos);
    EXPECT_EQ(texts.find(String2("echo")), texts.npos);

    VectorDef<String2> sorted;
    // Already in order, as markSorted needs. Every place is looked up once, then a gap between
    // "ba" and "c", and both ends.
    const char* ordered[] = {"a", "ab", "b", "ba", "c", "cc", "d"};
    for (const char* text : ordered)
        sorted.append(String2(text));
    sorted.markSorted();
    for (unsigned long i = 0; i < 7; ++i)
        EXPECT_EQ(sorted.find(String2(ordered[i])), i) << ordered[i];
    EXPECT_EQ(sorted.find(String2("bb")), sorted.npos);
    EXPECT_EQ(sorted.find(String2("0")), sorted.npos);
    EXPECT_EQ(sorted.find(String2("z")), sorted.npos);
}

TEST_F(VectorDefRefusal, RefusedStorageLeavesTheArrayAsItWas)
{
    {
        RefusingArray array;
        // Four elements fill the first capacity step, so the fifth append has to enlarge the item
        // storage and meets the refusal.
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(array.append(i), 1);
        Refusing::refuseItems = true;
        EXPECT_EQ(array.append(4), 0);
        EXPECT_TRUE(array.allocationFailed());
        EXPECT_EQ(array.count(), 4u);
        EXPECT_EQ(array[10], 0);
        EXPECT_EQ(array.count(), 4u);
        Refusing::refuseItems = false;

        // Now the item storage may grow but no element can be created; the count must still not
        // move.
        Refusing::refuseElements = true;
        EXPECT_EQ(array.append(4), 0);
        EXPECT_EQ(array.count(), 4u);
        EXPECT_EQ(array[6], 0);
        EXPECT_EQ(array.count(), 4u);
        Refusing::refuseElements = false;
        // With both switches off the same index succeeds, creating elements 4 to 6 beside the
        // untouched old ones.
        EXPECT_EQ(array[6], 0);
        EXPECT_EQ(array.count(), 7u);
        EXPECT_EQ(array[3], 3);
    }
    {
        RefusingArray empty;
        Refusing::refuseElements = true;
        // With no element 0 to fall back on, the refused index still has to yield a default value.
        EXPECT_EQ(empty[2], 0);
        EXPECT_EQ(empty.count(), 0u);
        Refusing::refuseElements = false;
    }
}
