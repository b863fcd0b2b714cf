// Particle emitters: the resources of kind "emitter" (`g_emitter_defs`) that
// hold when and how often an emitter fires, and the running scheduler that
// tells, step by step, how many particles to release.
//
// `EmitterResource` holds the timing: how long the emitter runs, after which
// delay, how many pulses it fires, how far apart, and how many particles each
// pulse releases, each a number or a random range. `Emitter2DResource` adds
// the 2D spawn area. `Emitter` runs a resource's timing with its own
// xorshift128 generator.
#pragma once
#include <cstdint>

#include "core/random.h"
#include "core/math.h"
#include "core/resource.h"

namespace me {

struct FloatRange {
    float min = 0.0f, max = 0.0f;
};
struct IntRange {
    int32_t min = 0, max = 0;
};

class EmitterResource : public ResourceObject {
    ME_DECLARE_CLASS()
public:
    // The resource kind "emitter" (`g_emitter_defs`).
    static ResourceTypeRecord kind;
    // Pulse delays never go below this many seconds.
    static constexpr float k_min_pulse_delay = 0.001f;

    int32_t maximum_particle_count = 0;  // declared by definitions, not consulted
    FloatRange initial_delay{0.0f, 0.0f};
    FloatRange duration{-1.0f, -1.0f};  // negative: endless
    IntRange pulse_count{-1, -1};       // negative: unlimited
    FloatRange pulse_delay{1.0f, 1.0f};
    IntRange pulse_particle_count{1, 1};

    bool load() override;
};

class Emitter2DResource : public EmitterResource {
    ME_DECLARE_CLASS()
public:
    enum AreaType : int32_t { AREA_BOX = 0 };
    int32_t area_type = AREA_BOX;
    Vec2 area_center{0.0f, 0.0f};
    Vec2 area_size{0.0f, 0.0f};

    bool load() override;

protected:
    // The load of this class without its closing failure line: the
    // subclasses add their own reading before that line is written.
    bool load_emitter_2d();
};

// Reading of the definition values (shared with the particle definitions).
// A number v gives [v, v]; an array of at least two numbers gives
// [a, max(a, b)]; anything else, NaN included, keeps the default.
FloatRange read_float_range(const ScriptObject& def, const char* key, FloatRange default_value);
IntRange read_int_range(const ScriptObject& def, const char* key, IntRange default_value);

// A point of the resource's area drawn from `rng` (two draws for a box).
Vec2 random_point_in_area(Xorshift128& rng, const Emitter2DResource& area);

class Emitter : public EngineObject {
    ME_DECLARE_CLASS()
public:
    enum Flags : uint32_t { STOP_REQUESTED = 1, FINISHED_AT_ONCE = 2 };
    // Pulses handled by one advance at most; a step that would fire more
    // drops the rest of its backlog and starts the next delay afresh.
    static constexpr int32_t k_max_pulses_per_step = 10000;
    // Particles one advance releases at most.
    static constexpr int64_t k_max_particles_per_step = 1 << 24;

    float duration = -1.0f;    // negative: endless
    int32_t pulse_limit = -1;  // negative: unlimited
    int32_t pulses_fired = 0;
    float elapsed = 0.0f;  // negative while the initial delay runs
    float countdown = 0.0f;
    uint32_t flags = FINISHED_AT_ONCE;  // nothing to run before reset
    Xorshift128 rng;

    // Seeds the generator from the engine's millisecond clock.
    Emitter();
    ~Emitter() override;

    // Test seam: the generator's four words, as given (zeros take defaults).
    void seed_words(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { rng.seed_words(x, y, z, w); }

    // Draws this run's duration, pulse limit and initial delay.
    void reset(const EmitterResource& resource);
    // Moves the schedule on by `step` seconds; the particles to release now.
    int32_t advance(const EmitterResource& resource, float step);
    bool is_finished() const;
    // Asks an endless emitter to finish (emitters with an end finish as
    // scheduled).
    void request_stop() { flags |= STOP_REQUESTED; }
    bool is_endless() const { return duration < 0.0f && pulse_limit < 0; }
};

class Emitter2D : public Emitter {
    ME_DECLARE_CLASS()
};

}  // namespace me
