// One node of a scene: an Entity2d that shows one kind of content, tints and
// fades it, runs move, rotate and fade tweens, carries collision circles and
// a collision mask, and can watch an area.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/array.h"
#include "core/entity2d.h"
#include "core/math.h"
#include "core/wide_string.h"
#include "render/font.h"
#include "render/sprite.h"
#include "scene/scene_emitter.h"

namespace me {

class Scene;
class Texture;
class View2d;
namespace test {
struct SceneMembershipProbe;
}

struct CollisionCircle {
    Vec2 center;
    float radius = 0.0f;
};

// Clip time is counted in ticks of 10 microseconds. A step in seconds as a
// tick count: truncated toward zero, negative and NaN steps give 0, steps
// past the 32-bit range the largest count.
uint32_t clip_ticks_for_seconds(float seconds);

// Tiles drawn along one axis when a repeated sprite is laid over the view:
// the start position (fmod(origin, step), one step back when above 0) and
// the count of steps while below `extent`. Steps at or below 0, or that
// would need more than `max_tiles`, give 0 tiles (false).
struct TileRun {
    float start = 0.0f;
    int64_t count = 0;
};
bool tile_run(float origin, float step, float extent, int64_t max_tiles, TileRun* out);

class SceneObject;

// How an object moves and turns by itself (the numbers are the ones the
// object's state has always used).
enum class MoveMode : uint8_t { NONE = 0, CONSTANT_SPEED = 1, ACCELERATED = 2 };
enum class RotateMode : uint8_t { NONE = 0, SPIN = 1, ROTATE_TO = 2 };

// What a scene's update reads and writes for an object every frame, in one
// cache line: the position and rotation, the move tween, and flags that say
// whether anything else needs a step. A scene keeps these in a dense array
// per layer, in update and draw order, and walks it without touching the
// objects themselves unless one has more to do (a fade, a clip, an emitter,
// a playing sprite, an area test through a parent, an ended tween). An
// object outside any scene keeps its own.
struct alignas(64) SceneMotion {
    enum StepFlags : uint8_t {
        FADING = 1,        // a fade runs
        AREA_TEST = 2,     // the area test is on
        CONTENT_STEP = 4,  // a clip, an emitter or a playing sprite to step
    };
    SceneObject* object = nullptr;  // null in a scene's array: a member that left
    Transform2dInputs transform;
    uint64_t update_pass = 0;  // the last update pass that stepped the object
    float move_elapsed = -1.0f, move_duration = -1.0f;
    Vec2 move_start, move_target;
    MoveMode move_mode = MoveMode::NONE;
    RotateMode rotate_mode = RotateMode::NONE;
    uint8_t step_flags = 0;
};
static_assert(sizeof(SceneMotion) == 64, "an object's motion is one cache line");

// The tween parameters that only rotations, fades, accelerated moves and
// the area test read, beside each SceneMotion (element for element).
struct alignas(64) SceneTweens {
    float move_accel_time = 0.0f, move_decel_time = 0.0f, move_peak_speed = 0.0f;
    float rotate_target = 0.0f, rotate_start = 0.0f, rotate_duration = 0.0f, rotate_elapsed = 0.0f,
          rotate_speed = 0.0f;  // turns, seconds, turns per second
    float fade_target = 0.0f, fade_start = 0.0f, fade_duration = 0.0f, fade_elapsed = 0.0f;
    float area[4] = {0, 0, 0, 0};  // min x, min y, max x, max y

    // Whether a world position lies outside the watched area.
    bool outside_area(const Vec2& p) const {
        return p.x < area[0] || p.y < area[1] || p.x > area[2] || p.y > area[3];
    }
};
static_assert(sizeof(SceneTweens) == 64, "an object's tween parameters are one cache line");

class SceneObject : public Entity2d {
    ME_DECLARE_CLASS()
public:
    enum Content : int32_t {
        CONTENT_NONE = 0,
        CONTENT_SPRITE = 1,
        CONTENT_ANIMATED_SPRITE = 2,
        CONTENT_TEXTURE = 3,
        CONTENT_TEXT = 4,
        CONTENT_EMITTER = 5,
        CONTENT_LINE = 6,
        CONTENT_CLIP = 7,
    };
    enum ObjectFlags : int32_t { SHEARED = 1 };
    // What an update step ended.
    enum StepResult : uint32_t { MOVE_ENDED = 1, ROTATE_ENDED = 2, FADE_ENDED = 4, OUT_OF_AREA = 8 };
    // Tiles drawn for one repeating object at most.
    static constexpr int64_t k_max_tiles = 65536;

    uint64_t draw_pass = 0;  // the last scene drawing that drew it
    int32_t content = CONTENT_NONE;
    bool enabled = true;
    bool auto_destroy = false;
    bool repeat_x = false, repeat_y = false;
    int32_t object_flags = 0;
    SpritePlayback playback;
    float playing_speed = 1.0f;
    Ref<Sprite> sprite;  // content 1 and 2
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    float occlusion = 1.0f;
    Vec2 local_scale{1.0f, 1.0f};
    Vec2 shear{0.0f, 0.0f};

    Ref<Texture> texture;        // content 3; "_white_" for content 6
    Ref<Sprite> texture_sprite;  // the frame drawn for content 3
    int32_t frame = 0;
    Ref<Font> font;
    TextLayout text_layout;
    float text_width = -1.0f;
    float font_scale = 1.0f;
    WideString text;
    bool text_dirty = false;
    int32_t text_align = ALIGN_LEFT;

    Ref<SceneEmitter> emitter;  // content 5
    Vec2 line_end;
    GameObjectRef clip;  // content 7
    bool clip_end_handled = true;
    int32_t clip_mode = 0;  // 0 play, 1 play up to a time
    float clip_time_left = 0.0f;

    // Collision circles and bits: changed through the methods below, which
    // keep the scene's count of objects that take part in collisions.
    const std::vector<CollisionCircle>& circles() const { return circles_; }
    int32_t collision_bits() const { return collision_bits_; }
    int32_t collision_mask() const { return collision_mask_; }
    void add_collision_circle(const Vec2& center, float radius);
    void remove_all_collisions();
    void set_collision_bits(int32_t bits, int32_t mask);
    // Has circles and collision bits or a mask.
    bool is_collidable() const { return !circles_.empty() && (collision_bits_ != 0 || collision_mask_ != 0); }

    SceneObject();
    ~SceneObject() override;

    // Scene objects come from chunks of neighbouring slots, so that objects
    // made one after another lie in memory in order (outside sanitizer
    // builds, which keep one allocation per object).
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    // Membership (its invariants are stated in scene/scene.h): leaves the
    // old scene's list of its layer and joins the end of the new one's; the
    // same scene again does nothing.
    void set_scene(Scene* s);
    Scene* scene() const { return scene_; }
    // Clamped to -16..16; in a scene the object moves to the end of the new
    // layer's list.
    void set_layer(int32_t new_layer);
    int32_t layer() const { return layer_; }

    // Content.
    void set_sprite(Sprite* s);
    void set_texture(Texture* t);
    void select_frame();
    void set_frame(int32_t index);
    void set_text(const char* utf8, int len = -1);
    void set_font(Font* f);
    void set_text_width(float w);
    void set_font_scale(float s);
    void set_text_align(int32_t a);
    void set_emitter(const char* name);
    bool set_line(const Vec2& end);
    bool play_clip(const char* name, bool looping);
    bool play_clip_to(const char* name, float fraction);
    // True when there is no clip or a clip that is not looping has reached
    // its end (the test that raises "on_clip_end").
    bool is_clip_at_end() const;

    // Sprite playback (with a loaded sprite only).
    void play(bool backward, bool random_start);
    void stop_playing();
    void set_looping(bool looping);

    void set_shear(const Vec2& s);
    void set_area(const Vec2& min, const Vec2& max);

    // Tween starts and stops.
    void fade_to(float target, float duration);
    void stop_fade();
    // Returns the signed turn in turns.
    float rotate_to(float target_turns, float speed_turns);
    void spin(float speed_turns);
    void stop_rotate();
    void move_to(const Vec2& target, float speed);
    void move_to2(const Vec2& target, float duration, float accel_time, float decel_time);
    void stop_move();

    // One update step comes in two parts. The first three steps (fade,
    // rotation, move) on an object's motion and tweens, what a scene runs
    // for every object of its arrays; returns the StepResult bits of the
    // tweens that ended.
    static uint32_t step_tweens(SceneMotion& m, SceneTweens& t, float dt);
    // The rest: clip, sprite playback, emitter (with CONTENT_STEP only).
    // May raise "on_animation_end" and "on_clip_end" at once, and may
    // release the object from its owner.
    void step_content(float dt);
    bool is_out_of_area();
    void draw(View2d& view);

    bool test_point(const Vec2& p);
    // True when some circle of this object overlaps some circle of `other`
    // (centres through each world transform, radii unscaled).
    bool circles_overlap(SceneObject& other);
    Vec2 get_size();
    Vec2 get_pivot();
    Vec2 get_text_size();

    // The sprite drawn for the current content (null when none).
    Sprite* drawn_sprite() const;
    // Rebuilds the text layout when it is out of date.
    void refresh_layout();

private:
    friend class Scene;
    // Tests plant broken memberships through it.
    friend struct test::SceneMembershipProbe;
    // Moves the motion state into a scene's arrays (copying it there),
    // back into the object (null, null), or follows it when the scene moved
    // its elements.
    void keep_motion_at(SceneMotion* m, SceneTweens* t);
    void motion_moved_to(SceneMotion* m, SceneTweens* t) {
        motion_ = m;
        tweens_ = t;
        transform_inputs_moved_to(&m->transform);
    }
    // The part of a turn count past its last whole turn.
    static float fractional(float turns) { return turns - std::floor(turns); }
    void set_content(int32_t c);
    // Whether the update must step the clip, the emitter or the sprite.
    void refresh_content_step();
    void update_clip(float dt);
    void draw_sprite(Sprite& s, View2d& view);
    void collidable_changed(bool was_collidable);

    SceneMotion own_motion_;
    SceneTweens own_tweens_;
    SceneMotion* motion_ = &own_motion_;
    SceneTweens* tweens_ = &own_tweens_;
    std::vector<CollisionCircle> circles_;
    int32_t collision_bits_ = 0, collision_mask_ = 0;
    bool tiling_refusal_logged_ = false;
    // The tile size last written to the log, so a repeating object logs it
    // once per change rather than every frame.
    bool tile_size_logged_ = false;
    float logged_tile_dx_ = 0.0f, logged_tile_dy_ = 0.0f;
    // The object's colour packed: again only when it changed.
    ColorPackCache packed_colors_;
    // Written by set_scene and set_layer only, read by the scene.
    Scene* scene_ = nullptr;
    int32_t layer_ = 0;
};

inline uint32_t SceneObject::step_tweens(SceneMotion& m, SceneTweens& t, float dt) {
    uint32_t ended = 0;
    // 1. Fade.
    if (m.step_flags & SceneMotion::FADING) {
        Color& color = m.object->color;
        t.fade_elapsed += dt;
        color.a = t.fade_start + t.fade_elapsed / t.fade_duration * (t.fade_target - t.fade_start);
        if (t.fade_elapsed >= t.fade_duration) {
            color.a = t.fade_target;
            ended |= FADE_ENDED;
            m.step_flags &= ~SceneMotion::FADING;
        }
    }
    // 2. Rotation.
    if (m.rotate_mode == RotateMode::ROTATE_TO) {
        t.rotate_elapsed += dt;
        if (t.rotate_elapsed >= t.rotate_duration) {
            set_rotation_of(m.transform, m.object, t.rotate_target);
            ended |= ROTATE_ENDED;
            m.rotate_mode = RotateMode::NONE;
        } else {
            set_rotation_of(m.transform, m.object,
                            t.rotate_start + t.rotate_elapsed / t.rotate_duration * (t.rotate_target - t.rotate_start));
        }
    } else if (m.rotate_mode == RotateMode::SPIN) {
        set_rotation_of(m.transform, m.object, fractional(m.transform.rotation + dt * t.rotate_speed));
    }
    // 3. Move.
    if (m.move_mode == MoveMode::CONSTANT_SPEED) {
        m.move_elapsed += dt;
        if (m.move_elapsed >= m.move_duration) {
            set_position_of(m.transform, m.object, m.move_target.x, m.move_target.y);
            ended |= MOVE_ENDED;
            m.move_mode = MoveMode::NONE;
        } else {
            const float f = m.move_elapsed / m.move_duration;
            set_position_of(m.transform, m.object, m.move_start.x + (m.move_target.x - m.move_start.x) * f,
                            m.move_start.y + (m.move_target.y - m.move_start.y) * f);
        }
    } else if (m.move_mode == MoveMode::ACCELERATED) {
        m.move_elapsed += dt;
        const float d = m.move_duration, a = t.move_accel_time, c = t.move_decel_time, v = t.move_peak_speed;
        const float l = m.move_elapsed;
        float s;
        if (l >= d) {
            s = 1.0f;
            ended |= MOVE_ENDED;
            m.move_mode = MoveMode::NONE;
        } else if (a > 0.0f && l <= a) {
            s = v * l * l / (2.0f * a);
        } else if (l <= d - c) {
            s = v * a / 2.0f + v * (l - a);
        } else {
            const float r = l - d + c;
            s = v * a / 2.0f + v * (d - a - c) + v * r - v * r * r / (2.0f * c);
        }
        set_position_of(m.transform, m.object, m.move_start.x + (m.move_target.x - m.move_start.x) * s,
                        m.move_start.y + (m.move_target.y - m.move_start.y) * s);
    }
    return ended;
}

}  // namespace me
