// Clip playback: steps, the loop wrap one tick after the end, jumps, the
// firing of frame commands, the controller protocol and the built-in
// controllers, and scripts that change the clip while it plays.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clip/clip.h"
#include "clip/clip_controller.h"
#include "support/script_fixture.h"

namespace me::clip {
namespace {

// Sees every code the clip hands its controllers.
class Recorder : public ClipController {
public:
    std::vector<int32_t> codes;
    std::vector<uint32_t> times;
    bool keep = true;
    bool apply(Clip& clip, int32_t code) override {
        codes.push_back(code);
        times.push_back(clip.time);
        return keep;
    }
};

// The most runs queued on the clips' drivers while it is applied.
class QueuePeak : public ClipController {
public:
    int64_t peak = 0;
    bool apply(Clip&, int32_t) override {
        if (Clip::queued_run_count() > peak) peak = Clip::queued_run_count();
        return true;
    }
};

// `make(ms, frames, looping)`: a clip whose resource has a float channel 0
// (10 x frame), a command channel 1 (command i on frame i) and commands that
// append their frame to `fired`; its commands controller is on. The resource
// is left in `made_resource`.
const char k_prelude[] = R"(
fired <- [];
handler <- { name = "handler" };
function command(i) { return function() { ::fired.append(i); }; }
function make(ms, frames, looping) {
    local r = ClipResource();
    r.set_duration_in_milliseconds(ms);
    r.init_channels(frames, 2, 2);
    local pos = [], cmd = [], cmds = [];
    for (local i = 0; i < frames; i++) { pos.append(i * 10.0); cmd.append(i); cmds.append(command(i)); }
    r.set_float_channel_data(0, 0, pos);
    r.set_int_channel_data(1, 1, cmd);
    r.set_commands(cmds);
    ::made_resource <- r;
    local c = Clip();
    c.init(r);
    c.set_looping(looping);
    c.set_command_handler(::handler);
    local target = ClipObject();
    c.add_child(target);
    c.add_controller(ClipCommandsChannelController(c, target, 1));
    return c;
}
function fired_text() { local s = ""; foreach (f in fired) s += f + ","; fired.clear(); return s; }
)";

class ClipPlaybackTest : public test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        ok(k_prelude);
    }
    Clip* clip(const char* name = "c") { return native<Clip>(name); }
    Recorder* record(Clip* c) {
        recorders_.push_back(std::make_unique<Recorder>());
        EXPECT_TRUE(c->add_controller(recorders_.back().get()));
        return recorders_.back().get();
    }
    QueuePeak* measure_queue(Clip* c) {
        peaks_.push_back(std::make_unique<QueuePeak>());
        EXPECT_TRUE(c->add_controller(peaks_.back().get()));
        return peaks_.back().get();
    }
    void TearDown() override {
        // The clips let go of the recorders before they are freed.
        env_.reset();
        recorders_.clear();
        peaks_.clear();
    }
    std::string fired() { return run_string("return fired_text()"); }

    std::vector<std::unique_ptr<Recorder>> recorders_;
    std::vector<std::unique_ptr<QueuePeak>> peaks_;
};

TEST_F(ClipPlaybackTest, NonLoopingClipRestsOneTickPastTheEnd) {
    ok("c <- make(10, 5, false);");
    Recorder* rec = record(clip());
    EXPECT_EQ(rec->codes, std::vector<int32_t>({Clip::CODE_ADDED}));
    EXPECT_EQ(fired(), "") << "nothing fires at init";
    ok("c.advance_in_time(5000)");
    EXPECT_EQ(run_int("return c.get_clip_time()"), 1001);
    EXPECT_TRUE(run_bool("return c.is_at_end()"));
    EXPECT_EQ(bits_float(clip()->values[0]), 40.0f) << "the last frame's values";
    EXPECT_EQ(fired(), "0,1,2,3,4,") << "every frame once, the last one included";
    EXPECT_EQ(rec->codes, std::vector<int32_t>({-1, 1001}));
    ok("c.advance_in_time(10)");
    EXPECT_EQ(run_int("return c.get_clip_time()"), 1001);
    EXPECT_EQ(fired(), "");
}

TEST_F(ClipPlaybackTest, LoopingClipWrapsOneTickAfterTheEnd) {
    ok("c <- make(10, 5, true);");
    Recorder* rec = record(clip());
    ok("c.advance_in_time(2500)");
    EXPECT_EQ(rec->codes, std::vector<int32_t>({-1, 1001, -2, 1001, -2, 498}));
    EXPECT_EQ(run_int("return c.get_clip_time()"), 498);
    EXPECT_FALSE(run_bool("return c.is_at_end()"));
    EXPECT_EQ(fired(), "0,1,2,3,4,0,1,2,3,4,0,1,");
}

TEST_F(ClipPlaybackTest, CommandTiming) {
    struct Step {
        uint32_t ticks;
        const char* fired;
    };
    struct Case {
        const char* make;
        std::vector<Step> steps;
    } cases[] = {
        // A frame fires once the time has passed its first tick: frame 0 on
        // the first advance, frame 1 (from 250) at 251, the last one at D + 1.
        {"make(10, 5, false)", {{1, "0,"}, {249, ""}, {1, "1,"}, {749, "2,3,"}, {1, "4,"}}},
        // Frames that start between ticks start at the next tick (142.86 -> 143).
        {"make(10, 8, false)", {{142, "0,"}, {1, "1,"}, {142, ""}, {1, "2,"}, {714, "3,4,5,6,"}, {1, "7,"}}},
        // One frame: its command fires once the clip starts moving.
        {"make(10, 1, false)", {{1, "0,"}, {1000, ""}}},
        // No duration: one tick takes the clip to its end.
        {"make(0, 3, false)", {{5, "0,"}, {5, ""}}},
    };
    for (const Case& c : cases) {
        ok(std::string("c <- ") + c.make);
        uint32_t at = 0;
        for (const Step& s : c.steps) {
            ok("c.advance_in_time(" + std::to_string(s.ticks) + ")");
            at += s.ticks;
            EXPECT_EQ(fired(), s.fired) << c.make << " at " << at;
        }
    }
}

TEST_F(ClipPlaybackTest, JumpsFireNothingInEitherDirection) {
    ok("c <- make(10, 5, false);");
    Recorder* rec = record(clip());
    ok("c.jump_to_time(750)");
    EXPECT_EQ(fired(), "");
    EXPECT_EQ(rec->codes.back(), Clip::CODE_JUMPED);
    EXPECT_EQ(bits_float(clip()->values[0]), 30.0f);
    ok("c.advance_in_time(1)");
    EXPECT_EQ(fired(), "3,") << "the frame the jump landed on fires on the next advance";
    ok("c.jump_to_time(600)");  // inside frame 2
    EXPECT_EQ(bits_float(clip()->values[0]), 24.0f);
    ok("c.advance_in_time(1)");
    EXPECT_EQ(fired(), "") << "frame 2 had begun before the jump";
    ok("c.advance_in_time(150)");
    EXPECT_EQ(fired(), "3,");
    ok("c.jump_to_time(0); c.advance_in_time(1)");
    EXPECT_EQ(fired(), "0,");
    // Past the end: the clip rests at its end.
    ok("c.jump_to_time(99999)");
    EXPECT_EQ(run_int("return c.get_clip_time()"), 1001);
    EXPECT_TRUE(run_bool("return c.is_at_end()"));
    EXPECT_EQ(fired(), "");
}

TEST_F(ClipPlaybackTest, StepsOutOfRange) {
    ok("c <- make(10, 5, true);");
    Recorder* rec = record(clip());
    ok("c.advance_in_time(300); c.advance_in_time(-5); c.advance_in_time(0)");
    EXPECT_EQ(run_int("return c.get_clip_time()"), 300) << "negative and zero steps do nothing";
    ok("c.jump_to_time(-5)");
    EXPECT_EQ(run_int("return c.get_clip_time()"), 0);
    fired();
    // A huge step on a looping clip runs a bounded number of loops.
    rec->codes.clear();
    ok("c.advance_in_time(0x7fffffffffff)");
    EXPECT_LE(rec->codes.size(), size_t(2 * Clip::k_max_loop_passes + 4));
    EXPECT_LE(run_int("return c.get_clip_time()"), 1000);
    ok("c.set_looping(false); c.advance_in_time(0x7fffffffffff)");
    EXPECT_EQ(run_int("return c.get_clip_time()"), 1001);
    EXPECT_EQ(run_error("c.advance_in_time(1.5)"), "Expecting integer.");
    EXPECT_EQ(run_error("c.jump_to_time(\"1\")"), "Expecting integer.");
}

TEST_F(ClipPlaybackTest, ControllerProtocol) {
    ok("c <- make(10, 5, true);");
    Clip* c = clip();
    Recorder* a = record(c);
    Recorder* b = record(c);
    Recorder* z = record(c);
    b->keep = false;
    ok("c.refresh_controllers()");
    EXPECT_EQ(a->codes.back(), Clip::CODE_REFRESH);
    EXPECT_EQ(b->codes.back(), Clip::CODE_REFRESH);
    ASSERT_EQ(c->controllers.count(), 3) << "the commands controller, a and z";
    EXPECT_EQ(c->controllers[1].get(), a);
    EXPECT_EQ(c->controllers[2].get(), z);
    ok("c.apply_skin([], true); c.reset_skin(true); c.reset_skin(false); c.apply_skin([], 0)");
    EXPECT_EQ(a->codes, std::vector<int32_t>({-1, -4, -4, -4}));
    ok("c.jump_to_time(10); c.advance_in_time(20)");
    EXPECT_EQ(a->codes.back(), 20);
    EXPECT_EQ(a->times.back(), 30u);

    // A refused controller is not added.
    Recorder refused;
    refused.keep = false;
    EXPECT_FALSE(c->add_controller(&refused));
    EXPECT_EQ(refused.codes, std::vector<int32_t>({Clip::CODE_ADDED}));
    EXPECT_EQ(c->controllers.count(), 3);
    // The base class is refused, silently.
    ok("c.add_controller(ClipController())");
    EXPECT_EQ(c->controllers.count(), 3);
    // init empties the controllers and keeps the handler.
    ok("c.init(ClipResource())");
    EXPECT_EQ(c->controllers.count(), 0);
    EXPECT_FALSE(c->command_handler.is_null());
    EXPECT_EQ(c->values.count(), 0);
}

TEST_F(ClipPlaybackTest, DurationsThroughTheClip) {
    ok("r <- ClipResource(); r.set_duration_in_milliseconds(12); c <- Clip(); c.init(r);");
    EXPECT_EQ(run_int("return c.get_duration()"), 1200);
    EXPECT_EQ(run_int("return c.get_duration_in_milliseconds()"), 12);
    EXPECT_EQ(run_int("return r.get_duration_in_milliseconds()"), 12);
    // A resource shortened under a playing clip leaves it at its new end.
    ok("c.advance_in_time(1000); r.set_duration_in_milliseconds(5); c.advance_in_time(1)");
    EXPECT_EQ(run_int("return c.get_clip_time()"), 501);
    EXPECT_TRUE(run_bool("return c.is_at_end()"));
    ok("c.set_looping(true); c.advance_in_time(10)");
    EXPECT_EQ(run_int("return c.get_clip_time()"), 10);
}

// A resource cut below the time of a clip playing it: the next advance
// brings the time back within the new duration (a looping clip wraps to its
// start, values and all), or to the end where a clip that does not loop rests;
// an advance of 0 ticks brings it to the end, as a jump past the end would.
TEST_F(ClipPlaybackTest, AResourceCutUnderThePlayingTime) {
    struct Case {
        const char* what;
        bool looping;
        const char* cut;  // run on resource r of a clip at 4000 of 6000 ticks
        int step;
        int64_t time;
        bool at_end;
    } cases[] = {
        {"looping, cut to 0", true, "r.set_duration_in_milliseconds(0)", 1000, 0, false},
        {"looping, cut to 0, small step", true, "r.set_duration_in_milliseconds(0)", 1, 0, false},
        {"looping, cut to 0, then jumped past it", true, "r.set_duration_in_milliseconds(0); c.jump_to_time(4000)", 1,
         0, false},
        {"looping, cut to 20 ms", true, "r.set_duration_in_milliseconds(20)", 1000, 1000, false},
        {"looping, cut to 39 ms", true, "r.set_duration_in_milliseconds(39)", 50, 50, false},
        {"not looping, cut to 0", false, "r.set_duration_in_milliseconds(0)", 1000, 1, true},
        {"not looping, cut to 20 ms", false, "r.set_duration_in_milliseconds(20)", 1, 2001, true},
        // A step of nothing moves no time, but leaves none past the end.
        {"looping, cut to 20 ms, no step", true, "r.set_duration_in_milliseconds(20)", 0, 2001, false},
        {"not looping, cut to 20 ms, no step", false, "r.set_duration_in_milliseconds(20)", 0, 2001, true},
        {"looping, cut to 0, no step", true, "r.set_duration_in_milliseconds(0)", 0, 1, false},
        {"not looping, cut to 0, no step", false, "r.set_duration_in_milliseconds(0)", 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ok(std::string("c <- make(60, 5, ") + (c.looping ? "true" : "false") +
           "); r <- made_resource; c.jump_to_time(4000);");
        ASSERT_GT(bits_float(clip()->values[0]), 0.0f);
        ok(c.cut);
        ok("c.advance_in_time(" + std::to_string(c.step) + ")");
        EXPECT_EQ(run_int("return c.get_clip_time()"), c.time);
        EXPECT_LE(run_int("return c.get_clip_time()"),
                  run_int("return c.get_duration()") + (c.looping && c.step > 0 ? 0 : 1));
        EXPECT_EQ(run_bool("return c.is_at_end()"), c.at_end);
        if (c.looping && c.time == 0) {
            EXPECT_EQ(bits_float(clip()->values[0]), 0.0f) << "values of the start";
        }
        // Later steps keep it there.
        ok("c.advance_in_time(7)");
        EXPECT_LE(run_int("return c.get_clip_time()"), run_int("return c.get_duration()") + (c.looping ? 0 : 1));
    }
}

TEST_F(ClipPlaybackTest, ClipWithoutResourceStillFeedsItsControllers) {
    ok("c <- Clip();");
    Recorder* rec = record(clip());
    ok("c.advance_in_time(70); c.jump_to_time(50); c.set_looping(true); c.advance_in_time(3)");
    EXPECT_EQ(rec->codes, std::vector<int32_t>({-1, 70, -3, 3}));
    EXPECT_EQ(run_int("return c.get_clip_time()"), 0);
    EXPECT_FALSE(run_bool("return c.is_at_end()"));
    EXPECT_EQ(run_int("return c.get_duration()"), 0);
    EXPECT_EQ(run_int("return c.get_duration_in_milliseconds()"), 0);
}

// The built-in controllers against a resource with every kind of property.
const char k_rig[] = R"(
r <- ClipResource();
r.set_duration_in_milliseconds(10);
r.init_channels(3, 12, 12);
r.set_float_channel_data(0, 0, [0.0, 10.0, 20.0]);      // x
r.set_float_channel_data(1, 1, [5.0, 15.0, 25.0]);      // y
r.set_float_channel_data(2, 2, [0.0, 0.25, 0.5]);       // rotation
r.set_float_channel_data(3, 3, [1.0, 2.0, 3.0]);        // scale x
r.set_float_channel_data(4, -1, [0.5]);                 // scale y
r.set_float_channel_data(5, 5, [1.0, 0.5, 0.0]);        // red
r.set_float_channel_data(6, 6, [0.0, 0.5, 1.0]);        // green
r.set_float_channel_data(7, -1, [0.25]);                // blue
r.set_float_channel_data(8, 8, [1.0, 0.0, 1.0]);        // alpha
r.set_int_channel_data(9, 9, [3, -1, 7]);               // z order
r.set_fixed_channel_data(10, 10, [0, 131072, 65536]);   // fixed x
r.set_fixed_channel_data(11, 11, [65536, 0, -65536]);   // fixed y
c <- Clip(); c.init(r);
t <- ClipObject(); c.add_child(t);
)";

TEST_F(ClipPlaybackTest, BuiltInControllersMoveRotateScaleRecolourAndReorder) {
    ok(k_rig);
    ok("tc <- ClipTransformChannelController(c, t, 0, 2, 3); c.add_controller(tc);"
       "c.add_controller(ClipColorChannelController(c, t, 5, -1));"
       "c.add_controller(ClipZOrderChannelController(c, t, 9));");
    EXPECT_FALSE(run_bool("return tc.has_fixed_position()"));
    ClipObject* t = native<ClipObject>("t");
    // Applied at once when added (time 0).
    EXPECT_EQ(t->position, Vec2(0.0f, 5.0f));
    EXPECT_EQ(t->z_order, 3);
    ok("t.set_alpha(0.75); c.advance_in_time(250)");  // halfway through frame 0
    EXPECT_EQ(t->position, Vec2(5.0f, 10.0f));
    EXPECT_FLOAT_EQ(t->rotation, 0.125f);
    EXPECT_EQ(t->scale, Vec2(1.5f, 0.5f));
    EXPECT_EQ(t->color, Color(0.75f, 0.25f, 0.25f, 0.75f)) << "no alpha channel: alpha is left alone";
    EXPECT_EQ(t->z_order, 3) << "integers step";
    ok("c.advance_in_time(250)");
    EXPECT_EQ(t->z_order, -1);
    // Moving invalidates the cached transform.
    EXPECT_EQ(run_string("local p = t.get_absolute_position(); return p[0] + \",\" + p[1]"), "10,15");
    ok("c.advance_in_time(500)");
    EXPECT_EQ(run_string("local p = t.get_absolute_position(); return p[0] + \",\" + p[1]"), "20,25");

    ok("c.add_controller(ClipColorChannelController(c, t, -1, 8)); c.jump_to_time(500)");
    EXPECT_EQ(t->color.a, 0.0f);
}

TEST_F(ClipPlaybackTest, FixedPositionsAreSixteenSixteen) {
    ok(k_rig);
    ok("tc <- ClipTransformChannelController(c, t, 10, -1, -1); c.add_controller(tc); c.jump_to_time(250)");
    EXPECT_TRUE(run_bool("return tc.has_fixed_position()"));
    ClipObject* t = native<ClipObject>("t");
    EXPECT_EQ(t->position, Vec2(1.0f, 0.5f));
    auto* tc = native<ClipTransformChannelController>("tc");
    EXPECT_EQ(tc->last_fixed_x, 65536);
    EXPECT_EQ(tc->last_fixed_y, 32768);
    EXPECT_EQ(t->rotation, 0.0f);
    EXPECT_EQ(t->scale, Vec2(1.0f, 1.0f));
    // Built before the clip had a resource: no kinds to read, floats.
    ok("c2 <- Clip(); tc2 <- ClipTransformChannelController(c2, t, 0, -1, -1); c2.add_controller(tc2);"
       "c2.advance_in_time(5)");
    EXPECT_FALSE(run_bool("return tc2.has_fixed_position()"));
}

TEST_F(ClipPlaybackTest, ControllerWithoutTargetIsDroppedAndTheOthersKeepTheirOrder) {
    ok(k_rig);
    ok("u <- ClipObject(); z1 <- ClipZOrderChannelController(c, u, 9); c.add_controller(z1);"
       "z2 <- ClipZOrderChannelController(c, t, 9); c.add_controller(z2);"
       "u = null; z1 = null;");
    Clip* c = clip();
    Recorder* rec = record(c);
    ASSERT_EQ(c->controllers.count(), 3);
    ok("c.advance_in_time(10)");
    ASSERT_EQ(c->controllers.count(), 2);
    EXPECT_EQ(c->controllers[0].get(), native<ClipController>("z2"));
    EXPECT_EQ(c->controllers[1].get(), rec);
}

TEST_F(ClipPlaybackTest, ControllerConstructorErrors) {
    ok(k_rig);
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"ClipZOrderChannelController(5, t, 9)", "Expecting Clip"},
        {"ClipZOrderChannelController(t, t, 9)", "Expecting Clip"},
        {"ClipZOrderChannelController(c, 5, 9)", "Expecting ClipObject"},
        {"ClipZOrderChannelController(c, t, 9.0)", "Expecting integer."},
        {"ClipZOrderChannelController(c, t)", "Expecting integer."},
        {"ClipZOrderChannelController(c, t, -1)", "Clip channel index out of range."},
        {"ClipZOrderChannelController(c, t, 12)", "Clip channel index out of range."},
        {"ClipSpriteChannelController(c, t, 12)", "Clip channel index out of range."},
        {"ClipCommandsChannelController(c, t, -3)", "Clip channel index out of range."},
        {"ClipTransformChannelController(c, t, 11, -1, -1)", "Clip channel index out of range."},
        {"ClipTransformChannelController(c, t, -1, -2, -1)", "Clip channel index out of range."},
        {"ClipTransformChannelController(c, t, -1, -1)", "Expecting integer."},
        {"ClipColorChannelController(c, t, 10, -1)", "Clip channel index out of range."},
        {"ClipColorChannelController(c, t, -1, 12)", "Clip channel index out of range."},
        {"ClipTransformChannelController.has_fixed_position.call(t)", "Expecting ClipTransformChannelController"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_error(c.call), c.error) << c.call;
    EXPECT_EQ(run_error("c.add_controller(t)"), "Expecting ClipController");
    EXPECT_EQ(run_error("c.add_controller()"), "Expecting ClipController");
}

// Stale indices found while playing are ignored: channels gone after
// init_channels, sprite and command indices outside their lists.
TEST_F(ClipPlaybackTest, StaleChannelsAndIndicesAreIgnored) {
    ok(k_rig);
    ok("c.add_controller(ClipTransformChannelController(c, t, 0, 2, 3));"
       "c.add_controller(ClipColorChannelController(c, t, 5, 8));"
       "c.add_controller(ClipZOrderChannelController(c, t, 9));"
       "c.add_controller(ClipSpriteChannelController(c, t, 9));"
       "c.add_controller(ClipCommandsChannelController(c, t, 9));"
       "c.set_command_handler(handler); r.set_commands([]);"
       "c.advance_in_time(600);");
    ClipObject* t = native<ClipObject>("t");
    const Vec2 before = t->position;
    ok("r.init_channels(2, 1, 1); r.set_int_channel_data(0, 0, [1, 2]); c.advance_in_time(100);");
    EXPECT_EQ(clip()->values.count(), 1) << "values follow the resource's channels";
    EXPECT_EQ(t->position, before);
    // A shared resource grown under its clips.
    ok("c2 <- Clip(); c2.init(r); r.init_channels(4, 40, 40); c.advance_in_time(10); c2.jump_to_time(3);");
    EXPECT_EQ(native<Clip>("c2")->values.count(), 40);
}

// Command closures that change the clip, its resource or its tree while it
// plays.
TEST_F(ClipPlaybackTest, CommandsMayChangeTheClipWhilePlaying) {
    const char* bodies[] = {
        "::c.init(::r2)",
        "::c.init(::r2); ::c.advance_in_time(100)",
        "::c.add_controller(ClipCommandsChannelController(::c, ::t, 1))",
        "::c.apply_skin([\"a\", \"b\", \"c\", \"d\"], true)",
        "::c.advance_in_time(300)",
        "::c.jump_to_time(0)",
        "::r.init_channels(1, 1, 1)",
        "::r.init_channels(0, 0, 0)",
        "::r.set_commands([])",
        "::c.reset_skin(true); ::c.refresh_controllers()",
        "if (::t) { ::t.remove_from_parent(); ::t = null; }",
        "::c = null",
        "::c.set_command_handler(null)",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        ok(std::string(R"(
r2 <- ClipResource(); r2.set_duration_in_milliseconds(1);
r <- ClipResource(); r.set_duration_in_milliseconds(10); r.init_channels(5, 2, 2);
r.set_int_channel_data(1, 1, [0, 0, 0, 0, 0]);
r.set_float_channel_data(0, 0, [1.0, 2.0, 3.0, 4.0, 5.0]);
count <- 0;
r.set_commands([function() { if (::count++ < 3) { )") + body + R"( } }]);
c <- Clip(); c.init(r); c.set_looping(true); c.set_command_handler(handler);
t <- ClipObject(); c.add_child(t);
c.add_controller(ClipCommandsChannelController(c, t, 1));
c.add_controller(ClipTransformChannelController(c, t, 0, -1, -1));
c.add_controller(ClipCommandsChannelController(c, t, 1));
local keep = c;
c.advance_in_time(2500);
)");
        EXPECT_GE(run_int("return count"), 1);
    }
}

// A command that advances, jumps, re-inits, refreshes or drops its own clip,
// or rebuilds its resource, while the clip's step is running its commands.
// Every key's command runs once for each time the clip's time passes the key:
// an advance made inside a command moves the time at once and goes on from
// the time the clip has then, whose keys have already been handed out; the
// keys it passes run when the command returns, before the keys the step still
// has. The controllers that a command runs again (a refresh, a new
// controller) fire nothing of the step under way, and keys outside a frame
// table rebuilt smaller are stale. The clip has keys at 0, 2500, 5000, 7500
// and 10000 ticks; the action given runs once, the first time its key's
// command runs.
TEST_F(ClipPlaybackTest, CommandsThatMoveTheirOwnClip) {
    ok(R"(
function acting(i) {
    return function() {
        ::fired.append(i);
        local a = ::actions[i];
        if (a != null) { ::actions[i] = null; a(); }
    };
}
)");
    struct Case {
        const char* what;
        bool looping;
        int key;             // whose command acts
        const char* action;  // the action's body
        int step;            // the clip's own advance
        const char* fired;
        int64_t time;  // -1: the clip is gone
        const char* then = nullptr;  // a later script step, and what it fires
        const char* then_fired = nullptr;
    } cases[] = {
        {"advance past the next key", false, 0, "::c.advance_in_time(1000)", 2000, "0,1,", 3000, "c.advance_in_time(2001)",
         "2,"},
        {"advance within the keys already passed", false, 0, "::c.advance_in_time(1000)", 3000, "0,1,", 4000,
         "c.advance_in_time(1001)", "2,"},
        {"advance past two keys", false, 1, "::c.advance_in_time(5000)", 3000, "0,1,2,3,", 8000,
         "c.advance_in_time(5000)", "4,"},
        {"advance past a key while the step has keys left", false, 0, "::c.advance_in_time(2500)", 3000, "0,2,1,",
         5500, "c.advance_in_time(2501)", "3,"},
        {"the time moves at once, its keys run after the command", false, 0,
         "::c.advance_in_time(2500); ::fired.append(::c.get_clip_time())", 3000, "0,5500,2,1,", 5500},
        {"advances two deep", false, 0,
         "::actions[2] = function() { ::c.advance_in_time(2500); }; ::c.advance_in_time(2500)", 3000, "0,2,3,1,",
         8000, "c.advance_in_time(2001)", "4,"},
        {"advance past the end of a looping clip", true, 3, "::c.advance_in_time(5000)", 9000, "0,1,2,3,4,0,1,", 3999,
         "c.advance_in_time(1002)", "2,"},
        {"advance to the end", false, 4, "::c.advance_in_time(5000)", 20000, "0,1,2,3,4,", 10001,
         "c.advance_in_time(5000)", ""},
        {"jump back", false, 1, "::c.jump_to_time(0)", 3000, "0,1,", 0, "c.advance_in_time(3000)", "0,1,"},
        {"advance, then jump", false, 0, "::c.advance_in_time(2500); ::c.jump_to_time(0)", 3000, "0,2,1,", 0,
         "c.advance_in_time(1)", "0,"},
        {"re-init", false, 0, "::c.init(::r)", 3000, "0,", 0, "c.advance_in_time(3000)", ""},
        {"advance, then re-init", false, 0, "::c.advance_in_time(2500); ::c.init(::r)", 3000, "0,", 0,
         "c.advance_in_time(3000)", ""},
        {"re-init, then advance", false, 0,
         "::c.init(::r); ::c.add_controller(ClipCommandsChannelController(::c, ::t2, 1)); ::c.advance_in_time(3000)",
         2000, "0,0,1,", 3000, "c.advance_in_time(2001)", "2,"},
        {"refresh", false, 0, "::c.refresh_controllers(); ::c.apply_skin([], true)", 2000, "0,", 2000,
         "c.advance_in_time(1000)", "1,"},
        {"add a commands controller", false, 0, "::c.add_controller(ClipCommandsChannelController(::c, ::t2, 1))",
         2000, "0,", 2000, "c.advance_in_time(1000)", "1,1,"},
        {"shrink the frame table", false, 1, "::r.init_channels(2, 2, 2); ::r.set_int_channel_data(1, 1, [0, -1])",
         8000, "0,1,", 8000, "c.advance_in_time(2001)", ""},
        {"drop", false, 0, "::c = null", 3000, "0,1,", -1},
        {"drop, then advance", false, 0, "local k = ::c; ::c = null; k.advance_in_time(3001)", 2000, "0,1,2,", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ok(std::string("c <- make(100, 5, ") + (c.looping ? "true" : "false") +
           "); r <- made_resource; t2 <- ClipObject(); c.add_child(t2);"
           "actions <- array(5, null); actions[" +
           std::to_string(c.key) + "] = function() { " + c.action +
           " };"
           "r.set_commands([acting(0), acting(1), acting(2), acting(3), acting(4)]);"
           "c.advance_in_time(" +
           std::to_string(c.step) + ");");
        EXPECT_EQ(fired(), c.fired);
        if (c.time < 0) {
            EXPECT_EQ(run_bool("return c == null"), true);
            continue;
        }
        EXPECT_EQ(run_int("return c.get_clip_time()"), c.time);
        if (c.then) {
            ok(c.then);
            EXPECT_EQ(fired(), c.then_fired) << c.then;
        }
    }
}

// Long chains: each key's command advances a clip by one key's length, so
// that advance passes the next key, whose command advances again. However
// long the chain, every command runs once, in key order; with two clips, A's
// commands advance B and B's advance A, and the keys alternate.
TEST_F(ClipPlaybackTest, ChainsOfCommandsThatAdvanceClips) {
    ok(R"(
log <- [];
// A clip of n keys, one every 100 ticks; key i's command logs tag + i and
// advances `next()` by 100 ticks. A z-order controller after the commands
// one copies the key into the part.
function chain(n, tag, next) {
    local r = ClipResource();
    r.set_duration_in_milliseconds(n - 1);
    r.init_channels(n, 1, 1);
    local keys = [], commands = [];
    for (local i = 0; i < n; i++) {
        keys.append(i);
        commands.append((function(i) { return function() { ::log.append(tag + i); next().advance_in_time(100); }; })(i));
    }
    r.set_int_channel_data(0, 0, keys);
    r.set_commands(commands);
    local c = Clip(); c.init(r); c.set_command_handler(::handler);
    local t = ClipObject(); t.set_name("part"); c.add_child(t);
    c.add_controller(ClipCommandsChannelController(c, t, 0));
    c.add_controller(ClipZOrderChannelController(c, t, 0));
    return c;
}
// The number of log entries that differ from what `expected(i)` gives.
function mismatches(expected) {
    local bad = 0;
    foreach (i, entry in ::log) if (entry != expected(i)) bad++;
    return bad;
}
)");
    // A's step passes keys 0 and 1; A's command 0 advances B, whose command
    // advances A past key 2: A's key 2 (and the chain it starts) goes before
    // A's key 1.
    ok("a <- chain(5, \"a\", function() { return ::b; }); b <- chain(5, \"b\", function() { return ::a; });"
       "a.advance_in_time(101);");
    EXPECT_EQ(run_string("local s = \"\"; foreach (e in log) s += e + \",\"; log.clear(); return s"),
              "a0,b0,a2,b1,a3,b2,a4,b3,a1,b4,");

    const int64_t n = 10000;
    ok("a <- chain(" + std::to_string(n) + ", \"a\", function() { return ::a; }); a.advance_in_time(1);");
    EXPECT_EQ(run_int("return log.len()"), n);
    EXPECT_EQ(run_int("return mismatches(function(i) { return \"a\" + i; })"), 0);
    EXPECT_EQ(run_int("return a.get_clip_time()"), (n - 1) * 100 + 1);
    EXPECT_TRUE(run_bool("return a.is_at_end()"));
    EXPECT_EQ(run_int("return a.find_object_by_name(\"part\").get_z_order()"), n - 1);

    ok("log.clear();"
       "a <- chain(" + std::to_string(n) + ", \"a\", function() { return ::b; });"
       "b <- chain(" + std::to_string(n) + ", \"b\", function() { return ::a; });"
       "a.advance_in_time(1);");
    EXPECT_EQ(run_int("return log.len()"), 2 * n);
    EXPECT_EQ(run_int("return mismatches(function(i) { return (i % 2 ? \"b\" : \"a\") + (i / 2); })"), 0);
    EXPECT_TRUE(run_bool("return a.is_at_end() && b.is_at_end()"));
}

// A chain that never ends: a looping clip whose every key's command advances
// a clip by one key's length. Each advance made in a command leaves runs
// queued until the command returns (the controllers after the commands one,
// the loop's wraps), so once the queued runs reach their limit the advances
// raise the error of a runaway recursion until the queued runs have run:
// the chain ends even when its commands catch the error, the memory it held
// stays bounded, the error is logged once, and the clips play on.
TEST_F(ClipPlaybackTest, EndlessChainsOfCommandsEndWithAnError) {
    ok(R"(
// A looping clip of 4 keys, one every 100 ticks; each key's command advances
// `next()` by 100 ticks, and counts the errors it catches. At the first one,
// it tries another clip too.
function endless(next) {
    local r = ClipResource();
    r.set_duration_in_milliseconds(3);
    r.init_channels(4, 1, 1);
    r.set_int_channel_data(0, 0, [0, 1, 2, 3]);
    local step = function() {
        ::keys++;
        local t = next().get_clip_time();
        try {
            next().advance_in_time(100);
        } catch (e) {
            ::error = e;
            if (next().get_clip_time() != t) ::moved_anyway = true;
            if (::errors++ == 0) {
                ::keys_at_error = ::keys;
                try { ::other.advance_in_time(1); } catch (e2) { ::other_error = e2; }
            }
        }
    };
    r.set_commands([step, step, step, step]);
    local c = Clip(); c.init(r); c.set_looping(true); c.set_command_handler(::handler);
    local t = ClipObject(); t.set_name("part"); c.add_child(t);
    return c;
}
function controls(c, trailing) {
    local t = c.find_object_by_name("part");
    c.add_controller(ClipCommandsChannelController(c, t, 0));
    if (trailing) c.add_controller(ClipZOrderChannelController(c, t, 0));
}
)");
    struct Case {
        const char* what;
        const char* make;  // sets a (and b) up
        bool trailing;     // a z-order controller after the commands one
    } cases[] = {
        {"a controller after the commands one", "a <- endless(function() { return ::a; }); b <- null;", true},
        {"the commands controller alone: the wraps wait", "a <- endless(function() { return ::a; }); b <- null;",
         false},
        {"two clips that advance each other",
         "a <- endless(function() { return ::b; }); b <- endless(function() { return ::a; });", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ok(std::string("keys <- 0; error <- null; errors <- 0; keys_at_error <- 0; moved_anyway <- false;"
                       "other <- make(10, 5, false); other_error <- null;") +
           c.make);
        // Before the commands controller, so it leaves nothing queued.
        const QueuePeak* peak = measure_queue(clip("a"));
        ok(std::string("controls(a, ") + (c.trailing ? "true" : "false") +
           "); if (b != null) controls(b, true);");
        mark_log();
        ok("a.advance_in_time(1);");
        EXPECT_EQ(run_string("return error"), "Native stack overflow");
        EXPECT_GE(run_int("return errors"), 1);
        EXPECT_FALSE(run_bool("return moved_anyway")) << "a refused advance moves nothing";
        EXPECT_EQ(run_string("return other_error"), "Native stack overflow") << "any clip's advance";
        EXPECT_EQ(run_int("return other.get_clip_time()"), 0);
        EXPECT_EQ(new_log(), "error: Native stack overflow\n");
        EXPECT_GT(run_int("return keys_at_error"), 10000) << "long chains run";
        EXPECT_GE(peak->peak, Clip::k_max_queued_runs);
        EXPECT_LE(peak->peak, Clip::k_max_queued_runs + 2 * Clip::k_max_loop_passes + 1);
        EXPECT_EQ(Clip::queued_run_count(), 0);
        // Nothing is left over: without its commands the clip plays on.
        mark_log();
        EXPECT_TRUE(run_bool("a.set_command_handler(null); local t = a.get_clip_time(); a.advance_in_time(100);"
                             "return a.get_clip_time() == (t + 100) % 301"));
        EXPECT_EQ(new_log(), "");
    }
}

TEST_F(ClipPlaybackTest, CommandsRunOnTheHandlerAndAVanishedHandlerIsSkipped) {
    ok("c <- make(10, 3, false);"
       "r <- c; seen <- [];"
       "h <- { tag = \"mine\" };"
       "c.set_command_handler(h);");
    ok("local res = ClipResource(); res.set_duration_in_milliseconds(10); res.init_channels(2, 1, 1);"
       "res.set_int_channel_data(0, 0, [0, 0]);"
       "res.set_commands([function() { ::seen.append(this.tag); }]);"
       "c.init(res); c.set_command_handler(h);"
       "c.add_controller(ClipCommandsChannelController(c, ClipObject(), 0));");
    // The target above is already gone: that controller removes itself.
    ok("local t = ClipObject(); c.add_child(t); c.add_controller(ClipCommandsChannelController(c, t, 0));"
       "c.advance_in_time(1)");
    EXPECT_EQ(run_string("return seen.len() + \":\" + seen[0]"), "1:mine");
    // The handler is held weakly: once it is gone, commands are skipped.
    ok("h = null; tag <- \"root\"; c.advance_in_time(2000)");
    EXPECT_EQ(run_int("return seen.len()"), 1);
    // No handler: nothing runs.
    ok("c.set_command_handler(null); c.jump_to_time(0); c.advance_in_time(2000)");
    EXPECT_EQ(run_int("return seen.len()"), 1);
    EXPECT_EQ(run_error("c.set_command_handler()"), "Wrong number of parameters: more parameters expected.");
}

using ClipCommandDeathTest = ClipPlaybackTest;

// A failing command shows the error in an "Error" box and aborts.
TEST_F(ClipCommandDeathTest, FailingCommandAborts) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            ok("local r = ClipResource(); r.set_duration_in_milliseconds(10); r.init_channels(2, 1, 1);"
               "r.set_int_channel_data(0, 0, [0, -1]);"
               "r.set_commands([function() { throw \"command exploded\"; }]);"
               "c <- Clip(); c.init(r); c.set_command_handler(handler);"
               "local t = ClipObject(); c.add_child(t);"
               "c.add_controller(ClipCommandsChannelController(c, t, 0));"
               "c.advance_in_time(10);");
        },
        "Error: .*command exploded");
}

// An endless chain whose commands do not catch the error fails the command
// that meets it, as a runaway recursion did: "Error" box and abort.
TEST_F(ClipCommandDeathTest, EndlessChainAborts) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            ok("local r = ClipResource(); r.set_duration_in_milliseconds(1); r.init_channels(2, 1, 1);"
               "r.set_int_channel_data(0, 0, [0, 0]);"
               "r.set_commands([function() { ::c.advance_in_time(100); }]);"
               "c <- Clip(); c.init(r); c.set_looping(true); c.set_command_handler(handler);"
               "local t = ClipObject(); c.add_child(t);"
               "c.add_controller(ClipCommandsChannelController(c, t, 0));"
               "c.add_controller(ClipZOrderChannelController(c, t, 0));"
               "c.advance_in_time(1);");
        },
        "Error: .*Native stack overflow");
}

}  // namespace
}  // namespace me::clip
