// Scene emitters without GL: particle definitions over hand-built sprites,
// spawning, motion, ageing, animation and the quads written into a batch on
// plain memory.
#include "scene/scene_emitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/resource.h"
#include "render/quad_batch.h"
#include "render/texture.h"
#include "support/script_fixture.h"

namespace me {
namespace {

// Builds a 16 x 16 texture with no GL object behind it, so sprites can be cut from it and quads
// written into a plain-memory batch; texel_size is one pixel in texture units (1/16). Passing
// Texture::NULL_TEXTURE in `flags` gives the texture that the "hidden" sprite sits on.
Ref<Texture> make_texture(uint32_t flags = 0) {
    Ref<Texture> t(new Texture());
    t->texture_flags = flags;
    t->width = 16;
    t->height = 16;
    t->texel_size = Vec2(1.0f / 16, 1.0f / 16);
    return t;
}

// A static sprite over part of the texture: `w` x `h` pixels, pivot (px, py),
// texture coordinates (u, 0)-(u + 0.25, 0.5).
Ref<Sprite> frame_sprite(Texture* texture, float w, float h, float px, float py, float u = 0) {
    Ref<Sprite> s(new Sprite());
    const float uv[4] = {u, 0, 0.25f, 0.5f}, rect[4] = {0, 0, w, h};
    s->init_frame(Color(), Vec2(px, py), uv, texture, rect, true);
    return s;
}

// Enters a hand-built sprite in the sprite kind's cache as loaded.
void publish(Sprite* s, const char* name) {
    s->set_name(make_script_string(name));
    // Clears every bit of the load-state mask before setting LOADED, so no earlier state bit stays
    // combined with it and a lookup by name finds the sprite as ready instead of trying to load
    // its def.
    s->flags = (s->flags & ~ResourceObject::LOAD_STATE_MASK) | ResourceObject::LOADED;
}

// One frame of a hand-built animation: how long it shows in seconds, and the left texture
// coordinate `u` handed to frame_sprite.
struct Frame {
    float duration;
    float u;
};

// Fixture that loads emitter defs through the script VM and watches the batch as its observer, so
// each flushed quad's four vertices can be checked without a GL context.
class SceneEmitterTest : public test::ScriptFixture, public QuadBatchObserver {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        ASSERT_NE(g_app, nullptr);
        // Plain memory lets begin, render and end run with no GL context; the observer then
        // receives every flushed quad through on_flush.
        batch.use_plain_memory(true);
        batch.set_observer(this);
        // The sprites the defs name: "dot" is static, and "hidden" is the same shape on the null
        // texture. "blink" loops two 0.25 s frames (a 0.5 s cycle) and "once" plays them a single
        // time. "flicker" has microsecond frames, "stuck" has a frame of 0 s, and "backward"
        // starts with a negative frame.
        keep(frame_sprite(texture.get(), 4, 2, 1, 1), "dot");
        keep(frame_sprite(null_texture.get(), 4, 2, 1, 1), "hidden");
        keep(animation({{0.25f, 0.25f}, {0.25f, 0.5f}}, true), "blink");
        keep(animation({{0.25f, 0.25f}, {0.25f, 0.5f}}, false), "once");
        keep(animation({{1e-6f, 0.0f}, {1e-6f, 0.25f}, {1e-6f, 0.5f}}, true), "flicker");
        keep(animation({{0.25f, 0.0f}, {0.0f, 0.25f}}, true), "stuck");
        keep(animation({{-0.25f, 0.0f}, {0.5f, 0.25f}}, true), "backward");
        // Marks the log after setup, so a test's new_log() holds only what the test itself caused.
        mark_log();
    }
    void TearDown() override {
        // Drops the fixture's sprite references while the script side that ScriptFixture set up
        // still exists, before its own teardown runs.
        sprites.clear();
        ScriptFixture::TearDown();
    }
    // Appends rather than replaces, because one render may flush more than once; draw() empties
    // the vector before each render.
    void on_flush(const Texture*, int quad_count, const QuadVertex* v) override {
        vertices.insert(vertices.end(), v, v + 4 * quad_count);
    }

    // Each frame is its own static sprite over the shared texture, starting at the frame's `u`.
    // The animation's duration is the plain sum of the frames: blink gives 0.25 + 0.25 = 0.5, and
    // backward gives -0.25 + 0.5 = 0.25.
    Ref<Sprite> animation(const std::vector<Frame>& frames, bool loop) {
        Ref<Sprite> s(new Sprite());
        s->sprite_kind = Sprite::ANIMATED;
        s->loop = loop;
        for (const Frame& f : frames) {
            SpriteFrame frame;
            frame.sprite = frame_sprite(texture.get(), 4, 2, 1, 1, f.u);
            frame.duration = f.duration;
            s->frames.push_back(frame);
            s->duration += f.duration;
        }
        return s;
    }
    // A looping animation of `count` frames of 0.01 s, all showing one sprite.
    Ref<Sprite> frames_of_one_sprite(int count) {
        // Every entry copies one SpriteFrame, so all `count` frames hold the same sprite. The
        // duration is set once as 0.01 x count rather than summed frame by frame. The counts 65535
        // and 65536 sit on either side of the 16-bit frame limit.
        Ref<Sprite> s(new Sprite());
        s->sprite_kind = Sprite::ANIMATED;
        s->loop = true;
        SpriteFrame frame;
        frame.sprite = frame_sprite(texture.get(), 4, 2, 1, 1);
        frame.duration = 0.01f;
        for (int i = 0; i < count; ++i) s->frames.push_back(frame);
        s->duration = 0.01f * float(count);
        return s;
    }
    // Publishes under `name` and holds a reference in `sprites` until TearDown, so the sprite
    // stays alive for as long as any def may name it.
    void keep(Ref<Sprite> s, const char* name) {
        publish(s.get(), name);
        sprites.push_back(s);
    }

    // Defines g_emitter_defs[name] and asks for it by kind and name.
    Ref<SceneEmitterResource> define(const std::string& name, const std::string& table) {
        // The def is assigned through the script VM and then requested by kind and name. A def
        // that fails to load comes back as an empty Ref, which the tests check with EXPECT_FALSE
        // or ASSERT_TRUE.
        ok("g_emitter_defs[\"" + name + "\"] <- " + table);
        Ref<ResourceObject> r = get_resource(EmitterResource::kind, name.c_str());
        return Ref<SceneEmitterResource>(r);
    }
    Ref<SceneEmitter> start(SceneEmitterResource* r) {
        // Seeds the emitter's own generator before reset, because reset already draws from it
        // (three draws, as counted in DrawsComeFromBothGeneratorsInOrder); seeding afterwards
        // would shift every later position.
        Ref<SceneEmitter> e(new SceneEmitter());
        e->seed_words(11, 22, 33, 44);
        e->reset(r);
        return e;
    }
    // The vertices one render writes.
    std::vector<QuadVertex> draw(const SceneEmitter& e) {
        // Clears first, so the result holds only this render's vertices: four per quad, in the
        // order the batch flushed them.
        vertices.clear();
        batch.begin();
        e.render(batch);
        batch.end();
        return vertices;
    }

    QuadBatch batch;
    std::vector<QuadVertex> vertices;
    Ref<Texture> texture = make_texture();
    // Quads over this texture are refused by the batch, which RenderingStopsAtTheFirstRefusedQuad
    // relies on.
    Ref<Texture> null_texture = make_texture(Texture::NULL_TEXTURE);
    std::vector<Ref<Sprite>> sprites;
};

// Every def needs an area; "box" is the only type these tests load, and "ring" is refused.
constexpr char k_box[] = "area = { type = \"box\" }";

// Wraps particle keys into a full def; for example, emitter("sprite = \"dot\"") gives {
// pulse_count = 1, area = { type = "box" }, particle = { sprite = "dot" } }.
std::string emitter(const std::string& particle, const std::string& timing = "pulse_count = 1") {
    return std::string("{ ") + timing + ", " + k_box + ", particle = { " + particle + " } }";
}

// Each def below must fail to load, logging its own message followed at once by the three lines
// that close a failed emitter load.
TEST_F(SceneEmitterTest, LoadMessages) {
    struct Case {
        const char* def;
        const char* message;  // the line before the closing ones ("" for none)
    } cases[] = {
        {"{ area = { type = \"box\" } }", "Emitter %1: Invalid sprites."},
        {"{ area = { type = \"box\" }, particle = { sprite = 5 } }", "Emitter %1: Invalid sprites."},
        {"{ area = { type = \"box\" }, particle = { sprite = [] } }", "Emitter %1: Invalid number of sprites."},
        {"{ area = { type = \"box\" }, particle = { sprite = [\"dot\", 3] } }", "Emitter %1: Invalid sprites."},
        {"{ area = { type = \"box\" }, particle = { sprite = \"nosuch\" } }",
         "Can't load sprite 'nosuch', def not found."},
        {"{ area = { type = \"ring\" }, particle = { sprite = \"dot\" } }", "Invalid 2D emitter area type 'ring'."},
        {"{ area = { type = \"box\" }, particle = { sprite = \"dot\", alpha_run = [1] } }",
         "Emitter %1: Only alpha_run=[start,end] supported for now."},
        {"{ area = { type = \"box\" }, particle = { sprite = \"dot\", color_run = 1 } }",
         "Emitter %1: Only color_run=[start,end] supported for now."},
        {"{ area = { type = \"box\" }, particle = { sprite = \"dot\", scale_run = [1, 2, 3] } }",
         "Emitter %1: Only scale_run=[start,end] supported for now."},
        {"{ area = { type = \"box\" }, particle = { sprite = \"dot\", occlusion_run = \"x\" } }",
         "Emitter %1: Only occlusion_run=[start,end] supported for now."},
        {"{ area = { type = \"box\" }, particle = { sprite = \"dot\", duration = nan } }",
         "Emitter %1: Invalid particle duration."},
        {"{ area = { type = \"box\" }, particle = { sprite = \"dot\", duration = [1, inf] } }",
         "Emitter %1: Invalid particle duration."},
        {"{ area = { type = \"box\" }, particle = { sprite = [\"dot\", \"stuck\"] } }",
         "Emitter %1: Animated sprite 'stuck' needs frames that last longer than 0."},
        {"{ area = { type = \"box\" }, particle = { sprite = \"backward\", duration = 1 } }",
         "Emitter %1: Animated sprite 'backward' needs frames that last longer than 0."},
        // Every frame lasts: the count is what is refused (it used to be
        // reported as frames that last no time).
        {"{ area = { type = \"box\" }, particle = { sprite = \"endless\" } }",
         "Emitter %1: Animated sprite 'endless' has 65536 frames; a particle plays at most 65535."},
    };
    // Defs cannot write the float literals inf and nan, so the script makes them as globals.
    keep(frames_of_one_sprite(65536), "endless");
    ok("inf <- 1e30 * 1e30; nan <- inf - inf");
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "bad" + std::to_string(i++);
        mark_log();
        EXPECT_FALSE(define(name, c.def)) << c.def;
        std::string message = c.message;
        const size_t at = message.find("%1");
        // Replaces the %1 placeholder with the def's name; messages without a placeholder, such as
        // the ones about sprites that are not found, stay as they are.
        if (at != std::string::npos) message.replace(at, 2, name);
        const std::string expected = "error: " + message + "\n";
        const std::string log = new_log();
        EXPECT_NE(log.find(expected), std::string::npos) << c.def << "\n" << log;
        // The specific message must be directly followed by the closing lines, not merely appear
        // somewhere in the log.
        EXPECT_NE(log.find(expected + "error: Unable to load emitter '" + name + "'.\nerror: SceneEmitterResource '" +
                           name + "' failed to load.\nerror: Can't load emitter '" + name + "'.\n"),
                  std::string::npos)
            << c.def << "\n" << log;
    }
}

// A particle keeps its frame in 16 bits: an animation of 65535 frames loads.
TEST_F(SceneEmitterTest, AnAnimationOfTheMostFramesLoads) {
    keep(frames_of_one_sprite(65535), "longest");
    Ref<SceneEmitterResource> r = define("most", emitter("sprite = \"longest\""));
    ASSERT_TRUE(r) << new_log();
    // Loading at the limit must log nothing at all, not even a warning.
    EXPECT_EQ(new_log(), "");
}

// These durations are reported but still load. For example, [2, 5] gives base 2 and span 3, and
// the reversed [2, 1] logs its message and keeps base 2 with span 0. A duration of 0 on a static
// sprite logs and falls back to base 1.
TEST_F(SceneEmitterTest, DurationMessagesDoNotFailTheLoad) {
    struct Case {
        const char* particle;
        const char* message;  // "" for none
        float base, span;
    } cases[] = {
        {"sprite = \"dot\", duration = 0", "Emitter %1: Negative particle duration requires all sprites to be animated.",
         1, 0},
        {"sprite = [\"blink\", \"dot\"], duration = [-1, 3]",
         "Emitter %1: Negative particle duration requires all sprites to be animated.", 1, 0},
        {"sprite = \"blink\", duration = [0, 3]", "", 0, 0},  // one animation cycle, no span
        {"sprite = \"dot\", duration = [2, 1]", "Emitter %1: Invalid particle duration range.", 2, 0},
        {"sprite = \"dot\", duration = [2, 5]", "", 2, 3},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "d" + std::to_string(i++);
        mark_log();
        Ref<SceneEmitterResource> r = define(name, emitter(c.particle));
        ASSERT_TRUE(r) << c.particle << new_log();
        std::string message = c.message;
        // std::string::replace returns the edited string, so the whole expected line is built in
        // one expression.
        if (!message.empty()) message = "error: " + message.replace(message.find("%1"), 2, name) + "\n";
        EXPECT_EQ(new_log(), message) << c.particle;
        EXPECT_EQ(r->life.base, c.base) << c.particle;
        EXPECT_EQ(r->life.span, c.span) << c.particle;
    }
}

TEST_F(SceneEmitterTest, ParticleParameters) {
    Ref<SceneEmitterResource> r = define(
        "p", emitter("sprite = [\"dot\", \"blink\"], direction = 90, spread = 20, speed = [10, 30], angle = [0, 180], "
                     "rotation_speed = 90, alpha = [0.5, 1], alpha_run = 0.5, color_run = [0.5, [1, 0, 0.25]], "
                     "scale_run = [[1, 2], 3], occlusion_run = 0.75"));
    ASSERT_TRUE(r) << new_log();
    EXPECT_EQ(r->sprites.size(), 2u);
    // An animated sprite's cycle is its animation length: blink's two 0.25 s frames give 0.5.
    EXPECT_EQ(r->sprites[1].cycle, 0.5f);
    // Angles are stored in turns, centred on the direction: 90 minus half of the 20-degree spread
    // is 80 degrees, so the base is 80/360 and the span 20/360.
    EXPECT_FLOAT_EQ(r->direction.base, 80.0f / 360);
    EXPECT_FLOAT_EQ(r->direction.span, 20.0f / 360);
    EXPECT_EQ(r->speed.base, 10);
    EXPECT_EQ(r->speed.span, 20);
    EXPECT_EQ(r->gravity.base, 1);  // the default gravity is not 0
    EXPECT_EQ(r->gravity.span, 0);
    EXPECT_FLOAT_EQ(r->angle.span, 0.5f);
    // 90 degrees a second is a quarter turn a second.
    EXPECT_FLOAT_EQ(r->rotation_speed, 0.25f);
    // A single alpha_run number scales the alpha range.
    EXPECT_EQ(r->alpha.base, 0.25f);
    // An alpha of [0.5, 1] scaled by 0.5 becomes [0.25, 0.5], so the base is 0.25 and the span
    // 0.25; no ALPHA_RUN flag is set for a single number.
    EXPECT_EQ(r->alpha.span, 0.25f);
    EXPECT_EQ(r->run_flags, SceneEmitterResource::COLOR_RUN | SceneEmitterResource::SCALE_RUN |
                                SceneEmitterResource::OCCLUSION_RUN);
    // A single number in a colour run becomes a grey of that brightness.
    EXPECT_EQ(r->color_run[0], Color(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(r->color_run[1], Color(1, 0, 0.25f));
    EXPECT_EQ(r->scale_run[0], Vec2(1, 2));
    EXPECT_EQ(r->scale_run[1], Vec2(3, 3));
    // A single occlusion number fills both ends, yet OCCLUSION_RUN is still set.
    EXPECT_EQ(r->occlusion_run[0], 0.75f);
    EXPECT_EQ(r->occlusion_run[1], 0.75f);
}

// The exact path of one particle launched to the right with gravity: after
// k steps of h seconds, x = x0 + k h v and y = y0 + h^2 g k (k + 1) / 2 (the
// position moves with the new vertical speed).
TEST_F(SceneEmitterTest, ParticleFollowsItsPathAndRuns) {
    Ref<SceneEmitterResource> r =
        define("path", emitter("sprite = \"dot\", direction = 90, speed = 10, gravity = 4, duration = 10, "
                               "alpha = 0.8, alpha_run = [1, 0], color_run = [[1, 0, 0], [0, 0, 1]]"));
    ASSERT_TRUE(r) << new_log();
    Ref<SceneEmitter> e = start(r.get());
    const Vec2 at(100, 50);
    for (int k = 1; k <= 4; ++k) {
        e->update(0.5f, at);
        ASSERT_EQ(e->count, 1);
        const Particle& p = *e->head;
        EXPECT_NEAR(p.x, 100 + k * 0.5f * 10, 1e-4) << k;
        // With h = 0.5 and g = 4, the fall is k(k + 1)/2: 51, 53, 56 and 60 for k = 1 to 4.
        EXPECT_NEAR(p.y, 50 + 0.25f * 4 * k * (k + 1) / 2, 1e-4) << k;
        EXPECT_EQ(p.age, 0.5f * k);
    }
    // Step 3 drawn: t = 1.5 / 10, alpha 0.8 x 0.85, colour (0.85, 0, 0.15).
    Ref<SceneEmitter> f = start(r.get());
    // A fresh emitter gets exactly three steps, so the draw shows the particle at age 1.5.
    for (int k = 0; k < 3; ++k) f->update(0.5f, at);
    const std::vector<QuadVertex> v = draw(*f);
    ASSERT_EQ(v.size(), 4u);
    // (0.578, 0, 0.102, 0.68) x 255, truncated: red lowest.
    const uint32_t packed = 147u | (0u << 8) | (26u << 16) | (173u << 24);
    // From the path above, x = 100 + 3 x 0.5 x 10 = 115 and y = 50 + 3 x 4 / 2 = 56.
    const float x = 115, y = 56;
    // Size 4 x 2, pivot (1, 1): right-top, left-top, right-bottom, left-bottom.
    const struct {
        float x, y, u, v;
    } expected[4] = {{x + 3, y - 1, 0.25f, 0}, {x - 1, y - 1, 0, 0}, {x + 3, y + 1, 0.25f, 0.5f}, {x - 1, y + 1, 0, 0.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[i].x, expected[i].x, 1e-3) << i;
        EXPECT_NEAR(v[i].y, expected[i].y, 1e-3) << i;
        EXPECT_EQ(v[i].u, expected[i].u) << i;
        EXPECT_EQ(v[i].v, expected[i].v) << i;
        EXPECT_EQ(v[i].color, packed) << i;
    }
}

TEST_F(SceneEmitterTest, RotationScaleAndOcclusion) {
    Ref<SceneEmitterResource> r =
        define("turned", emitter("sprite = \"dot\", gravity = 0, duration = 2, angle = 90, "
                                 "scale_run = [1, 3], occlusion_run = [1, 0]"));
    ASSERT_TRUE(r) << new_log();
    Ref<SceneEmitter> e = start(r.get());
    e->update(1.0f, Vec2(20, 30));  // half way: scale 2, occlusion 0.5
    const std::vector<QuadVertex> v = draw(*e);
    ASSERT_EQ(v.size(), 4u);
    // Rotated a quarter turn: X = (0, 2), Y = (-2, 0); origin = p - (X + Y) = (22, 28);
    // U = (0, 8), V = (-4, 0).
    const Vec2 expected[4] = {{22, 36}, {22, 28}, {18, 36}, {18, 28}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[i].x, expected[i].x, 1e-4) << i;
        EXPECT_NEAR(v[i].y, expected[i].y, 1e-4) << i;
        // The colour keeps its premultiplied brightness; only the alpha fades.
        EXPECT_EQ(v[i].color, 0x7FFFFFFFu) << i;
    }
}

TEST_F(SceneEmitterTest, QuadsTurnByAnyAngle) {
    // The right-top corner of a 4 x 2 quad with pivot (1, 1) at (50, 60),
    // turned by the angle: p + X x 3 - Y x 1 with X = (cos, sin), Y = (-sin, cos).
    const float angles[] = {0, 30, 90, 135, 200, -45, 730, 100000.5f};
    int i = 0;
    for (float degrees : angles) {
        const std::string name = "turn" + std::to_string(i++);
        Ref<SceneEmitterResource> r = define(
            name, emitter("sprite = \"dot\", gravity = 0, duration = 5, angle = " + std::to_string(degrees)));
        ASSERT_TRUE(r) << new_log();
        Ref<SceneEmitter> e = start(r.get());
        // A step of zero spawns the particle without moving or turning it, so only its starting
        // angle shapes the quad.
        e->update(0.0f, Vec2(50, 60));
        const std::vector<QuadVertex> v = draw(*e);
        ASSERT_EQ(v.size(), 4u);
        // Degrees become turns in float first, the way the resource stores angles, so large angles
        // such as 730 and 100000.5 meet the same rounding the emitter sees.
        const double radians = 2 * 3.14159265358979 * (static_cast<double>(degrees * (1.0f / 360.0f)));
        const double c = std::cos(radians), s = std::sin(radians);
        // At 0 degrees this gives (53, 59), the right-top corner that the unturned quad in
        // ParticleFollowsItsPathAndRuns also has.
        EXPECT_NEAR(v[0].x, 50 + 3 * c + s, 2e-4) << degrees;
        EXPECT_NEAR(v[0].y, 60 + 3 * s - c, 2e-4) << degrees;
    }
}

// Particles are drawn several at a time; each quad must still be the one
// its own particle's fields give: turned and scaled axes about the sprite's
// pivot, the runs at the particle's age, and its sprite's texture corners.
TEST_F(SceneEmitterTest, EveryParticleOfABurstIsDrawnFromItsOwnFields) {
    // "wide" differs from "dot" in size, pivot and texture corner, so a quad built from the wrong
    // sprite's fields would fail the check.
    keep(frame_sprite(texture.get(), 6, 3, 2, 0.5f, 0.5f), "wide");
    const struct {
        const char* name;
        const char* look;
    } cases[] = {
        {"runs", "alpha = [0.25, 1], alpha_run = [1, 0.5], color_run = [[1, 0.5, 0], [0, 1, 0.75]], "
                 "scale_run = [[1, 2], [3, 0.5]], occlusion_run = [1, 0.25]"},
        {"one colour", "alpha = 0.75"},
    };
    // One case sets every run flag and the other sets none, covering both colour paths of the
    // renderer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<SceneEmitterResource> r = define(
            std::string("burst ") + c.name,
            emitter(std::string("sprite = [\"dot\", \"wide\", \"blink\"], direction = [0, 360], speed = [5, 50], "
                                "duration = [2, 4], angle = [-720, 720], rotation_speed = 100, ") +
                        c.look,
                    "pulse_count = 1, pulse_particle_count = 13"));
        ASSERT_TRUE(r) << new_log();
        Ref<SceneEmitter> e = start(r.get());
        e->update(0.3f, Vec2(40, 30));
        // Two steps give each particle a non-zero age, position and rotation.
        e->update(0.2f, Vec2(40, 30));
        ASSERT_EQ(e->count, 13);
        const std::vector<QuadVertex> v = draw(*e);
        ASSERT_EQ(v.size(), 4u * 13);
        size_t i = 0;
        for (const Particle* p = e->head; p; p = p->next, i += 4) {
            const SceneEmitterResource::ParticleSprite& ps = r->sprites[p->sprite];
            // An animated sprite (cycle > 0) is drawn from its current frame's sprite, and a
            // static one from its own sprite.
            const Sprite& s = ps.cycle > 0.0f ? *ps.frame_sprites[p->frame] : *ps.sprite;
            const double turn = 2 * 3.14159265358979 * p->rotation;
            const double ax = std::cos(turn) * p->scale_x, ay = std::sin(turn) * p->scale_x;
            const double bx = -std::sin(turn) * p->scale_y, by = std::cos(turn) * p->scale_y;
            // The quad's origin is the particle position minus the pivot measured along the
            // turned, scaled axes X = (cos, sin) x scale_x and Y = (-sin, cos) x scale_y.
            const double ox = p->x - (ax * s.pivot.x + bx * s.pivot.y), oy = p->y - (ay * s.pivot.x + by * s.pivot.y);
            const double ux = ax * s.size.x, uy = ay * s.size.x, vx = bx * s.size.y, vy = by * s.size.y;
            const double corners[4][2] = {{ox + ux, oy + uy}, {ox, oy}, {ox + ux + vx, oy + uy + vy}, {ox + vx, oy + vy}};
            // The vertex order is right-top, left-top, right-bottom, left-bottom; this maps each
            // vertex to its entry in corner_uv.
            const int uv_of_corner[4] = {1, 0, 3, 2};
            const float t = p->age * p->inv_life;
            float a = p->alpha, red = 1, green = 1, blue = 1, occlusion = 1;
            if (r->run_flags & SceneEmitterResource::ALPHA_RUN) a *= r->alpha_run[0] + t * (r->alpha_run[1] - r->alpha_run[0]);
            if (r->run_flags & SceneEmitterResource::COLOR_RUN) {
                red = r->color_run[0].r + t * (r->color_run[1].r - r->color_run[0].r);
                green = r->color_run[0].g + t * (r->color_run[1].g - r->color_run[0].g);
                blue = r->color_run[0].b + t * (r->color_run[1].b - r->color_run[0].b);
            }
            if (r->run_flags & SceneEmitterResource::OCCLUSION_RUN)
                occlusion = r->occlusion_run[0] + t * (r->occlusion_run[1] - r->occlusion_run[0]);
            // The colour is premultiplied by the alpha, and the occlusion scales only the alpha
            // channel.
            const uint32_t packed = Color(a * red, a * green, a * blue, a * occlusion).pack();
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(v[i + k].x, corners[k][0], 1e-3) << "particle " << i / 4 << " corner " << k;
                EXPECT_NEAR(v[i + k].y, corners[k][1], 1e-3) << "particle " << i / 4 << " corner " << k;
                EXPECT_EQ(v[i + k].u, s.corner_uv[uv_of_corner[k]].x) << "particle " << i / 4 << " corner " << k;
                EXPECT_EQ(v[i + k].v, s.corner_uv[uv_of_corner[k]].y) << "particle " << i / 4 << " corner " << k;
                EXPECT_EQ(v[i + k].color, packed) << "particle " << i / 4 << " corner " << k;
            }
        }
    }
}

TEST_F(SceneEmitterTest, DrawsComeFromBothGeneratorsInOrder) {
    Ref<SceneEmitterResource> r = define(
        "spray", "{ pulse_count = 1, pulse_particle_count = 3, area = { type = \"box\", center = [1, 2], size = [10, "
                 "20] }, particle = { sprite = [\"dot\", \"blink\"], direction = [0, 360], speed = [10, 20], "
                 "alpha = [0.5, 1], gravity = [0, 2], angle = [0, 90], duration = [1, 2] } }");
    ASSERT_TRUE(r) << new_log();
    Ref<SceneEmitter> e = start(r.get());
    // The engine generator is seeded after start, so the draws counted below are only those of
    // this update.
    g_app->random.seed_words(5, 6, 7, 8);
    e->update(0.0f, Vec2(100, 50));
    ASSERT_EQ(e->count, 3);

    Xorshift128 own, engine;
    own.seed_words(11, 22, 33, 44);
    engine.seed_words(5, 6, 7, 8);
    auto u = [](Xorshift128& g) { return random_output_to_unit_float(g.next()); };
    for (int i = 0; i < 5; ++i) own.next();  // reset (3) and the pulse (2)
    const Particle* p = e->head;
    for (int i = 0; i < 3; ++i, p = p->next) {
        ASSERT_NE(p, nullptr);
        // Positions come from the emitter's own generator: the box centred at (1, 2) with size 10
        // x 20 puts x in 1 +/- 5 and y in 2 +/- 10.
        const float ax = 1 + (u(own) - 0.5f) * 10, ay = 2 + (u(own) - 0.5f) * 20;
        EXPECT_EQ(p->x, ax + 100) << i;
        EXPECT_EQ(p->y, ay + 50) << i;
        // Everything else comes from the engine generator, in this order: direction, speed, alpha,
        // gravity, rotation, sprite and life.
        const float d = u(engine) * 1.0f, s = u(engine) * 10 + 10;
        EXPECT_FLOAT_EQ(p->vx, std::sin(k_two_pi * d) * s) << i;
        // Direction 0 points towards negative y and a quarter turn points towards positive x,
        // which matches the launch to the right in the path test.
        EXPECT_FLOAT_EQ(p->vy, -std::cos(k_two_pi * d) * s) << i;
        EXPECT_EQ(p->alpha, u(engine) * 0.5f + 0.5f) << i;
        EXPECT_EQ(p->gravity, u(engine) * 2) << i;
        EXPECT_FLOAT_EQ(p->rotation, u(engine) * 0.25f) << i;
        // The sprite index scales one raw output by the sprite count (2) and keeps the high 32
        // bits, giving 0 or 1.
        const int index = static_cast<int>((2ull * engine.next()) >> 32);
        EXPECT_EQ(p->sprite, index) << i;
        EXPECT_EQ(p->life, u(engine) * 1 + 1) << i;
        EXPECT_EQ(p->scale_x, 1);
        EXPECT_EQ(p->frame, 0);
    }
    // Equal generator states show that neither generator took any draw beyond those replayed here.
    EXPECT_EQ(g_app->random.w, engine.w);
    EXPECT_EQ(e->rng.w, own.w);
}

TEST_F(SceneEmitterTest, ParticlesDieBeforeTheyAreDrawn) {
    Ref<SceneEmitterResource> r =
        define("short", emitter("sprite = \"dot\", duration = 0.5", "pulse_delay = 0.3, pulse_count = 2"));
    ASSERT_TRUE(r) << new_log();
    Ref<SceneEmitter> e = start(r.get());
    e->update(0.5f, Vec2());  // both pulses: born and dead in this step
    EXPECT_EQ(e->count, 0);
    EXPECT_EQ(e->head, nullptr);
    EXPECT_EQ(e->tail, nullptr);
    EXPECT_TRUE(draw(*e).empty());
    // Done means every pulse has fired and no particle is left.
    EXPECT_TRUE(e->is_done());

    // The same two pulses in quarter steps: at most one particle is alive at a time, and the
    // emitter is done only after the second dies.
    Ref<SceneEmitter> f = start(r.get());
    f->update(0.25f, Vec2());
    EXPECT_EQ(f->count, 1);
    EXPECT_FALSE(f->is_done());
    EXPECT_EQ(draw(*f).size(), 4u);
    f->update(0.25f, Vec2());  // the first dies, the second is born
    EXPECT_EQ(f->count, 1);
    EXPECT_FALSE(f->is_done());
    f->update(0.25f, Vec2());
    EXPECT_EQ(f->count, 0);
    EXPECT_TRUE(f->is_done());
}

TEST_F(SceneEmitterTest, AnimatedParticles) {
    struct Case {
        const char* sprite;
        std::vector<float> steps;
        std::vector<int> frames;  // after each step (-1: dead)
    } cases[] = {
        {"blink", {0.1f, 0.1f, 0.1f, 0.15f, 0.1f}, {0, 0, 1, 1, -1}},  // lives one cycle (0.5 s)
        {"once", {0.2f, 0.2f, 0.05f, 0.1f}, {0, 1, 1, -1}},
    };
    for (const Case& c : cases) {
        Ref<SceneEmitterResource> r =
            define(std::string("a_") + c.sprite, emitter(std::string("sprite = \"") + c.sprite + "\""));
        ASSERT_TRUE(r) << new_log();
        Ref<SceneEmitter> e = start(r.get());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            e->update(c.steps[i], Vec2());
            // The blink row traces as follows. Its life is one 0.5 s cycle: at 0.1 and 0.2 it
            // shows frame 0, at 0.3 and 0.45 frame 1, and at 0.55 it is dead.
            EXPECT_EQ(e->count ? e->head->frame : -1, c.frames[i]) << c.sprite << " step " << i;
        }
    }
    // The quad of the second frame uses that frame's texture rectangle.
    Ref<SceneEmitterResource> r = define("long_blink", emitter("sprite = \"blink\", duration = 1e4"));
    Ref<SceneEmitter> e = start(r.get());
    e->update(0.3f, Vec2());
    ASSERT_EQ(e->head->frame, 1);
    // Vertex 1 is the left-top corner, so its u is the second frame's left edge, 0.5.
    EXPECT_EQ(draw(*e)[1].u, 0.5f);
    // A looping animation wraps; a step of many cycles walks each frame once at most.
    e->update(0.25f, Vec2());
    EXPECT_EQ(e->head->frame, 0);
    e->update(1000.3f, Vec2());  // 0.05 + 1000.3: 0.35 into the cycle
    ASSERT_EQ(e->count, 1);
    EXPECT_EQ(e->head->frame, 1);

    Ref<SceneEmitterResource> once = define("long_once", emitter("sprite = \"once\", duration = 10"));
    e = start(once.get());
    e->update(5.0f, Vec2());
    EXPECT_EQ(e->head->frame, 1);  // stays on the last frame

    // Frames of a microsecond under steps of seconds end at once.
    Ref<SceneEmitterResource> fast = define("fast", emitter("sprite = \"flicker\", duration = 1e6"));
    e = start(fast.get());
    // These steps total 405005 s, well inside a life of 1e6 s, so the particle lives on while its
    // frame stays a valid index.
    for (float step : {5.0f, 1e5f, 3.0e5f}) {
        e->update(step, Vec2());
        ASSERT_EQ(e->count, 1);
        EXPECT_GE(e->head->frame, 0);
        EXPECT_LT(e->head->frame, 3);
    }
}

TEST_F(SceneEmitterTest, RenderingStopsAtTheFirstRefusedQuad) {
    Ref<SceneEmitterResource> r =
        define("mixed", emitter("sprite = [\"dot\", \"hidden\"], duration = 5", "pulse_count = 1, pulse_particle_count = 8"));
    ASSERT_TRUE(r) << new_log();
    Ref<SceneEmitter> e = start(r.get());
    // Seeding the engine generator fixes which particles get "hidden". The asserts below then make
    // sure a hidden particle comes before a visible one, so that stopping early is what the vertex
    // count shows.
    g_app->random.seed_words(1, 2, 3, 4);
    e->update(0.1f, Vec2());
    ASSERT_EQ(e->count, 8);
    int leading = 0;
    bool hidden_seen = false;
    for (const Particle* p = e->head; p; p = p->next) {
        if (p->sprite == 1) hidden_seen = true;
        if (!hidden_seen) ++leading;
    }
    ASSERT_TRUE(hidden_seen);
    ASSERT_LT(leading, 7);  // something visible follows the first refusal
    EXPECT_EQ(draw(*e).size(), 4u * leading);
}

TEST_F(SceneEmitterTest, StepsThatAreNotNumbersAgeNothing) {
    Ref<SceneEmitterResource> r = define("nan_step", emitter("sprite = \"dot\", duration = 0.5"));
    Ref<SceneEmitter> e = start(r.get());
    e->update(0.1f, Vec2());
    // A NaN step leaves the age at 0.1, and the next real step of 1.0 takes it past the 0.5 s
    // life.
    e->update(NAN, Vec2());
    ASSERT_EQ(e->count, 1);
    EXPECT_EQ(e->head->age, 0.1f);
    e->update(1.0f, Vec2());
    EXPECT_EQ(e->count, 0);
    // A huge step ages everything out.
    e->reset(r.get());
    e->update(0.1f, Vec2());
    e->update(INFINITY, Vec2());
    EXPECT_EQ(e->count, 0);
}

TEST_F(SceneEmitterTest, LiveParticlesAreCappedEngineWide) {
    const int64_t before = SceneEmitter::live_particle_count();
    // The limit is engine-wide and shared by every emitter, so it is set relative to whatever is
    // already live.
    SceneEmitter::set_live_particle_limit(before + 100);
    Ref<SceneEmitterResource> r =
        define("flood", emitter("sprite = \"dot\", duration = 100", "pulse_particle_count = 70, pulse_delay = 1"));
    Ref<SceneEmitter> a = start(r.get()), b = start(r.get());
    a->update(0.5f, Vec2());
    b->update(0.5f, Vec2());
    EXPECT_EQ(a->count, 70);
    // a takes all 70 of its pulse, and b gets only the 30 that remain up to the limit of before +
    // 100.
    EXPECT_EQ(b->count, 30);
    EXPECT_EQ(SceneEmitter::live_particle_count(), before + 100);
    const std::string line = "warning: Particle limit of " + std::to_string(before + 100) +
                             " live particles reached; particles of emitter 'flood' dropped.\n";
    EXPECT_EQ(new_log(), line);
    a->update(1.0f, Vec2());
    b->update(1.0f, Vec2());
    EXPECT_EQ(a->count, 70);
    EXPECT_EQ(b->count, 30);
    // Each emitter logs once while it is held at the limit.
    EXPECT_EQ(new_log(), line + line);
    // Freed particles make room again.
    a->reset(nullptr);
    EXPECT_EQ(SceneEmitter::live_particle_count(), before + 30);
    b->update(1.0f, Vec2());
    // b's next pulse (its delay is 1 s) now has room for all 70, giving 30 + 70 = 100.
    EXPECT_EQ(b->count, 100);
    // Releasing the last reference to b returns its particles to the shared count.
    b.reset();
    EXPECT_EQ(SceneEmitter::live_particle_count(), before);

    // The largest count per pulse with the shortest delay fills up to the
    // limit and no further.
    Ref<SceneEmitterResource> huge = define(
        "huge", emitter("sprite = \"dot\", duration = 100", "pulse_particle_count = 2147483647, pulse_delay = 0"));
    Ref<SceneEmitter> c = start(huge.get());
    c->update(1.0f, Vec2());
    c->update(2.0f, Vec2());
    EXPECT_EQ(c->count, 100);
    EXPECT_EQ(SceneEmitter::live_particle_count(), before + 100);
    // The limit is global state, so it goes back to k_max_live_particles before the next test
    // runs.
    SceneEmitter::set_live_particle_limit(SceneEmitter::k_max_live_particles);
}

TEST_F(SceneEmitterTest, WithoutAResourceAnEmitterIsDone) {
    Ref<SceneEmitter> e(new SceneEmitter());
    // A reset to no resource leaves nothing to emit: the emitter is done at once, update adds
    // nothing and render writes no vertex.
    e->reset(nullptr);
    EXPECT_TRUE(e->is_done());
    e->update(1.0f, Vec2());
    EXPECT_EQ(e->count, 0);
    EXPECT_TRUE(draw(*e).empty());
}

}  // namespace
}  // namespace me
