// Scene objects that play clips: instantiation by resource name, the clip
// step in ticks, "on_clip_end" once, play_clip_to, and the clip drawn under
// the object's transform in its colour.
#include <gtest/gtest.h>

#include <string>

#include "clip/clip.h"
#include "render/quad_batch.h"
#include "render/render_test_support.h"
#include "support/script_fixture.h"

namespace me::test {
namespace {

// A clip resource "walk" of 1 s (100000 ticks) whose instantiator builds a
// clip with one 10 x 10 white square; a recording scene object class.
const char k_setup[] = R"(
g_sprite_defs["white"] <- { texture = "_white_", pivot = [0, 0] };
::events <- [];
class ::Rec extends SceneObject {
    name = null;
    constructor(n) { base.constructor(); name = n; }
    function on_clip_end() { ::events.append(name + ":clip"); }
}
::made <- 0;
local res = ClipResource();
res.set_duration_in_milliseconds(1000);
res.set_instantiator(function(r) {
    ::made++;
    local c = Clip(); c.init(r);
    local square = ClipObject(); square.set_sprite("white"); square.set_scale(10, 10);
    c.add_child(square);
    return c;
});
res.finish();
g_clip_resource_defs["walk"] <- { _clip_resource = res };
::scene <- Scene();
::o <- Rec("o");
o.set_scene(::scene);
)";

class SceneClip : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        ok(k_setup);
    }
    std::string events() {
        return run_string("local s = \"\"; foreach (e in ::events) s += e + \" \"; ::events.clear(); return s;");
    }
    int64_t clip_time() { return run_int("return ::o.get_clip().get_clip_time()"); }
};

TEST_F(SceneClip, PlayedClipAdvancesByTheStepInTicksAndEndsOnce) {
    EXPECT_TRUE(run_bool("return ::o.play_clip(\"walk\", false)"));
    EXPECT_TRUE(run_bool("return ::o.get_clip() instanceof Clip"));
    EXPECT_EQ(run_int("return ::made"), 1);
    EXPECT_FALSE(run_bool("return ::o.is_clip_at_end()"));
    ok("::scene.update(0.5)");
    EXPECT_EQ(clip_time(), 50000);
    EXPECT_EQ(events(), "");
    ok("::scene.update(0.000015)");  // 1.5 ticks: truncated
    EXPECT_EQ(clip_time(), 50001);
    ok("::scene.update(0.6)");
    EXPECT_EQ(clip_time(), 100001);
    EXPECT_TRUE(run_bool("return ::o.is_clip_at_end()"));
    EXPECT_EQ(events(), "o:clip ");
    ok("::scene.update(1); ::scene.update(1)");
    EXPECT_EQ(events(), "") << "raised once";
    // Playing again starts a new clip and a new end.
    EXPECT_TRUE(run_bool("return ::o.play_clip(\"walk\", false)"));
    EXPECT_EQ(run_int("return ::made"), 2);
    ok("::scene.update(2)");
    EXPECT_EQ(events(), "o:clip ");
}

TEST_F(SceneClip, LoopingClipNeverEnds) {
    EXPECT_TRUE(run_bool("return ::o.play_clip(\"walk\", true)"));
    ok("for (local i = 0; i < 5; i++) ::scene.update(0.25)");
    EXPECT_EQ(clip_time(), 125000 % 100001);
    EXPECT_FALSE(run_bool("return ::o.is_clip_at_end()"));
    EXPECT_EQ(events(), "");
}

TEST_F(SceneClip, PlayClipToStopsAtTheFraction) {
    EXPECT_TRUE(run_bool("return ::o.play_clip_to(\"walk\", 0.5)"));
    ok("::scene.update(0.25)");
    EXPECT_EQ(clip_time(), 25000);
    ok("::scene.update(0.25); ::scene.update(0.25)");
    EXPECT_EQ(clip_time(), 50000);
    EXPECT_EQ(events(), "") << "no end is raised for a clip played up to a time";
}

// A step below 0 (or no number at all) moves a clip played up to a time
// nothing: its hold point stays where it was.
TEST_F(SceneClip, PlayClipToIgnoresStepsBelowZero) {
    for (const char* step : {"-2.0", "0.0 / 0.0"}) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(run_bool("return ::o.play_clip_to(\"walk\", 0.5)"));
        ok(std::string("::scene.update(") + step + ")");
        EXPECT_EQ(clip_time(), 0);
        ok("for (local i = 0; i < 40; i++) ::scene.update(0.1)");
        EXPECT_EQ(clip_time(), 50000);
        EXPECT_FALSE(run_bool("return ::o.get_clip().is_at_end()"));
        EXPECT_FALSE(run_bool("return ::o.is_clip_at_end()"));
    }
}

TEST_F(SceneClip, AFailingInstantiatorGivesNoClip) {
    ok("local bad = ClipResource(); bad.set_instantiator(function(r) { return 5; });"
       "g_clip_resource_defs[\"bad\"] <- { _clip_resource = bad };");
    EXPECT_FALSE(run_bool("return ::o.play_clip(\"bad\", false)"));
    EXPECT_TRUE(run_bool("return ::o.get_clip() == null"));
    ok("::scene.update(0.01)");
    EXPECT_EQ(events(), "o:clip ");
    ok("::scene.update(0.01)");
    EXPECT_EQ(events(), "");
}

// A resource without an instantiator says so, not whatever error the VM
// last held from something else.
TEST_F(SceneClip, AMissingInstantiatorIsNamedNotAStaleError) {
    ok("try { local t = {}; t.zzz; } catch (e) {}"
       "g_clip_resource_defs[\"bare\"] <- { _clip_resource = ClipResource() };");
    EXPECT_FALSE(run_bool("return ::o.play_clip(\"bare\", false)"));
    EXPECT_TRUE(log_has("Can't call a value that is null, not a function."));
    EXPECT_FALSE(log_has("zzz"));
}

// Clip commands run inside the scene's update and may replace the clip,
// drop it or remove the object.
TEST_F(SceneClip, CommandsMayChangeThePlayingObject) {
    const char* bodies[] = {
        "::o.play_clip(\"walk\", false)",
        "::o.play_clip(\"none\", false)",
        "::o.set_scene(::Scene())",
        "::o = null",
        "::o.get_clip().init(ClipResource())",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        ok(std::string("::ran <- 0;"
                       "local r = ClipResource(); r.set_duration_in_milliseconds(100); r.init_channels(2, 1, 1);"
                       "r.set_int_channel_data(0, 0, [0, 0]);"
                       "r.set_commands([function() { if (::ran++ == 0) { ") + body + R"( } }]);
r.set_instantiator(function(res) { local c = Clip(); c.init(res); c.set_command_handler(::scene);
    local t = ClipObject(); c.add_child(t); c.add_controller(ClipCommandsChannelController(c, t, 0)); return c; });
g_clip_resource_defs["cmd"] <- { _clip_resource = r };
::o <- Rec("o"); o.set_scene(::scene); o.play_clip("cmd", false);
::scene.update(0.05); ::scene.update(0.1); ::scene.update(0.1);
)");
        EXPECT_GE(run_int("return ::ran"), 1);
        ok("::scene.update(0.1); ::events.clear(); ::o = null;");
    }
}

// A looping clip whose every key's command steps the scene by one key's
// length never ends its chain of steps; a scene step that meets the limit
// of queued clip runs logs the error of a runaway recursion and moves the
// clip no further, so the chain ends and the clip plays on afterwards.
TEST_F(SceneClip, AnEndlessChainOfSceneStepsEndsWithALoggedError) {
    ok(R"(
::keys <- 0; ::stuck <- 0;
local r = ClipResource(); r.set_duration_in_milliseconds(3); r.init_channels(4, 1, 1);
r.set_int_channel_data(0, 0, [0, 1, 2, 3]);
local step = function() {
    ::keys++;
    local c = ::o.get_clip(), t = c.get_clip_time();
    ::scene.update(0.001);
    if (c.get_clip_time() == t) ::stuck++;  // the step was refused
};
r.set_commands([step, step, step, step]);
r.set_instantiator(function(res) { local c = Clip(); c.init(res); c.set_command_handler(::scene);
    local t = ClipObject(); c.add_child(t);
    c.add_controller(ClipCommandsChannelController(c, t, 0));
    c.add_controller(ClipZOrderChannelController(c, t, 0));
    return c; });
g_clip_resource_defs["endless"] <- { _clip_resource = r };
o.play_clip("endless", true);
::scene.update(0.00002);
)");
    const std::string log = new_log();
    size_t errors = 0;
    for (size_t at = log.find("error: Native stack overflow"); at != std::string::npos;
         at = log.find("error: Native stack overflow", at + 1))
        ++errors;
    EXPECT_EQ(errors, 1u);
    EXPECT_GT(run_int("return ::keys"), 10000);
    EXPECT_GE(run_int("return ::stuck"), 1);
    EXPECT_EQ(clip::Clip::queued_run_count(), 0);
    ok("::keys = 0; ::o.get_clip().set_command_handler(null); ::scene.update(0.001);");
    EXPECT_EQ(run_int("return ::keys"), 0);
    mark_log();
    const int64_t t = clip_time();
    ok("::scene.update(0.001)");
    EXPECT_EQ(clip_time(), (t + 100) % 301);
    EXPECT_EQ(new_log(), "");
}

class SceneClipPixels : public BatchGlFixture {
protected:
    void SetUp() override {
        BatchGlFixture::SetUp();
        if (IsSkipped()) return;
        for (float& c : renderer->clear_color) c = 0.0f;
        renderer->clear_color[3] = 1.0f;
        ok(k_setup);
        ok("::view <- View2d(); view.set_viewport_size(200, 100); view.set_canvas_size(200, 100);"
           "scene.set_view(view);");
    }
    std::string at(int x, int y) {
        const Rgba c = pixel(x, k_height - 1 - y);
        return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    }
};

TEST_F(SceneClipPixels, TheClipIsDrawnUnderTheObjectsTransformInItsColour) {
    ok("o.set_position(50, 20); o.set_scale(2, 2); o.set_color([1, 0, 0, 1]); o.play_clip(\"walk\", true);");
    renderer->clear();
    ok("::scene.render_2d()");
    EXPECT_EQ(at(51, 21), "255,0,0");
    EXPECT_EQ(at(69, 39), "255,0,0") << "10 x 10 scaled by 2";
    EXPECT_EQ(at(71, 30), "0,0,0");
    EXPECT_EQ(at(49, 30), "0,0,0");
}

}  // namespace
}  // namespace me::test
