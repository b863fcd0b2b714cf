#include <gtest/gtest.h>

#include "core/string.h"

using me::String;

TEST(String, ShortStringsGetCapacity24AndGrowByHalf) {
    String s("abc");
    EXPECT_EQ(s.length(), 3);
    EXPECT_EQ(s.capacity(), 24);
    s.resize(40);
    EXPECT_EQ(s.capacity(), 61);
    s.resize(10);  // 61 is more than twice 16: a smaller block
    EXPECT_EQ(s.capacity(), 24);
    EXPECT_EQ(std::string(s.c_str(), 3), "abc") << "the first bytes survive";
    EXPECT_EQ(s.length(), 10);
}

TEST(String, CopiesShareUntilWritten) {
    String a("hello");
    String b = a;
    EXPECT_TRUE(a.shares_block_with(b));
    b.resize(2);
    EXPECT_FALSE(a.shares_block_with(b));
    EXPECT_STREQ(a.c_str(), "hello");
    EXPECT_STREQ(b.c_str(), "he");
    b = b;  // self-assignment keeps the text
    EXPECT_STREQ(b.c_str(), "he");
}

TEST(String, EmptyStringsHaveNoBlock) {
    String s;
    EXPECT_EQ(s.capacity(), 0);
    EXPECT_STREQ(s.c_str(), "");
    s.append("x");
    s.resize(0);
    EXPECT_EQ(s.capacity(), 0);
    EXPECT_STREQ(s.c_str(), "");
}

TEST(String, AppendFromItsOwnText) {
    String s("abcdefghijklmnopqrstuvwxyz");  // capacity 40, so the append reallocates
    s.append(s.c_str() + 20, 6);
    EXPECT_STREQ(s.c_str(), "abcdefghijklmnopqrstuvwxyzuvwxyz");
}

TEST(String, ArgFillsLowestPlaceholderFirst) {
    struct Case {
        const char* pattern;
        const char* first;
        const char* second;
        const char* expected;
    } cases[] = {
        {"Can't load %1 '%2'.", "texture", "logo", "Can't load texture 'logo'."},
        {"Overriding %1 def '%1'.", "sprite", "hero", "Overriding sprite def 'hero'."},
        {"%2 then %1", "a", "b", "b then a"},
        {"no placeholder", "a", "b", "no placeholder"},
        {"100%% sure %1", "x", "y", "100%% sure x"},
        {"%%1 stays", "x", "y", "%%1 stays"},
        {"trailing %", "x", "y", "trailing %"},
    };
    for (const Case& c : cases) {
        String s(c.pattern);
        s.arg(c.first).arg(c.second);
        EXPECT_STREQ(s.c_str(), c.expected) << c.pattern;
    }
}

TEST(String, ArgFormsOfNumbers) {
    EXPECT_STREQ(String("%1/%2/%3").arg_int(-42).arg_uint(4000000000u).arg_float(0.5).c_str(), "-42/4000000000/0.5");
    EXPECT_STREQ(String("[%1]").arg(nullptr).c_str(), "[]");
}

TEST(String, CompareRuns) {
    EXPECT_EQ(String::compare_runs(nullptr, -1, "", -1), -1);
    EXPECT_EQ(String::compare_runs(nullptr, -1, nullptr, -1), 0);
    EXPECT_EQ(String::compare_runs("ab", -1, "abc", -1), -1);
    EXPECT_EQ(String::compare_runs("abc", -1, "ab", -1), 1);
    EXPECT_EQ(String::compare_runs("abc", 2, "ab", -1), 0);
    EXPECT_EQ(String::compare_runs("\x80", -1, "a", -1), -1) << "high bytes compare as signed";
}

TEST(String, GrowthIsCountedPastTheIntRange) {
    // Half again of 1 GiB does not fit in an int; the request is refused
    // before anything is allocated or written, and the string is unchanged.
    String s("abc");
    EXPECT_THROW(s.append(s.c_str(), String::k_max_length), std::length_error);
    EXPECT_STREQ(s.c_str(), "abc");
    EXPECT_EQ(s.capacity(), 24);
    EXPECT_THROW(s.resize(INT32_MAX), std::length_error);
    EXPECT_EQ(s.length(), 3);
    String big("x%1");
    EXPECT_THROW(big.arg(s.c_str(), String::k_max_length), std::length_error);
    EXPECT_STREQ(big.c_str(), "x%1");
}

TEST(String, LengthLimit) {
    EXPECT_TRUE(String::fits(0));
    EXPECT_TRUE(String::fits(String::k_max_length));
    EXPECT_FALSE(String::fits(String::k_max_length + 1));
    EXPECT_FALSE(String::fits(-1));
    EXPECT_EQ(String::k_max_length + 1, INT32_MAX) << "the capacity, terminator included, is a 32-bit count";
}

TEST(String, AppendsKeepTheBlockAndGrowByHalf) {
    // Appending must not copy the text every time: the block is only
    // replaced when it is full, by one half again as large.
    String s;
    int replacements = 0;
    const char* last = s.c_str();
    for (int i = 0; i < 10000; ++i) {
        s.append("x", 1);
        if (s.c_str() != last) ++replacements;
        last = s.c_str();
    }
    EXPECT_EQ(s.length(), 10000);
    EXPECT_LE(replacements, 20);
    EXPECT_GE(s.capacity(), 10001);
    EXPECT_LE(s.capacity(), 10001 * 3 / 2 + 1);
}

TEST(String, AppendFromItsOwnTextWithRoomToSpare) {
    // No reallocation needed: the source and the destination share a block.
    String s("abcdef");
    s.append(s.c_str(), 6);
    s.append(s.c_str() + 2, 3);
    EXPECT_STREQ(s.c_str(), "abcdefabcdefcde");
    String copy = s;  // shared: the append must not write into the copy's block
    s.append(copy.c_str(), 2);
    EXPECT_STREQ(s.c_str(), "abcdefabcdefcdeab");
    EXPECT_STREQ(copy.c_str(), "abcdefabcdefcde");
}
