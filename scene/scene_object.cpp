/*
 * Implements the scene object: where its memory comes from, the content it shows (sprite, animated
 * sprite, texture frame, text, emitter, line or clip), the tweens that move, turn and fade it, its
 * per-step content update, its drawing and its hit tests. Content setters go through set_content,
 * which re-derives the CONTENT_STEP flag from the content, the emitter and the sprite playback.
 * Tween and motion setters write only through motion_ and tweens_, which point at the object's own
 * storage or, after keep_motion_at, at storage elsewhere that receives a copy of the current
 * state. Drawing runs in a fixed order: emitter particles, sprite, text, line, then clip.
 */
#include "scene/scene_object.h"

#include <cmath>
#include <cstring>
#include <new>

#include "clip/clip.h"
#include "core/app_state.h"
#include "core/log.h"
#include "core/resource.h"
#include "core/sanitizers.h"
#include "render/quad_batch.h"
#include "render/texture.h"
#include "render/view2d.h"
#include "scene/scene.h"
#include "script/script_host.h"

namespace me {

ME_DEFINE_CLASS(SceneObject, "SceneObject", "SceneObject", &Entity2d::class_record);

namespace {

// Durations and turn differences at or below this count as already finished.
constexpr float k_tiny = 1.0f / 65536.0f;

#if defined(ME_ADDRESS_SANITIZER)
// With the address sanitizer each object gets its own allocation, so the sanitizer sees every
// object's memory apart.
constexpr bool k_pooled = false;
#else
constexpr bool k_pooled = true;
#endif

// Free slots of SceneObject size, handed out last freed first; chunks are
// kept for the rest of the run (main thread only, like every scene call).
struct ObjectPool {
    static constexpr size_t k_slots_per_chunk = 128;
    // Slots are aligned to at least 64 bytes, or more if the object itself needs it.
    static constexpr size_t k_align = alignof(SceneObject) > 64 ? alignof(SceneObject) : 64;
    // Rounds the object size up to the alignment: a 200-byte object with 64-byte alignment takes
    // (200 + 63) / 64 * 64 = 256 bytes.
    static size_t slot_size() { return (sizeof(SceneObject) + k_align - 1) / k_align * k_align; }
    std::vector<void*> free_slots;

    // Takes from the back of the free list; an empty list first gets a fresh chunk of 128 slots,
    // which is never returned to the system.
    void* take() {
        if (free_slots.empty()) {
            auto* chunk = static_cast<unsigned char*>(
                ::operator new(slot_size() * k_slots_per_chunk, std::align_val_t(k_align)));
            // Handed out from the chunk's start on.
            for (size_t i = k_slots_per_chunk; i-- > 0;) free_slots.push_back(chunk + i * slot_size());
        }
        void* p = free_slots.back();
        free_slots.pop_back();
        return p;
    }
    // A returned slot goes on top and is the next one handed out.
    void give_back(void* p) { free_slots.push_back(p); }
};

ObjectPool& object_pool() {
    static ObjectPool* pool = new ObjectPool();  // outlives every object
    return *pool;
}

}  // namespace

// The object is aligned to a cache line (its motion state is one), beyond
// what plain operator new promises.
void* SceneObject::operator new(size_t size) {
    // Only allocations of exactly SceneObject size come from the pool; any other size gets aligned
    // global memory, and delete below applies the same test so each block goes back to where it
    // came from.
    if (!k_pooled || size != sizeof(SceneObject)) return ::operator new(size, std::align_val_t(alignof(SceneObject)));
    return object_pool().take();
}

void SceneObject::operator delete(void* p, size_t size) {
    if (!p) return;
    if (!k_pooled || size != sizeof(SceneObject)) {
        ::operator delete(p, std::align_val_t(alignof(SceneObject)));
        return;
    }
    object_pool().give_back(p);
}

// Clip time runs at 100000 ticks per second: 0.5 s gives 50000 ticks. Negative, zero and NaN give
// 0, and values beyond the 32-bit range give its maximum.
uint32_t clip_ticks_for_seconds(float seconds) {
    const double ticks = static_cast<double>(seconds) * 100000.0;
    if (!(ticks > 0.0)) return 0;
    if (ticks >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(ticks);
}

// Finds the first tile start at or left of 0 and how many steps cover the span up to `extent`:
// origin 25, step 10, extent 100 gives start -5 and ceil(105 / 10) = 11 tiles. A non-finite input
// or a step at or below 0 fails with count 0.
bool tile_run(float origin, float step, float extent, int64_t max_tiles, TileRun* out) {
    *out = TileRun();
    if (!(step > 0.0f) || !std::isfinite(step) || !std::isfinite(origin) || !std::isfinite(extent)) return false;
    float start = std::fmod(origin, step);
    if (start > 0.0f) start -= step;
    out->start = start;
    // An extent at or before the start needs no tile: success with count 0.
    if (!(extent > start)) return true;
    const double count = std::ceil((static_cast<double>(extent) - start) / step);
    // Too many tiles fails, with the count left at 0.
    if (count > static_cast<double>(max_tiles)) return false;
    out->count = static_cast<int64_t>(count);
    return true;
}

SceneObject::SceneObject() {
    // The tween steps work on the motion state, which holds the transform
    // inputs: outside a scene they are the object's own.
    own_motion_.object = this;
    keep_transform_inputs_at(&own_motion_.transform);
}

// Leaving the scene first takes the object out of its scene's list before any member is torn down.
SceneObject::~SceneObject() {
    sprite.reset();
    texture_sprite.reset();
    set_scene(nullptr);
    // While the VM closes it frees every instance in no set order, and the
    // clip's memory goes with its instance: let go of it untouched then.
    if (!g_vm) new (&clip) GameObjectRef();
    clip.reset();
    circles_.clear();
    emitter.reset();
    font.reset();
    texture.reset();
    // The entity part outlives the motion state.
    keep_transform_inputs_at(nullptr);
}

// Removing from the old scene before appending to the new one keeps the object in at most one
// scene's list; the same scene is a no-op.
void SceneObject::set_scene(Scene* s) {
    if (s == scene_) return;
    if (scene_) scene_->remove(this);
    scene_ = s;
    if (scene_) scene_->append(this);
}

// A null storage means the object's own. The current motion and tweens are copied into the new
// storage before the pointers switch, so moving between storages keeps every tween running; the
// back pointer and the transform inputs follow the copy.
void SceneObject::keep_motion_at(SceneMotion* m, SceneTweens* t) {
    if (!m) {
        m = &own_motion_;
        t = &own_tweens_;
    }
    if (m == motion_) return;
    *m = *motion_;
    *t = *tweens_;
    m->object = this;
    motion_ = m;
    tweens_ = t;
    keep_transform_inputs_at(&m->transform);
}

void SceneObject::set_content(int32_t c) {
    content = c;
    refresh_content_step();
}

// Any one of these sets CONTENT_STEP: clip content, emitter content that has an emitter, or sprite
// playback flagged as playing; otherwise the flag is cleared.
void SceneObject::refresh_content_step() {
    const bool step = content == CONTENT_CLIP || (content == CONTENT_EMITTER && emitter) ||
                      (playback.flags & SpritePlayback::PLAYING);
    if (step) motion_->step_flags |= SceneMotion::CONTENT_STEP;
    else motion_->step_flags &= ~SceneMotion::CONTENT_STEP;
}

// The object is removed while layer_ still holds the old layer and appended once it holds the
// clamped new one.
void SceneObject::set_layer(int32_t new_layer) {
    new_layer = Scene::clamp_layer(new_layer);
    if (scene_) {
        scene_->remove(this);
        layer_ = new_layer;
        scene_->append(this);
    } else {
        layer_ = new_layer;
    }
}

// ---------------------------------------------------------------------------
// Content

void SceneObject::set_sprite(Sprite* s) {
    // A new sprite always restarts playback from a blank state, and the content kind follows
    // whether the sprite is animated.
    sprite = s;
    playback = SpritePlayback();
    set_content(!s ? CONTENT_NONE : (s->is_animated() ? CONTENT_ANIMATED_SPRITE : CONTENT_SPRITE));
}

// Does nothing without a loaded sprite. A random start offsets playback by a unit value from the
// app's generator (0 without an app) times the sprite's duration plus its range; emitter content
// is asked to stop.
void SceneObject::play(bool backward, bool random_start) {
    if (!sprite || !sprite->is_loaded()) return;
    playback.flags &= ~(SpritePlayback::PLAYING | SpritePlayback::TIMER | SpritePlayback::BACKWARD);
    if (backward) playback.flags |= SpritePlayback::BACKWARD;
    float offset = 0.0f;
    if (random_start) {
        const uint32_t r = g_app ? g_app->random.next() : 0u;
        offset = (sprite->duration + sprite->duration_range) * random_output_to_unit_float(r);
    }
    if (content == CONTENT_EMITTER && emitter) emitter->request_stop();
    Sprite::start_animation(offset, *sprite, playback);
    refresh_content_step();
}

void SceneObject::stop_playing() {
    playback.flags &= ~(SpritePlayback::PLAYING | SpritePlayback::TIMER);
    if (content == CONTENT_EMITTER && emitter) emitter->request_stop();
    refresh_content_step();
}

// LOOP_CHOSEN records that looping was set explicitly, even when it was set to off.
void SceneObject::set_looping(bool looping) {
    if (looping) playback.flags |= SpritePlayback::LOOPING;
    else playback.flags &= ~SpritePlayback::LOOPING;
    playback.flags |= SpritePlayback::LOOP_CHOSEN;
}

// A null texture also drops the frame sprite built for it; otherwise a new one is built from the
// current frame.
void SceneObject::set_texture(Texture* t) {
    texture = t;
    if (!t) {
        set_content(CONTENT_NONE);
        texture_sprite.reset();
        return;
    }
    set_content(CONTENT_TEXTURE);
    select_frame();
}

// A fresh sprite is built on each call: a frame index inside the texture's frame table uses that
// frame's rectangles, colour and pivot, and any other index (or no texture) uses the whole
// texture.
void SceneObject::select_frame() {
    Ref<Sprite> s(new Sprite());
    if (texture && frame >= 0 && frame < texture->frames.count()) {
        const TextureFrame& f = texture->frames[frame];
        const float texture_rect[4] = {f.u, f.v, f.du, f.dv};
        const float pixel_rect[4] = {f.x, f.y, f.width, f.height};
        s->init_frame(f.color, f.pivot, texture_rect, texture.get(), pixel_rect, true);
    } else {
        s->init_from_texture(texture.get());
    }
    texture_sprite = s;
}

void SceneObject::set_frame(int32_t index) {
    frame = index;
    if (content == CONTENT_TEXTURE) select_frame();
}

// The text setters below only mark the layout dirty; refresh_layout rebuilds it when a size or a
// draw needs it.
void SceneObject::set_text(const char* utf8, int len) {
    text = WideString::from_utf8(utf8, len);
    text_dirty = true;
    set_content(CONTENT_TEXT);
}

void SceneObject::set_font(Font* f) {
    font = f;
    text_dirty = true;
}

void SceneObject::set_text_width(float w) {
    text_width = w;
    text_dirty = true;
}

void SceneObject::set_font_scale(float s) {
    font_scale = s;
    text_dirty = true;
}

void SceneObject::set_text_align(int32_t a) {
    text_align = a;
    text_dirty = true;
}

// Only a resource of the scene emitter class gives an emitter; a resource of another class is
// logged, a missing one is not, and either way the emitter is dropped and the content becomes
// none.
void SceneObject::set_emitter(const char* name) {
    Ref<ResourceObject> found = get_resource(EmitterResource::kind, name);
    if (found && found->get_class_record()->is_a(&SceneEmitterResource::class_record)) {
        Ref<SceneEmitter> e(new SceneEmitter());
        e->reset(static_cast<SceneEmitterResource*>(found.get()));
        emitter = e;
        set_content(CONTENT_EMITTER);
        return;
    }
    if (found) log_error(String("Emitter '%1' is not emitter compatible with SceneObject.").arg(name));
    emitter.reset();
    set_content(CONTENT_NONE);
}

// The line is drawn with the "_white_" texture, which replaces the object's texture field; without
// that texture the content becomes none and false is returned.
bool SceneObject::set_line(const Vec2& end) {
    texture = get_texture("_white_");
    if (!texture) {
        set_content(CONTENT_NONE);
        return false;
    }
    set_content(CONTENT_LINE);
    line_end = end;
    return true;
}

namespace {

clip::Clip* as_clip(const GameObjectRef& object) { return static_cast<clip::Clip*>(object.get()); }

}  // namespace

// The content becomes a clip even when instantiation fails, leaving the clip reference empty. A
// looping clip starts with its end marked handled, so it never raises the end event.
bool SceneObject::play_clip(const char* name, bool looping) {
    set_content(CONTENT_CLIP);
    clip_end_handled = looping;
    Ref<clip::Clip> played = clip::instantiate_clip(name);
    clip = played.get();
    if (!played) return false;
    clip_mode = 0;
    played->looping = looping;
    return true;
}

bool SceneObject::play_clip_to(const char* name, float fraction) {
    set_content(CONTENT_CLIP);
    clip_end_handled = true;
    Ref<clip::Clip> played = clip::instantiate_clip(name);
    clip = played.get();
    if (!played) return false;
    clip_mode = 1;
    // The clip's duration in ticks becomes seconds, scaled by the fraction: 200000 ticks at
    // fraction 0.5 leaves 1 s to play.
    clip_time_left = static_cast<float>(played->get_duration()) * 0.00001f * fraction;
    return true;
}

bool SceneObject::is_clip_at_end() const {
    clip::Clip* c = as_clip(clip);
    return !c || c->is_at_end();
}

// In mode 1 each step takes at most the time left: 0.3 s left and a step of 0.5 s advance the clip
// by 30000 ticks and leave 0.
void SceneObject::update_clip(float dt) {
    // Hold the clip: its commands may replace or drop it.
    Ref<clip::Clip> c(as_clip(clip));
    if (clip_mode == 1) {
        // A step of 0 or less (or no number) moves nothing, and leaves the
        // time left as it was.
        if (clip_time_left > 0.0f && dt > 0.0f) {
            const float step = dt < clip_time_left ? dt : clip_time_left;
            const float left = clip_time_left;
            clip_time_left -= step;
            // A step refused in an endless chain of clip commands (the clip
            // logs it) moved nothing and ran no command.
            if (c && !c->advance_in_time(clip_ticks_for_seconds(step))) clip_time_left = left;
        }
    } else if (c) {
        c->advance_in_time(clip_ticks_for_seconds(dt));
    }
    // The end event fires once per play: the flag is set before the script runs.
    if (!clip_end_handled && is_clip_at_end()) {
        clip_end_handled = true;
        // A failing handler ends the process through the "Error" box.
        if (g_script_host && has_script_instance()) g_script_host->call_on_clip_end(this);
    }
}

// The scene is told only when the collidable state actually changes, never for a change that
// leaves it the same.
void SceneObject::collidable_changed(bool was_collidable) {
    if (!scene_) return;
    const bool now = is_collidable();
    if (now != was_collidable) scene_->member_collidable_changed(now);
}

// Each collision setter reads the collidable state before changing anything, so collidable_changed
// can compare.
void SceneObject::add_collision_circle(const Vec2& center, float radius) {
    const bool was = is_collidable();
    circles_.push_back({center, radius});
    collidable_changed(was);
}

void SceneObject::remove_all_collisions() {
    const bool was = is_collidable();
    circles_.clear();
    collidable_changed(was);
}

void SceneObject::set_collision_bits(int32_t bits, int32_t mask) {
    const bool was = is_collidable();
    collision_bits_ = bits;
    collision_mask_ = mask;
    collidable_changed(was);
}

// The SHEARED flag lets drawing skip the shear step when both shear factors are zero.
void SceneObject::set_shear(const Vec2& s) {
    shear = s;
    if (s.x != 0.0f || s.y != 0.0f) object_flags |= SHEARED;
    else object_flags &= ~SHEARED;
}

// The area is stored as min x, min y, max x, max y; AREA_TEST makes is_out_of_area test against
// it.
void SceneObject::set_area(const Vec2& min, const Vec2& max) {
    float* area = tweens_->area;
    area[0] = min.x;
    area[1] = min.y;
    area[2] = max.x;
    area[3] = max.y;
    motion_->step_flags |= SceneMotion::AREA_TEST;
}

// ---------------------------------------------------------------------------
// Tweens

void SceneObject::fade_to(float target, float duration) {
    SceneTweens& t = *tweens_;
    t.fade_target = target;
    t.fade_start = color.a;
    // A duration at or below k_tiny (or NaN) sets elapsed equal to duration, so the fade counts as
    // already finished.
    if (!(duration > k_tiny)) {
        t.fade_duration = 1.0f;
        t.fade_elapsed = 1.0f;
    } else {
        t.fade_duration = duration;
        t.fade_elapsed = 0.0f;
    }
    motion_->step_flags |= SceneMotion::FADING;
}

void SceneObject::stop_fade() { motion_->step_flags &= ~SceneMotion::FADING; }

// Start and target are reduced to one turn and one is lifted by a whole turn when they lie more
// than half a turn apart, so the rotation takes the shorter way: from 0.9 to 0.1 the target
// becomes 1.1 and the returned difference is 0.2.
float SceneObject::rotate_to(float target_turns, float speed_turns) {
    SceneTweens& t = *tweens_;
    motion_->rotate_mode = RotateMode::ROTATE_TO;
    float start = fractional(rotation());
    float target = fractional(target_turns);
    if (!(target < start) && target - start > 0.5f) start += 1.0f;
    if (start > target && start - target > 0.5f) target += 1.0f;
    t.rotate_start = start;
    t.rotate_target = target;
    const float d = target - start;
    if (std::fabs(d) <= k_tiny) {
        t.rotate_duration = 1.0f;
        t.rotate_elapsed = 1.0f;
    } else if (speed_turns == 0.0f || std::isnan(speed_turns)) {
        // No speed: the rotation stays where it is until stopped.
        t.rotate_duration = INFINITY;
        t.rotate_elapsed = 0.0f;
    } else {
        // A negative speed gives a negative duration: done at the next update.
        t.rotate_duration = std::fabs(d) / speed_turns;
        t.rotate_elapsed = 0.0f;
    }
    return d;
}

// Spinning replaces any rotate-to: only the mode and speed change.
void SceneObject::spin(float speed_turns) {
    motion_->rotate_mode = RotateMode::SPIN;
    tweens_->rotate_speed = speed_turns;
}

void SceneObject::stop_rotate() { motion_->rotate_mode = RotateMode::NONE; }

// The duration is distance over speed: 100 units at 50 per second take 2 s. A distance of 0 (or
// NaN) counts as arrived.
void SceneObject::move_to(const Vec2& target, float speed) {
    SceneMotion& m = *motion_;
    const float x0 = x(), y0 = y();
    m.move_mode = MoveMode::CONSTANT_SPEED;
    m.move_start = Vec2(x0, y0);
    m.move_target = target;
    const float dx = target.x - x0, dy = target.y - y0;
    const float distance = std::sqrt(dx * dx + dy * dy);
    if (!(distance > 0.0f)) {
        m.move_duration = 1.0f;
        m.move_elapsed = 1.0f;
    } else if (speed == 0.0f || std::isnan(speed)) {
        // No speed never gets anywhere: the object stays put, and no NaN
        // reaches its position.
        m.move_duration = INFINITY;
        m.move_elapsed = 0.0f;
    } else {
        // A negative speed gives a negative duration: there at the next
        // update.
        m.move_duration = distance / speed;
        m.move_elapsed = 0.0f;
    }
}

// Accelerate, cruise, decelerate: the total time is at least accel plus decel. The peak speed, in
// fractions of the path per second, makes the trapezoid's area one whole path: t = 2, a = 0.5, c =
// 0.5 gives 1 / 1.5, about 0.667.
void SceneObject::move_to2(const Vec2& target, float duration, float accel_time, float decel_time) {
    SceneMotion& m = *motion_;
    SceneTweens& tw = *tweens_;
    m.move_mode = MoveMode::ACCELERATED;
    // Phases of no length (or less) count as done.
    const float a = accel_time > 0.0f ? accel_time : 0.0f;
    const float c = decel_time > 0.0f ? decel_time : 0.0f;
    float t = duration > a + c ? duration : a + c;
    if (!(t > 0.0f)) t = 0.0f;
    m.move_duration = t;
    tw.move_accel_time = a;
    tw.move_decel_time = c;
    tw.move_peak_speed = t > 0.0f ? 1.0f / (t - a / 2.0f - c / 2.0f) : 0.0f;
    m.move_start = Vec2(x(), y());
    m.move_target = target;
    m.move_elapsed = 0.0f;
}

// Setting duration and elapsed to -1 marks the move as over as well as switching the mode off.
void SceneObject::stop_move() {
    SceneMotion& m = *motion_;
    m.move_mode = MoveMode::NONE;
    m.move_duration = -1.0f;
    m.move_elapsed = -1.0f;
}

void SceneObject::step_content(float dt) {
    // 4. Clip.
    if (content == CONTENT_CLIP) update_clip(dt);
    // 5. Sprite playback. A step longer than the whole animation ends or
    // wraps it at once instead of walking every frame.
    if (sprite && sprite->is_loaded()) {
        // The local reference keeps this sprite alive for the step even if the end-of-animation
        // script replaces the object's sprite; the step is scaled by playing_speed.
        Ref<Sprite> s = sprite;
        const bool finished = Sprite::update_animation(playback, *s, dt * playing_speed);
        refresh_content_step();
        if (finished && g_script_host && has_script_instance())
            g_script_host->call_script_event(this, "on_animation_end");
    }
    // 6. Emitter, at the object's world position. A finished emitter whose
    // particles are all gone disables an auto-destroying object and leaves
    // it to its owner no more (which may end it: nothing is touched after).
    if (content == CONTENT_EMITTER && emitter) {
        emitter->update(dt, get_world_position());
        if (auto_destroy && emitter->is_done()) {
            enabled = false;
            HeaderObject::set_owner(this, nullptr);
        }
    }
}

// Only an area set through set_area is tested; without one the object is never out.
bool SceneObject::is_out_of_area() {
    if (!(motion_->step_flags & SceneMotion::AREA_TEST)) return false;
    return tweens_->outside_area(get_world_position());
}

// An animated sprite yields its current frame's sprite, or null when the playback frame is outside
// the frame table.
Sprite* SceneObject::drawn_sprite() const {
    switch (content) {
        case CONTENT_SPRITE: return sprite.get();
        case CONTENT_ANIMATED_SPRITE:
            if (sprite && playback.frame >= 0 && playback.frame < sprite->frames.count())
                return sprite->frames[playback.frame].sprite.get();
            return nullptr;
        case CONTENT_TEXTURE: return texture_sprite.get();
        default: return nullptr;
    }
}

// The dirty flag is cleared before the font check, so without a font the layout stays empty until
// the next text change.
void SceneObject::refresh_layout() {
    if (!text_dirty) return;
    text_dirty = false;
    text_layout.clear();
    if (!font) return;
    layout_text(text_layout, *font, reinterpret_cast<const uint16_t*>(text.data()), text.length(), text_width,
                text_align, font_scale);
}

// Colour channels are premultiplied by the object's alpha and the sprite's colour; occlusion
// scales only alpha, and a zero alpha draws nothing. Local scale stretches each world axis, then
// shear mixes them: the x axis gains shear.y times the y axis.
void SceneObject::draw_sprite(Sprite& s, View2d& view) {
    if (color.a == 0.0f) return;
    const Color c(color.r * s.color.r * color.a, color.g * s.color.g * color.a, color.b * s.color.b * color.a,
                  color.a * s.color.a * occlusion);
    Affine2d m = world;
    m.x_axis = Vec2(m.x_axis.x * local_scale.x, m.x_axis.y * local_scale.x);
    m.y_axis = Vec2(m.y_axis.x * local_scale.y, m.y_axis.y * local_scale.y);
    if (object_flags & SHEARED) {
        const Vec2 xa = m.x_axis, ya = m.y_axis;
        m.x_axis = Vec2(xa.x + shear.y * ya.x, xa.y + shear.y * ya.y);
        m.y_axis = Vec2(ya.x + shear.x * xa.x, ya.y + shear.x * xa.y);
    }
    const uint32_t packed = packed_colors_.pack(c);
    if (!repeat_x && !repeat_y) {
        s.emit_quad(*g_quad_batch, m, packed);
        return;
    }
    // The transformed corners give the tile's on-screen width and height.
    const Vec2 p0 = m.transform_point(Vec2(-s.pivot.x, -s.pivot.y));
    const Vec2 p1 = m.transform_point(Vec2(s.size.x - s.pivot.x, s.size.y - s.pivot.y));
    const float dx = p1.x - p0.x, dy = p1.y - p0.y;
    // Compared bit for bit: a NaN size is the same size again.
    if (!tile_size_logged_ || std::memcmp(&dx, &logged_tile_dx_, sizeof dx) != 0 ||
        std::memcmp(&dy, &logged_tile_dy_, sizeof dy) != 0) {
        log_plain(String("%1 %2").arg_float(dx).arg_float(dy));
        tile_size_logged_ = true;
        logged_tile_dx_ = dx;
        logged_tile_dy_ = dy;
    }
    TileRun xs, ys;
    bool fits = true;
    // An axis that does not repeat is a single tile at the sprite's own corner.
    if (repeat_x) fits = tile_run(p0.x, dx, view.canvas_width(), k_max_tiles, &xs);
    else xs = {p0.x, 1};
    if (fits && repeat_y) fits = tile_run(p0.y, dy, view.canvas_height(), k_max_tiles, &ys);
    else if (fits) ys = {p0.y, 1};
    // Besides each axis's limit, the total number of tiles is capped too.
    if (fits && xs.count * ys.count > k_max_tiles) fits = false;
    if (!fits) {
        // A tile size at or below 0, or so small that the tiles would not
        // end: nothing is drawn.
        if (!tiling_refusal_logged_) {
            log_error(String("Tiles of %1 x %2 can't cover the view; the repeating object is not drawn.")
                          .arg_float(dx)
                          .arg_float(dy));
            tiling_refusal_logged_ = true;
        }
        return;
    }
    // A sprite of zero (or NaN) width or height can't be stretched to a tile, so nothing is drawn.
    if (!(s.size.x != 0.0f) || !(s.size.y != 0.0f)) return;
    for (int64_t j = 0; j < ys.count; ++j) {
        for (int64_t i = 0; i < xs.count; ++i) {
            Affine2d t;
            // Each tile is axis-aligned, scaled by tile size over sprite size: with size 32, tile
            // 64 and pivot 16, the scale is 2 and the pivot offset is 32.
            t.x_axis = Vec2(dx / s.size.x, 0.0f);
            t.y_axis = Vec2(0.0f, dy / s.size.y);
            // The sprite's own corner is at -pivot: place it on the tile.
            const float tx = xs.start + dx * static_cast<float>(i), ty = ys.start + dy * static_cast<float>(j);
            t.translation = Vec2(tx + s.pivot.x * dx / s.size.x, ty + s.pivot.y * dy / s.size.y);
            s.emit_quad(*g_quad_batch, t, packed);
        }
    }
}

void SceneObject::draw(View2d& view) {
    // The world transform is refreshed even when no pass is open, so world-space queries stay
    // current.
    update_world_transform();
    if (!g_quad_batch || !g_quad_batch->in_pass()) return;
    // 1. Emitter particles.
    if (content == CONTENT_EMITTER && emitter) emitter->render(*g_quad_batch);
    // 2. Sprite or texture.
    if (Sprite* s = drawn_sprite()) draw_sprite(*s, view);
    // 3. Text, whenever there is a font and a layout.
    if (font) {
        refresh_layout();
        if (text_layout.quads.count() > 0 && color.a != 0.0f) {
            const Color c(color.r * color.a, color.g * color.a, color.b * color.a, color.a * occlusion);
            // Text uses the world transform times the local scale, with no shear.
            const Affine2d m = Affine2d::multiply(world, Affine2d::scale(local_scale.x, local_scale.y));
            emit_glyph_quads(*g_quad_batch, text_layout.quads.data(), text_layout.quads.count(), font->texture.get(),
                             c, m);
        }
    }
    // 4. Line.
    if (content == CONTENT_LINE && color.a != 0.0f) {
        const Color c(color.r * color.a, color.g * color.a, color.b * color.a, color.a * occlusion);
        emit_line_quad(*g_quad_batch, world.translation, line_end, texture.get(), packed_colors_.pack(c));
    }
    // 5. The clip, in the object's colour, under its world transform.
    if (content == CONTENT_CLIP && clip) {
        clip::Clip* c = as_clip(clip);
        c->color = color;
        c->draw_root_transformed(*g_quad_batch, world);
    }
}

// Tests every circle pair by centre distance; centres go through the world transforms, while radii
// are used as given.
bool SceneObject::circles_overlap(SceneObject& other) {
    const Affine2d& wa = get_world_transform();
    const Affine2d& wb = other.get_world_transform();
    for (const CollisionCircle& ca : circles_) {
        const Vec2 pa = wa.transform_point(ca.center);
        for (const CollisionCircle& cb : other.circles_) {
            const Vec2 pb = wb.transform_point(cb.center);
            const float dx = pa.x - pb.x, dy = pa.y - pb.y;
            if (std::sqrt(dx * dx + dy * dy) <= ca.radius + cb.radius) return true;
        }
    }
    return false;
}

// An animated sprite is tested against its current frame's shapes first, then the sprite's own;
// the free collision circles are tested last for every content kind.
bool SceneObject::test_point(const Vec2& p) {
    const Affine2d& w = get_world_transform();
    const auto hits_shapes = [&](const Sprite* s) {
        if (!s) return false;
        for (const CollisionShape& shape : s->collision_shapes) {
            if (shape.kind == CollisionShape::CIRCLE && Sprite::test_circle_hit(w, shape, p)) return true;
            if (shape.kind == CollisionShape::RECTANGLE && Sprite::test_rect_hit(shape, w, p)) return true;
        }
        return false;
    };
    if (content == CONTENT_SPRITE && hits_shapes(sprite.get())) return true;
    if (content == CONTENT_ANIMATED_SPRITE && (hits_shapes(drawn_sprite()) || hits_shapes(sprite.get()))) return true;
    for (const CollisionCircle& c : circles_) {
        const Vec2 centre = w.transform_point(c.center);
        const float dx = p.x - centre.x, dy = p.y - centre.y;
        if (std::sqrt(dx * dx + dy * dy) <= c.radius) return true;
    }
    return false;
}

// Sprite kinds report the drawn sprite's size and text reports its layout box; every other kind is
// 0 by 0.
Vec2 SceneObject::get_size() {
    switch (content) {
        case CONTENT_SPRITE:
        case CONTENT_ANIMATED_SPRITE:
        case CONTENT_TEXTURE:
            if (const Sprite* s = drawn_sprite()) return s->size;
            return Vec2(0.0f, 0.0f);
        case CONTENT_TEXT:
            refresh_layout();
            return Vec2(text_layout.box_width, text_layout.box_height);
        default: return Vec2(0.0f, 0.0f);
    }
}

Vec2 SceneObject::get_pivot() {
    if (content == CONTENT_SPRITE || content == CONTENT_ANIMATED_SPRITE) {
        if (const Sprite* s = drawn_sprite()) return s->pivot;
    }
    return Vec2(0.0f, 0.0f);
}

// Returns the layout's extent rather than the box that get_size reports, and 0 by 0 for content
// other than text.
Vec2 SceneObject::get_text_size() {
    if (content != CONTENT_TEXT) return Vec2(0.0f, 0.0f);
    refresh_layout();
    return Vec2(text_layout.extent_width, text_layout.extent_height);
}

}  // namespace me
