// Clip resources: time to frame position, channel evaluation, the channel
// and frame-table limits, the "clip" kind's factory and instantiation.
#include <gtest/gtest.h>

#include <string>

#include "clip/clip.h"
#include "clip/clip_resource.h"
#include "core/resource.h"
#include "support/script_fixture.h"

namespace me::clip {
namespace {

// Runs each test against a script VM set up by the fixture. The helpers let tests fetch the native
// ClipResource behind a script variable and sample all of its channels at one time.
class ClipResourceTest : public test::ScriptFixture {
protected:
    // Looks up the script global `name` and returns its native ClipResource; callers check for
    // null before dereferencing.
    ClipResource* res(const char* name = "r") { return native<ClipResource>(name); }
    // Evaluates every channel of `r` at a time and returns the values.
    std::vector<uint32_t> eval(ClipResource* r, uint32_t t) {
        // The buffer is prefilled with a marker, so a channel that evaluate leaves unwritten fails
        // the comparison instead of reading as a plausible zero. Float channels come back as raw
        // bits and are read with bits_float.
        std::vector<uint32_t> out(r->channels.count(), 0xDEADBEEFu);
        r->evaluate(r->time_to_frame(t), out.data(), int(out.size()));
        return out;
    }
};

// One row of expected time_to_frame output: duration in ticks, frame count and queried time, then
// the frame pair, the float fraction and the same fraction in 16.16 fixed point.
struct FrameCase {
    uint32_t duration;
    int32_t frames;
    uint32_t time;
    int32_t frame, next;
    float fraction;
    int32_t fixed;
};

TEST_F(ClipResourceTest, TimeToFrame) {
    // The rows follow index floor(t*(N-1)/D). For D=1000, N=5 and t=600 that is 2.4, giving frame
    // 2, next 3, fraction 0.4 and fixed 0.4*65536=26214. For N=8 and t=142, 142*7/1000 is under 1,
    // so frame 0 runs up to frame_start(1)=142 and the fraction is 1.0. For D=3 and t=2, frame 4
    // spans ticks 1 to 2, so the fraction is again 1.0.
    const FrameCase cases[] = {
        {1000, 5, 600, 2, 3, 0.4f, 26214},      // the worked example
        {1000, 5, 0, 0, 1, 0.0f, 0},
        {1000, 5, 1000, 4, 4, 0.0f, 0},         // the end is the last frame exactly
        {1000, 5, 999, 3, 4, 249.0f / 250.0f, int32_t(249LL * 65536 / 250)},
        {0, 5, 300, 0, 0, 0.0f, 0},             // no duration
        {1000, 1, 300, 0, 0, 0.0f, 0},          // one frame
        {1000, 0, 300, 0, 0, 0.0f, 0},
        {1000, 8, 142, 0, 1, 142.0f / 142.0f, 65536},  // frame 1 starts at 142.86
        {1000, 8, 143, 1, 2, 1.0f / 143.0f, int32_t(65536 / 143)},
        {3, 8, 0, 0, 1, 0.0f, 0},               // frames shorter than a tick: no division by zero
        {3, 8, 2, 4, 5, 1.0f, 65536},
    };
    ClipResource r;
    for (const FrameCase& c : cases) {
        r.duration = c.duration;
        r.frame_count = c.frames;
        const FramePosition p = r.time_to_frame(c.time);
        SCOPED_TRACE(testing::Message() << "D=" << c.duration << " N=" << c.frames << " t=" << c.time);
        EXPECT_EQ(p.frame, c.frame);
        EXPECT_EQ(p.next_frame, c.next);
        EXPECT_FLOAT_EQ(p.fraction, c.fraction);
        EXPECT_EQ(p.fixed_fraction, c.fixed);
    }
}

TEST_F(ClipResourceTest, FrameStart) {
    ClipResource r;
    r.duration = 1000;
    r.frame_count = 8;
    // frame_start(f) is floor(f*D/(N-1)). For example, 1000/7=142.86 gives 142 and 2000/7 gives
    // 285, and the last frame lands exactly on D. With one frame, or with no duration, every start
    // is 0.
    const uint32_t starts[] = {0, 142, 285, 428, 571, 714, 857, 1000};
    for (int f = 0; f < 8; ++f) EXPECT_EQ(r.frame_start(f), starts[f]) << f;
    r.frame_count = 1;
    EXPECT_EQ(r.frame_start(3), 0u);
    r.frame_count = 5;
    r.duration = 0;
    EXPECT_EQ(r.frame_start(3), 0u);
    // A long clip's product is taken in 64 bits.
    r.duration = ClipResource::k_max_duration;
    // k_max_duration*4 does not fit in 32 bits before the divide by 4, so only a 64-bit product
    // gives back k_max_duration.
    EXPECT_EQ(r.frame_start(4), ClipResource::k_max_duration);
}

// Five frames over 10 ms (1000 ticks) and four columns. The float, int and fixed channels each
// read their own column, column -1 marks a constant that reads element 0, and channel 4 falls by
// 100000 per frame.
const char k_four_kinds[] = R"(
r <- ClipResource();
r.set_duration_in_milliseconds(10);
r.init_channels(5, 5, 4);
r.set_float_channel_data(0, 0, [0.0, 10.0, 20.0, 30.0, 40.0]);
r.set_int_channel_data(1, 1, [7, 8, 9, 10, 11]);
r.set_fixed_channel_data(2, 2, [0, 65536, 131072, 196608, 262144]);
r.set_float_channel_data(3, -1, [2.5, 99.0]);
r.set_fixed_channel_data(4, 3, [200000, 100000, 0, -100000, -200000]);
)";

TEST_F(ClipResourceTest, EvaluatesEveryKindAtAndBetweenFrames) {
    ok(k_four_kinds);
    ClipResource* r = res();
    ASSERT_NE(r, nullptr);
    // 10 ms became 1000 ticks, which is 100 ticks per millisecond, so the frames sit 250 ticks
    // apart.
    EXPECT_EQ(r->duration, 1000u);
    // At t=600, frame 2 blends toward frame 3 with fixed fraction 26214. The float becomes
    // 20+0.4*10=24 and the fixed channel becomes 131072+26214. The falling channel's expected
    // value is the 64-bit delta product shifted right by 16, which rounds down for the negative
    // step from 0 to -100000.
    struct Case {
        uint32_t t;
        float f;
        int32_t i, fixed, falling;
    } cases[] = {
        {0, 0.0f, 7, 0, 200000},
        {250, 10.0f, 8, 65536, 100000},
        {600, 24.0f, 9, 131072 + 26214, 0 + int32_t((-100000LL * 26214) >> 16)},
        {999, 39.96f, 10, 196608 + int32_t(249LL * 65536 / 250), -100000 + int32_t((-100000LL * int32_t(249LL * 65536 / 250)) >> 16)},
        {1000, 40.0f, 11, 262144, -200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const std::vector<uint32_t> v = eval(r, c.t);
        EXPECT_NEAR(bits_float(v[0]), c.f, 1e-3);
        EXPECT_EQ(int32_t(v[1]), c.i);  // never interpolated
        EXPECT_EQ(int32_t(v[2]), c.fixed);
        EXPECT_EQ(bits_float(v[3]), 2.5f);  // constant: element 0 always
        EXPECT_EQ(int32_t(v[4]), c.falling);
    }
}

TEST_F(ClipResourceTest, FixedChannelAtFractionMatchesTheFixedFraction) {
    ok("r <- ClipResource(); r.set_duration_in_milliseconds(10); r.init_channels(2, 1, 1);"
       "r.set_fixed_channel_data(0, 0, [0, 65536]);");
    ClipResource* r = res();
    // Two frames over 1000 ticks: t=400 gives frame 0, next 1 and fraction 0.4. Blending 0 toward
    // 65536 therefore yields exactly the fixed fraction 26214.
    const FramePosition p = r->time_to_frame(400);
    uint32_t out = 0;
    r->evaluate(p, &out, 1);
    EXPECT_EQ(int32_t(out), 26214);
    EXPECT_EQ(int32_t(out), p.fixed_fraction);
}

TEST_F(ClipResourceTest, NoDurationOrOneFrameReadsFrameZero) {
    ok("r <- ClipResource(); r.init_channels(3, 2, 2);"
       "r.set_float_channel_data(0, 0, [5.0, 6.0, 7.0]); r.set_int_channel_data(1, -1, [42]);");
    // With no duration set, every time, even 5000, lands on frame 0. A constant channel reads
    // element 0 regardless.
    for (uint32_t t : {0u, 1u, 5000u}) {
        const std::vector<uint32_t> v = eval(res(), t);
        EXPECT_EQ(bits_float(v[0]), 5.0f);
        EXPECT_EQ(int32_t(v[1]), 42);
    }
}

// r has no frames and q has no columns. Each channel then returns its default value, the first
// element of the data it was given, even though the frame table holds nothing to read.
TEST_F(ClipResourceTest, NoFramesOrColumnsGiveDefaults) {
    ok("r <- ClipResource(); r.set_duration_in_milliseconds(10); r.init_channels(0, 2, 3);"
       "r.set_float_channel_data(0, 2, [1.5]); r.set_int_channel_data(1, 0, [9]);"
       "q <- ClipResource(); q.set_duration_in_milliseconds(10); q.init_channels(4, 1, 0);"
       "q.set_int_channel_data(0, -1, [3]);");
    const std::vector<uint32_t> v = eval(res(), 500);
    EXPECT_EQ(bits_float(v[0]), 1.5f);
    EXPECT_EQ(int32_t(v[1]), 9);
    EXPECT_EQ(int32_t(eval(res("q"), 500)[0]), 3);
}

TEST_F(ClipResourceTest, DataIsReadByKindAndMissingCellsAreZero) {
    ok("r <- ClipResource(); r.set_duration_in_milliseconds(10); r.init_channels(4, 3, 4);"
       "r.set_int_channel_data(0, 0, [2.9, -2.9, \"x\"]);"   // floats truncate, others and missing read 0
       "r.set_float_channel_data(1, 1, [1, null, 2.5]);"
       "r.set_fixed_channel_data(2, 2, [65536.7]);");
    ClipResource* r = res();
    // The frame table holds frames times columns, 4x4=16 cells, laid out frame-major, so cell
    // f*4+c is frame f's column c.
    ASSERT_EQ(r->frame_table.count(), 16);
    // Int data truncates floats toward zero (2.9 to 2, -2.9 to -2). A string and the absent fourth
    // element both store 0.
    const int32_t ints[] = {2, -2, 0, 0};
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(int32_t(r->frame_table[f * 4 + 0]), ints[f]) << f;
        EXPECT_EQ(r->frame_table[f * 4 + 3], 0u) << "a column nothing wrote is zero";
    }
    // Float column 1 at frames 0, 1 and 2 is cells 1, 5 and 9; the null element stores 0.0.
    EXPECT_EQ(bits_float(r->frame_table[1]), 1.0f);
    EXPECT_EQ(bits_float(r->frame_table[5]), 0.0f);
    EXPECT_EQ(bits_float(r->frame_table[9]), 2.5f);
    // The fixed channel truncates 65536.7 to 65536 in frame 0's column 2.
    EXPECT_EQ(int32_t(r->frame_table[2]), 65536);
    // The default value is the channel's first element, converted for its kind.
    EXPECT_EQ(r->channels[0].default_value, 2u);
}

// Each listed call must fail with exactly its message. With frames, channels and columns in that
// order, 65536*65536 is 2^32 cells, which would wrap to 0 in 32 bits and must still be rejected.
TEST_F(ClipResourceTest, ChannelTableAndFrameTableLimitsAreScriptErrors) {
    ok("r <- ClipResource(); r.init_channels(2, 2, 2);");
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"r.init_channels(-1, 1, 1)", "Frame, channel and column counts can't be negative."},
        {"r.init_channels(1, -1, 1)", "Frame, channel and column counts can't be negative."},
        {"r.init_channels(1, 1, -5)", "Frame, channel and column counts can't be negative."},
        {"r.init_channels(65536, 1, 65536)", "Clip frame table too large."},       // 2^32 cells: 0 in 32 bits
        {"r.init_channels(0x7fffffff, 1, 0x7fffffff)", "Clip frame table too large."},
        {"r.init_channels(0x100000001, 1, 1)", "Clip frame table too large."},
        {"r.init_channels(1, 70000, 1)", "Too many clip channels."},
        {"r.init_channels(1, 1.0, 1)", "Expecting integer."},
        {"r.set_float_channel_data(2, 0, [1.0])", "Clip channel index out of range."},
        {"r.set_int_channel_data(-1, 0, [1])", "Clip channel index out of range."},
        {"r.set_fixed_channel_data(0, 2, [1])", "Clip channel column out of range."},
        {"r.set_float_channel_data(0, 1)", "Wrong number of parameters: more parameters expected."},
        {"r.set_int_channel_data(0)", "Wrong number of parameters: more parameters expected."},
        {"r.set_int_channel_data(0, 1, 5)", "Expecting array."},
        {"r.set_int_channel_data(0, \"1\", [])", "Expecting integer."},
    };
    for (const Case& c : cases) EXPECT_EQ(run_error(c.call), c.error) << c.call;
    // Nothing changed.
    ClipResource* r = res();
    // The failed calls leave the 2-frame, 2-column, 2-channel layout from the first init_channels
    // in place.
    EXPECT_EQ(r->frame_count, 2);
    EXPECT_EQ(r->column_count, 2);
    EXPECT_EQ(r->channels.count(), 2);
    EXPECT_EQ(r->frame_table.count(), 4);
    EXPECT_EQ(r->channels[0].kind, 0);
}

TEST_F(ClipResourceTest, DurationInMilliseconds) {
    struct Case {
        const char* ms;
        uint32_t ticks;
        int64_t back;
    } cases[] = {
        {"12", 1200, 12},
        {"0", 0, 0},
        {"-5", 0, 0},  // no wrap to a huge duration
        {"42949672", 4294967200u, 42949672},
        {"99999999999", ClipResource::k_max_duration, 42949672},
    };
    // A millisecond is 100 ticks. Negative input clamps to 0, and anything past k_max_duration
    // clamps to it, which reads back as 42949672 ms.
    ok("r <- ClipResource();");
    for (const Case& c : cases) {
        // Each set overwrites the previous duration on the same resource.
        ok(std::string("r.set_duration_in_milliseconds(") + c.ms + ")");
        EXPECT_EQ(res()->duration, c.ticks) << c.ms;
        EXPECT_EQ(run_int("return r.get_duration_in_milliseconds()"), c.back) << c.ms;
    }
    EXPECT_EQ(run_error("r.set_duration_in_milliseconds(1.5)"), "Expecting integer.");
}

TEST_F(ClipResourceTest, CommandsInstantiatorAndSpriteNames) {
    // commands keeps every element in order, whether closure, number or null.
    ok("r <- ClipResource(); f <- function() {}; r.set_commands([f, 3, null]); r.set_instantiator(f);");
    ClipResource* r = res();
    ASSERT_EQ(r->commands.count(), 3);
    EXPECT_TRUE(r->commands[0].is_closure());
    EXPECT_EQ(r->commands[1].to_int(), 3);
    EXPECT_TRUE(run_bool("return r.get_instantiator() == f"));
    EXPECT_EQ(run_error("r.set_instantiator()"), "Wrong number of parameters: more parameters expected.");
    EXPECT_EQ(run_error("r.set_commands(1)"), "Expecting array.");
    // No sprite definitions: names stay, sprites are null, the result is false;
    // non-strings keep null entries and do not count as missing.
    EXPECT_FALSE(run_bool("return r.set_sprite_names([\"nope\", 5])"));
    // Non-string names store null entries and do not count as missing, so this call reports true.
    EXPECT_TRUE(run_bool("return r.set_sprite_names([5, null])"));
    EXPECT_EQ(run_string("local n = r.set_sprite_names([\"a\", 1, \"b\"]); local s = r.get_sprite_names();"
                         "return s.len() + \":\" + s[0] + \",\" + (s[1] == null) + \",\" + s[2]"),
              "3:a,true,b");
    // The sprite list has the same length as the name list and holds null where nothing resolved.
    EXPECT_EQ(r->sprites.count(), 3);
    EXPECT_FALSE(r->sprites[0]);
}

// The "clip" kind hands out what scripts stored in `_clip_resource`.
TEST_F(ClipResourceTest, FactoryAndStandardLoad) {
    // Only r has finish() called on it. `_clip_resource` must hold a ClipResource for a def to
    // load, and each other shape below logs its own error line.
    ok("r <- ClipResource(); r.finish();"
       "g_clip_resource_defs.good <- { _clip_resource = r };"
       "g_clip_resource_defs.empty <- {};"
       "g_clip_resource_defs.number <- { _clip_resource = 5 };"
       "g_clip_resource_defs.other <- { _clip_resource = ClipObject() };");
    Ref<ResourceObject> good = get_resource(ClipResource::kind, "good");
    EXPECT_EQ(good.get(), res());
    EXPECT_EQ(good->get_name(), String("good"));
    EXPECT_TRUE(good->is_loaded());
    // A second lookup under the same name returns the same object instead of building a new one.
    EXPECT_EQ(get_resource(ClipResource::kind, "good").get(), good.get()) << "cached";

    mark_log();
    EXPECT_FALSE(get_resource(ClipResource::kind, "empty"));
    EXPECT_NE(new_log().find("error: Can't load clip resource, _clip_resource not found, def is not valid.\n"),
              std::string::npos)
        << new_log();
    for (const char* name : {"number", "other"}) {
        mark_log();
        EXPECT_FALSE(get_resource(ClipResource::kind, name));
        EXPECT_NE(new_log().find("error: Can't load clip resource, _clip_resource is not valid engine object.\n"),
                  std::string::npos)
            << name << new_log();
    }

    // u never gets finish(). The factory still hands it out, but ensure_loaded then fails and logs
    // that clips don't use standard loading.
    ok("u <- ClipResource(); g_clip_resource_defs.unfinished <- { _clip_resource = u };");
    Ref<ResourceObject> u = get_resource(ClipResource::kind, "unfinished");
    ASSERT_TRUE(u);
    mark_log();
    EXPECT_FALSE(u->ensure_loaded());
    EXPECT_TRUE(log_has("error: Unable to load clip resource 'unfinished', clips doesn't use standard resource "
                        "loading.\n"))
        << new_log();
    // A resource built directly, with no name, fails load the same way, with an empty name in the
    // message.
    ClipResource nameless;
    mark_log();
    EXPECT_FALSE(nameless.load());
    EXPECT_TRUE(log_has("Unable to load clip resource '', clips"));
}

TEST_F(ClipResourceTest, Instantiation) {
    ok(R"(
r <- ClipResource(); r.set_duration_in_milliseconds(5);
seen <- null;
r.set_instantiator(function(res) { ::seen = [this == getroottable(), res == ::r]; local c = Clip(); c.init(res); return c; });
g_clip_resource_defs.walk <- { _clip_resource = r };
function def(name, f) { local q = ClipResource(); q.set_instantiator(f); g_clip_resource_defs[name] <- { _clip_resource = q }; }
def("throws", function(res) { throw "instantiator exploded"; });
def("number", function(res) { return 5; });
def("object", function(res) { return ClipObject(); });
def("none", null);
)");
    // The instantiator is called with the root table as `this` and the resource as its argument.
    // The Clip it returns holds that resource, and the resource's 5 ms become 500 ticks.
    Ref<Clip> clip = instantiate_clip("walk");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->resource.get(), res());
    EXPECT_EQ(clip->get_duration(), 500u);
    EXPECT_EQ(run_string("return seen[0] + \",\" + seen[1]"), "true,true");

    mark_log();
    // A throwing instantiator yields null and its message reaches the log. A non-Clip return, a
    // null instantiator or a missing def also yield null.
    EXPECT_FALSE(instantiate_clip("throws"));
    EXPECT_NE(new_log().find("instantiator exploded"), std::string::npos) << new_log();
    EXPECT_FALSE(instantiate_clip("number"));
    EXPECT_FALSE(instantiate_clip("object"));
    EXPECT_FALSE(instantiate_clip("none"));
    EXPECT_FALSE(instantiate_clip("missing"));
}

}  // namespace
}  // namespace me::clip
