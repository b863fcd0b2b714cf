#include <gtest/gtest.h>

#include "core/binding.h"
#include "support/script_fixture.h"

namespace {

// Reports how its arguments read: "i" integer, "f" float, "s" string, "-" unreadable.
SQInteger describe_args(HSQUIRRELVM v) {
    std::string out;
    for (SQInteger i = 2; i <= 4; ++i) {
        int32_t n;
        float f;
        const char* s;
        if (me::read_int(v, i, &n)) out += "i" + std::to_string(n);
        else if (me::read_float(v, i, &f)) out += "f";
        else if (me::read_string(v, i, &s)) out += std::string("s") + s;
        else out += "-";
        out += me::read_truth(v, i) ? "T " : "F ";
    }
    sq_pushstring(v, out.c_str(), -1);
    return 1;
}

SQInteger needs_int(HSQUIRRELVM v) {
    int32_t n;
    if (!me::read_int(v, 2, &n)) return me::script_error(v, "Expecting integer.");
    sq_pushinteger(v, n);
    return 1;
}

SQInteger number_as_int(HSQUIRRELVM v) {
    int32_t n;
    if (!me::read_number_as_int(v, 2, &n)) return me::script_error(v, "Expecting integer.");
    sq_pushinteger(v, n);
    return 1;
}

// Asks whether an engine string could hold the given number of bytes.
SQInteger text_of_length(HSQUIRRELVM v) {
    SQInteger n = 0;
    sq_getinteger(v, 2, &n);
    if (!me::text_length_fits(v, n)) return SQ_ERROR;
    sq_pushbool(v, SQTrue);
    return 1;
}

const me::NativeDef kTestNatives[] = {
    {"text_of_length", text_of_length, 0, nullptr},
    {"describe_args", describe_args, 0, nullptr},
    {"needs_int", needs_int, 0, nullptr},
    {"number_as_int", number_as_int, 0, nullptr},
};

class BindingTest : public me::test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        me::register_natives(me::root_table(), kTestNatives);
    }
};

TEST_F(BindingTest, MissingArgumentsNeverReadStaleSlots) {
    // A call with many arguments leaves values on the stack above a later,
    // shorter call's top.
    EXPECT_EQ(run_string("describe_args(1, 2.5, \"x\"); return describe_args(7)"), "i7T -F -F ");
    EXPECT_EQ(run_string("return describe_args(0, 0.0, null)"), "i0F fF -F ");
    EXPECT_EQ(run_error("needs_int(1, 2); return needs_int()"), "Expecting integer.");
}

TEST_F(BindingTest, IntegersNarrowTo32Bits) {
    EXPECT_EQ(run_int("return needs_int(0x1FFFFFFFF)"), -1);
    EXPECT_EQ(run_int("return needs_int(0x80000000)"), INT32_MIN);
    EXPECT_EQ(run_error("return needs_int(1.5)"), "Expecting integer.");
}

TEST_F(BindingTest, FloatsSaturateWhenNarrowed) {
    const struct {
        const char* value;
        int64_t expected;
    } cases[] = {
        {"1e20", INT32_MAX}, {"-1e20", INT32_MIN}, {"(0.0 / 0.0)", 0}, {"-2.9", -2}, {"2.9", 2},
        {"0x1FFFFFFFF", -1},  // integers keep their low 32 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(run_int(std::string("return number_as_int(") + c.value + ")"), c.expected) << c.value;
    EXPECT_EQ(run_error("return number_as_int(\"3\")"), "Expecting integer.");
}

}  // namespace

TEST_F(BindingTest, ConstructorRunAgainKeepsTheObject) {
    // Building a second object would leave the first one bound to nothing
    // (a leak the sanitizer build reports) and lose its state.
    for (const char* cls : {"File", "HTTPPost", "ResourceObject", "Curve", "View2d", "Camera", "SoundChannel",
                            "GameObject", "RandomGenerator", "PerlinNoise"}) {
        const std::string c = cls;
        EXPECT_TRUE(run_bool("local o = " + c + "(); o.constructor(); o.constructor(); return o instanceof " + c)) << c;
    }
    EXPECT_TRUE(run_bool(R"(
        local f = File();
        if (!f.open("kept.txt", "w", "save")) return false;
        f.constructor();
        return f.write_line("still open") && f.close();
    )"));
}

TEST_F(BindingTest, TextsPastTheStringLimitAreAScriptError) {
    EXPECT_TRUE(run_bool("return text_of_length(2147483646)"));
    EXPECT_EQ(run_error("text_of_length(2147483647)"), "Text too long: 2147483647 bytes, at most 2147483646.");
    EXPECT_EQ(run_error("text_of_length(6000000000)"), "Text too long: 6000000000 bytes, at most 2147483646.");
    // A script can catch it and go on.
    EXPECT_EQ(run_string("try { text_of_length(-1); } catch (e) { return e; } return \"\";"),
              "Text too long: -1 bytes, at most 2147483646.");
}
