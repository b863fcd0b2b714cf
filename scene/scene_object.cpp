#include "scene/scene_object.h"

#include <cmath>

#include "core/log.h"
#include "core/resource.h"
#include "render/texture.h"
#include "render/view2d.h"
#include "scene/scene.h"
#include "script/script_host.h"

namespace me {

ME_DEFINE_CLASS(SceneObject, "SceneObject", "SceneObject", &Entity2d::class_record);

namespace {

constexpr float k_tiny = 1.0f / 65536.0f;

float fractional(float v) { return v - std::floor(v); }

}  // namespace

uint32_t clip_ticks_for_seconds(float seconds) {
    const double ticks = static_cast<double>(seconds) * 100000.0;
    if (!(ticks > 0.0)) return 0;
    if (ticks >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(ticks);
}

bool tile_run(float origin, float step, float extent, int64_t max_tiles, TileRun* out) {
    *out = TileRun();
    if (!(step > 0.0f) || !std::isfinite(step) || !std::isfinite(origin) || !std::isfinite(extent)) return false;
    float start = std::fmod(origin, step);
    if (start > 0.0f) start -= step;
    out->start = start;
    if (!(extent > start)) return true;
    const double count = std::ceil((static_cast<double>(extent) - start) / step);
    if (count > static_cast<double>(max_tiles)) return false;
    out->count = static_cast<int64_t>(count);
    return true;
}

SceneObject::~SceneObject() {
    sprite.reset();
    texture_sprite.reset();
    set_scene(nullptr);
    clip.reset();
    circles.clear();
    emitter.reset();
    font.reset();
    texture.reset();
}

void SceneObject::set_scene(Scene* s) {
    if (s == scene) return;
    if (scene) scene->remove(this);
    scene = s;
    if (scene) scene->append(this);
}

void SceneObject::set_layer(int32_t new_layer) {
    new_layer = Scene::clamp_layer(new_layer);
    if (scene) {
        scene->remove(this);
        layer = new_layer;
        scene->append(this);
    } else {
        layer = new_layer;
    }
}

// ---------------------------------------------------------------------------
// Content

void SceneObject::set_texture(Texture* t) {
    texture = t;
    if (!t) {
        content = CONTENT_NONE;
        texture_sprite.reset();
        return;
    }
    content = CONTENT_TEXTURE;
    select_frame();
}

void SceneObject::select_frame() {
    // The frame sprites come with the sprite module.
    texture_sprite.reset();
}

void SceneObject::set_frame(int32_t index) {
    frame = index;
    if (content == CONTENT_TEXTURE) select_frame();
}

void SceneObject::set_text(const char* utf8, int len) {
    text = WideString::from_utf8(utf8, len);
    text_dirty = true;
    content = CONTENT_TEXT;
}

void SceneObject::set_font(ResourceObject* f) {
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

void SceneObject::set_emitter(const char* name) {
    // Emitters come with their own module; until it registers the kind no
    // name is found.
    (void)name;
    emitter.reset();
    content = CONTENT_NONE;
}

bool SceneObject::set_line(const Vec2& end) {
    texture = get_texture("_white_");
    if (!texture) {
        content = CONTENT_NONE;
        return false;
    }
    content = CONTENT_LINE;
    line_end = end;
    return true;
}

bool SceneObject::play_clip(const char* name, bool looping) {
    content = CONTENT_CLIP;
    clip_end_handled = looping;
    // Clip objects come with the clip module; no name is found until then.
    (void)name;
    clip.reset();
    return false;
}

bool SceneObject::play_clip_to(const char* name, float fraction) {
    content = CONTENT_CLIP;
    clip_end_handled = true;
    (void)name;
    (void)fraction;
    clip.reset();
    return false;
}

bool SceneObject::is_clip_at_end() const {
    return !clip;
}

void SceneObject::update_clip(float dt) {
    if (clip_mode == 1) {
        if (clip_time_left > 0.0f) {
            const float step = dt < clip_time_left ? dt : clip_time_left;
            clip_time_left -= step;
            (void)clip_ticks_for_seconds(step);
        }
    } else {
        (void)clip_ticks_for_seconds(dt);
    }
    if (!clip_end_handled && is_clip_at_end()) {
        clip_end_handled = true;
        // A failing handler ends the process through the "Error" box.
        if (g_script_host && has_script_instance()) g_script_host->call_script_method(this, nullptr, "on_clip_end");
    }
}

void SceneObject::set_shear(const Vec2& s) {
    shear = s;
    if (s.x != 0.0f || s.y != 0.0f) object_flags |= SHEARED;
    else object_flags &= ~SHEARED;
}

void SceneObject::set_area(const Vec2& min, const Vec2& max) {
    area[0] = min.x;
    area[1] = min.y;
    area[2] = max.x;
    area[3] = max.y;
    object_flags |= AREA_TEST;
}

// ---------------------------------------------------------------------------
// Tweens

void SceneObject::fade_to(float target, float duration) {
    fade_target = target;
    fade_start = color.a;
    if (!(duration > k_tiny)) {
        fade_duration = 1.0f;
        fade_elapsed = 1.0f;
    } else {
        fade_duration = duration;
        fade_elapsed = 0.0f;
    }
}

float SceneObject::rotate_to(float target_turns, float speed_turns) {
    rotate_mode = 2;
    float start = fractional(rotation);
    float target = fractional(target_turns);
    if (!(target < start) && target - start > 0.5f) start += 1.0f;
    if (start > target && start - target > 0.5f) target += 1.0f;
    rotate_start = start;
    rotate_target = target;
    const float d = target - start;
    const float speed = std::fabs(speed_turns);
    if (std::fabs(d) <= k_tiny) {
        rotate_duration = 1.0f;
        rotate_elapsed = 1.0f;
    } else if (!(speed > 0.0f)) {
        // No speed: the rotation stays where it is until stopped.
        rotate_duration = INFINITY;
        rotate_elapsed = 0.0f;
    } else {
        rotate_duration = std::fabs(d) / speed;
        rotate_elapsed = 0.0f;
    }
    return d;
}

void SceneObject::spin(float speed_turns) {
    rotate_mode = 1;
    rotate_speed = speed_turns;
}

void SceneObject::move_to(const Vec2& target, float speed) {
    move_mode = 1;
    move_start = Vec2(x, y);
    move_target = target;
    const float dx = target.x - x, dy = target.y - y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    if (!(distance > 0.0f)) {
        move_duration = 1.0f;
        move_elapsed = 1.0f;
    } else if (!(speed > 0.0f)) {
        // A speed of 0 (or below) never gets anywhere: the object stays put.
        move_duration = INFINITY;
        move_elapsed = 0.0f;
    } else {
        move_duration = distance / speed;
        move_elapsed = 0.0f;
    }
}

void SceneObject::move_to2(const Vec2& target, float duration, float accel_time, float decel_time) {
    move_mode = 2;
    // Phases of no length (or less) count as done.
    const float a = accel_time > 0.0f ? accel_time : 0.0f;
    const float c = decel_time > 0.0f ? decel_time : 0.0f;
    float t = duration > a + c ? duration : a + c;
    if (!(t > 0.0f)) t = 0.0f;
    move_duration = t;
    move_accel_time = a;
    move_decel_time = c;
    move_peak_speed = t > 0.0f ? 1.0f / (t - a / 2.0f - c / 2.0f) : 0.0f;
    move_start = Vec2(x, y);
    move_target = target;
    move_elapsed = 0.0f;
}

void SceneObject::stop_move() {
    move_mode = 0;
    move_duration = -1.0f;
    move_elapsed = -1.0f;
}

uint32_t SceneObject::update(float dt) {
    uint32_t ended = 0;
    // 1. Fade.
    if (fade_duration > 0.0f) {
        fade_elapsed += dt;
        color.a = fade_start + fade_elapsed / fade_duration * (fade_target - fade_start);
        if (fade_elapsed >= fade_duration) {
            color.a = fade_target;
            ended |= FADE_ENDED;
            fade_duration = -1.0f;
        }
    }
    // 2. Rotation.
    if (rotate_mode == 2) {
        rotate_elapsed += dt;
        if (rotate_elapsed >= rotate_duration) {
            set_rotation(rotate_target);
            ended |= ROTATE_ENDED;
            rotate_mode = 0;
        } else {
            set_rotation(rotate_start + rotate_elapsed / rotate_duration * (rotate_target - rotate_start));
        }
    } else if (rotate_mode == 1) {
        set_rotation(fractional(rotation + dt * rotate_speed));
    }
    // 3. Move.
    if (move_mode == 1) {
        move_elapsed += dt;
        if (move_elapsed >= move_duration) {
            set_position(move_target.x, move_target.y);
            ended |= MOVE_ENDED;
            move_mode = 0;
        } else {
            const float f = move_elapsed / move_duration;
            set_position(move_start.x + (move_target.x - move_start.x) * f,
                         move_start.y + (move_target.y - move_start.y) * f);
        }
    } else if (move_mode == 2) {
        move_elapsed += dt;
        const float t = move_duration, a = move_accel_time, c = move_decel_time, v = move_peak_speed;
        const float l = move_elapsed;
        float s;
        if (l >= t) {
            s = 1.0f;
            ended |= MOVE_ENDED;
            move_mode = 0;
        } else if (a > 0.0f && l <= a) {
            s = v * l * l / (2.0f * a);
        } else if (l <= t - c) {
            s = v * a / 2.0f + v * (l - a);
        } else {
            const float r = l - t + c;
            s = v * a / 2.0f + v * (t - a - c) + v * r - v * r * r / (2.0f * c);
        }
        set_position(move_start.x + (move_target.x - move_start.x) * s,
                     move_start.y + (move_target.y - move_start.y) * s);
    }
    // 4. Clip.
    if (content == CONTENT_CLIP) update_clip(dt);
    return ended;
}

bool SceneObject::is_out_of_area() {
    if (!(object_flags & AREA_TEST)) return false;
    const Vec2 p = get_world_position();
    return p.x < area[0] || p.y < area[1] || p.x > area[2] || p.y > area[3];
}

void SceneObject::draw(View2d& view) {
    update_world_transform();
    (void)view;
}

bool SceneObject::circles_overlap(SceneObject& other) {
    const Affine2d& wa = get_world_transform();
    const Affine2d& wb = other.get_world_transform();
    for (const CollisionCircle& ca : circles) {
        const Vec2 pa = wa.transform_point(ca.center);
        for (const CollisionCircle& cb : other.circles) {
            const Vec2 pb = wb.transform_point(cb.center);
            const float dx = pa.x - pb.x, dy = pa.y - pb.y;
            if (std::sqrt(dx * dx + dy * dy) <= ca.radius + cb.radius) return true;
        }
    }
    return false;
}

bool SceneObject::test_point(const Vec2& p) {
    const Affine2d& w = get_world_transform();
    for (const CollisionCircle& c : circles) {
        const Vec2 centre = w.transform_point(c.center);
        const float dx = p.x - centre.x, dy = p.y - centre.y;
        if (std::sqrt(dx * dx + dy * dy) <= c.radius) return true;
    }
    return false;
}

Vec2 SceneObject::get_size() { return Vec2(0.0f, 0.0f); }
Vec2 SceneObject::get_pivot() { return Vec2(0.0f, 0.0f); }
Vec2 SceneObject::get_text_size() { return Vec2(0.0f, 0.0f); }

}  // namespace me
