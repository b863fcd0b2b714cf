// Every scene native from Squirrel: get/set round trips and argument errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "scene/scene.h"
#include "scene/scene_object.h"
#include "support/script_fixture.h"

namespace me::test {
namespace {

// Each test starts with the globals o (a SceneObject), s (a Scene) and join, which writes an array
// as comma-separated text, so [3, -4] becomes "3,-4" and an empty array becomes "".
class SceneNatives : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        // The separator is skipped while i is 0, so only the elements after the first get a
        // leading comma.
        ok("::o <- SceneObject(); ::s <- Scene(); ::join <- function(a) { local t = \"\"; foreach (i, x in a) t += "
           "(i ? \",\" : \"\") + x; return t; }");
    }
};

// One case: a statement run for its effect, then an expression whose value is compared as text
// with expected.
struct RoundTrip {
    const char* set;
    const char* get;  // an expression of the result, as text
    const char* expected;
};

// All cases use the same o in order, so later reads see earlier writes: the set_auto_destroy case
// reads true from is_enabled because set_enabled(7) ran just before it.
TEST_F(SceneNatives, SettersAndGettersRoundTrip) {
    const RoundTrip cases[] = {
        {"o.set_position(3, -4)", "join(o.get_position())", "3,-4"},
        {"o.set_position([5.5, 6])", "join(o.get_position())", "5.5,6"},
        {"o.set_scale(2, 3)", "join(o.get_scale())", "2,3"},
        {"o.set_local_scale([0.5, 4])", "join(o.get_local_scale())", "0.5,4"},
        {"o.set_shear(0.25, 0)", "join(o.get_shear())", "0.25,0"},
        {"o.set_rotation(0.25)", "o.get_angle()", "90"},
        {"o.set_angle(180)", "o.get_rotation()", "0.5"},
        {"o.set_layer(-3)", "o.get_layer()", "-3"},
        {"o.set_color(0.5, 0.25, 1, 0.75)", "join(o.get_color())", "0.5,0.25,1,0.75"},
        {"o.set_color([1, 0, 0, 1])", "join(o.get_color())", "1,0,0,1"},
        {"o.set_enabled(false)", "o.is_enabled()", "false"},
        {"o.set_enabled(0.0)", "o.is_enabled()", "false"},
        {"o.set_enabled(7)", "o.is_enabled()", "true"},
        {"o.set_auto_destroy(true)", "o.is_enabled()", "true"},
        {"", "join(o.get_pivot())", "0,0"},
        {"", "join(o.get_pivot_in_texture_image())", "0,0"},
        {"", "join(o.get_size())", "0,0"},
        {"o.set_text(\"hi\")", "join(o.get_text_size())", "0,0"},
        {"", "o.is_playing()", "false"},
        {"", "o.is_clip_at_end()", "true"},
        {"", "o.get_clip() == null", "true"},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.set);
        ok(c.set);
        // Prefixing "" turns any result into text, so booleans compare as "true" or "false". For
        // example, rotation 0.25 reads back as angle "90", and angle 180 as rotation "0.5".
        EXPECT_EQ(run_string(std::string("return \"\" + (") + c.get + ")"), c.expected);
    }
}

// Nothing is read back: the test passes only if every call in the script runs without a script
// error.
TEST_F(SceneNatives, MethodsWithoutVisibleResultRun) {
    ok(R"(
        o.set_scene(s); o.set_text_width(100); o.set_font_scale(2); o.set_text_align("center");
        o.set_text_align("c"); o.set_text_align("r"); o.set_frame(2); o.set_occlusion(0);
        o.set_repeating(true, false); o.set_parent(null); o.set_line([10, 20]); o.set_line(1, 2);
        o.set_sprite(null); o.set_sprite("no such sprite"); o.set_texture(null); o.set_font(null);
        o.set_emitter("no such emitter"); o.play(); o.play_backward(); o.play_random();
        o.play_backward_random(); o.set_playing_speed(2); o.stop(); o.set_looping(true);
        o.set_area(0, 0, 10, 10); o.set_area([0, 0], [10, 10]); o.set_collision_bits(1, 2);
        o.stop_fade_alpha(); o.stop_rotate(); o.stop_move(); o.rotate(10); o.remove_all_collisions();
        s.update(0); s.update(0.5); s.render_2d(); s.render(Camera()); s.set_view(View2d());
    )");
}

struct ErrorCase {
    const char* call;
    const char* error;
};

// Each call must fail, and its error text only has to contain the expected words, since find is
// used rather than equality.
TEST_F(SceneNatives, ArgumentErrors) {
    const ErrorCase cases[] = {
        {"Scene.update.call(o, 1)", "Expecting Scene"},
        {"SceneObject.get_layer.call(s)", "Expecting SceneObject"},
        {"s.set_view(o)", "Expecting View2d"},
        {"s.render(View2d())", "Expecting Camera"},
        {"o.set_scene(View2d())", "Expecting Scene"},
        {"o.set_sprite(s)", "Expecting resource name or null."},
        {"o.set_texture(s)", "Expecting resource name or null."},
        {"o.set_font(o)", "Expecting resource name or null."},
        {"o.set_position(\"a\", 1)", "Expecting numeric."},
        {"o.set_position([1])", "Vector array doesn't have right size."},
        {"o.set_color([1, 2, \"x\", 4])", "Vector array element is not numeric."},
        {"o.fade_alpha_to(1)", "Expecting float."},
        {"o.fade_alpha_to(1, \"x\")", "Expecting float."},
        {"o.rotate(\"x\")", "Expecting float."},
        {"o.rotate_to(1)", "Expecting float."},
        {"o.move_to(1, 2)", "Expecting float."},
        {"o.move_to([1, 2], null)", "Expecting float."},
        {"o.move_to2([1, 2], 1, 2)", "Expecting float."},
        {"o.set_playing_speed(\"x\")", "Expecting float."},
        {"o.play_clip(null, true)", "Expecting string."},
        {"o.play_clip_to(null, 1)", "Expecting string."},
        {"o.play_clip_to(\"c\", null)", "Expecting float."},
        {"o.add_collision_circle(1, 2)", "Expecting float."},
        {"o.test_collision_with_point()", "Expecting numeric."},
        {"o.set_area([0, 0])", "Expecting numeric."},
        // Only entities take part in a hierarchy.
        {"o.set_parent(s)", "Expecting Entity2d or null"},
        {"o.set_parent(View2d())", "Expecting Entity2d or null"},
        {"o.set_parent(Camera())", "Expecting Entity2d or null"},
        {"o.set_parent(EngineObject())", "Expecting Entity2d or null"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.call);
        const std::string err = run_error(c.call);
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
    // Checked by the parameter masks before the native runs.
    for (const char* call : {"s.update(\"x\")", "s.sort_layer(1.5)", "o.set_layer(\"x\")", "o.set_text(3)",
                             "o.set_repeating(1, 0)", "o.set_collision_bits(1.0, 2)", "o.set_enabled(\"x\")"}) {
        // These arguments are refused before the native runs, so only the failure is checked, not
        // its message.
        SCOPED_TRACE(call);
        EXPECT_FALSE(run(call).ok);
    }
}

// p sits at (10, 0) and o at local (1, 2) under it, so once unbound o's world position is (10 + 1,
// 0 + 2), which reads "11,2".
TEST_F(SceneNatives, ParentsAreEntities) {
    ok("::p <- SceneObject(); p.set_position(10, 0); o.set_position(1, 2); o.set_parent(p)");
    // The child keeps its local position.
    EXPECT_EQ(run_string("return join(o.get_position())"), "1,2");
    // The last statement binds p under o and then tries to bind o under p, which would make a
    // loop; only the absence of a script error is checked.
    ok("o.set_parent(null)");
    // Unbinding keeps the world position.
    EXPECT_EQ(run_string("return join(o.get_position())"), "11,2");
    // A loop is refused and leaves the object unbound.
    ok("p.set_parent(o); o.set_parent(p)");
}

// Dropping the head of a long owner chain releases every object, each
// leaving its scene; the chain used to be released one C stack frame set per
// link, and overflowed the stack.
TEST_F(SceneNatives, DroppingALongOwnerChainReleasesEveryObject) {
    // Each new object is owned by the one before it, and all 200000 join s on layer 0. After the
    // loop, only the root table's head reaches the start of the chain.
    ok("::head <- SceneObject(); local tail = ::head; tail.set_scene(s);\n"
       "for (local i = 1; i < 200000; i++) {\n"
       "    local next = SceneObject(); next.set_owner(tail); next.set_scene(s); tail = next;\n"
       "}");
    // The C++ scene behind s, so its layer counts can be read without going through script.
    const Scene* scene = native<Scene>("s");
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->count(0), 200000);
    // Dropping the last script reference to head must release every link; a layer count of 0 shows
    // that each object left the scene.
    ok("::head = null");
    EXPECT_EQ(scene->count(0), 0);
}

struct TicksCase {
    float seconds;
    uint32_t ticks;
};

// From the cases, 0.5 s gives 50000 ticks, so a second is 100000 ticks. Negative input and NaN
// give 0, and anything past the uint32 range, infinity included, saturates at 4294967295: 42950 s
// would be 4295000000.
TEST(ClipTicks, StepsBecomeTickCountsWithinRange) {
    const TicksCase cases[] = {
        {0.0f, 0},
        {0.5f, 50000},
        {1.0f, 100000},
        {0.000015f, 1},
        {-1.0f, 0},
        {-1e30f, 0},
        {42949.0f, 4294900000u},
        {42950.0f, 4294967295u},
        {1e30f, 4294967295u},
        {INFINITY, 4294967295u},
        {NAN, 0},
    };
    for (const TicksCase& c : cases) EXPECT_EQ(clip_ticks_for_seconds(c.seconds), c.ticks) << c.seconds;
}

// start and count are compared only when ok is true.
struct TileCase {
    float origin, step, extent;
    bool ok;
    float start;
    int64_t count;
};

// The run starts at or before 0, on the origin's grid, and covers the extent. For example, origin
// 30 with step 100 starts at -70 and needs 9 tiles, since -70 + 8 * 100 = 730 is short of 800.
// Origin 250 starts at -50, and origin -30 stays where it is.
TEST(Tiling, TileRunsStayBounded) {
    // A zero extent is accepted with no tiles. Non-positive, tiny or non-finite steps and a NaN
    // origin are refused. The last two cases mark the tile cap: a step of 800/65536 needs exactly
    // 65536 tiles and passes, while a slightly smaller one needs more and is refused.
    const TileCase cases[] = {
        {0, 100, 800, true, 0, 8},
        {30, 100, 800, true, -70, 9},
        {-30, 100, 800, true, -30, 9},
        {250, 100, 800, true, -50, 9},
        {0, 100, 0, true, 0, 0},
        {0, 0, 800, false, 0, 0},
        {0, -100, 800, false, 0, 0},
        {0, 1e-6f, 800, false, 0, 0},
        {0, NAN, 800, false, 0, 0},
        {0, INFINITY, 800, false, 0, 0},
        {NAN, 100, 800, false, 0, 0},
        {0, 800.0f / 65536.0f, 800, true, 0, 65536},
        {0, 799.0f / 65536.0f, 800, false, 0, 0},
    };
    for (const TileCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.origin << " " << c.step << " " << c.extent);
        TileRun run;
        EXPECT_EQ(tile_run(c.origin, c.step, c.extent, SceneObject::k_max_tiles, &run), c.ok);
        // The run is read only when tile_run accepts it.
        if (c.ok) {
            EXPECT_FLOAT_EQ(run.start, c.start);
            EXPECT_EQ(run.count, c.count);
        }
    }
}

}  // namespace
}  // namespace me::test
