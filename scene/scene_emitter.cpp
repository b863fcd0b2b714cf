#include "scene/scene_emitter.h"

#include <cmath>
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
    static constexpr int kSlab = 4096;
    void grow() {
        slabs_.emplace_back(new Particle[kSlab]);
        Particle* slab = slabs_.back().get();
        for (int i = 0; i < kSlab; ++i) slab[i].next = i + 1 < kSlab ? &slab[i + 1] : free_;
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

inline float unit(Xorshift128& rng) { return random_output_to_unit_float(rng.next()); }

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
// Quarter turns come out exact.
inline void sin_cos_turns(float turns, float* sin_out, float* cos_out) {
    if (!(std::fabs(turns) < 4194304.0f)) turns = std::isfinite(turns) ? std::fmod(turns, 1.0f) : 0.0f;
#if defined(__SSE2__)
    const int32_t quarter = _mm_cvtss_si32(_mm_set_ss(turns * 4.0f));  // rounds to nearest
#else
    const int32_t quarter = static_cast<int32_t>(std::lrint(turns * 4.0f));
#endif
    const float x = (turns - static_cast<float>(quarter) * 0.25f) * kTwoPi;
    const float x2 = x * x;
    const float s = x * (1.0f + x2 * (-1.0f / 6 + x2 * (1.0f / 120 + x2 * (-1.0f / 5040))));
    const float c = 1.0f + x2 * (-0.5f + x2 * (1.0f / 24 + x2 * (-1.0f / 720 + x2 * (1.0f / 40320))));
    switch (quarter & 3) {
        case 0: *sin_out = s; *cos_out = c; break;
        case 1: *sin_out = c; *cos_out = -s; break;
        case 2: *sin_out = -s; *cos_out = -c; break;
        default: *sin_out = -c; *cos_out = s; break;
    }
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
int64_t g_live_particle_limit = SceneEmitter::MAX_LIVE_PARTICLES;
}  // namespace

int64_t SceneEmitter::live_particle_count() { return pool().live(); }

void SceneEmitter::set_live_particle_limit(int64_t limit) {
    g_live_particle_limit = limit < MAX_LIVE_PARTICLES ? limit : MAX_LIVE_PARTICLES;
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
        const float d = unit(rng) * r.direction.span + r.direction.base;
        const float s = unit(rng) * r.speed.span + r.speed.base;
        q->vx = std::sin(kTwoPi * d) * s;
        q->vy = -std::cos(kTwoPi * d) * s;
        q->alpha = unit(rng) * r.alpha.span + r.alpha.base;
        q->gravity = unit(rng) * r.gravity.span + r.gravity.base;
        q->rotation = unit(rng) * r.angle.span + r.angle.base;
        q->scale_x = q->scale_y = 1.0f;
        q->age = 0.0f;
        q->frame = 0;
        q->frame_time = 0.0f;
        const int index =
            sprite_count > 1 ? static_cast<int>((static_cast<uint64_t>(sprite_count) * rng.next()) >> 32) : 0;
        q->sprite = static_cast<uint16_t>(index);
        q->life = r.life.base > 0.0f ? unit(rng) * r.life.span + r.life.base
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

void SceneEmitter::update(float step, const Vec2& position) {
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

void SceneEmitter::render(QuadBatch& batch) const {
    if (!resource) return;
    const SceneEmitterResource& r = *resource;
    const uint32_t runs = r.run_flags;
    const SceneEmitterResource::ParticleSprite* sprites = r.sprites.data();
    // Each run as start + t x (end - start); an absent run is the constant 1,
    // which leaves its factor exactly as it was.
    struct Ramp {
        float start = 1.0f, delta = 0.0f;
        float at(float t) const { return start + t * delta; }
    };
    auto ramp = [runs](uint32_t flag, float start, float end) {
        Ramp ramp_of_run;
        if (runs & flag) ramp_of_run = {start, end - start};
        return ramp_of_run;
    };
    const Ramp alpha_ramp = ramp(SceneEmitterResource::ALPHA_RUN, r.alpha_run[0], r.alpha_run[1]);
    const Ramp red = ramp(SceneEmitterResource::COLOR_RUN, r.color_run[0].r, r.color_run[1].r);
    const Ramp green = ramp(SceneEmitterResource::COLOR_RUN, r.color_run[0].g, r.color_run[1].g);
    const Ramp blue = ramp(SceneEmitterResource::COLOR_RUN, r.color_run[0].b, r.color_run[1].b);
    const Ramp occlusion = ramp(SceneEmitterResource::OCCLUSION_RUN, r.occlusion_run[0], r.occlusion_run[1]);
    for (const Particle* q = head; q; q = q->next) {
        const SceneEmitterResource::ParticleSprite& ps = sprites[q->sprite];
        const Sprite* s = ps.cycle > 0.0f ? ps.frame_sprites[q->frame] : ps.sprite.get();
        const float t = q->age * q->inv_life;
        const float a = q->alpha * alpha_ramp.at(t);
        const uint32_t packed = Color(a * red.at(t), a * green.at(t), a * blue.at(t), a * occlusion.at(t)).pack();

        float sn, cs;
        sin_cos_turns(q->rotation, &sn, &cs);
        const Vec2 X(cs * q->scale_x, sn * q->scale_x);
        const Vec2 Y(-sn * q->scale_y, cs * q->scale_y);
        const Vec2 origin(q->x - (X.x * s->pivot.x + Y.x * s->pivot.y), q->y - (X.y * s->pivot.x + Y.y * s->pivot.y));
        const Vec2 U = X * s->size.x;
        const Vec2 V = Y * s->size.y;

        QuadVertex* v = batch.allocate_quads(s->texture(), 1);
        if (!v) return;
        const Vec2* uv = s->corner_uv;  // top-left, top-right, bottom-left, bottom-right
        v[0] = {origin.x + U.x, origin.y + U.y, packed, uv[1].x, uv[1].y};
        v[1] = {origin.x, origin.y, packed, uv[0].x, uv[0].y};
        v[2] = {origin.x + U.x + V.x, origin.y + U.y + V.y, packed, uv[3].x, uv[3].y};
        v[3] = {origin.x + V.x, origin.y + V.y, packed, uv[2].x, uv[2].y};
    }
}

}  // namespace me
