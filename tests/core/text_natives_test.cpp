/*
 * Runs the text natives as script calls and also calls encode_for_url directly. URL encoding keeps
 * letters and digits and writes space, punctuation, control bytes and high bytes as a percent sign
 * and two lowercase hex digits. The string-to-number natives read the leading number and give 0
 * where no number begins.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class TextNativesTest : public test::ScriptFixture {};

TEST_F(TextNativesTest, EncodeForUrlEscapesEveryByteWithTwoDigits) {
    EXPECT_EQ(run_string("return System.encode_for_url(\"zZ9 a\")"), "zZ9%20a");
    EXPECT_EQ(run_string("return System.encode_for_url(\"a\\nb-_.~\")"), "a%0ab%2d%5f%2e%7e");
    // Bytes of 128 or more keep their value.
    EXPECT_EQ(run_string("return System.encode_for_url(\"\\xc8\\xff\")"), "%c8%ff");
    // With an explicit length, a zero byte is encoded too, as %00.
    EXPECT_EQ(encode_for_url("\0x", 2), "%00x");
    EXPECT_EQ(encode_for_url("", 0), "");
}

TEST_F(TextNativesTest, StringToNumbersReadTheLeadingNumber) {
    struct {
        const char* text;
        int64_t value;
    } ints[] = {{"42", 42}, {"  -17abc", -17}, {"+5", 5}, {"abc", 0}, {"", 0}, {"3.9", 3}, {"0x10", 0},
                {"99999999999", 99999999999LL}};
    // Integers stop at the first non-digit, so "3.9" gives 3 and "0x10" gives 0. Values past 32
    // bits come back whole.
    for (const auto& c : ints)
        EXPECT_EQ(run_int(std::string("return System.string_to_integer(\"") + c.text + "\")"), c.value) << c.text;
    struct {
        const char* text;
        float value;
    } floats[] = {{"2.5", 2.5f}, {" -1.25e2x", -125.0f}, {".5", 0.5f}, {"7e", 7.0f}, {"1e+", 1.0f},
                  {"x1", 0.0f},  {"inf", 0.0f},         {"-", 0.0f},  {"0x1p3", 0.0f}};
    // An exponent counts only when digits follow it, so "7e" and "1e+" keep just the mantissa.
    // "inf", a lone sign and hex floats give 0.
    for (const auto& c : floats)
        EXPECT_FLOAT_EQ(run_float(std::string("return System.string_to_float(\"") + c.text + "\")"), c.value)
            << c.text;
}

}  // namespace
}  // namespace me
