/*
 * Tests for me::Array: capacity growth, erase that keeps order, push_back of one of the array's
 * own elements, exact reserve, and bounds checks that end the process. The growth figures fit a
 * rule of needed count × 3 / 2, never below seven.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/array.h"
#include "core/string.h"

TEST(Array, GrowsToSevenThenByHalf) {
    me::Array<int> a;
    EXPECT_EQ(a.capacity(), 0);
    a.push_back(0);
    // The first push allocates seven slots at once, not 1 × 3 / 2 = 1.
    EXPECT_EQ(a.capacity(), 7);
    for (int i = 1; i < 8; ++i) a.push_back(i);
    // The eighth push overflows seven slots: 8 × 3 / 2 = 12.
    EXPECT_EQ(a.capacity(), 12);
    for (int i = 8; i < 13; ++i) a.push_back(i);
    // The thirteenth push overflows twelve: 13 × 3 / 2 = 19 after integer division.
    EXPECT_EQ(a.capacity(), 19);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(a[i], i);
}

TEST(Array, EraseKeepsOrderAndPushOfOwnElementIsSafe) {
    me::Array<me::String> a;
    for (const char* s : {"a", "b", "c", "d", "e", "f", "g"}) a.push_back(me::String(s));
    // Seven elements fill the block, so this push reallocates while its argument still refers into
    // the old block; the new last element must still read "a".
    a.push_back(a[0]);  // grows while copying one of its own elements
    EXPECT_STREQ(a[7].c_str(), "a");
    // Erasing index 1 shifts every later element down one place, so "c" moves to index 1 and the
    // copied "a" to index 6.
    a.erase(1);
    ASSERT_EQ(a.count(), 7);
    EXPECT_STREQ(a[0].c_str(), "a");
    EXPECT_STREQ(a[1].c_str(), "c");
    EXPECT_STREQ(a[6].c_str(), "a");
    // clear releases the block as well as the elements, leaving capacity 0.
    a.clear();
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.capacity(), 0);
}

TEST(Array, ReserveIsExact) {
    me::Array<int> a;
    a.reserve(1000);
    EXPECT_EQ(a.capacity(), 1000);
    // A smaller request never shrinks the block.
    a.reserve(10);
    EXPECT_EQ(a.capacity(), 1000);
}

// In every build, the one players get (NDEBUG, no sanitizer) included.
TEST(ArrayDeathTest, ReachingPastTheElementsStopsTheProcess) {
    // The threadsafe style starts the test program anew for each death check instead of only
    // forking this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Three elements in a block of seven: the reads past the count stay
    // inside the allocation, where no sanitizer would see them.
    struct Case {
        const char* name;
        // Each case breaks one rule on the array it is handed.
        void (*reach)(me::Array<int>& a);
        const char* message;
    } cases[] = {
        {"read past the count", [](me::Array<int>& a) { volatile int x = a[3]; (void)x; },
         "Array: index outside the elements"},
        {"const read past the count",
         [](me::Array<int>& a) { volatile int x = static_cast<const me::Array<int>&>(a)[6]; (void)x; },
         "Array: index outside the elements"},
        {"negative index", [](me::Array<int>& a) { a[-1] = 0; }, "Array: index outside the elements"},
        {"erase past the count", [](me::Array<int>& a) { a.erase(3); }, "Array: erase outside the elements"},
        {"back of an emptied array",
         [](me::Array<int>& a) {
             a.resize(0);
             // volatile keeps the compiler from dropping a read whose value is never used.
             volatile int x = a.back();
             (void)x;
         },
         "Array: back of an empty array"},
        {"pop_back of an emptied array",
         [](me::Array<int>& a) {
             a.resize(0);
             a.pop_back();
         },
         "Array: pop_back of an empty array"},
        {"resize to a negative count", [](me::Array<int>& a) { a.resize(-2); }, "Array: resize to a negative count"},
    };
    for (const Case& c : cases) {
        const auto run = [&c] {
            // Every case gets a fresh array of three, so no case sees another's changes.
            me::Array<int> a;
            for (int i = 0; i < 3; ++i) a.push_back(i);
            c.reach(a);
        };
        // The expected text is matched as a regular expression against what the dying process
        // writes to stderr.
        EXPECT_DEATH(run(), std::string("invariant broken: ") + c.message) << c.name;
    }
}
