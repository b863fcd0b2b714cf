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
    EXPECT_EQ(str(me::trim_unquote_text(q, q + sizeof q - 1)), "\"");

    const char s[] = ",a,,b\0c;d;";
    me::Array<String> parts = me::split_string(s, s + sizeof s - 1, ",;");
    ASSERT_EQ(parts.count(), 3);
    EXPECT_EQ(str(parts[0]), "a");
    EXPECT_EQ(str(parts[1]), std::string("b\0c", 3));  // a zero byte is no delimiter
    EXPECT_EQ(str(parts[2]), "d");

    EXPECT_EQ(str(me::format_integer(-1, 10, true)), "-1");
    EXPECT_EQ(str(me::format_integer(-1, 10, false)), "18446744073709551615");
    EXPECT_EQ(str(me::format_integer(255, 16, false)), "ff");
    EXPECT_EQ(str(me::format_integer(0, 16, true)), "0");
    String line("a");
    EXPECT_EQ(str(me::append_line_end(line)), "a\r\n");
}
