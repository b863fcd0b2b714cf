/*
 * Registers small native functions and a pair of engine classes in the fixture's VM to test the
 * binding helpers. It checks how arguments are read and narrowed to 32 bits, how over-long texts
 * raise a script error, and how the setter, getter, method and service adapters move values
 * between script and C++. BindingTest adds four root-table functions in SetUp. BindingAdapterTest
 * registers Gauge and its subclass Dial, defines show() and a global Gauge g, and reads g's fields
 * back through native<T>. The service test points g_meter at a local Meter to compare calls with
 * and without the service.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/binding.h"
#include "support/scoped_global.h"
#include "support/script_fixture.h"

namespace {

// Reports how its arguments read: "i" integer, "f" float, "s" string, "-" unreadable.
SQInteger describe_args(HSQUIRRELVM v) {
    // Reads argument slots 2 to 4 (slot 1 is `this`) in a fixed order, integer before float before
    // string, so an integer never shows as "f"; float values themselves are not printed. Every
    // slot also reports its truth value as T or F.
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
    // read_int refuses a float such as 1.5 instead of converting it. script_error's result is
    // returned as the call's own result, so the error reaches the script.
    if (!me::read_int(v, 2, &n)) return me::script_error(v, "Expecting integer.");
    sq_pushinteger(v, n);
    return 1;
}

SQInteger number_as_int(HSQUIRRELVM v) {
    int32_t n;
    // Unlike read_int, this accepts floats and converts them; only non-numbers such as strings are
    // refused.
    if (!me::read_number_as_int(v, 2, &n)) return me::script_error(v, "Expecting integer.");
    sq_pushinteger(v, n);
    return 1;
}

// Asks whether an engine string could hold the given number of bytes.
SQInteger text_of_length(HSQUIRRELVM v) {
    SQInteger n = 0;
    // sq_getinteger's result is not checked, so a non-integer argument leaves n at 0. When
    // text_length_fits refuses, returning SQ_ERROR passes the error text the tests expect to the
    // script.
    sq_getinteger(v, 2, &n);
    if (!me::text_length_fits(v, n)) return SQ_ERROR;
    sq_pushbool(v, SQTrue);
    return 1;
}

const me::NativeDef k_test_natives[] = {
    {"text_of_length", text_of_length, 0, nullptr},
    {"describe_args", describe_args, 0, nullptr},
    {"needs_int", needs_int, 0, nullptr},
    {"number_as_int", number_as_int, 0, nullptr},
};

class BindingTest : public me::test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        // Runs after the base SetUp so the VM and root table exist; each test can then call the
        // four functions by name.
        me::register_natives(me::root_table(), k_test_natives);
    }
};

TEST_F(BindingTest, MissingArgumentsNeverReadStaleSlots) {
    // A call with many arguments leaves values on the stack above a later,
    // shorter call's top.
    EXPECT_EQ(run_string("describe_args(1, 2.5, \"x\"); return describe_args(7)"), "i7T -F -F ");
    // 0 and 0.0 are both false. null is none of the three kinds, and false too.
    EXPECT_EQ(run_string("return describe_args(0, 0.0, null)"), "i0F fF -F ");
    // needs_int(1, 2) leaves a value above the later call's top. The bare needs_int() must still
    // treat its argument as absent and raise the error.
    EXPECT_EQ(run_error("needs_int(1, 2); return needs_int()"), "Expecting integer.");
}

TEST_F(BindingTest, IntegersNarrowTo32Bits) {
    // 0x1FFFFFFFF keeps its low 32 bits, all ones, giving -1. 0x80000000 wraps to INT32_MIN
    // instead of saturating.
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
    // Floats are truncated toward zero (2.9 to 2, -2.9 to -2) and clamped to the int32 range
    // beyond it, and NaN from 0.0/0.0 becomes 0. Integers wrap instead, as the last row shows.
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
        // Each class gets two extra constructor calls and must still be an instance of its class.
        EXPECT_TRUE(run_bool("local o = " + c + "(); o.constructor(); o.constructor(); return o instanceof " + c)) << c;
    }
    // Checks that state survives: the file opened before the extra constructor call can still be
    // written and closed.
    EXPECT_TRUE(run_bool(R"(
        local f = File();
        if (!f.open("kept.txt", "w", "save")) return false;
        f.constructor();
        return f.write_line("still open") && f.close();
    )"));
}

TEST_F(BindingTest, TextsPastTheStringLimitAreAScriptError) {
    // The limit is 2147483646 bytes, one below INT32_MAX. That length passes, 2147483647 fails,
    // and 6000000000 and -1 fail with their full value in the message.
    EXPECT_TRUE(run_bool("return text_of_length(2147483646)"));
    EXPECT_EQ(run_error("text_of_length(2147483647)"), "Text too long: 2147483647 bytes, at most 2147483646.");
    EXPECT_EQ(run_error("text_of_length(6000000000)"), "Text too long: 6000000000 bytes, at most 2147483646.");
    // A script can catch it and go on.
    EXPECT_EQ(run_string("try { text_of_length(-1); } catch (e) { return e; } return \"\";"),
              "Text too long: -1 bytes, at most 2147483646.");
}

namespace {

// A small engine class whose methods are all adapters, and a class derived
// from it whose own method takes a member of the base.
class Gauge : public me::EngineObject {
    ME_DECLARE_CLASS()
public:
    float level = 0.0f;
    int32_t count = 0;
    bool on = false;
    std::string label;
    std::string name;
    me::Vec2 size;
    me::Vec3 where;
    me::Quaternion turn;
    me::Color tint;
    // Counts reset() calls, so a test can see that the call_method adapter ran the method exactly
    // once.
    int resets = 0;

    void set_count(int32_t c) { count = c; }
    void set_size(float w, float h) { size = me::Vec2(w, h); }
    // Takes a pointer and a length, so text with an embedded zero byte keeps every byte: "a\x00b"
    // is stored as 3 bytes.
    void set_label(const char* text, int length) { label.assign(text, static_cast<size_t>(length)); }
    void set_name(const char* text) { name = text; }
    // Builds the result with an explicit length, so the embedded zero byte survives the trip back
    // to the script.
    me::String get_label() const { return me::String(label.data(), static_cast<int>(label.size())); }
    void reset() {
        ++resets;
        level = 0.0f;
    }
};
// The last argument names EngineObject's record as Gauge's base. Dial below names Gauge's, which
// lets Gauge's rows accept a Dial as `this`.
ME_DEFINE_CLASS(Gauge, "Gauge", "Gauge", &me::EngineObject::class_record);

class Dial : public Gauge {
    ME_DECLARE_CLASS()
};
ME_DEFINE_CLASS(Dial, "Dial", "Dial", &Gauge::class_record);

// Free functions used in the set_float/get_float rows in place of a member: set_half_level(3)
// stores 1.5, and get_doubled_level returns 3.
void set_half_level(Gauge& g, float value) { g.level = value / 2.0f; }
float get_doubled_level(Gauge& g) { return g.level * 2.0f; }

// Each row pairs a script name with an adapter bound to a field, a member function or a free
// function. The constructor row uses construct_on_heap and has 1 and "x" where the other rows have
// 0 and nullptr.
const me::NativeDef k_gauge_natives[] = {
    {"constructor", me::construct_on_heap<Gauge>, 1, "x"},
    {"set_level", me::set_float<Gauge, &Gauge::level>, 0, nullptr},
    {"get_level", me::get_float<Gauge, &Gauge::level>, 0, nullptr},
    {"set_half_level", me::set_float<Gauge, &set_half_level>, 0, nullptr},
    {"get_doubled_level", me::get_float<Gauge, &get_doubled_level>, 0, nullptr},
    {"set_count", me::set_int<Gauge, &Gauge::set_count>, 0, nullptr},
    {"get_count", me::get_int<Gauge, &Gauge::count>, 0, nullptr},
    {"set_on", me::set_bool<Gauge, &Gauge::on>, 0, nullptr},
    {"get_on", me::get_bool<Gauge, &Gauge::on>, 0, nullptr},
    {"set_label", me::set_string<Gauge, &Gauge::set_label>, 0, nullptr},
    {"get_label", me::get_string<Gauge, &Gauge::get_label>, 0, nullptr},
    {"set_name", me::set_string<Gauge, &Gauge::set_name>, 0, nullptr},
    {"set_size", me::set_vec2<Gauge, &Gauge::set_size>, 0, nullptr},
    {"get_size", me::get_vec2<Gauge, &Gauge::size>, 0, nullptr},
    {"set_where", me::set_vec3<Gauge, &Gauge::where>, 0, nullptr},
    {"get_where", me::get_vec3<Gauge, &Gauge::where>, 0, nullptr},
    {"set_turn", me::set_quaternion<Gauge, &Gauge::turn>, 0, nullptr},
    {"get_turn", me::get_quaternion<Gauge, &Gauge::turn>, 0, nullptr},
    {"set_tint", me::set_color<Gauge, &Gauge::tint>, 0, nullptr},
    {"get_tint", me::get_color<Gauge, &Gauge::tint>, 0, nullptr},
    {"reset", me::call_method<Gauge, &Gauge::reset>, 0, nullptr},
};

// set_dial_level reaches Gauge::level through Dial, yet the row's class, Dial, is the one `this`
// must be, so a plain Gauge is refused.
const me::NativeDef k_dial_natives[] = {
    {"constructor", me::construct_on_heap<Dial>, 1, "x"},
    {"set_dial_level", me::set_float<Dial, &Gauge::level>, 0, nullptr},
};

// Shows a result as text: arrays as their elements joined by commas.
const char k_show[] = R"(
    function show(x) {
        if (typeof x != "array") return "" + x;
        local s = "";
        foreach (i, e in x) s += (i ? "," : "") + e;
        return s;
    }
    ::g <- Gauge();
)";

class BindingAdapterTest : public me::test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        // register_engine_class returns what the rows are registered into. Gauge is registered
        // before Dial, whose record names Gauge's as its base.
        me::register_natives(me::register_engine_class(Gauge::class_record, 0), k_gauge_natives);
        me::register_natives(me::register_engine_class(Dial::class_record, 0), k_dial_natives);
        // Runs only after both classes exist, because it builds the global g with Gauge().
        ok(k_show);
    }
};

TEST_F(BindingAdapterTest, SettersAndGettersCarryEachKindOfValue) {
    const struct {
        const char* script;
        const char* shown;
    } cases[] = {
        {"g.set_level(1.5); return show(g.get_level())", "1.5"},
        {"g.set_level(3); return show(g.get_level())", "3"},
        {"g.set_half_level(3); return show(g.get_doubled_level())", "3"},
        {"g.set_count(0x100000007); return show(g.get_count())", "7"},
        {"g.set_count(-2); return show(g.get_count())", "-2"},
        {"g.set_on(1); return show(g.get_on())", "true"},
        {"g.set_on(true); g.set_on(0.0); return show(g.get_on())", "false"},
        {"g.set_on(\"\"); return show(g.get_on())", "true"},
        {"g.set_on(true); g.set_on(); return show(g.get_on())", "false"},
        {"g.set_label(\"a\\x00b\"); return show(g.get_label().len())", "3"},
        {"g.set_label(\"dial\"); return g.get_label()", "dial"},
        {"g.set_size(1, 2.5); return show(g.get_size())", "1,2.5"},
        {"g.set_size([3, 4]); return show(g.get_size())", "3,4"},
        {"g.set_where([1, 2, 3]); return show(g.get_where())", "1,2,3"},
        {"g.set_turn(0.5, 0, 0, 1); return show(g.get_turn())", "0.5,0,0,1"},
        {"g.set_tint([0.5, 0.25, 1, 0]); return show(g.get_tint())", "0.5,0.25,1,0"},
        {"g.set_level(5); g.reset(); return show(g.get_level())", "0"},
        // The base class's methods take a derived instance.
        {"local d = Dial(); d.set_dial_level(4); d.set_count(2); return show(d.get_level()) + show(d.get_count())",
         "42"},
    };
    // All cases share the global g. 0x100000007 keeps its low 32 bits, 7. The empty string counts
    // as true, and a missing argument counts as false.
    for (const auto& c : cases) EXPECT_EQ(run_string(c.script), c.shown) << c.script;
    ok("g.set_name(\"gauge\")");
    Gauge* g = native<Gauge>("g");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->name, "gauge");
    // resets is 1 because only one case above called reset().
    EXPECT_EQ(g->resets, 1);
}

TEST_F(BindingAdapterTest, WrongValuesAndWrongThisRaiseTheirTexts) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"g.set_level(\"1\")", "Expecting float."},
        {"g.set_level()", "Expecting float."},
        {"g.set_count(1.5)", "Expecting integer."},
        {"g.set_label(5)", "Expecting string."},
        {"g.set_name(null)", "Expecting string."},
        {"g.set_size(1)", "Expecting numeric."},
        {"g.set_where([1, 2])", "Vector array doesn't have right size."},
        {"g.set_tint([1, 1, \"1\", 1])", "Vector array element is not numeric."},
        // The class named in the row is the one `this` must be, even for a
        // member of its base.
        {"Gauge.get_level.call(View2d())", "Expecting Gauge"},
        {"Gauge.reset.call(GameObject())", "Expecting Gauge"},
        {"Dial.set_dial_level.call(Gauge(), 1)", "Expecting Dial"},
        // A script subclass that skipped the base constructor has no object.
        {"class Bare extends Gauge { constructor() {} } Bare().get_level()", "Expecting Gauge"},
        // Argument instances and constructors name the engine class too.
        {"ClipSpriteChannelController.constructor.call(ClipObject(), Clip(), ClipObject(), 0)",
         "Expecting ClipSpriteChannelController"},
        {"Clip().init(View2d())", "Expecting ClipResource"},
    };
    // Each refused call must leave g untouched, which the checks below confirm for level and size.
    for (const auto& c : cases) EXPECT_EQ(run_error(c.script), c.error) << c.script;
    Gauge* g = native<Gauge>("g");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->level, 0.0f) << "a refused value changes nothing";
    EXPECT_EQ(g->size.x, 0.0f);
}

// A service reached through a global pointer.
struct Meter {
    int ticks = 0;
    void tick() { ++ticks; }
    bool ticked() const { return ticks > 0; }
    // This value is above INT32_MAX, so the script result shows whether the adapter keeps the word
    // unsigned: 4294967280.
    uint32_t reading() const { return 0xFFFFFFF0u; }
    int32_t offset() const { return -5; }
};
// Null until a test points it at a Meter. The rows are bound to this variable, and the adapters
// see its value at each call.
Meter* g_meter = nullptr;

const me::NativeDef k_meter_rows[] = {
    {"tick", me::service_call<g_meter, &Meter::tick>, 0, nullptr},
    {"ticked", me::service_bool<g_meter, &Meter::ticked>, 0, nullptr},
    {"reading", me::service_int<g_meter, &Meter::reading>, 0, nullptr},
    {"offset", me::service_int<g_meter, &Meter::offset>, 0, nullptr},
};

TEST_F(BindingAdapterTest, ServiceAdaptersReachTheServiceOrReadItsAbsence) {
    me::register_natives(me::register_composed_table("Meter", {}), k_meter_rows);
    const char* script = "Meter.tick(); Meter.tick(); return show([Meter.ticked(), Meter.reading(), Meter.offset()])";
    // With g_meter null, tick does nothing and the queries return false, 0 and 0 instead of
    // failing.
    EXPECT_EQ(run_string(script), "false,0,0");
    Meter meter;
    // From here, g_meter points at the local meter.
    me::test::ScopedGlobal<Meter> scoped(g_meter, &meter);
    EXPECT_EQ(run_string(script), "true,4294967280,-5") << "a 32-bit word stays unsigned";
    // Only the second run's two tick() calls reach the meter; the first run had no service.
    EXPECT_EQ(meter.ticks, 2);
}

}  // namespace
