/*
 * Checks the plain text helpers, which take explicit begin and end pointers. The cases cover
 * trimming and unquoting, splitting on a set of delimiter characters, integer formatting in a base
 * with or without sign, appending a line end, and cutting a UTF-8 prefix without splitting a
 * multi-byte character.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "support/script_fixture.h"

using me::String;
using me::test::str;

class TextTest : public me::test::ScriptFixture {};

TEST_F(TextTest, TextHelpers) {
    const char t[] = " \t\"quoted\" \r\n";
    EXPECT_EQ(str(me::trim_text(t, t + sizeof t - 1)), "\"quoted\"");
    EXPECT_EQ(str(me::trim_unquote_text(t, t + sizeof t - 1)), "quoted");
    const char q[] = " \" ";
    // A lone quote is not a quoted pair, so it survives the unquoting.
    EXPECT_EQ(str(me::trim_unquote_text(q, q + sizeof q - 1)), "\"");

    const char s[] = ",a,,b\0c;d;";
    // Empty pieces before, between and after the delimiters are dropped, which leaves three parts.
    me::Array<String> parts = me::split_string(s, s + sizeof s - 1, ",;");
    ASSERT_EQ(parts.count(), 3);
    EXPECT_EQ(str(parts[0]), "a");
    EXPECT_EQ(str(parts[1]), std::string("b\0c", 3));  // a zero byte is no delimiter
    EXPECT_EQ(str(parts[2]), "d");

    EXPECT_EQ(str(me::format_integer(-1, 10, true)), "-1");
    // Unsigned formatting reads -1 as the 64-bit value with every bit set.
    EXPECT_EQ(str(me::format_integer(-1, 10, false)), "18446744073709551615");
    EXPECT_EQ(str(me::format_integer(255, 16, false)), "ff");
    EXPECT_EQ(str(me::format_integer(0, 16, true)), "0");
    String line("a");
    EXPECT_EQ(str(me::append_line_end(line)), "a\r\n");
}

TEST(Utf8Prefix, CutsOnlyBetweenCharacters) {
    const std::string e = "\xC3\xA9";                 // 2 bytes
    const std::string euro = "\xE2\x82\xAC";         // 3 bytes
    const std::string clef = "\xF0\x9D\x84\x9E";     // 4 bytes
    const struct {
        std::string text;
        int max_bytes, kept;
    } cases[] = {
        {"abc", 3, 3},       {"abc", 10, 3},           {"abcd", 3, 3},           {"a" + e, 2, 1},
        {"a" + e, 3, 3},     {"ab" + euro, 3, 2},      {"ab" + euro, 4, 2},      {"ab" + euro + "x", 5, 5},
        {clef + "x", 1, 0},  {clef + "x", 3, 0},       {clef + "x", 4, 4},       {"abc", 0, 0},
        // Continuation bytes with no lead byte are no character: cut anywhere.
        {"a\x80\x80\x80\x80\x80", 4, 4},
    };
    for (const auto& c : cases) {
        // For example, "ab" plus the euro sign at a limit of 4 keeps 2, because the 3-byte
        // character that starts at offset 2 would end at 5.
        EXPECT_EQ(me::utf8_prefix_length(c.text.data(), static_cast<int>(c.text.size()), c.max_bytes), c.kept)
            << c.text << " at " << c.max_bytes;
    }
}
