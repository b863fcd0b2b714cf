// Sprites: named resources of kind "sprite" (definitions in `g_sprite_defs`).
// A static sprite is one rectangle of a texture with a pivot, optional
// nine-slice borders, a tint and collision shapes; an animated sprite is a
// list of frames, each a static sprite shown for its own (possibly random)
// duration. Sprites draw themselves into the quad batch; the playback
// routines step a `SpritePlayback` through an animated sprite's frames.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/math.h"
#include "core/resource.h"

namespace me {

class QuadBatch;
class Sprite;
class Texture;
struct QuadVertex;

struct CollisionShape {
    enum ShapeKind : int32_t { CIRCLE = 1, RECTANGLE = 2 };
    int32_t kind = 0;
    float center_x = 0, center_y = 0;  // relative to the pivot
    float radius = 0;                  // circles
    float offset_x = 0, offset_y = 0;  // rectangles: -width / 2, -height / 2
    float width = 0, height = 0;       // rectangles
};

struct SpriteFrame {
    Ref<Sprite> sprite;
    float duration = 0;
    float duration_range = 0;  // random extra time, 0 for a fixed duration
};

// The playback state kept per played sprite.
struct SpritePlayback {
    enum Flags : int32_t { PLAYING = 1, BACKWARD = 2, LOOPING = 4, LOOP_CHOSEN = 8, TIMER = 16 };
    int32_t flags = 0;
    int32_t frame = 0;
    float time_left = 0;
};

class Sprite : public ResourceObject {
    ME_DECLARE_CLASS()
public:
    // The resource kind "sprite" (`g_sprite_defs`).
    static ResourceTypeRecord kind;
    enum SpriteKind : int32_t { STATIC = 0, ANIMATED = 1 };
    enum Side : int { LEFT = 0, RIGHT = 1, TOP = 2, BOTTOM = 3 };

    Sprite();
    ~Sprite() override;

    bool load() override;

    // A static sprite covering a whole texture (held by reference).
    void init_from_texture(Texture* texture);
    // One frame of a texture: texture rectangle (u, v, du, dv), pixel
    // rectangle (x, y, w, h). The texture is held by reference only when
    // `hold_texture` is set.
    void init_frame(const Color& color, const Vec2& pivot, const float texture_rect[4], Texture* texture,
                    const float pixel_rect[4], bool hold_texture);

    Texture* texture() const { return texture_; }
    bool is_animated() const { return sprite_kind == ANIMATED; }

    // Playback.
    float get_frame_duration(int index) const;
    static void start_animation(float offset, const Sprite& sprite, SpritePlayback& playback);
    // Steps the play; a step longer than the whole animation ends a
    // non-looping play at once and wraps a looping one by the remainder.
    // True on the step that ends the play.
    static bool update_animation(SpritePlayback& playback, const Sprite& sprite, float dt);
    // The same without the long-step rule.
    static bool advance_animation(SpritePlayback& playback, const Sprite& sprite, float dt);

    // Point tests against one collision shape under an object's transform
    // (neither the radius nor the rectangle is rotated or scaled).
    static bool test_circle_hit(const Affine2d& transform, const CollisionShape& shape, const Vec2& point);
    static bool test_rect_hit(const CollisionShape& shape, const Affine2d& transform, const Vec2& point);

    // Drawing into the batch. emit_quad draws nothing for a hidden sprite and
    // the first frame of an animated one; the others draw static sprites.
    void emit_quad(QuadBatch& batch, const Affine2d& transform, uint32_t packed_color) const;
    void emit_tinted_quad(QuadBatch& batch, const Color& color, const Affine2d& transform) const;
    void emit_scaled_quad(QuadBatch& batch, const Color& color, const Vec2& position, const Vec2& scale,
                          const Affine2d& transform) const;
    void emit_stretched_quad(QuadBatch& batch, const Color& color, const Vec2& position, const Vec2& scale,
                             const Affine2d& transform) const;
    // One nine-slice piece into memory the caller allocated: the rectangle
    // (left, top, right, bottom), texture coordinates interpolated between
    // the sprite's corners (top-left, top-right, bottom-left, bottom-right)
    // at the fractions (s0, t0)-(s1, t1).
    static void write_slice_quad(const Affine2d& transform, const Vec2 corners[4], float s0, float t0, float s1,
                                 float t1, QuadVertex* vertices, uint32_t packed_color, const float rect[4]);

    int32_t sprite_kind = STATIC;
    bool owns_texture = false;
    Array<SpriteFrame> frames;
    float rect[4] = {0, 0, 0, 0};  // x, y, width, height in texture pixels
    Vec2 corner_uv[4];             // top-left, top-right, bottom-left, bottom-right
    Vec2 pivot;
    Vec2 size;
    float border[4] = {0, 0, 0, 0};  // left, right, top, bottom
    float duration = 0;
    float duration_range = 0;
    bool has_border = false;
    bool loop = false;
    bool hidden = false;
    Color color;
    uint32_t packed_color = 0xFFFFFFFFu;
    Array<CollisionShape> collision_shapes;

private:
    bool load_static(const ScriptObject& def);
    bool load_animated(const ScriptObject& def);
    bool add_texture_frame(int index);
    void apply_flip(const ScriptObject& def);
    void compute_corner_uv();
    bool read_collision(const ScriptObject& def);
    void set_texture(Texture* texture, bool hold);
    void release();
    void emit_static(QuadBatch& batch, const Affine2d& transform, float left, float top, float right, float bottom,
                     uint32_t packed) const;
    void emit_static_slow(QuadBatch& batch, const Affine2d& transform, float left, float top, float right,
                          float bottom, uint32_t packed) const;

    Texture* texture_ = nullptr;
    Ref<Texture> texture_ref_;  // set when the sprite holds its texture
};

// The loaded sprite of that name from the sprite definitions, or null.
Ref<Sprite> get_sprite_by_script_name(const ScriptObject& name);
Ref<Sprite> get_sprite_by_c_string(const char* name);

}  // namespace me
