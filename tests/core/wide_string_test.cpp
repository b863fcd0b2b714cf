/*
 * Tests WideString, a UTF-16 string whose copies share one buffer until either side is written,
 * and its conversions to and from UTF-8. Growing allocates max(needed units, 16) * 3 / 2.
 * Shrinking replaces the buffer once half the capacity reaches the new need, and an empty string
 * holds no buffer at all. Malformed input in either direction becomes "?". The path helpers turn
 * backslashes into slashes and drop trailing separators.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/wide_string.h"

using me::String;
using me::WideString;

namespace {

// Copies exactly length() units, so an embedded zero unit would be kept in the comparison.
std::u16string units(const WideString& w) { return std::u16string(w.c_str(), w.length()); }
std::string bytes(const String& s) { return std::string(s.c_str(), s.length()); }

}  // namespace

TEST(WideStringTest, EmptyStringHoldsNoBuffer) {
    WideString w;
    EXPECT_EQ(w.length(), 0);
    EXPECT_EQ(w.capacity(), 0);
    EXPECT_EQ(w.c_str()[0], 0);
    w.append(u"", -1);
    // Neither an empty text nor a null pointer allocates anything.
    w.append(nullptr, 5);
    EXPECT_EQ(w.capacity(), 0);
}

TEST(WideStringTest, ResizeFollowsTheCapacityRules) {
    WideString w;
    w.resize(1);
    EXPECT_EQ(w.capacity(), 24);  // max(1 + 1, 16) * 3 / 2
    const char16_t* buffer = w.c_str();
    w.resize(23);  // still below the capacity: kept
    EXPECT_EQ(w.c_str(), buffer);
    EXPECT_EQ(w.c_str()[23], 0);
    w.resize(24);  // needs 25 units
    // 25 units exceed 24, and max(25, 16) * 3 / 2 gives 37 in integer arithmetic.
    EXPECT_EQ(w.capacity(), 37);
    w.resize(20);  // shrinking: 21 units fit and 37 / 2 < 21, so the buffer stays
    EXPECT_EQ(w.capacity(), 37);
    w.resize(2);  // m = 16, 37 / 2 >= 16: a new, smaller buffer
    EXPECT_EQ(w.capacity(), 24);
    // Resizing to 0 frees the buffer, so the capacity returns to 0.
    w.resize(0);
    EXPECT_EQ(w.capacity(), 0);
}

TEST(WideStringTest, CopiesShareUntilWritten) {
    WideString a(u"abc");
    WideString b(a);
    EXPECT_TRUE(a.shares_buffer_with(b));
    b.append(u"d");
    EXPECT_FALSE(a.shares_buffer_with(b));
    EXPECT_EQ(units(a), u"abc");
    EXPECT_EQ(units(b), u"abcd");
    WideString c(a);
    c.normalize_path();  // nothing to change: still shared
    EXPECT_TRUE(a.shares_buffer_with(c));
}

TEST(WideStringTest, AppendingItsOwnTailWhileGrowing) {
    WideString w(u"0123456789abcdefghijk");  // 21 units, capacity 33
    const int capacity = w.capacity();
    // The source points into w's own buffer. The first append reaches 32 units and still fits in
    // 33. The second append reaches 64, so it must reallocate and still copy from the old text.
    w.append(w.c_str() + 10, 11);
    w.append(w.c_str(), w.length());
    EXPECT_GT(w.capacity(), capacity);
    EXPECT_EQ(units(w), u"0123456789abcdefghijkabcdefghijk0123456789abcdefghijkabcdefghijk");
}

TEST(WideStringTest, Utf8ToUtf16) {
    struct Case {
        const char* in;
        std::u16string out;
    } cases[] = {
        {"plain", u"plain"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x90\x80\x80", std::u16string{0xD800, 0xDC00}},
        {"\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},
        {"\xF8\x80", u"??"},           // lead byte 0xF8 or more; stray continuation
        {"\x80" "a", u"?a"},           // stray continuation byte
        {"\xC3" "A", u"?A"},           // missing continuation: resumes at the A
        {"ab\xE2\x82", u"ab?"},        // cut off at the end
        {"\xF4\x90\x80\x80", u"?"},    // above 0x10FFFF
        {"\xC0\xAF", u"?"},            // overlong "/"
        {"\xED\xA0\x80", u"?"},        // a surrogate
    };
    // A bad lead byte or a stray continuation byte gives one "?" each. A cut-off, overlong,
    // surrogate or out-of-range sequence gives a single "?" for the whole sequence, and decoding
    // resumes after it.
    for (const Case& c : cases) EXPECT_EQ(units(WideString::from_utf8(c.in)), c.out) << c.in;
}

TEST(WideStringTest, Utf16ToUtf8) {
    struct Case {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"abc", "abc"},
        {std::u16string{0x07FF}, "\xDF\xBF"},
        {std::u16string{0x0800}, "\xE0\xA0\x80"},
        {std::u16string{0xFFFF}, "\xEF\xBF\xBF"},
        {std::u16string{0xD800, 0xDC00}, "\xF0\x90\x80\x80"},
        {std::u16string{0xD800}, "?"},
        {std::u16string{0xDC00, 'x'}, "?x"},
        {std::u16string{0xD800, 'x'}, "?x"},
    };
    for (const Case& c : cases) {
        WideString w(c.in.c_str(), static_cast<int>(c.in.size()));
        // An unpaired surrogate, whether lead or trail, becomes "?", and the unit after it is read
        // normally.
        EXPECT_EQ(bytes(w.to_utf8()), c.out);
    }
}

TEST(WideStringTest, LongTextRoundTrips) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "x\xC3\xA9\xF0\x9F\x98\x80";
    const WideString w = WideString::from_utf8(text.c_str(), static_cast<int>(text.size()));
    // Each repeat decodes to 1 + 1 + 2 units: one byte, one 2-byte character and one surrogate
    // pair. So 2000 repeats give 8000 units.
    EXPECT_EQ(w.length(), 2000 * 4);
    EXPECT_EQ(bytes(w.to_utf8()), text);
}

TEST(WideStringTest, PathRules) {
    struct Case {
        const char* in;
        const char* out;
    } normalised[] = {
        {"a/b//", "a/b"}, {"a\\b\\", "a/b"}, {"/", "/"},   {"//", "//"},       {"///", "//"},
        {"\\\\", "//"},   {"//srv/x/", "//srv/x"},        {"", ""},          {"a//b", "a//b"},
    };
    for (const Case& c : normalised) {
        WideString w = WideString::from_utf8(c.in);
        // Only trailing separators are removed. A doubled slash inside the path is kept, a leading
        // pair is kept, and three leading slashes shrink to two.
        EXPECT_EQ(bytes(w.normalize_path().to_utf8()), c.out) << c.in;
    }
    struct Join {
        const char* a;
        const char* b;
        const char* out;
    } joins[] = {
        {"data", "a.png", "data/a.png"}, {"data/", "a.png", "data/a.png"}, {"", "a.png", "a.png"},
        {"data", "", "data"},             {"data", "sub/", "data/sub"},     {"/", "x", "/x"},
    };
    for (const Join& j : joins) {
        WideString w = WideString::from_utf8(j.a);
        // A single slash is inserted only when neither side already supplies one, and none is
        // added next to an empty side. The joined path is then normalized, so a trailing slash on
        // the second part is dropped.
        EXPECT_EQ(bytes(w.append_path(j.b).to_utf8()), j.out) << j.a << " + " << j.b;
    }
}
