// One node of a scene: an Entity2d that shows one kind of content, tints and
// fades it, runs move, rotate and fade tweens, carries collision circles and
// a collision mask, and can watch an area.
#pragma once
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
    enum ObjectFlags : int32_t { SHEARED = 1, AREA_TEST = 2 };
        // What an update step ended.
    enum StepResult : uint32_t { MOVE_ENDED = 1, ROTATE_ENDED = 2, FADE_ENDED = 4, OUT_OF_AREA = 8 };
    // Tiles drawn for one repeating object at most.
    static constexpr int64_t MAX_TILES = 65536;

    // What every update and draw touches comes first, together.
    Scene* scene = nullptr;
    int32_t layer = 0;
    SceneObject* prev_in_layer = nullptr;
    SceneObject* next_in_layer = nullptr;
    uint64_t update_pass = 0;  // the last update pass that stepped this object
    uint64_t draw_pass = 0;    // the last scene drawing that drew it
    int32_t content = CONTENT_NONE;
    bool enabled = true;
    bool auto_destroy = false;
    bool repeat_x = false, repeat_y = false;
    int32_t object_flags = 0;
    int32_t move_mode = 0;    // 0 none, 1 constant speed, 2 accelerated
    int32_t rotate_mode = 0;  // 0 none, 1 spin, 2 rotate to
    float move_duration = -1.0f, move_elapsed = -1.0f;
    Vec2 move_target, move_start;
    float fade_duration = -1.0f;  // -1: no fade
    SpritePlayback playback;
    float playing_speed = 1.0f;
    Ref<Sprite> sprite;  // content 1 and 2
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    float occlusion = 1.0f;
    Vec2 local_scale{1.0f, 1.0f};
    Vec2 shear{0.0f, 0.0f};

    float move_accel_time = 0.0f, move_decel_time = 0.0f, move_peak_speed = 0.0f;
    float rotate_target = 0.0f, rotate_start = 0.0f, rotate_duration = 0.0f, rotate_elapsed = 0.0f,
          rotate_speed = 0.0f;
    float fade_target = 0.0f, fade_start = 0.0f, fade_elapsed = 0.0f;
    float area[4] = {0, 0, 0, 0};  // min x, min y, max x, max y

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

    SceneObject() = default;
    ~SceneObject() override;

    // Scene objects come from chunks of neighbouring slots, so that a walk
    // over objects made one after another reads memory in order (outside
    // sanitizer builds, which keep one allocation per object).
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    // Membership: leaves the old scene's list of its layer and joins the end
    // of the new one's; the same scene again does nothing.
    void set_scene(Scene* s);
    // Clamped to -16..16; in a scene the object moves to the end of the new
    // layer's list.
    void set_layer(int32_t new_layer);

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

    // Tween starts.
    void fade_to(float target, float duration);
    // Returns the signed turn in turns.
    float rotate_to(float target_turns, float speed_turns);
    void spin(float speed_turns);
    void move_to(const Vec2& target, float speed);
    void move_to2(const Vec2& target, float duration, float accel_time, float decel_time);
    void stop_move();

    // One update step: tweens, clip, sprite playback, emitter. Returns the
    // StepResult bits of the tweens that ended. May raise "on_animation_end"
    // and "on_clip_end" at once.
    uint32_t update(float dt);
    bool is_out_of_area();
    // Asks for the memory a walk touches first (the layer links and the
    // hot fields after them) ahead of use.
    void prefetch() const { __builtin_prefetch(&next_in_layer); }
    // Whether update() may release the object from its owner (an emitter
    // that destroys its object when done).
    bool may_release_itself_during_update() const { return content == CONTENT_EMITTER && auto_destroy; }
    // Whether update() may call into the script (sprite playback or a clip
    // end still to be reported).
    bool may_raise_event_during_update() const {
        return ((playback.flags & SpritePlayback::PLAYING) || (content == CONTENT_CLIP && !clip_end_handled)) &&
               has_script_instance();
    }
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
    void update_clip(float dt);
    void draw_sprite(Sprite& s, View2d& view);
    void collidable_changed(bool was_collidable);
    std::vector<CollisionCircle> circles_;
    int32_t collision_bits_ = 0, collision_mask_ = 0;
    bool tiling_refusal_logged_ = false;
    // The tile size last written to the log, so a repeating object logs it
    // once per change rather than every frame.
    bool tile_size_logged_ = false;
    float logged_tile_dx_ = 0.0f, logged_tile_dy_ = 0.0f;
};

}  // namespace me
