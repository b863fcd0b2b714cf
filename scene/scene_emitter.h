// Scene emitters: the particle look and motion of an emitter definition (the
// "particle" table) and the running emitter a scene object carries. Each step
// the emitter asks its scheduler how many particles to release, spawns them
// in the spawn area around the object, moves and ages every live particle,
// and draws each one as a sprite quad through the quad batch.
#pragma once
#include <cstdint>
#include <vector>

#include "core/math.h"
#include "render/sprite.h"
#include "scene/emitter.h"

namespace me {

class QuadBatch;

class SceneEmitterResource : public Emitter2DResource {
    ME_DECLARE_CLASS()
public:
    // A range kept as base and span (a value is base + u x span).
    struct Span {
        float base = 0.0f, span = 0.0f;
    };
    enum RunFlags : uint32_t { ALPHA_RUN = 2, SCALE_RUN = 4, OCCLUSION_RUN = 8, COLOR_RUN = 0x20 };

    // One particle sprite; `cycle` is the whole animation time of an animated
    // sprite (the sum of its frame durations).
    // The frames' durations and sprites are copied out of the sprite for the
    // particle loops.
    struct ParticleSprite {
        Ref<Sprite> sprite;
        float cycle = 0.0f;
        std::vector<float> frame_durations;
        std::vector<const Sprite*> frame_sprites;  // held by the sprite
    };
    std::vector<ParticleSprite> sprites;  // 65535 at most, each of 65535 frames at most

    Span direction;  // turns, 0 = up, clockwise
    Span speed;
    Span gravity{1.0f, 0.0f};
    Span life;  // the "duration" of a particle's life, seconds
    Span angle;     // turns
    Span alpha{1.0f, 0.0f};
    float rotation_speed = 0.0f;  // turns per second
    uint32_t run_flags = 0;
    float alpha_run[2] = {1.0f, 1.0f};
    Color color_run[2];
    Vec2 scale_run[2] = {Vec2(1.0f, 1.0f), Vec2(1.0f, 1.0f)};
    float occlusion_run[2] = {1.0f, 1.0f};

    bool load() override;

private:
    bool load_particle(const ScriptObject& particle, const String& name);
    bool load_sprites(const ScriptObject& particle, const String& name);
};

// One live particle: one cache line.
struct alignas(64) Particle {
    Particle* next;
    float x, y;
    float vx, vy;
    float alpha;
    float gravity;
    float rotation;  // turns
    float scale_x, scale_y;
    float age, life;  // seconds
    float inv_life;   // 1 / life, for the runs
    uint16_t sprite;  // index into the resource's sprites
    uint16_t frame;   // animation frame index
    float frame_time;
};
static_assert(sizeof(Particle) == 64, "a particle fills one cache line");

class SceneEmitter : public Emitter2D {
    ME_DECLARE_CLASS()
public:
    // Live particles of all emitters together at most; spawning stops there
    // (with one log line per emitter each time it reaches the limit).
    static constexpr int64_t k_max_live_particles = 1000000;

    Affine2d transform;  // rotation kept at identity; translation: the owner's position
    Ref<SceneEmitterResource> resource;
    Particle* head = nullptr;
    Particle* tail = nullptr;
    int32_t count = 0;

    SceneEmitter() = default;
    ~SceneEmitter() override;

    // The scheduler's reset, identity transform, all particles freed, the
    // resource taken (null: an emitter without a resource).
    void reset(SceneEmitterResource* r);
    // Releases the scheduled particles at `position`, then moves and ages
    // every live particle by `step` seconds.
    void update(float step, const Vec2& position);
    // Draws the particles in list order until the batch refuses a quad.
    void render(QuadBatch& batch) const;
    void render() const;
    // No resource, or every particle dead and the schedule finished.
    bool is_done() const { return !resource || (count == 0 && is_finished()); }
    void free_particles();

    // Live particles of every scene emitter.
    static int64_t live_particle_count();
    // Test seam: a lower limit (k_max_live_particles at most).
    static void set_live_particle_limit(int64_t limit);

private:
    void spawn(int32_t n);
    bool limit_logged_ = false;
};

}  // namespace me
