// Scene objects that carry emitters: particles drawn on a real GL context and
// read back, the stop request of play and stop, and objects that destroy
// themselves once their emitter is done.
#include <gtest/gtest.h>

#include <string>

#include "core/app_state.h"
#include "render/quad_batch.h"
#include "render/render_test_support.h"
#include "render/texture.h"
#include "render/view2d.h"
#include "scene/scene.h"
#include "scene/scene_object.h"

namespace me::test {
namespace {

class SceneEmitterPixels : public BatchGlFixture {
protected:
    void SetUp() override {
        BatchGlFixture::SetUp();
        if (IsSkipped()) return;
        renderer->clear_color[0] = 0.0f;
        renderer->clear_color[1] = 0.0f;
        renderer->clear_color[2] = 1.0f;
        renderer->clear_color[3] = 1.0f;
        g_app->random.seed_words(1, 2, 3, 4);
        ok(R"(
            g_sprite_defs["white"] <- { texture = "_white_", pivot = [0, 0] };
            ::view <- View2d();
            view.set_viewport_size(200, 100);
            view.set_canvas_size(200, 100);
            ::scene <- Scene();
            scene.set_view(view);
            // An emitter of one red 8 x 8 particle with the given particle keys.
            ::emitter_def <- function(name, particle, timing = null) {
                local def = { pulse_count = 1, area = { type = "box" } };
                if (timing) foreach (k, v in timing) def[k] <- v;
                def.particle <- { sprite = "white", scale_run = [8, 8], color_run = [[1, 0, 0], [1, 0, 0]] };
                foreach (k, v in particle) def.particle[k] <- v;
                g_emitter_defs[name] <- def;
            }
            ::emitting <- function(name, x, y) {
                local o = SceneObject();
                o.set_emitter(name);
                o.set_position(x, y);
                o.set_scene(::scene);
                return o;
            }
        )");
        mark_log();
    }
    void draw() {
        renderer->clear();
        ok("::scene.render_2d()");
    }
    Rgba at(int x, int y) { return pixel(x, k_height - 1 - y); }
    static std::string rgb(const Rgba& c) {
        return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    }
};

TEST_F(SceneEmitterPixels, ParticlesMoveAcrossTheScreen) {
    // Launched right at 40 units a second, no gravity: x = 20 + 40 t.
    ok(R"(
        emitter_def("right", { direction = 90, speed = 40, gravity = 0, duration = 10 });
        ::o <- emitting("right", 20, 30);
        scene.update(0.5);
    )");
    EXPECT_EQ(new_log(), "");
    draw();
    EXPECT_EQ(rgb(at(40, 30)), "255,0,0");  // the particle's top-left corner
    EXPECT_EQ(rgb(at(47, 37)), "255,0,0");
    EXPECT_EQ(rgb(at(48, 34)), "0,0,255");
    EXPECT_EQ(rgb(at(39, 34)), "0,0,255");
    EXPECT_EQ(rgb(at(20, 30)), "0,0,255");  // nothing left at the object
    ok("scene.update(0.5)");
    draw();
    EXPECT_EQ(rgb(at(64, 34)), "255,0,0");
    EXPECT_EQ(rgb(at(44, 34)), "0,0,255");
}

TEST_F(SceneEmitterPixels, GravityPullsDownWithTheNewSpeed) {
    // Falling from rest at 80 units a second squared, steps of 0.25 s: the
    // speed is 20, then 40; the position 5, then 15 below the start.
    ok(R"(
        emitter_def("drop", { gravity = 80, duration = 10 });
        ::o <- emitting("drop", 100, 30);
        scene.update(0.25);
        scene.update(0.25);
    )");
    draw();
    EXPECT_EQ(rgb(at(104, 45)), "255,0,0");
    EXPECT_EQ(rgb(at(104, 52)), "255,0,0");
    EXPECT_EQ(rgb(at(104, 44)), "0,0,255");
    EXPECT_EQ(rgb(at(104, 53)), "0,0,255");
}

TEST_F(SceneEmitterPixels, OcclusionFadesOnlyTheAlpha) {
    // Half way through its life: premultiplied red with alpha 0.5 over blue.
    ok(R"(
        emitter_def("fade", { gravity = 0, duration = 2, occlusion_run = [1, 0] });
        ::o <- emitting("fade", 50, 50);
        scene.update(1.0);
    )");
    draw();
    const Rgba c = at(54, 54);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 0);
    EXPECT_NEAR(c.b, 128, 1);
}

TEST_F(SceneEmitterPixels, ParticlesFollowTheObjectsWorldPosition) {
    // A child at (10, 0) of a parent at (30, 40): particles are born at the
    // child's world position and stay where they were born.
    ok(R"(
        emitter_def("still", { gravity = 0, duration = 10 }, { pulse_delay = 0.5, pulse_count = 2 });
        ::parent <- SceneObject();
        parent.set_position(30, 40);
        ::o <- emitting("still", 10, 0);
        o.set_parent(parent);
        scene.update(0.25);
        parent.set_position(130, 40);
        scene.update(0.25);
    )");
    draw();
    EXPECT_EQ(rgb(at(44, 44)), "255,0,0");
    EXPECT_EQ(rgb(at(144, 44)), "255,0,0");
    EXPECT_EQ(rgb(at(94, 44)), "0,0,255");
}

TEST_F(SceneEmitterPixels, AnUnknownEmitterDropsTheContent) {
    ok(R"(
        emitter_def("fine", { gravity = 0, duration = 10 });
        ::o <- emitting("fine", 60, 20);
        scene.update(0.1);
    )");
    draw();
    EXPECT_EQ(rgb(at(62, 22)), "255,0,0");
    mark_log();
    ok("o.set_emitter(\"nothing\"); scene.update(0.1)");
    EXPECT_EQ(new_log(), "error: Can't load emitter 'nothing', def not found.\n");
    draw();
    EXPECT_EQ(rgb(at(62, 22)), "0,0,255");
}

TEST_F(SceneEmitterPixels, PlayAndStopFinishEndlessEmittersOnly) {
    struct Case {
        const char* timing;
        const char* call;
        bool finished;
    } cases[] = {
        {"{ pulse_count = -1 }", "stop", true},
        {"{ pulse_count = 3 }", "stop", false},
        {"{ pulse_count = -1, duration = 5 }", "stop", false},
        {"{ pulse_count = -1 }", "play", false},  // play needs a loaded sprite
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "e" + std::to_string(i++);
        ok("emitter_def(\"" + name + "\", { duration = 0.1 }, " + c.timing + "); ::o <- emitting(\"" + name +
           "\", 0, 0); o." + c.call + "(); o.set_auto_destroy(true); scene.update(0.5);");
        // An emitter that finished leaves no particle: the object disables itself.
        EXPECT_EQ(run_bool("return ::o.is_enabled()"), !c.finished) << c.timing << " " << c.call;
    }
}

TEST_F(SceneEmitterPixels, AutoDestroyDisablesAndReleasesAfterTheLastParticle) {
    ok(R"(
        emitter_def("puff", { duration = 0.5, gravity = 0 });
        ::owner <- SceneObject();
        ::o <- emitting("puff", 10, 10);
        o.set_owner(owner);
        o.set_auto_destroy(true);
        scene.update(0.25);
    )");
    EXPECT_TRUE(run_bool("return o.is_enabled() && o.get_owner() == owner"));
    ok("scene.update(0.2)");
    EXPECT_TRUE(run_bool("return o.is_enabled() && o.get_owner() == owner"));
    draw();
    EXPECT_EQ(rgb(at(12, 12)), "255,0,0");
    ok("scene.update(0.05)");  // the particle's life ends: emitter done
    EXPECT_TRUE(run_bool("return !o.is_enabled() && o.get_owner() == null"));
    draw();
    EXPECT_EQ(rgb(at(12, 12)), "0,0,255");

    // Without auto_destroy the object stays.
    ok(R"(
        ::kept <- emitting("puff", 10, 10);
        kept.set_owner(owner);
        scene.update(1.0);
    )");
    EXPECT_TRUE(run_bool("return kept.is_enabled() && kept.get_owner() == owner"));
}

TEST_F(SceneEmitterPixels, AnObjectHeldOnlyByItsOwnerEndsWithItsEmitter) {
    ok(R"(emitter_def("blink", { duration = 0.1, gravity = 0 }))");
    Ref<Scene> scene(new Scene());
    Ref<SceneObject> owner(new SceneObject());
    WeakRef<SceneObject> watch;
    {
        Ref<SceneObject> o(new SceneObject());
        o->set_emitter("blink");
        ASSERT_EQ(o->content, SceneObject::CONTENT_EMITTER);
        o->auto_destroy = true;
        o->set_scene(scene.get());
        HeaderObject::set_owner(o.get(), owner.get());
        watch = o.get();
    }
    ASSERT_TRUE(watch);
    scene->update(0.05f);
    ASSERT_TRUE(watch);
    // Done: released by its owner, the last holder, while the scene steps it.
    scene->update(0.05f);
    EXPECT_FALSE(watch);
    EXPECT_EQ(owner->first_owned(), nullptr);
    scene->update(0.05f);
}

}  // namespace
}  // namespace me::test
