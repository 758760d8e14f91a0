/*
 * Checks Vector, an array that counts up to 65535 elements, keeps a sorted mark and sorts itself
 * when searched. Append and setSize answer 0 on success and 1 on refusal, and find answers -1 for
 * a miss. Constructing with a number makes a fixed array, while assigning from one passes on only
 * its limit, which several tests use to get a growing array with a limit. Two small element types
 * serve the sorting tests: one records comparisons, the other is searched by a bare key.
 */
#include "base/String.h"
#include "base/Vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace {

// Records the first comparison a sort makes, by the elements' original places.
struct Tagged
{
    int key = 0;
    int origin = -1;
    // Null switches recording off; a test points it at a local vector only while its sort runs.
    static std::vector<std::pair<int, int>>* log;

    bool operator>(const Tagged& other) const
    {
        if (log)
            log->emplace_back(origin, other.origin);
        return key > other.key;
    }
};
std::vector<std::pair<int, int>>* Tagged::log = nullptr;

// Comparing two elements serves the sort; comparing with an int lets find look for a key without
// building an element.
struct Keyed
{
    int key = 0;
    int payload = 0;
    bool operator>(const Keyed& o) const { return key > o.key; }
    bool operator>(int k) const { return key > k; }
    bool operator==(int k) const { return key == k; }
};

} // namespace

TEST(Vector, AppendGrowsByEightUpToTheLimit)
{
    Vector<int> v;
    EXPECT_EQ(v.capacity(), 8u);
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(v.append(i), 0);
    EXPECT_EQ(v.capacity(), 16u);
    EXPECT_EQ(v.count(), 9u);

    Vector<int> limited(12);
    Vector<int> grower;
    // The limit of 12 comes across but not the fixed flag, so grower still grows: from 8 to 12, as
    // a full step to 16 would pass the limit.
    grower = limited;
    EXPECT_EQ(grower.limit(), 12u);
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(grower.append(i), 0) << i;
    EXPECT_EQ(grower.capacity(), 12u);
    EXPECT_EQ(grower.append(12), 1);
    EXPECT_EQ(grower.count(), 12u);
    // Reaching the limit is a refusal, not a failed allocation.
    EXPECT_FALSE(grower.allocationFailed());
}

TEST(Vector, FixedArrayIsAllocatedOnceAndNeverMoves)
{
    Vector<int> fixed(3);
    EXPECT_TRUE(fixed.isFixed());
    EXPECT_EQ(fixed.capacity(), 3u);
    const int* block = fixed.begin();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(fixed.append(i), 0);
    EXPECT_EQ(fixed.append(3), 1);
    // Refused although 2 would fit in the 3 allotted: a fixed array takes no new size at all.
    EXPECT_EQ(fixed.setSize(2), 1);
    EXPECT_EQ(fixed.begin(), block);
    EXPECT_FALSE(fixed.allocationFailed());
}

TEST(Vector, IndexingPastTheEndGrowsOrYieldsElementZero)
{
    Vector<String> v;
    // Sorting the empty array sets the sorted mark, so that the growth below can be seen to clear
    // it.
    v.sort();
    v[5].assign("five");
    EXPECT_EQ(v.count(), 6u);
    EXPECT_FALSE(v.isSorted());
    EXPECT_TRUE(v.flags() & Vector<String>::FlagPastEnd);
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(v[i].length(), 0);
    EXPECT_EQ(v[5], "five");

    Vector<int> fixed(10);
    fixed.append(7);
    // Index 4 lies within the capacity of 10 but past the count of 1; what matters is the count,
    // and a fixed array yields element 0 instead of growing.
    int& past = fixed[4];
    EXPECT_EQ(&past, &fixed[0]);
    EXPECT_EQ(fixed.count(), 1u);

    Vector<int> emptyFixed(10);
    emptyFixed[5] = 99;
    EXPECT_EQ(emptyFixed.count(), 0u);

    Vector<int> limit24;
    Vector<int> source(24);
    limit24 = source;
    limit24.append(1);
    // Index 24 would need 25 elements, one past the limit, so element 0 is given and the count
    // stays; index 23 needs exactly 24 and grows the array.
    int& atLimit = limit24[24];
    EXPECT_EQ(&atLimit, &limit24[0]);
    EXPECT_TRUE(limit24.flags() & Vector<int>::FlagPastEnd);
    EXPECT_EQ(limit24.count(), 1u);
    limit24[23] = 5;
    EXPECT_EQ(limit24.count(), 24u);
}

TEST(Vector, NeverHoldsMoreThan65535Elements)
{
    Vector<char> v;
    EXPECT_EQ(v.setSize(65536), 1);
    EXPECT_EQ(v.count(), 0u);
    ASSERT_EQ(v.setSize(65535), 0);
    EXPECT_EQ(v.count(), 65535u);
    EXPECT_EQ(v.append('x'), 1);
    EXPECT_EQ(v.count(), 65535u);
    v[0] = 'a';
    EXPECT_EQ(&v[65535], &v[0]);
    EXPECT_EQ(v.count(), 65535u);

    Vector<char> sparse;
    sparse.append('s');
    // Cut to sixteen bits, 70000 would become 4464 and wrongly grow the array; the full index has
    // to be compared.
    EXPECT_EQ(&sparse[70000], &sparse[0]);
    EXPECT_EQ(sparse.count(), 1u);

    Vector<char> nearFull;
    ASSERT_EQ(nearFull.setSize(65530), 0);
    // A step of eight from 65530 would reach 65538, so the capacity stops at 65535, which the five
    // appends fill.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(nearFull.append('y'), 0);
    EXPECT_EQ(nearFull.capacity(), 65535u);
    EXPECT_EQ(nearFull.append('z'), 1);
    EXPECT_FALSE(nearFull.allocationFailed());
}

TEST(Vector, SetSizeDestroysAndCreatesElements)
{
    Vector<String> v;
    v.append(String("a"));
    v.append(String("b"));
    v.append(String("c"));
    EXPECT_EQ(v.setSize(1), 0);
    EXPECT_EQ(v.count(), 1u);
    EXPECT_EQ(v.setSize(20), 0);
    // setSize allots exactly what is asked, not the 24 that steps of eight would give.
    EXPECT_EQ(v.capacity(), 20u);
    EXPECT_EQ(v[0], "a");
    EXPECT_EQ(v[19], "");
}

TEST(Vector, AssignmentCopiesElementsAndLimitButKeepsFixedFlag)
{
    Vector<String> src;
    for (const char* t : {"x", "y", "z"})
        src.append(String(t));
    src.sort();
    Vector<String> dst;
    dst.append(String("old"));
    dst = src;
    EXPECT_EQ(dst.count(), 3u);
    EXPECT_TRUE(dst.isSorted());
    // Changing the source afterwards shows that the copy has texts of its own.
    src[0].assign("changed");
    EXPECT_EQ(dst[0], "x");

    Vector<int> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.append(i);
    Vector<int> ten(10);
    ten.append(42);
    // Twelve elements do not fit a fixed array of ten: nothing is copied, not even the first ten,
    // and the old 42 is gone too.
    ten = twelve;
    EXPECT_EQ(ten.count(), 0u);
    EXPECT_TRUE(ten.isFixed());

    Vector<int> copy(twelve);
    EXPECT_EQ(copy.count(), 12u);
    EXPECT_EQ(copy[11], 11);
}

TEST(Vector, RemoveKeepsOrderAndIgnoresOutsideIndexes)
{
    Vector<String> v;
    for (const char* t : {"a", "b", "c", "d"})
        v.append(String(t));
    v.sort();
    // Valid indexes here are 0 to 3, so -1 and 4 are the nearest ones outside.
    v.remove(-1);
    v.remove(4);
    EXPECT_EQ(v.count(), 4u);
    v.remove(1);
    ASSERT_EQ(v.count(), 3u);
    EXPECT_EQ(v[0], "a");
    EXPECT_EQ(v[1], "c");
    EXPECT_EQ(v[2], "d");
    // Taking out an element cannot disturb the order of the rest, so the mark stays; clear drops
    // it.
    EXPECT_TRUE(v.isSorted());
    v.clear();
    EXPECT_EQ(v.count(), 0u);
    EXPECT_FALSE(v.isSorted());
    EXPECT_EQ(v.capacity(), 8u);
}

TEST(Vector, ShellSortStartsAtTheRightGap)
{
    for (int n : {57, 58}) {
        Vector<Tagged> v;
        for (int i = 0; i < n; ++i) {
            Tagged t;
            // Keys run from n down to 1, so place i must hold i + 1 after sorting.
            t.key = n - i;
            t.origin = i;
            v.append(t);
        }
        std::vector<std::pair<int, int>> log;
        Tagged::log = &log;
        v.sort();
        // Reset before log goes out of scope, or later comparisons would write through a dangling
        // pointer.
        Tagged::log = nullptr;
        ASSERT_FALSE(log.empty());
        // The first comparison is of element 0 with the element one gap later.
        const int gap = n == 57 ? 23 : 57;
        EXPECT_EQ(log.front(), std::make_pair(0, gap)) << n;
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(v[i].key, i + 1);
    }
}

TEST(Vector, SortOrdersAnySize)
{
    // The fixed seed gives the same values on every run; with only 500 possible values, 3000
    // elements must contain duplicates.
    std::mt19937 rng(7);
    for (int n : {0, 1, 2, 10, 57, 58, 700, 702, 3000}) {
        Vector<int> v;
        std::vector<int> expected;
        for (int i = 0; i < n; ++i) {
            const int value = static_cast<int>(rng() % 500);
            v.append(value);
            expected.push_back(value);
        }
        v.sort();
        EXPECT_TRUE(v.isSorted());
        std::sort(expected.begin(), expected.end());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), v.begin())) << n;
    }
}

TEST(Vector, FindSortsFirstThenBisects)
{
    Vector<Keyed> v;
    EXPECT_EQ(v.find(3), -1);
    for (int k : {9, 3, 7, 1, 5}) {
        Keyed e;
        e.key = k;
        e.payload = k * 10;
        v.append(e);
    }
    EXPECT_FALSE(v.isSorted());
    // The search reorders the array to 1, 3, 5, 7, 9, so 7 is found at 3, and indexes taken before
    // it no longer hold.
    const int at = v.find(7);
    EXPECT_TRUE(v.isSorted());
    ASSERT_EQ(at, 3);
    EXPECT_EQ(v[at].payload, 70);
    EXPECT_EQ(v.find(1), 0);
    EXPECT_EQ(v.find(9), 4);
    EXPECT_EQ(v.find(4), -1);
    EXPECT_EQ(v.find(0), -1);
    EXPECT_EQ(v.find(10), -1);
    Keyed extra;
    extra.key = 4;
    // Appending clears the mark, so the next find sorts again and 4 lands at 2, moving 7 from 3 to
    // 4.
    v.append(extra);
    EXPECT_FALSE(v.isSorted());
    EXPECT_EQ(v.find(4), 2);

    Vector<String> names;
    for (const char* t : {"Rudder", "Aileron", "Flap"})
        names.append(String(t));
    EXPECT_EQ(names.find("Flap"), 1);
    EXPECT_EQ(names.find("Gear"), -1);
}

TEST(Vector, PointerArraysHoldOnlyPointers)
{
    String a("a");
    String b("b");
    Vector<String*> v;
    v.append(&a);
    v.append(&b);
    EXPECT_EQ(v[1], &b);
    // The strings live on the stack: clear must drop the pointers without deleting what they point
    // to.
    v.clear();
    EXPECT_EQ(a, "a");
}
