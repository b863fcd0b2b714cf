#include "scene/scene_emitter.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "core/app_state.h"
#include "core/log.h"
#include "core/script_readers.h"
#include "render/quad_batch.h"

namespace me {

ME_DEFINE_CLASS(SceneEmitterResource, "SceneEmitterResource", "SceneEmitterResource",
                &Emitter2DResource::class_record, &EmitterResource::kind, &make_resource<SceneEmitterResource>);
ME_DEFINE_CLASS(SceneEmitter, "SceneEmitter", "SceneEmitter", &Emitter2D::class_record);

namespace {

// Particle nodes come from slabs and go back to a free list; the slabs stay
// for the rest of the run (live particles are capped, so they are bounded).
class ParticlePool {
public:
    Particle* take() {
        if (!free_) grow();
        Particle* p = free_;
        free_ = p->next;
        ++live_;
        return p;
    }
    void give(Particle* p) {
        p->next = free_;
        free_ = p;
        --live_;
    }
    int64_t live() const { return live_; }

private:
    static constexpr int k_slab = 4096;
    void grow() {
        slabs_.emplace_back(new Particle[k_slab]);
        Particle* slab = slabs_.back().get();
        for (int i = 0; i < k_slab; ++i) slab[i].next = i + 1 < k_slab ? &slab[i + 1] : free_;
        free_ = slab;
    }
    std::vector<std::unique_ptr<Particle[]>> slabs_;
    Particle* free_ = nullptr;
    int64_t live_ = 0;
};

// Never destroyed: emitters may outlive static destruction order.
ParticlePool& pool() {
    static ParticlePool* p = new ParticlePool();
    return *p;
}

Xorshift128& engine_random() {
    static Xorshift128 fallback;
    return g_app ? g_app->random : fallback;
}

bool number_of(const ScriptObject& value, float* out) {
    if (!value.is_number()) return false;
    *out = value.to_float();
    return true;
}

// A number v is base v, span 0; an array [a, b] is base a, span b - a;
// anything else the default with span 0.
SceneEmitterResource::Span read_span(const ScriptObject& def, const char* key, float default_value) {
    const ScriptObject value = get_slot(def, key);
    float a, b;
    if (number_of(value, &a)) return {a, 0.0f};
    if (value.is_array() && get_array_size(value) >= 2 && number_of(get_slot_at(value, 0), &a) &&
        number_of(get_slot_at(value, 1), &b))
        return {a, b - a};
    return {default_value, 0.0f};
}

SceneEmitterResource::Span in_turns(SceneEmitterResource::Span s) {
    return {s.base * (1.0f / 360.0f), s.span * (1.0f / 360.0f)};
}

// The two entries of a run array, or null after the run's error line.
bool run_entries(const ScriptObject& value, const char* key, const String& name, ScriptObject out[2]) {
    if (!value.is_array() || get_array_size(value) != 2) {
        const std::string text = std::string("Emitter %1: Only ") + key + "=[start,end] supported for now.";
        log_error(String(text.c_str()).arg(name));
        return false;
    }
    out[0] = get_slot_at(value, 0);
    out[1] = get_slot_at(value, 1);
    return true;
}

Color color_entry(const ScriptObject& entry) {
    float grey;
    if (number_of(entry, &grey)) return Color(grey, grey, grey);
    return Color(get_float_at(entry, 0, 1.0f), get_float_at(entry, 1, 1.0f), get_float_at(entry, 2, 1.0f));
}

Vec2 scale_entry(const ScriptObject& entry) {
    float s;
    if (number_of(entry, &s)) return Vec2(s, s);
    return Vec2(get_float_at(entry, 0, 1.0f), get_float_at(entry, 1, 1.0f));
}

inline float lerp(float a, float b, float t) { return a + t * (b - a); }

// sin and cos of an angle in turns, to about 3e-7: the angle is reduced to
// an eighth of a turn around the nearest quarter and the series taken there.
// Quarter turns come out exact. The quarter picks and signs the results
// without branches: particles turn every which way, so a branch on it would
// be mispredicted half the time.
inline void sin_cos_turns(float turns, float* sin_out, float* cos_out) {
    if (!(std::fabs(turns) < 4194304.0f)) turns = std::isfinite(turns) ? std::fmod(turns, 1.0f) : 0.0f;
#if defined(__SSE2__)
    const int32_t quarter = _mm_cvtss_si32(_mm_set_ss(turns * 4.0f));  // rounds to nearest
#else
    const int32_t quarter = static_cast<int32_t>(std::lrint(turns * 4.0f));
#endif
    const float x = (turns - static_cast<float>(quarter) * 0.25f) * k_two_pi;
    const float x2 = x * x;
    const float s = x * (1.0f + x2 * (-1.0f / 6 + x2 * (1.0f / 120 + x2 * (-1.0f / 5040))));
    const float c = 1.0f + x2 * (-0.5f + x2 * (1.0f / 24 + x2 * (-1.0f / 720 + x2 * (1.0f / 40320))));
    // Quarter k: (sin, cos) is (s, c), (c, -s), (-s, -c) or (-c, s).
    uint32_t s_bits, c_bits;
    std::memcpy(&s_bits, &s, sizeof s_bits);
    std::memcpy(&c_bits, &c, sizeof c_bits);
    const uint32_t k = static_cast<uint32_t>(quarter);
    const uint32_t swap = 0u - (k & 1u);
    uint32_t sin_bits = (s_bits & ~swap) | (c_bits & swap);
    uint32_t cos_bits = (c_bits & ~swap) | (s_bits & swap);
    sin_bits ^= (k & 2u) << 30;
    cos_bits ^= ((k + 1u) & 2u) << 30;
    std::memcpy(sin_out, &sin_bits, sizeof sin_bits);
    std::memcpy(cos_out, &cos_bits, sizeof cos_bits);
}

}  // namespace

bool SceneEmitterResource::load_sprites(const ScriptObject& particle, const String& name) {
    sprites.clear();
    const ScriptObject value = get_slot(particle, "sprite");
    std::vector<ScriptObject> names;
    if (value.is_string()) {
        names.push_back(value);
    } else if (value.is_array()) {
        const int n = get_array_size(value);
        if (n == 0) {
            log_error(String("Emitter %1: Invalid number of sprites.").arg(name));
            return false;
        }
        // Particles keep a 16-bit sprite index.
        if (n > 65535) {
            log_error(String("Emitter %1: Invalid number of sprites.").arg(name));
            return false;
        }
        for (int i = 0; i < n; ++i) names.push_back(get_slot_at(value, i));
    } else {
        log_error(String("Emitter %1: Invalid sprites.").arg(name));
        return false;
    }
    for (const ScriptObject& sprite_name : names) {
        Ref<Sprite> s = sprite_name.is_string() ? get_sprite_by_script_name(sprite_name) : Ref<Sprite>();
        if (!s) {
            if (!sprite_name.is_string()) log_error(String("Emitter %1: Invalid sprites.").arg(name));
            return false;
        }
        ParticleSprite ps;
        if (s->is_animated()) {
            // Frames are stepped by their durations: a frame that takes no
            // time would never be left.
            float cycle = 0.0f;
            bool valid = s->frames.size() > 0 && s->frames.size() <= 65535;
            for (const SpriteFrame& f : s->frames) {
                if (!(f.duration > 0.0f) || !f.sprite) valid = false;
                cycle += f.duration;
                ps.frame_durations.push_back(f.duration);
                ps.frame_sprites.push_back(f.sprite.get());
            }
            if (!valid) {
                log_error(String("Emitter %1: Animated sprite '%2' needs frames that last longer than 0.")
                              .arg(name)
                              .arg(s->get_name()));
                return false;
            }
            ps.cycle = cycle;
        }
        ps.sprite = s;
        sprites.push_back(ps);
    }
    return true;
}

bool SceneEmitterResource::load_particle(const ScriptObject& particle, const String& name) {
    if (!load_sprites(particle, name)) return false;

    direction = in_turns(read_span(particle, "direction", 0.0f));
    const float spread = get_float_slot(particle, "spread", 0.0f) * (1.0f / 360.0f);
    direction.base -= spread * 0.5f;
    direction.span += spread;
    speed = read_span(particle, "speed", 0.0f);
    gravity = read_span(particle, "gravity", 1.0f);
    life = read_span(particle, "duration", 0.0f);
    angle = in_turns(read_span(particle, "angle", 0.0f));
    alpha = read_span(particle, "alpha", 1.0f);
    rotation_speed = get_float_slot(particle, "rotation_speed", 0.0f) * (1.0f / 360.0f);

    // A life time that is not a finite number would keep particles alive
    // for ever.
    if (!std::isfinite(life.base) || !std::isfinite(life.span)) {
        log_error(String("Emitter %1: Invalid particle duration.").arg(name));
        return false;
    }
    if (life.base <= 0.0f) {
        life.span = 0.0f;
        for (const ParticleSprite& s : sprites) {
            if (!s.sprite->is_animated()) {
                log_error(String("Emitter %1: Negative particle duration requires all sprites to be animated.")
                              .arg(name));
                life.base = 1.0f;
                break;
            }
        }
    }
    if (life.span < 0.0f) {
        log_error(String("Emitter %1: Invalid particle duration range.").arg(name));
        life.span = 0.0f;
    }

    run_flags = 0;
    ScriptObject e[2];
    const ScriptObject alpha_value = get_slot(particle, "alpha_run");
    float factor;
    if (number_of(alpha_value, &factor)) {
        alpha.base *= factor;
        alpha.span *= factor;
    } else if (!alpha_value.is_null()) {
        if (!run_entries(alpha_value, "alpha_run", name, e)) return false;
        alpha_run[0] = e[0].to_float();
        alpha_run[1] = e[1].to_float();
        run_flags |= ALPHA_RUN;
    }
    const ScriptObject color_value = get_slot(particle, "color_run");
    if (!color_value.is_null()) {
        if (!run_entries(color_value, "color_run", name, e)) return false;
        color_run[0] = color_entry(e[0]);
        color_run[1] = color_entry(e[1]);
        run_flags |= COLOR_RUN;
    }
    const ScriptObject scale_value = get_slot(particle, "scale_run");
    if (!scale_value.is_null()) {
        if (!run_entries(scale_value, "scale_run", name, e)) return false;
        scale_run[0] = scale_entry(e[0]);
        scale_run[1] = scale_entry(e[1]);
        run_flags |= SCALE_RUN;
    }
    const ScriptObject occlusion_value = get_slot(particle, "occlusion_run");
    if (number_of(occlusion_value, &factor)) {
        occlusion_run[0] = occlusion_run[1] = factor;
        run_flags |= OCCLUSION_RUN;
    } else if (!occlusion_value.is_null()) {
        if (!run_entries(occlusion_value, "occlusion_run", name, e)) return false;
        occlusion_run[0] = e[0].to_float();
        occlusion_run[1] = e[1].to_float();
        run_flags |= OCCLUSION_RUN;
    }
    return true;
}

bool SceneEmitterResource::load() {
    const String name = get_name();
    if (!load_emitter_2d() || !load_particle(get_table_slot(get_def(), "particle"), name)) {
        log_error(String("Unable to load emitter '%1'.").arg(name));
        return false;
    }
    return true;
}

SceneEmitter::~SceneEmitter() { free_particles(); }

namespace {
int64_t g_live_particle_limit = SceneEmitter::k_max_live_particles;
}  // namespace

int64_t SceneEmitter::live_particle_count() { return pool().live(); }

void SceneEmitter::set_live_particle_limit(int64_t limit) {
    g_live_particle_limit = limit < k_max_live_particles ? limit : k_max_live_particles;
}

void SceneEmitter::free_particles() {
    ParticlePool& p = pool();
    for (Particle* n = head; n;) {
        Particle* next = n->next;
        p.give(n);
        n = next;
    }
    head = tail = nullptr;
    count = 0;
}

void SceneEmitter::reset(SceneEmitterResource* r) {
    if (r) {
        Emitter::reset(*r);
    } else {
        flags = FINISHED_AT_ONCE;
    }
    transform = Affine2d::identity();
    free_particles();
    resource = Ref<SceneEmitterResource>(r);
    limit_logged_ = false;
}

void SceneEmitter::spawn(int32_t n) {
    ParticlePool& p = pool();
    const int64_t room = g_live_particle_limit - p.live();
    if (n > room) {
        if (!limit_logged_) {
            log_warning(String("Particle limit of %1 live particles reached; particles of emitter '%2' dropped.")
                            .arg_int(g_live_particle_limit)
                            .arg(resource->get_name()));
            limit_logged_ = true;
        }
        n = room > 0 ? static_cast<int32_t>(room) : 0;
    } else {
        limit_logged_ = false;
    }
    const SceneEmitterResource& r = *resource;
    Xorshift128& rng = engine_random();
    const int sprite_count = static_cast<int>(r.sprites.size());
    for (int32_t i = 0; i < n; ++i) {
        Particle* q = p.take();
        const Vec2 at = random_point_in_area(this->rng, r) + transform.translation;
        q->x = at.x;
        q->y = at.y;
        const float d = rng.unit_float() * r.direction.span + r.direction.base;
        const float s = rng.unit_float() * r.speed.span + r.speed.base;
        q->vx = std::sin(k_two_pi * d) * s;
        q->vy = -std::cos(k_two_pi * d) * s;
        q->alpha = rng.unit_float() * r.alpha.span + r.alpha.base;
        q->gravity = rng.unit_float() * r.gravity.span + r.gravity.base;
        q->rotation = rng.unit_float() * r.angle.span + r.angle.base;
        q->scale_x = q->scale_y = 1.0f;
        q->age = 0.0f;
        q->frame = 0;
        q->frame_time = 0.0f;
        const int index =
            sprite_count > 1 ? static_cast<int>((static_cast<uint64_t>(sprite_count) * rng.next()) >> 32) : 0;
        q->sprite = static_cast<uint16_t>(index);
        q->life = r.life.base > 0.0f ? rng.unit_float() * r.life.span + r.life.base
                                         : r.sprites[index].sprite->duration;
        q->inv_life = 1.0f / q->life;
        q->next = nullptr;
        if (tail) tail->next = q;
        else head = q;
        tail = q;
        ++count;
    }
}

namespace {

// Moves an animated particle on to the frame its frame time has reached
// (called once the time is at least the current frame's duration). Steps
// longer than the whole animation are first reduced by it, so a step walks
// each frame at most once (loaded sprites have frames that take time).
void advance_frames(Particle& q, const SceneEmitterResource::ParticleSprite& ps, bool loop) {
    const float* durations = ps.frame_durations.data();
    const int n = static_cast<int>(ps.frame_durations.size());
    if (!std::isfinite(q.frame_time)) {
        q.frame_time = 0.0f;
        return;
    }
    if (q.frame_time >= ps.cycle) {
        if (!loop) {
            q.frame = static_cast<uint16_t>(n - 1);
            q.frame_time = 0.0f;
            return;
        }
        q.frame_time = std::fmod(q.frame_time, ps.cycle);
    }
    for (int walked = 0; walked <= n && q.frame_time >= durations[q.frame]; ++walked) {
        if (q.frame + 1 >= n) {
            if (!loop) {
                q.frame_time = 0.0f;
                return;
            }
            q.frame_time -= durations[q.frame];
            q.frame = 0;
        } else {
            q.frame_time -= durations[q.frame];
            ++q.frame;
        }
    }
}

}  // namespace

// Starts on a cache line: where code elsewhere moved it by 16 bytes, its
// particle loops ran 4-6% slower with the same instructions (bench_particles).
__attribute__((aligned(64))) void SceneEmitter::update(float step, const Vec2& position) {
    if (!resource) return;
    // A step that is not a number would age nothing ever again.
    if (std::isnan(step)) step = 0.0f;
    const SceneEmitterResource& r = *resource;
    const int32_t n = advance(r, step);
    transform.translation = position;
    if (n > 0) spawn(n);

    ParticlePool& p = pool();
    const bool scale_run = (r.run_flags & SceneEmitterResource::SCALE_RUN) != 0;
    const float rotation_step = step * r.rotation_speed;
    const SceneEmitterResource::ParticleSprite* sprites = r.sprites.data();
    Particle* prev = nullptr;
    for (Particle* q = head; q;) {
        Particle* next = q->next;
        q->age += step;
        if (q->age >= q->life) {
            if (prev) prev->next = next;
            else head = next;
            if (tail == q) tail = prev;
            p.give(q);
            --count;
            q = next;
            continue;
        }
        const SceneEmitterResource::ParticleSprite& ps = sprites[q->sprite];
        if (ps.cycle > 0.0f) {
            q->frame_time += step;
            if (!(q->frame_time < ps.frame_durations[q->frame])) advance_frames(*q, ps, ps.sprite->loop);
        }
        q->vy += step * q->gravity;
        q->x += step * q->vx;
        q->y += step * q->vy;
        if (scale_run) {
            const float t = q->age * q->inv_life;
            q->scale_x = lerp(r.scale_run[0].x, r.scale_run[1].x, t);
            q->scale_y = lerp(r.scale_run[0].y, r.scale_run[1].y, t);
        }
        q->rotation += rotation_step;
        prev = q;
        q = next;
    }
}

void SceneEmitter::render() const {
    if (g_quad_batch) render(*g_quad_batch);
}

namespace {

// Each run as start + t x (end - start); an absent run is the constant 1,
// which leaves its factor exactly as it was.
struct Ramp {
    float start = 1.0f, delta = 0.0f;
    float at(float t) const { return start + t * delta; }
};

// What drawing a particle needs of its emitter's resource.
struct ParticleLook {
    const SceneEmitterResource::ParticleSprite* sprites;
    Ramp alpha, red, green, blue, occlusion;
    // Without runs or a spread of alphas every particle has one colour,
    // packed once (from the first particle).
    bool one_color;
    uint32_t one_packed = 0u;

    ParticleLook(const SceneEmitterResource& r, const Particle* first) : sprites(r.sprites.data()) {
        const uint32_t runs = r.run_flags;
        auto ramp = [runs](uint32_t flag, float start, float end) {
            Ramp ramp_of_run;
            if (runs & flag) ramp_of_run = {start, end - start};
            return ramp_of_run;
        };
        alpha = ramp(SceneEmitterResource::ALPHA_RUN, r.alpha_run[0], r.alpha_run[1]);
        red = ramp(SceneEmitterResource::COLOR_RUN, r.color_run[0].r, r.color_run[1].r);
        green = ramp(SceneEmitterResource::COLOR_RUN, r.color_run[0].g, r.color_run[1].g);
        blue = ramp(SceneEmitterResource::COLOR_RUN, r.color_run[0].b, r.color_run[1].b);
        occlusion = ramp(SceneEmitterResource::OCCLUSION_RUN, r.occlusion_run[0], r.occlusion_run[1]);
        one_color = !(runs & (SceneEmitterResource::ALPHA_RUN | SceneEmitterResource::COLOR_RUN |
                              SceneEmitterResource::OCCLUSION_RUN)) &&
                    r.alpha.span == 0.0f;
        if (one_color && first) one_packed = color_of(*first).pack();
    }
    // The sprite drawn for a particle: its frame's for an animated one.
    const Sprite* sprite_of(const Particle& q) const {
        const SceneEmitterResource::ParticleSprite& ps = sprites[q.sprite];
        return ps.cycle > 0.0f ? ps.frame_sprites[q.frame] : ps.sprite.get();
    }
    Color color_of(const Particle& q) const {
        const float t = q.age * q.inv_life;
        const float a = q.alpha * alpha.at(t);
        return Color(a * red.at(t), a * green.at(t), a * blue.at(t), a * occlusion.at(t));
    }
    uint32_t packed_of(const Particle& q) const { return one_color ? one_packed : color_of(q).pack(); }
};

// One particle's quad: corners origin + U, origin, origin + U + V and
// origin + V with the sprite's top-right, top-left, bottom-right and
// bottom-left texture coordinates, where X and Y are the turned and scaled
// axes, origin = position - (X x pivot.x + Y x pivot.y), U = X x width and
// V = Y x height. False when the batch refuses the quad.
bool draw_particle(QuadBatch& batch, const Particle& q, const Sprite& s, uint32_t packed) {
    float sn, cs;
    sin_cos_turns(q.rotation, &sn, &cs);
    const Vec2 X(cs * q.scale_x, sn * q.scale_x);
    const Vec2 Y(-sn * q.scale_y, cs * q.scale_y);
    const Vec2 origin(q.x - (X.x * s.pivot.x + Y.x * s.pivot.y), q.y - (X.y * s.pivot.x + Y.y * s.pivot.y));
    const Vec2 U = X * s.size.x;
    const Vec2 V = Y * s.size.y;
    QuadVertex* v = batch.allocate_quads(s.texture(), 1);
    if (!v) return false;
    const Vec2* uv = s.corner_uv;  // top-left, top-right, bottom-left, bottom-right
    v[0] = {origin.x + U.x, origin.y + U.y, packed, uv[1].x, uv[1].y};
    v[1] = {origin.x, origin.y, packed, uv[0].x, uv[0].y};
    v[2] = {origin.x + U.x + V.x, origin.y + U.y + V.y, packed, uv[3].x, uv[3].y};
    v[3] = {origin.x + V.x, origin.y + V.y, packed, uv[2].x, uv[2].y};
    return true;
}

#if defined(__SSE2__)
static_assert(offsetof(Particle, x) == 8 && offsetof(Particle, alpha) == 24 && offsetof(Particle, scale_y) == 40,
              "four particles' fields are read as three rows of four");

// Four particles at once, lane i for particle i: the same steps as
// draw_particle and ParticleLook::color_of, one operation for all four, so
// each lane's results are those of the one-particle steps. Turns outside
// the range the lanes reduce are drawn one by one. False when the batch
// refuses a quad.
bool draw_four_particles(QuadBatch& batch, const Particle* const p[4], const ParticleLook& look) {
    __m128 x = _mm_loadu_ps(&p[0]->x), y = _mm_loadu_ps(&p[1]->x), vx = _mm_loadu_ps(&p[2]->x),
           vy = _mm_loadu_ps(&p[3]->x);
    _MM_TRANSPOSE4_PS(x, y, vx, vy);
    __m128 alpha = _mm_loadu_ps(&p[0]->alpha), gravity = _mm_loadu_ps(&p[1]->alpha),
           rotation = _mm_loadu_ps(&p[2]->alpha), scale_x = _mm_loadu_ps(&p[3]->alpha);
    _MM_TRANSPOSE4_PS(alpha, gravity, rotation, scale_x);
    __m128 scale_y = _mm_loadu_ps(&p[0]->scale_y), age = _mm_loadu_ps(&p[1]->scale_y),
           life = _mm_loadu_ps(&p[2]->scale_y), inv_life = _mm_loadu_ps(&p[3]->scale_y);
    _MM_TRANSPOSE4_PS(scale_y, age, life, inv_life);

    // Turns outside +-4194304 (and NaN) take the one-by-one reduction.
    const __m128 sign = _mm_set1_ps(-0.0f);
    if (_mm_movemask_ps(_mm_cmpnlt_ps(_mm_andnot_ps(sign, rotation), _mm_set1_ps(4194304.0f))) != 0) {
        for (int i = 0; i < 4; ++i) {
            if (!draw_particle(batch, *p[i], *look.sprite_of(*p[i]), look.packed_of(*p[i]))) return false;
        }
        return true;
    }

    alignas(16) uint32_t packed[4];
    if (look.one_color) {
        _mm_store_si128(reinterpret_cast<__m128i*>(packed), _mm_set1_epi32(static_cast<int>(look.one_packed)));
    } else {
        auto ramp = [](const Ramp& r, __m128 t) { return _mm_add_ps(_mm_set1_ps(r.start), _mm_mul_ps(t, _mm_set1_ps(r.delta))); };
        const __m128 t = _mm_mul_ps(age, inv_life);
        const __m128 a = _mm_mul_ps(alpha, ramp(look.alpha, t));
        // Color::pack on each lane: held within 0..1, times 255, truncated.
        auto channel = [](__m128 v) {
            v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
            return _mm_cvttps_epi32(_mm_mul_ps(v, _mm_set1_ps(255.0f)));
        };
        const __m128i r8 = channel(_mm_mul_ps(a, ramp(look.red, t)));
        const __m128i g8 = channel(_mm_mul_ps(a, ramp(look.green, t)));
        const __m128i b8 = channel(_mm_mul_ps(a, ramp(look.blue, t)));
        const __m128i a8 = channel(_mm_mul_ps(a, ramp(look.occlusion, t)));
        const __m128i rgba = _mm_or_si128(_mm_or_si128(r8, _mm_slli_epi32(g8, 8)),
                                          _mm_or_si128(_mm_slli_epi32(b8, 16), _mm_slli_epi32(a8, 24)));
        _mm_store_si128(reinterpret_cast<__m128i*>(packed), rgba);
    }

    // sin_cos_turns on each lane.
    const __m128i quarter = _mm_cvtps_epi32(_mm_mul_ps(rotation, _mm_set1_ps(4.0f)));
    const __m128 xr = _mm_mul_ps(_mm_sub_ps(rotation, _mm_mul_ps(_mm_cvtepi32_ps(quarter), _mm_set1_ps(0.25f))),
                                 _mm_set1_ps(k_two_pi));
    const __m128 x2 = _mm_mul_ps(xr, xr);
    auto mul_add = [](__m128 m, __m128 v, float k) { return _mm_add_ps(_mm_set1_ps(k), _mm_mul_ps(m, v)); };
    const __m128 s_series = _mm_mul_ps(
        xr, mul_add(x2, mul_add(x2, mul_add(x2, _mm_set1_ps(-1.0f / 5040), 1.0f / 120), -1.0f / 6), 1.0f));
    const __m128 c_series = mul_add(
        x2, mul_add(x2, mul_add(x2, mul_add(x2, _mm_set1_ps(1.0f / 40320), -1.0f / 720), 1.0f / 24), -0.5f), 1.0f);
    const __m128i one = _mm_set1_epi32(1), two = _mm_set1_epi32(2);
    const __m128 swap = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(quarter, one), one));
    const __m128 sin_sign = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(quarter, two), 30));
    const __m128 cos_sign = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(_mm_add_epi32(quarter, one), two), 30));
    const __m128 sn = _mm_xor_ps(_mm_or_ps(_mm_andnot_ps(swap, s_series), _mm_and_ps(swap, c_series)), sin_sign);
    const __m128 cs = _mm_xor_ps(_mm_or_ps(_mm_andnot_ps(swap, c_series), _mm_and_ps(swap, s_series)), cos_sign);

    const Sprite* s[4];
    for (int i = 0; i < 4; ++i) s[i] = look.sprite_of(*p[i]);
    const __m128 pivot_x = _mm_setr_ps(s[0]->pivot.x, s[1]->pivot.x, s[2]->pivot.x, s[3]->pivot.x);
    const __m128 pivot_y = _mm_setr_ps(s[0]->pivot.y, s[1]->pivot.y, s[2]->pivot.y, s[3]->pivot.y);
    const __m128 width = _mm_setr_ps(s[0]->size.x, s[1]->size.x, s[2]->size.x, s[3]->size.x);
    const __m128 height = _mm_setr_ps(s[0]->size.y, s[1]->size.y, s[2]->size.y, s[3]->size.y);
    const __m128 ax = _mm_mul_ps(cs, scale_x), ay = _mm_mul_ps(sn, scale_x);
    const __m128 bx = _mm_mul_ps(_mm_xor_ps(sn, sign), scale_y), by = _mm_mul_ps(cs, scale_y);
    const __m128 ox = _mm_sub_ps(x, _mm_add_ps(_mm_mul_ps(ax, pivot_x), _mm_mul_ps(bx, pivot_y)));
    const __m128 oy = _mm_sub_ps(y, _mm_add_ps(_mm_mul_ps(ay, pivot_x), _mm_mul_ps(by, pivot_y)));
    const __m128 ux = _mm_mul_ps(ax, width), uy = _mm_mul_ps(ay, width);
    const __m128 wx = _mm_mul_ps(bx, height), wy = _mm_mul_ps(by, height);
    // Corner rows, then one row per particle: (x0, y0, x1, y1), (x2, y2, x3, y3).
    __m128 c0x = _mm_add_ps(ox, ux), c0y = _mm_add_ps(oy, uy), c1x = ox, c1y = oy;
    __m128 c2x = _mm_add_ps(c0x, wx), c2y = _mm_add_ps(c0y, wy), c3x = _mm_add_ps(ox, wx), c3y = _mm_add_ps(oy, wy);
    _MM_TRANSPOSE4_PS(c0x, c0y, c1x, c1y);
    _MM_TRANSPOSE4_PS(c2x, c2y, c3x, c3y);
    const __m128 lo[4] = {c0x, c0y, c1x, c1y}, hi[4] = {c2x, c2y, c3x, c3y};
    for (int i = 0; i < 4; ++i) {
        QuadVertex* v = batch.allocate_quads(s[i]->texture(), 1);
        if (!v) return false;
        write_quad_corners(v, lo[i], hi[i], s[i]->corner_uv, packed[i]);
    }
    return true;
}
#endif

}  // namespace

void SceneEmitter::render(QuadBatch& batch) const {
    if (!resource) return;
    const ParticleLook look(*resource, head);
    const Particle* q = head;
#if defined(__SSE2__)
    // Four at a time while four are left.
    for (;;) {
        const Particle* p[4];
        const Particle* n = q;
        int got = 0;
        for (; got < 4 && n; ++got, n = n->next) p[got] = n;
        if (got < 4) break;
        if (!draw_four_particles(batch, p, look)) return;
        q = n;
    }
#endif
    for (; q; q = q->next) {
        if (!draw_particle(batch, *q, *look.sprite_of(*q), look.packed_of(*q))) return;
    }
}

}  // namespace me
