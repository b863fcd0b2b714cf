// Scenes driven from Squirrel with a fixed step: update order, layers and
// sorting, tweens, areas, collisions, clip ends, and walks that survive
// script events changing the scene under them.
#include <gtest/gtest.h>

#include <string>

#include "support/script_fixture.h"

namespace me::test {
namespace {

// A script class that records its events in the global `events` as
// "<name>:<event>" strings.
const char k_recorder[] = R"(
::events <- [];
class ::Rec extends SceneObject {
    name = null;
    constructor(n) { base.constructor(); name = n; }
    function on_move_end() { ::events.append(name + ":move"); }
    function on_rotate_end() { ::events.append(name + ":rotate"); }
    function on_fade_alpha_end() { ::events.append(name + ":fade"); }
    function on_out_of_area() { ::events.append(name + ":out"); }
    function on_collision(other) { ::events.append(name + ":hit:" + other.name); }
    function on_clip_end() { ::events.append(name + ":clip"); }
}
::joined <- function() {
    local s = "";
    foreach (i, e in ::events) s += (i ? " " : "") + e;
    ::events.clear();
    return s;
}
::scene <- Scene();
)";

class SceneScript : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        ok(k_recorder);
    }
    std::string events() { return run_string("return ::joined()"); }
};

TEST_F(SceneScript, UpdatesLayerByLayerThenInInsertionOrder) {
    ok(R"(
        ::objs <- [];
        foreach (spec in [["a", 16], ["b", -16], ["c", 0], ["d", -16], ["e", 0]]) {
            local o = Rec(spec[0]);
            o.set_layer(spec[1]);
            o.set_scene(::scene);
            o.move_to(0, 0, 10);   // already there: ends at the next update
            ::objs.append(o);
        }
        ::scene.update(0.1);
    )");
    EXPECT_EQ(events(), "b:move d:move c:move e:move a:move");
}

TEST_F(SceneScript, ChangingLayerMovesToTheEndOfTheNewList) {
    ok(R"(
        ::objs <- [];
        foreach (n in ["a", "b", "c"]) {
            local o = Rec(n);
            o.set_scene(::scene);
            ::objs.append(o);
        }
        ::objs[0].set_layer(3);
        ::objs[0].set_layer(0);
        foreach (o in ::objs) o.move_to(0, 0, 1);
        ::scene.update(0.1);
    )");
    EXPECT_EQ(events(), "b:move c:move a:move");
    EXPECT_EQ(run_int("::objs[0].set_layer(99); return ::objs[0].get_layer()"), 16);
    EXPECT_EQ(run_int("::objs[0].set_layer(-99); return ::objs[0].get_layer()"), -16);
}

TEST_F(SceneScript, SortLayerOrdersByTopmostAncestorWorldY) {
    ok(R"(
        ::objs <- {};
        foreach (spec in [["a", 30], ["b", 10], ["c", 20], ["d", 10]]) {
            local o = Rec(spec[0]);
            o.set_position(0, spec[1]);
            o.set_scene(::scene);
            ::objs[spec[0]] <- o;
        }
        // The child sorts by its parent's y (5), not by its own (100).
        ::parent <- SceneObject();
        ::parent.set_position(0, 5);
        ::objs.a.set_parent(::parent);
        ::objs.a.set_position(0, 100);
        ::scene.sort_layer(0);
        foreach (n in ["a", "b", "c", "d"]) ::objs[n].move_to(::objs[n].get_position(), 1);
        ::scene.update(0.1);
    )");
    // Equal keys (b, d) keep their order.
    EXPECT_EQ(events(), "a:move b:move d:move c:move");
}

TEST_F(SceneScript, SortLayerPutsObjectsWithoutAYLast) {
    ok(R"(
        ::objs <- [];
        for (local i = 0; i < 40; ++i) {
            local o = Rec("n" + i);
            // Every third object has no y at all.
            o.set_position(0, i % 3 == 0 ? 0.0 / 0.0 : 100 - i);
            o.set_scene(::scene);
            o.move_to(o.get_position(), 1);
            ::objs.append(o);
        }
        ::scene.sort_layer(0);
        ::scene.update(0.1);
    )");
    const std::string order = events();
    // The objects with a y come first, by y (n38 has the smallest).
    EXPECT_EQ(order.rfind("n38:move n37:move n35:move", 0), 0u) << order;
    EXPECT_NE(order.find("n2:move n1:move n0:move n3:move"), std::string::npos) << order;
}

TEST_F(SceneScript, SortLayerRefusesLayersOutsideTheTable) {
    for (const char* layer : {"17", "-17", "1000000", "-2147483647"}) {
        const std::string err = run_error(std::string("::scene.sort_layer(") + layer + ")");
        EXPECT_NE(err.find("Layer out of range"), std::string::npos) << layer << ": " << err;
    }
    ok("::scene.sort_layer(16); ::scene.sort_layer(-16)");
}

struct MoveCase {
    const char* setup;  // started on an object `o` at (0, 0)
    float dt;
    int steps_before_end;  // updates that do not end the move yet
    float x_end, y_end;
    float x_mid, y_mid;  // position after steps_before_end updates
};

TEST_F(SceneScript, MovesArriveAtTheRightStepAndEndOnce) {
    const MoveCase cases[] = {
        // 100 units at 50/s: 2 s, eight steps of 0.25 s.
        {"o.move_to(100, 0, 50)", 0.25f, 7, 100, 0, 87.5f, 0},
        {"o.move_to([0, -30], 60)", 0.125f, 3, 0, -30, 0, -22.5f},
        // 1 s with 0.5 s speeding up and 0.75 s slowing down lasts 1.25 s;
        // the peak speed is 1 / 0.625 of the way a second, so after 1 s
        // 0.4 + 0.8 - 0.8 / 3 of the way is covered.
        {"o.move_to2(10, 0, 1, 0.5, 0.75)", 0.25f, 4, 10, 0, 9.33333f, 0},
        {"o.move_to2(10, 0, 1, 0.5, 0.75)", 0.5f, 2, 10, 0, 9.33333f, 0},
        // 2 s with half a second each way: a third of the way after the
        // first second, 23/24 of it a quarter second before the end.
        {"o.move_to2(10, 0, 2, 0.5, 0.5)", 0.25f, 7, 10, 0, 9.58333f, 0},
        // Phases of no length: a plain linear move, then an immediate end.
        {"o.move_to2(8, 8, 1, 0, 0)", 0.25f, 3, 8, 8, 6, 6},
        {"o.move_to2(8, 8, 0, 0, 0)", 0.25f, 0, 8, 8, 0, 0},
        {"o.move_to2(8, 8, -1, -2, -3)", 0.25f, 0, 8, 8, 0, 0},
        // Already there.
        {"o.move_to(0, 0, 5)", 0.25f, 0, 0, 0, 0, 0},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.setup);
        ok(std::string("::o <- Rec(\"o\"); o.set_scene(::scene); ") + c.setup);
        for (int i = 0; i < c.steps_before_end; ++i) ok("::scene.update(" + std::to_string(c.dt) + ")");
        EXPECT_EQ(events(), "");
        EXPECT_NEAR(run_float("return ::o.get_position()[0]"), c.x_mid, 1e-4);
        EXPECT_NEAR(run_float("return ::o.get_position()[1]"), c.y_mid, 1e-4);
        ok("::scene.update(" + std::to_string(c.dt) + ")");
        EXPECT_EQ(events(), "o:move");
        EXPECT_FLOAT_EQ(run_float("return ::o.get_position()[0]"), c.x_end);
        EXPECT_FLOAT_EQ(run_float("return ::o.get_position()[1]"), c.y_end);
        ok("::scene.update(0.25); ::scene.update(0.25)");
        EXPECT_EQ(events(), "");
        ok("::o.set_scene(Scene()); ::o = null");
    }
}

TEST_F(SceneScript, AMoveWithoutSpeedLeavesTheObjectWhereItIs) {
    for (const char* speed : {"0", "0.0", "0.0 / 0.0"}) {
        SCOPED_TRACE(speed);
        ok(std::string("::o <- Rec(\"o\"); o.set_scene(::scene); o.set_position(3, 4); o.move_to(50, 50, ") +
           speed + ")");
        for (int i = 0; i < 10; ++i) ok("::scene.update(0.5)");
        EXPECT_EQ(events(), "");
        EXPECT_EQ(run_float("return ::o.get_position()[0]"), 3.0);
        EXPECT_EQ(run_float("return ::o.get_position()[1]"), 4.0);
        ok("::o.set_scene(Scene()); ::o = null");
    }
}

TEST_F(SceneScript, ANegativeSpeedArrivesAtTheNextUpdate) {
    ok("::o <- Rec(\"o\"); o.set_scene(::scene); o.move_to(50, 50, -5); ::scene.update(0.01)");
    EXPECT_EQ(events(), "o:move");
    EXPECT_EQ(run_float("return ::o.get_position()[0]"), 50.0);
    ok("o.rotate_to(90, -10); ::scene.update(0.01)");
    EXPECT_EQ(events(), "o:rotate");
    EXPECT_NEAR(run_float("return ::o.get_angle()"), 90.0, 1e-3);
    // No speed: the turn stays where it is.
    ok("o.rotate_to(180, 0); for (local i = 0; i < 5; ++i) ::scene.update(1)");
    EXPECT_EQ(events(), "");
    EXPECT_NEAR(run_float("return ::o.get_angle()"), 90.0, 1e-3);
}

TEST_F(SceneScript, StopMoveEndsWithoutAnEvent) {
    ok("::o <- Rec(\"o\"); o.set_scene(::scene); o.move_to(10, 0, 10); ::scene.update(0.5); o.stop_move();"
       "::scene.update(1); ::scene.update(1)");
    EXPECT_EQ(events(), "");
    EXPECT_FLOAT_EQ(run_float("return ::o.get_position()[0]"), 5.0f);
}

TEST_F(SceneScript, RotateToTakesTheShortWay) {
    EXPECT_NEAR(run_float("::o <- Rec(\"o\"); o.set_scene(::scene); o.set_angle(10); return o.rotate_to(350, 10)"),
                -20.0, 1e-3);
    ok("::scene.update(1)");
    EXPECT_EQ(events(), "");
    // Halfway: at 0 degrees, counted from 360 down.
    EXPECT_NEAR(run_float("return ::o.get_angle()"), 360.0, 1e-3);
    ok("::scene.update(1.5)");
    EXPECT_EQ(events(), "o:rotate");
    // -10 degrees is 350 within a turn.
    EXPECT_NEAR(run_float("return ::o.get_angle()"), 350.0, 1e-3);
    EXPECT_NEAR(run_float("return ::o.rotate_to(20, 90)"), 30.0, 1e-3);
    EXPECT_NEAR(run_float("return ::o.rotate_to(20, 90)"), 30.0, 1e-3);
}

TEST_F(SceneScript, SpinWrapsWithinATurn) {
    ok("::o <- Rec(\"o\"); o.set_scene(::scene); o.rotate(90); for (local i = 0; i < 5; ++i) ::scene.update(1)");
    EXPECT_NEAR(run_float("return ::o.get_angle()"), 90.0, 1e-3);
    ok("::o.stop_rotate(); ::scene.update(1)");
    EXPECT_NEAR(run_float("return ::o.get_angle()"), 90.0, 1e-3);
    EXPECT_EQ(events(), "");
}

TEST_F(SceneScript, FadesEndWithTheirEvent) {
    ok("::o <- Rec(\"o\"); o.set_scene(::scene); o.fade_alpha_to(0, 0)");
    ok("::scene.update(0.01)");
    EXPECT_EQ(events(), "o:fade");
    EXPECT_EQ(run_float("return ::o.get_color()[3]"), 0.0);
    ok("::o.fade_alpha_to(1, 1); ::scene.update(0.25)");
    EXPECT_NEAR(run_float("return ::o.get_color()[3]"), 0.25, 1e-6);
    ok("::scene.update(0.5)");
    EXPECT_EQ(events(), "");
    ok("::scene.update(0.25)");
    EXPECT_EQ(events(), "o:fade");
    EXPECT_EQ(run_float("return ::o.get_color()[3]"), 1.0);
    ok("::o.fade_alpha_to(0, 1); ::scene.update(0.5); ::o.stop_fade_alpha(); ::scene.update(1)");
    EXPECT_EQ(events(), "");
    EXPECT_NEAR(run_float("return ::o.get_color()[3]"), 0.5, 1e-6);
}

TEST_F(SceneScript, OutOfAreaIsReportedOnEveryUpdateWhileOutside) {
    ok("::o <- Rec(\"o\"); o.set_scene(::scene); o.set_area([0, 0], [100, 100]); o.set_position(150, 50)");
    ok("::scene.update(0.1)");
    EXPECT_EQ(events(), "o:out");
    ok("::scene.update(0.1)");
    EXPECT_EQ(events(), "o:out");
    ok("::o.set_position(100, 0); ::scene.update(0.1)");
    EXPECT_EQ(events(), "");
    // The world position counts: a parent moves the object out.
    ok("::p <- SceneObject(); ::p.set_position(-200, 0); ::o.set_parent(::p); ::scene.update(0.1)");
    EXPECT_EQ(events(), "o:out");
}

TEST_F(SceneScript, EventsComeAfterTheWalkInTheirOrder) {
    ok(R"(
        ::a <- Rec("a"); a.set_scene(::scene); a.set_layer(2);
        a.set_area([0, 0], [10, 10]); a.move_to(20, 0, 100);
        ::b <- Rec("b"); b.set_scene(::scene); b.set_layer(1);
        b.fade_alpha_to(0, 0); b.rotate_to(90, 3600); b.move_to(0, 0, 1);
        ::scene.update(1);
    )");
    EXPECT_EQ(events(), "b:move b:rotate b:fade a:move a:out");
}

TEST_F(SceneScript, ObjectsLeaveADestroyedScene) {
    ok("::o <- Rec(\"o\"); o.set_scene(::scene); ::scene = null; ::other <- Scene(); o.set_scene(::other);"
       "o.move_to(0, 0, 1); ::other.update(0.1)");
    EXPECT_EQ(events(), "o:move");
}

struct CollisionCase {
    const char* name;
    const char* setup;  // objects a and b exist, in ::scene
    const char* expected;
};

TEST_F(SceneScript, CollisionPassFiresAsMasksAndCirclesSay) {
    const CollisionCase cases[] = {
        {"mask meets bits", "a.set_collision_bits(0, 1); b.set_collision_bits(1, 0)", "a:hit:b"},
        {"both ways", "a.set_collision_bits(1, 1); b.set_collision_bits(1, 1)", "a:hit:b b:hit:a"},
        {"no shared bits", "a.set_collision_bits(1, 2); b.set_collision_bits(1, 4)", ""},
        {"different layers", "a.set_collision_bits(0, 1); b.set_collision_bits(1, 0); a.set_layer(-5); b.set_layer(7)",
         "a:hit:b"},
        {"later layer first", "a.set_collision_bits(1, 1); b.set_collision_bits(1, 1); a.set_layer(3)",
         "b:hit:a a:hit:b"},
        {"disabled still collide", "a.set_collision_bits(1, 1); b.set_collision_bits(1, 0); a.set_enabled(false)",
         "a:hit:b"},
        {"apart", "a.set_collision_bits(1, 1); b.set_collision_bits(1, 1); b.set_position(21, 0)", ""},
        {"touching", "a.set_collision_bits(1, 1); b.set_collision_bits(0, 1); b.set_position(20, 0)", "b:hit:a"},
        {"radii not scaled", "a.set_collision_bits(1, 1); b.set_collision_bits(1, 1); b.set_position(30, 0);"
                             "a.set_scale(10, 10)", ""},
        {"centres through the world transform",
         "a.set_collision_bits(1, 1); b.set_collision_bits(1, 1); b.set_position(100, 0);"
         "a.remove_all_collisions(); a.add_collision_circle([45, 0], 10); a.set_scale(2, 2)",
         "a:hit:b b:hit:a"},
        {"no circles", "a.set_collision_bits(1, 1); b.set_collision_bits(1, 1); b.remove_all_collisions()", ""},
        {"outside any scene", "a.set_collision_bits(1, 1); b.set_collision_bits(1, 1); b.set_scene(Scene())", ""},
        {"back from another scene", "a.set_collision_bits(1, 1); b.set_collision_bits(1, 0); ::x <- Scene();"
                                    "a.set_scene(x); b.set_scene(x); a.set_scene(::scene); b.set_scene(::scene)",
         "a:hit:b"},
        {"circles gone and back", "a.set_collision_bits(1, 1); b.set_collision_bits(1, 1); a.remove_all_collisions();"
                                  "a.remove_all_collisions(); a.add_collision_circle(0, 0, 10)",
         "a:hit:b b:hit:a"},
        {"bits gone and back", "a.set_collision_bits(0, 0); b.set_collision_bits(1, 0); a.set_collision_bits(0, 0);"
                               "a.set_layer(4); a.set_collision_bits(0, 1)",
         "a:hit:b"},
    };
    for (const CollisionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ok(R"(
            ::scene <- Scene();
            ::a <- Rec("a"); a.set_scene(::scene); a.add_collision_circle(0, 0, 10);
            ::b <- Rec("b"); b.set_scene(::scene); b.add_collision_circle([0, 0], 10); b.set_position(15, 0);
        )");
        ok(c.setup);
        ok("::scene.update(0.1)");
        EXPECT_EQ(events(), c.expected);
        // Nothing remembers earlier contact: the same again.
        ok("::scene.update(0.1)");
        EXPECT_EQ(events(), c.expected);
    }
}

TEST_F(SceneScript, PointTestsUseTheObjectsCirclesInTheWorld) {
    ok(R"(
        ::p <- SceneObject(); p.set_position(100, 100); p.set_angle(90);
        ::o <- SceneObject(); o.set_parent(p); o.add_collision_circle([10, 0], 5);
    )");
    // The circle's centre (10, 0) turned a quarter lands at (100, 110).
    EXPECT_TRUE(run_bool("return ::o.test_collision_with_point(100, 114)"));
    EXPECT_TRUE(run_bool("return ::o.test_collision_with_point([104, 110])"));
    EXPECT_FALSE(run_bool("return ::o.test_collision_with_point(110, 100)"));
    EXPECT_FALSE(run_bool("return ::o.test_collision_with_point(100, 116)"));
    EXPECT_FALSE(run_bool("return SceneObject().test_collision_with_point(0, 0)"));
}

TEST_F(SceneScript, AFailedClipRaisesItsEndOnce) {
    ok("::o <- Rec(\"o\"); o.set_scene(::scene)");
    EXPECT_FALSE(run_bool("return ::o.play_clip(\"no such clip\", false)"));
    EXPECT_TRUE(run_bool("return ::o.is_clip_at_end()"));
    ok("::scene.update(0.1)");
    EXPECT_EQ(events(), "o:clip");
    ok("::scene.update(0.1)");
    EXPECT_EQ(events(), "");
    // Looping asks for no end.
    EXPECT_FALSE(run_bool("return ::o.play_clip(\"no such clip\", true)"));
    ok("::scene.update(0.1)");
    EXPECT_EQ(events(), "");
    EXPECT_FALSE(run_bool("return ::o.play_clip_to(\"no such clip\", 0.5)"));
    ok("::scene.update(0.1)");
    EXPECT_EQ(events(), "");
    EXPECT_EQ(run("return ::o.get_clip()").value.type(), OT_NULL);
}

// Events raised during the walk (here "on_clip_end") change the scene under
// it. Every object still in the scene is stepped exactly once: each spins a
// quarter turn a second, so one step of one second shows as 90 degrees.
struct ReentryCase {
    const char* name;
    const char* handler;  // body of the first object's on_clip_end
    const char* expected; // angle of each object still alive, by name
};

TEST_F(SceneScript, WalksSurviveEventsThatChangeTheScene) {
    const ReentryCase cases[] = {
        {"destroys the next object", "::objs.b = null", "a:90 c:90 d:90"},
        {"destroys all others", "::objs.b = null; ::objs.c = null; ::objs.d = null", "a:90"},
        {"destroys itself", "::objs.a = null", "b:90 c:90 d:90"},
        {"moves the next object to a later layer", "::objs.b.set_layer(5)", "a:90 b:90 c:90 d:90"},
        {"moves itself to a later layer", "::objs.a.set_layer(5)", "a:90 b:90 c:90 d:90"},
        {"moves the next object to an earlier layer", "::objs.b.set_layer(-5)", "a:90 b:0 c:90 d:90"},
        {"moves the next object to another scene", "::objs.b.set_scene(::other)", "a:90 b:0 c:90 d:90"},
        {"moves itself to another scene", "::objs.a.set_scene(::other)", "a:90 b:90 c:90 d:90"},
        {"re-parents", "::objs.c.set_parent(::objs.b); ::objs.b.set_parent(::objs.d)", "a:90 b:90 c:90 d:90"},
        {"sorts the layer", "::objs.d.set_position(0, -10); ::scene.sort_layer(0)", "a:90 b:90 c:90 d:90"},
        {"adds an object", "::objs.e <- SceneObject(); ::objs.e.set_scene(::scene)", "a:90 b:90 c:90 d:90 e:0"},
        {"updates the scene again", "::scene.update(0)", "a:90 b:90 c:90 d:90"},
    };
    for (const ReentryCase& c : cases) {
        SCOPED_TRACE(c.name);
        ok(std::string(R"(
            ::scene <- Scene();
            ::other <- Scene();
            class ::First extends SceneObject {
                function on_clip_end() { )") + c.handler + R"( }
            }
            ::objs <- {};
            ::objs.a <- First();
            foreach (n in ["b", "c", "d"]) ::objs[n] <- SceneObject();
            foreach (n in ["a", "b", "c", "d"]) {
                ::objs[n].set_scene(::scene);
                ::objs[n].rotate(90);
            }
            ::objs.a.play_clip("none", false);
            ::scene.update(1);
            collectgarbage();
        )");
        EXPECT_EQ(run_string(R"(
            local names = [];
            foreach (n, o in ::objs) if (o != null) names.append(n);
            names.sort();
            local s = "";
            foreach (i, n in names) s += (i ? " " : "") + n + ":" + ::objs[n].get_angle().tointeger();
            return s;
        )"),
                  c.expected);
    }
}

// The scene keeps every member's motion state in arrays of its own: an
// event that adds enough objects to grow them mid-walk must leave each
// object with its own position and tween, stepped once.
TEST_F(SceneScript, ArraysThatGrowDuringTheWalkKeepEveryObjectsMotion) {
    ok(R"(
        ::scene <- Scene();
        class ::Grower extends SceneObject {
            function on_clip_end() {
                for (local i = 0; i < 500; ++i) {
                    local o = SceneObject();
                    o.set_position(i, 0);
                    o.move_to(i, 100, 100);   // one second down
                    o.set_layer(i % 3 - 1);   // this layer, one walked and one to come
                    o.set_scene(::scene);
                    ::late.append(o);
                }
            }
        }
        ::late <- [];
        ::early <- [];
        local g = Grower();
        g.set_scene(::scene);
        g.play_clip("none", false);
        for (local i = 0; i < 40; ++i) {
            local o = SceneObject();
            o.set_position(0, i);
            o.move_to(100, i, 100);          // one second right
            o.set_scene(::scene);
            ::early.append(o);
        }
        ::scene.update(0.25);
    )");
    // The early ones all moved a quarter of the way, each on its own row.
    EXPECT_EQ(run_string(R"(
        local bad = "";
        foreach (i, o in ::early) {
            local p = o.get_position();
            if (p[0] != 25 || p[1] != i) bad += " " + i + ":" + p[0] + "," + p[1];
        }
        return bad;
    )"),
              "");
    // Of the late ones, those that joined a layer still to be walked (this
    // one or a later one) took the step; those in layer -1 wait for the next.
    EXPECT_EQ(run_string(R"(
        local bad = "";
        foreach (i, o in ::late) {
            local p = o.get_position();
            local y = (i % 3 - 1) < 0 ? 0 : 25;
            if (p[0] != i || p[1] != y) bad += " " + i + ":" + p[0] + "," + p[1];
        }
        return bad;
    )"),
              "");
    ok("::scene.update(0.25)");
    EXPECT_EQ(run_float("return ::early[39].get_position()[0]"), 50.0);
    EXPECT_EQ(run_float("return ::late[498].get_position()[1]"), 25.0);  // layer -1
    EXPECT_EQ(run_float("return ::late[497].get_position()[1]"), 50.0);
}

// The walk holds the successor of the object it works on: objects that the
// last object of a layer adds to that layer wait for the next update, while
// those added to a later layer are stepped in this one.
TEST_F(SceneScript, ObjectsAddedByTheLastOfALayerWaitForTheNextUpdate) {
    ok(R"(
        class ::Adder extends SceneObject {
            function on_clip_end() {
                foreach (layer in [0, 1]) {
                    local o = SceneObject();
                    o.rotate(90);
                    o.set_layer(layer);
                    o.set_scene(::scene);
                    ::added.append(o);
                }
            }
        }
        ::added <- [];
        ::first <- SceneObject(); first.set_scene(::scene);
        ::last <- Adder(); last.set_scene(::scene); last.play_clip("none", false);
        ::scene.update(1);
    )");
    EXPECT_EQ(run_string("return ::added[0].get_angle().tointeger() + \" \" + ::added[1].get_angle().tointeger()"),
              "0 90");
}

// Members that leave leave gaps that are closed later; the objects that
// stay, and those that left, keep their own state through it.
TEST_F(SceneScript, ObjectsKeepTheirMotionWhenOthersLeaveOrTheyMove) {
    ok(R"(
        ::objs <- [];
        for (local i = 0; i < 60; ++i) {
            local o = Rec("n" + i);
            o.set_position(0, i);
            o.move_to(100, i, 100);
            o.set_scene(::scene);
            ::objs.append(o);
        }
        ::scene.update(0.25);
        // Every other object leaves: some for good, some to another scene,
        // some to another layer, some to a scene that then goes.
        ::other <- Scene();
        ::gone <- Scene();
        for (local i = 0; i < 60; i += 2) {
            if (i % 8 == 0) ::objs[i].set_scene(::other);
            else if (i % 8 == 2) ::objs[i].set_layer(5);
            else if (i % 8 == 4) ::objs[i].set_scene(::gone);
            else ::objs[i] = null;
        }
        ::gone = null;
        collectgarbage();
        ::scene.update(0.25);
        ::other.update(0.5);
    )");
    EXPECT_EQ(run_string(R"(
        local bad = "";
        foreach (i, o in ::objs) {
            if (o == null) continue;
            // Stepped 0.25 + 0.25 here, or 0.25 + 0.5 in the other scene;
            // those outside any scene stand where they left.
            local x = i % 8 == 0 ? 75 : (i % 8 == 4 ? 25 : 50);
            local p = o.get_position();
            if (p[0] != x || p[1] != i) bad += " " + o.name + ":" + p[0] + "," + p[1];
        }
        return bad;
    )"),
              "");
    // Back in a scene, a move goes on from where it stopped and ends once.
    ok("::objs[4].set_scene(::scene); for (local i = 0; i < 3; ++i) ::scene.update(0.25)");
    EXPECT_EQ(run_float("return ::objs[4].get_position()[0]"), 100.0);
    const std::string ended = events();
    EXPECT_NE(ended.find("n4:move"), std::string::npos) << ended;
    EXPECT_EQ(ended.find("n4:move"), ended.rfind("n4:move")) << ended;
}

// Tween, fade and area state outside a scene is the object's own; in a
// scene it is the scene's, and sorting a layer reorders it with the objects.
TEST_F(SceneScript, SortingAndSceneChangesCarryEveryTweenWithItsObject) {
    ok(R"(
        ::objs <- [];
        foreach (i, y in [30, 10, 20]) {
            local o = Rec("n" + i);
            o.set_position(0, y);
            o.rotate(90 * (i + 1));          // 90, 180, 270 degrees a second
            o.fade_alpha_to(0, 4);
            o.set_area([-1000, -1000], [1000, 1000 + i]);
            o.move_to(10, y, 10);
            ::objs.append(o);
        }
        ::objs[0].set_scene(::scene);
        ::objs[1].set_scene(::scene);
        ::scene.update(0.5);
        ::scene.sort_layer(0);
        ::objs[2].set_scene(::scene);
        ::scene.sort_layer(0);
        ::scene.update(0.5);
    )");
    EXPECT_EQ(run_string(R"(
        local s = "";
        foreach (o in ::objs) s += format("%s %d %.3f %.1f|", o.name, o.get_angle().tointeger(), o.get_color()[3], o.get_position()[0]);
        return s;
    )"),
              "n0 90 0.750 10.0|n1 180 0.750 10.0|n2 135 0.875 5.0|");
    EXPECT_EQ(events(), "n1:move n0:move");
    ok("::objs[2].stop_move(); ::objs[2].set_position(0, 2000); ::scene.update(0.1)");
    EXPECT_EQ(events(), "n2:out");
}

// A parent moved by its tween moves its children: their world transforms
// are invalidated through the parent's motion state.
TEST_F(SceneScript, ATweenedParentCarriesItsChildrenOutOfTheirArea) {
    ok(R"(
        ::p <- Rec("p"); p.set_scene(::scene); p.move_to(100, 0, 100);
        ::c <- Rec("c"); c.set_scene(::scene); c.set_parent(::p); c.set_position(5, 0);
        c.set_area([0, -1], [50, 1]);
        ::scene.update(0.25);
    )");
    EXPECT_EQ(events(), "");
    ok("::scene.update(0.25)");
    EXPECT_EQ(events(), "c:out");
    EXPECT_TRUE(run_bool("::c.add_collision_circle(0, 0, 1); return ::c.test_collision_with_point(55, 0)"));
}

}  // namespace
}  // namespace me::test
