/*
 * Loads, animates, hit-tests and draws sprites, the resource kind "sprite". A static sprite is a
 * pixel rectangle of one texture with a pivot, size, border, colour, flip and collision shapes; an
 * animated sprite is a list of frames, each pointing at a sprite (a named sprite resource or one
 * built here from a texture frame) with its own duration. load reads the definition in a fixed
 * order: texture, then the static or animated layout, then colour, flip, loop and collision; on
 * any failure it releases everything and logs. Playback state lives in a caller's SpritePlayback,
 * set up by start_animation and stepped by update_animation, which wraps long steps before
 * advance_animation walks the frames. Drawing writes quads into a QuadBatch, inline when the quad
 * extends the batch's current run and through a separate call otherwise.
 */
#include "render/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/app_state.h"
#include "core/log.h"
#include "core/script_readers.h"
#include "render/quad_batch.h"
#include "render/texture.h"

namespace me {

ResourceTypeRecord Sprite::kind(&Sprite::class_record, "sprite", "g_sprite_defs");
// Registers Sprite as a subclass of ResourceObject, tied to the kind above and created through
// make_resource<Sprite>.
ME_DEFINE_CLASS(Sprite, "Sprite", "Sprite", &ResourceObject::class_record, &Sprite::kind, &make_resource<Sprite>);

namespace {

// The image size a sprite addresses: doubled with "scale2x".
Vec2 image_size(const Texture& texture) {
    Vec2 s(float(texture.image_width), float(texture.image_height));
    // For example, a 64x32 image flagged SCALE2X gives 128x64, and default rects and sizes are
    // taken in these doubled units.
    return texture.has(Texture::SCALE2X) ? s * 2.0f : s;
}

}  // namespace

Sprite::Sprite() = default;

// Drops frames, shapes and the texture reference so a destroyed sprite releases what it held.
Sprite::~Sprite() { release(); }

// Called first by every init and load path so a reload never keeps frames or shapes from an
// earlier definition; rect, pivot and size are left as they were.
void Sprite::release() {
    frames.clear();
    collision_shapes.clear();
    texture_ref_.reset();
    texture_ = nullptr;
    owns_texture = false;
}

// texture_ is always set, but a reference is kept only when hold is true; with hold false the
// caller must keep the texture alive for as long as the sprite uses it.
void Sprite::set_texture(Texture* texture, bool hold) {
    texture_ = texture;
    owns_texture = hold && texture;
    if (hold)
        texture_ref_ = texture;
    else
        texture_ref_.reset();
}

// UVs are the pixel rect times the texel size, in the order top-left, top-right, bottom-left,
// bottom-right; rect (16,8,32,16) with texel size (1/64,1/32) gives (0.25,0.25), (0.75,0.25),
// (0.25,0.75), (0.75,0.75). Without a texture the texel size is 1, so UVs equal pixels, and a
// negative width or height left by a flip swaps corners.
void Sprite::compute_corner_uv() {
    const Vec2 t = texture_ ? texture_->texel_size : Vec2(1.0f, 1.0f);
    const float x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    corner_uv[0] = Vec2(x * t.x, y * t.y);
    corner_uv[1] = Vec2((x + w) * t.x, y * t.y);
    corner_uv[2] = Vec2(x * t.x, (y + h) * t.y);
    corner_uv[3] = Vec2((x + w) * t.x, (y + h) * t.y);
}

// Builds a static sprite from a whole image with no definition, with the pivot at the top-left; a
// null texture gives a zero size.
void Sprite::init_from_texture(Texture* texture) {
    release();
    sprite_kind = STATIC;
    set_texture(texture, true);
    const Vec2 s = texture ? image_size(*texture) : Vec2();
    rect[0] = rect[1] = 0.0f;
    rect[2] = s.x;
    rect[3] = s.y;
    pivot = Vec2();
    size = s;
    std::fill(border, border + 4, 0.0f);
    has_border = false;
    // Hidden sprites are skipped by every emit method.
    hidden = texture && texture->has(Texture::NULL_TEXTURE);
    compute_corner_uv();
    packed_color = color.pack();
    // Replaces only the load-state bits, keeping the other flags.
    flags = (flags & ~LOAD_STATE_MASK) | LOADED;
}

// Unlike the loaded path, the UVs come straight from texture_rect instead of being computed from
// the pixel rect, which here only sets rect and size.
void Sprite::init_frame(const Color& frame_color, const Vec2& frame_pivot, const float texture_rect[4],
                        Texture* texture, const float pixel_rect[4], bool hold_texture) {
    release();
    sprite_kind = STATIC;
    set_texture(texture, hold_texture);
    std::memcpy(rect, pixel_rect, sizeof rect);
    size = Vec2(pixel_rect[2], pixel_rect[3]);
    pivot = frame_pivot;
    color = frame_color;
    packed_color = color.pack();
    std::fill(border, border + 4, 0.0f);
    has_border = false;
    hidden = texture && texture->has(Texture::NULL_TEXTURE);
    // texture_rect is u, v, du, dv: (0.5, 0, 0.25, 0.5) spans u 0.5 to 0.75 and v 0 to 0.5.
    const float u = texture_rect[0], v = texture_rect[1], du = texture_rect[2], dv = texture_rect[3];
    corner_uv[0] = Vec2(u, v);
    corner_uv[1] = Vec2(u + du, v);
    corner_uv[2] = Vec2(u, v + dv);
    corner_uv[3] = Vec2(u + du, v + dv);
    flags = (flags & ~LOAD_STATE_MASK) | LOADED;
}

// ---------------------------------------------------------------------------
// Loading.

bool Sprite::load() {
    release();
    const ScriptObject def = get_def();
    const String name = get_name();
    bool ok = true;
    // The texture is optional here: an empty name means none, which animated sprites built from
    // named frames don't need.
    const String texture_name = get_string_slot_or(def, "texture", "");
    if (!texture_name.empty()) {
        Ref<Texture> texture = get_texture(texture_name.c_str());
        if (!texture) {
            log_error(String("Sprite texture '%1' failed to load.").arg(texture_name));
            ok = false;
        } else {
            set_texture(texture.get(), true);
        }
    }
    if (ok) {
        // Read before the layout, because load_animated splits this duration evenly among frames
        // that give no duration of their own.
        duration = get_float_slot(def, "duration", 0.0f);
        duration_range = 0.0f;
        ok = has_slot(def, "frames") ? load_animated(def) : load_static(def);
    }
    if (ok) {
        color = get_color_slot(def);
        packed_color = color.pack();
        // Static sprites get their UVs from apply_flip, which always computes them; animated ones
        // compute them from rect directly.
        if (texture_) {
            if (sprite_kind == STATIC) apply_flip(def);
            else compute_corner_uv();
        }
        loop = get_bool_slot(def, "loop", false);
        hidden = texture_ && texture_->has(Texture::NULL_TEXTURE);
        // Collision comes last because its shapes are stored relative to the pivot, which only the
        // layout step sets.
        ok = read_collision(def);
    }
    // Any failure leaves the sprite empty, holding no texture, frames or shapes.
    if (!ok) {
        release();
        log_error(String("Unable to load sprite '%1'.").arg(name));
    }
    return ok;
}

bool Sprite::load_static(const ScriptObject& def) {
    const String name = get_name();
    if (!texture_) {
        log_error(String("No texture specified for static sprite '%1'.").arg(name));
        return false;
    }
    // Named pivots depend on the size, which is known only once the rect is read, so the mode is
    // kept and applied after.
    enum PivotMode { PIVOT_GIVEN, PIVOT_CENTER, PIVOT_BOTTOM } pivot_mode = PIVOT_GIVEN;
    pivot = Vec2();
    const ScriptObject pivot_value = get_slot(def, "pivot");
    if (pivot_value.is_array()) {
        pivot = get_vec2_slot("pivot", def, Vec2());
    } else if (pivot_value.is_string()) {
        const String text(pivot_value.c_str(), pivot_value.string_length());
        if (text == "center")
            pivot_mode = PIVOT_CENTER;
        else if (text == "bottom")
            pivot_mode = PIVOT_BOTTOM;
        else
            log_warning(String("Don't know how to handle '%1' pivot for static sprite '%1'.").arg(text).arg(name));
    }

    // A frame index in range takes that texture frame's pixel rect; -1 or any index out of range
    // falls back to the "rect" slot.
    const int frame = get_int_slot(def, "frame", -1);
    if (frame >= 0 && frame < texture_->frames.count()) {
        const TextureFrame& f = texture_->frames[frame];
        rect[0] = f.x;
        rect[1] = f.y;
        rect[2] = f.width;
        rect[3] = f.height;
    } else {
        const Vec2 image = image_size(*texture_);
        const float defaults[4] = {0.0f, 0.0f, image.x, image.y};
        const ScriptObject r = get_array_slot(def, "rect");
        // A missing "rect" slot means the whole image, and the whole-image value is also passed to
        // get_float_at as each element's default.
        for (int i = 0; i < 4; ++i) rect[i] = r.is_null() ? defaults[i] : get_float_at(r, i, defaults[i]);
    }
    size = Vec2(rect[2], rect[3]);
    // The centre is floored to a whole pixel: size 33x20 gives pivot (16,10), and "bottom" gives
    // (16,20).
    if (pivot_mode == PIVOT_CENTER) pivot = Vec2(std::floor(size.x * 0.5f), std::floor(size.y * 0.5f));
    if (pivot_mode == PIVOT_BOTTOM) pivot = Vec2(std::floor(size.x * 0.5f), size.y);

    if (has_slot(def, "border")) {
        const float zeros[4] = {0, 0, 0, 0};
        get_border_slot(def, zeros, border);
        // Negative borders are clamped to zero, then each pair is scaled down to fit: width 40
        // with left 30 and right 20 sums to 50, so both scale by 0.8 to 24 and 16.
        for (float& b : border) b = std::max(b, 0.0f);
        const float across = border[LEFT] + border[RIGHT];
        if (across > size.x) {
            const float f = size.x / across;
            border[LEFT] *= f;
            border[RIGHT] *= f;
        }
        const float down = border[TOP] + border[BOTTOM];
        if (down > size.y) {
            const float f = size.y / down;
            border[TOP] *= f;
            border[BOTTOM] *= f;
        }
    }
    has_border = border[0] > 0 || border[1] > 0 || border[2] > 0 || border[3] > 0;
    sprite_kind = STATIC;
    return true;
}

// Fails when there is no texture or the index is out of range; otherwise the new child sprite
// takes the frame's own UVs, pixel rect, pivot and colour.
bool Sprite::add_texture_frame(int index) {
    if (!texture_ || index < 0 || index >= texture_->frames.count()) return false;
    const TextureFrame& f = texture_->frames[index];
    const float texture_rect[4] = {f.u, f.v, f.du, f.dv};
    const float pixel_rect[4] = {f.x, f.y, f.width, f.height};
    Ref<Sprite> frame_sprite(new Sprite());
    // The frame holds the texture too: nothing else keeps a frame made here.
    frame_sprite->init_frame(f.color, f.pivot, texture_rect, texture_, pixel_rect, true);
    SpriteFrame frame;
    frame.sprite = frame_sprite;
    frames.push_back(frame);
    return true;
}

bool Sprite::load_animated(const ScriptObject& def) {
    const String name = get_name();
    if (has_slot(def, "flip")) log_warning(String("The flip is ignored for animated sprite '%1'.").arg(name));
    const ScriptObject list = get_slot(def, "frames");
    const int count = list.is_array() ? get_array_size(list) : 0;
    if (count == 0) {
        log_error(String("Empty frames not supported for animated sprite '%1'.").arg(name));
        return false;
    }
    const String invalid = String("Invalid subsprite of animated sprite '%1'.").arg(name);
    // The first element sets the form for the whole list: a plain entry or an [entry, duration] /
    // [entry, min, max] array; a string entry means named sprite resources, a number means a
    // texture frame index, which needs a texture. Later elements must use the same form.
    const ScriptObject first = get_slot_at(list, 0);
    const bool array_form = first.is_array();
    const bool named = first.is_string() || (array_form && get_slot_at(first, 0).is_string());
    if (!named && !texture_) {
        log_error(String("Texture required for animated sprite '%1'.").arg(name));
        return false;
    }
    float total = 0.0f, total_range = 0.0f;
    for (int i = 0; i < count; ++i) {
        const ScriptObject element = get_slot_at(list, i);
        ScriptObject which = element;
        // Default frame duration is an even split: duration 1.0 over 4 frames gives 0.25 each.
        float frame_duration = count > 0 ? duration / float(count) : 0.0f, frame_range = 0.0f;
        if (array_form) {
            const int n = element.is_array() ? get_array_size(element) : 0;
            if (n != 2 && n != 3) {
                log_error(invalid);
                return false;
            }
            which = get_slot_at(element, 0);
            const ScriptObject d1 = get_slot_at(element, 1), d2 = get_slot_at(element, 2);
            if (!d1.is_number() || (n == 3 && !d2.is_number())) {
                log_error(invalid);
                return false;
            }
            frame_duration = d1.to_float();
            if (n == 3) {
                // Two durations give a random range: [x, 0.3, 0.1] stores duration 0.1 and range
                // 0.2, so the frame lasts between 0.1 and 0.3.
                frame_range = std::fabs(d2.to_float() - frame_duration);
                frame_duration = std::min(frame_duration, d2.to_float());
            }
            total += frame_duration;
            total_range += frame_range;
        }
        if (named) {
            if (!which.is_string()) {
                log_error(invalid);
                return false;
            }
            // A resource that is not a Sprite is treated as missing.
            Ref<ResourceObject> resource = get_resource(kind, which);
            Ref<Sprite> frame_sprite;
            if (resource && resource->get_class_record()->is_a(&Sprite::class_record)) frame_sprite = Ref<Sprite>(resource);
            const String frame_name(which.c_str(), which.string_length());
            if (frame_sprite && !frame_sprite->is_loaded()) {
                // Still loading: the frames lead back to a sprite being built.
                log_error(String("Animated sprite '%1' names itself among its frames.").arg(name));
                return false;
            }
            if (!frame_sprite) {
                log_error(String("Can't load subsprite '%1' of animated sprite '%2'.").arg(frame_name).arg(name));
                return false;
            }
            SpriteFrame frame;
            frame.sprite = frame_sprite;
            frames.push_back(frame);
        } else {
            if (!which.is_number()) {
                log_error(invalid);
                return false;
            }
            // The index is range-checked before narrowing to int; add_texture_frame checks it
            // against the texture's frame count.
            const int64_t index = which.to_int();
            if (index < 0 || index > INT32_MAX || !add_texture_frame(static_cast<int>(index))) {
                if (array_form)
                    log_error(String("Invalid subsprite index of animated sprite '%1'.").arg(name));
                else
                    log_error(String("Invalid subsprite index %1 of animated sprite '%2'.").arg_int(index).arg(name));
                return false;
            }
        }
        // Both branches have just pushed a frame, so back() is the frame for this element.
        frames.back().duration = frame_duration;
        frames.back().duration_range = frame_range;
    }
    if (array_form) {
        // In the array form the sum of the frame durations replaces the "duration" slot.
        duration = total;
        duration_range = total_range;
    }
    sprite_kind = ANIMATED;
    if (has_slot(def, "pivot")) log_warning(String("The pivot is ignored for animated sprite '%1'.").arg(name));

    // Bounding box of all frames placed at their pivots, starting from the origin so the box
    // always contains the pivot point: frame A with pivot (8,8) and size (16,16) spans -8..8,
    // frame B with pivot 0 and size (32,8) spans 0..32 by 0..8, giving pivot (8,8) and size
    // (40,16).
    Vec2 lo, hi;
    for (const SpriteFrame& f : frames) {
        const Vec2 a = Vec2() - f.sprite->pivot, b = a + f.sprite->size;
        lo = Vec2(std::min({lo.x, a.x, b.x}), std::min({lo.y, a.y, b.y}));
        hi = Vec2(std::max({hi.x, a.x, b.x}), std::max({hi.y, a.y, b.y}));
    }
    pivot = Vec2() - lo;
    size = hi - lo;
    return true;
}

// Each of the first four characters of "flip" turns on flip x, flip y, swap axes and mirror pivot
// when it is not '0'; "1001" mirrors horizontally and moves the pivot with it. Without the slot
// nothing flips, but the UVs are still computed.
void Sprite::apply_flip(const ScriptObject& def) {
    const String text = get_string_slot_or(def, "flip", "");
    const bool present = has_slot(def, "flip");
    if (text.length() >= 5) log_warning(String("Invalid format of flip for sprite '%1'.").arg(get_name()));
    auto on = [&](int i) { return present && i < text.length() && text.c_str()[i] != '0'; };
    const bool flip_x = on(0), flip_y = on(1), swap_axes = on(2), flip_pivot = on(3);
    if (flip_x) {
        if (flip_pivot) pivot.x = size.x - pivot.x;
        // The rect start moves to the far edge and the width turns negative, so (16,0,32,h)
        // becomes (48,0,-32,h) and u runs right to left.
        rect[0] += rect[2];
        rect[2] = -rect[2];
        std::swap(border[LEFT], border[RIGHT]);
    }
    if (flip_y) {
        if (flip_pivot) pivot.y = size.y - pivot.y;
        rect[1] += rect[3];
        rect[3] = -rect[3];
        std::swap(border[TOP], border[BOTTOM]);
    }
    // UVs are computed after the flips and before the swap, because the swap rotates the computed
    // corners.
    compute_corner_uv();
    if (swap_axes) {
        // Uses the size from before the swap: pivot (px,py) becomes (size.y - py, px).
        if (flip_pivot) pivot = Vec2(size.y - pivot.y, pivot.x);
        std::swap(size.x, size.y);
        // Each corner takes the UV of the one a quarter turn away, so the new top-left shows the
        // old bottom-left.
        const Vec2 old[4] = {corner_uv[0], corner_uv[1], corner_uv[2], corner_uv[3]};
        corner_uv[0] = old[2];
        corner_uv[1] = old[0];
        corner_uv[2] = old[3];
        corner_uv[3] = old[1];
        const float b[4] = {border[0], border[1], border[2], border[3]};
        border[LEFT] = b[BOTTOM];
        border[RIGHT] = b[TOP];
        border[TOP] = b[LEFT];
        border[BOTTOM] = b[RIGHT];
    }
}

// Shapes are stored relative to the pivot. A circle needs exactly x, y and radius, and the radius
// must be positive; a NaN radius fails that test too.
bool Sprite::read_collision(const ScriptObject& def) {
    const String name = get_name();
    if (has_slot(def, "ccircle")) {
        const ScriptObject c = get_slot(def, "ccircle");
        if (!c.is_array() || get_array_size(c) != 3) {
            log_error("Specify x,y,radius for circle collision.");
            return false;
        }
        const float radius = get_float_at(c, 2, 0.0f);
        if (!(radius > 0.0f)) {
            log_error("Zero or negative radius of collision circle!");
            return false;
        }
        CollisionShape shape;
        shape.kind = CollisionShape::CIRCLE;
        shape.center_x = get_float_at(c, 0, 0.0f) - pivot.x;
        shape.center_y = get_float_at(c, 1, 0.0f) - pivot.y;
        shape.radius = radius;
        collision_shapes.push_back(shape);
    }
    if (has_slot(def, "crect")) {
        const ScriptObject r = get_slot(def, "crect");
        bool add = false;
        Vec2 top_left, extent;
        // -1 means the sprite's whole rectangle; it is skipped, with a warning, for animated
        // sprites and, without a warning, for a zero size. A value that is neither -1 nor an array
        // adds nothing.
        if (r.type() == OT_INTEGER && r.to_int() == -1) {
            if (sprite_kind == ANIMATED) {
                log_warning(String("crect ignored for for animated sprite '%1'!").arg(name));
            } else if (size != Vec2()) {
                add = true;
                top_left = Vec2() - pivot;
                extent = size;
            }
        } else if (r.is_array()) {
            if (get_array_size(r) != 4) {
                log_error("Specify x,y,width,height for rect collsion.");
                return false;
            }
            add = true;
            top_left = Vec2(get_float_at(r, 0, 0.0f) - pivot.x, get_float_at(r, 1, 0.0f) - pivot.y);
            extent = Vec2(get_float_at(r, 2, 0.0f), get_float_at(r, 3, 0.0f));
        }
        if (add) {
            CollisionShape shape;
            shape.kind = CollisionShape::RECTANGLE;
            // A rectangle is stored as a centre plus the offset back to its top-left: [0,0,20,10]
            // with pivot (10,10) gives top-left (-10,-10), centre (0,-5) and offset (-10,-5).
            shape.center_x = top_left.x + extent.x * 0.5f;
            shape.center_y = top_left.y + extent.y * 0.5f;
            shape.offset_x = -extent.x * 0.5f;
            shape.offset_y = -extent.y * 0.5f;
            shape.width = extent.x;
            shape.height = extent.y;
            collision_shapes.push_back(shape);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Playback.

float Sprite::get_frame_duration(int index) const {
    // Static sprites use the sprite's duration; an animated frame with a range adds a random share
    // of it, using 0 as the random output when there is no g_app.
    if (sprite_kind != ANIMATED) return duration;
    if (index < 0 || index >= frames.count()) return 0.0f;
    const SpriteFrame& f = frames[index];
    if (f.duration_range == 0.0f) return f.duration;
    const uint32_t r = g_app ? g_app->random.next() : 0u;
    return f.duration + f.duration_range * random_output_to_unit_float(r);
}

void Sprite::start_animation(float offset, const Sprite& sprite, SpritePlayback& pb) {
    pb.flags &= ~(SpritePlayback::PLAYING | SpritePlayback::TIMER);
    // A caller that set LOOP_CHOSEN keeps its own LOOPING choice; otherwise the sprite's loop
    // setting decides.
    if (!(pb.flags & SpritePlayback::LOOP_CHOSEN)) {
        if (sprite.loop)
            pb.flags |= SpritePlayback::LOOPING;
        else
            pb.flags &= ~SpritePlayback::LOOPING;
    }
    // A looping sprite with no positive duration runs in timer mode, which counts time_left down
    // and restarts it instead of stepping frames.
    if ((pb.flags & SpritePlayback::LOOPING) && sprite.duration <= 0.0f) pb.flags |= SpritePlayback::TIMER;
    pb.flags |= SpritePlayback::PLAYING;
    // Backward animated playback starts at the last frame; an empty frame list clamps to frame 0.
    pb.frame = ((pb.flags & SpritePlayback::BACKWARD) && sprite.sprite_kind == ANIMATED) ? sprite.frames.count() - 1 : 0;
    if (pb.frame < 0) pb.frame = 0;
    pb.time_left = sprite.get_frame_duration(pb.frame);
    if (offset > 0.0f) {
        const int32_t before = pb.flags;
        // A positive offset fast-forwards; if that ends playback, the earlier flags are restored
        // so the sprite still counts as playing, while the frame and time left stay where the run
        // left them.
        if (update_animation(pb, sprite, offset)) pb.flags = before;
    }
}

bool Sprite::update_animation(SpritePlayback& pb, const Sprite& sprite, float dt) {
    if (!(pb.flags & SpritePlayback::PLAYING)) return false;
    // A step longer than the whole cycle stops a non-looping animation on its final frame and
    // returns true; a looping one keeps only the remainder, so total 1.0 and dt 2.3 becomes 0.3.
    if (sprite.sprite_kind == ANIMATED && !(pb.flags & SpritePlayback::TIMER)) {
        const float total = sprite.duration + sprite.duration_range;
        if (dt > total) {
            if (!(pb.flags & SpritePlayback::LOOPING)) {
                pb.frame = (pb.flags & SpritePlayback::BACKWARD) ? 0 : std::max(0, sprite.frames.count() - 1);
                pb.flags &= ~(SpritePlayback::PLAYING | SpritePlayback::TIMER);
                return true;
            }
            // A loop of no length can't be wrapped; the lap bound of
            // advance_animation keeps the step finite.
            if (total > 0.0f) dt = std::fmod(dt, total);
        }
    }
    return advance_animation(pb, sprite, dt);
}

bool Sprite::advance_animation(SpritePlayback& pb, const Sprite& sprite, float dt) {
    // Returns true only on the step where playback ends.
    if (!(pb.flags & SpritePlayback::PLAYING)) return false;
    const bool looping = (pb.flags & SpritePlayback::LOOPING) != 0;
    if (sprite.sprite_kind != ANIMATED || (pb.flags & SpritePlayback::TIMER)) {
        pb.time_left -= dt;
        if (pb.time_left <= 0.0f) {
            if (looping) {
                pb.time_left = sprite.get_frame_duration(0);
            } else {
                pb.flags &= ~(SpritePlayback::PLAYING | SpritePlayback::TIMER);
                return true;
            }
        }
        return false;
    }
    const int count = sprite.frames.count();
    if (count <= 0) return false;
    const bool backward = (pb.flags & SpritePlayback::BACKWARD) != 0;
    pb.time_left -= dt;
    // A step far longer than a frame would add durations for ever once the
    // float sum stops growing: after each lap that did not catch up, the time
    // left is reduced by the lap's length, and after two laps the rest is
    // dropped.
    int steps = 0;
    float lap = 0.0f;
    // Written as not-greater-than so a NaN time left also enters the loop.
    while (!(pb.time_left > 0.0f)) {
        int next = backward ? pb.frame - 1 : pb.frame + 1;
        if (next < 0 || next >= count) {
            if (!looping) {
                pb.flags &= ~(SpritePlayback::PLAYING | SpritePlayback::TIMER);
                return true;
            }
            // Forward wraps count back to 0; backward wraps -1 to the last frame.
            next = backward ? count - 1 : next % count;
        }
        const float d = sprite.get_frame_duration(next);
        pb.time_left += d;
        pb.frame = next;
        lap += d;
        // With 4 frames of 0.1 and time left -10, the first lap leaves -9.6, the fmod brings it to
        // -0.0, and the next lap ends with time left above zero.
        if (++steps % count == 0 && !(pb.time_left > 0.0f)) {
            if (steps >= 2 * count || !(lap > 0.0f) || std::isnan(pb.time_left)) {
                // Giving up resets the time to one whole frame of the frame just reached.
                pb.time_left = d;
                break;
            }
            pb.time_left = std::fmod(pb.time_left, lap);
            lap = 0.0f;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Point tests.

bool Sprite::test_circle_hit(const Affine2d& transform, const CollisionShape& shape, const Vec2& point) {
    // Only the centre goes through the transform and the radius is used as stored; a point exactly
    // on the circle counts as a hit.
    const Vec2 c = transform.transform_point(Vec2(shape.center_x, shape.center_y));
    const Vec2 d = point - c;
    return d.dot(d) <= shape.radius * shape.radius;
}

// Only the centre is transformed; the left and top edges are inclusive, the right and bottom
// exclusive.
bool Sprite::test_rect_hit(const CollisionShape& shape, const Affine2d& transform, const Vec2& point) {
    const Vec2 c = transform.transform_point(Vec2(shape.center_x, shape.center_y));
    const float left = c.x + shape.offset_x, top = c.y + shape.offset_y;
    return left <= point.x && point.x < left + shape.width && top <= point.y && point.y < top + shape.height;
}

// ---------------------------------------------------------------------------
// Drawing.

// A quad that extends the batch's run in progress is written inline; the
// rest (a new run, a flush, the null texture) goes through a call of its
// own, so the common case saves no registers.
__attribute__((noinline)) void Sprite::emit_static_slow(QuadBatch& batch, const Affine2d& transform, float left,
                                                        float top, float right, float bottom, uint32_t packed) const {
    // When allocate_quads returns null, the quad is not drawn.
    if (QuadVertex* q = batch.allocate_quads(texture_, 1)) write_quad(q, transform, left, top, right, bottom, corner_uv, packed);
}

__attribute__((always_inline)) inline void Sprite::emit_static(QuadBatch& batch, const Affine2d& transform,
                                                               float left, float top, float right, float bottom,
                                                               uint32_t packed) const {
    // extend_run returns null when the quad can't join the current run, which takes the slow path.
    QuadVertex* q = batch.extend_run(texture_, 1);
    if (__builtin_expect(!q, 0)) return emit_static_slow(batch, transform, left, top, right, bottom, packed);
    write_quad(q, transform, left, top, right, bottom, corner_uv, packed);
}

void Sprite::emit_quad(QuadBatch& batch, const Affine2d& transform, uint32_t packed) const {
    if (hidden) return;
    if (sprite_kind == ANIMATED) {
        // An animated sprite draws its first frame's sprite at that frame's own pivot.
        if (!frames.empty() && frames[0].sprite) frames[0].sprite->emit_quad(batch, transform, packed);
        return;
    }
    // The quad spans the size around the pivot: size 32x16 with pivot (16,16) gives left -16, top
    // -16, right 16, bottom 0.
    emit_static(batch, transform, -pivot.x, -pivot.y, size.x - pivot.x, size.y - pivot.y, packed);
}

namespace {

// The sprite's colour times the given one, packed once for a run of quads
// in one colour.
uint32_t tint(QuadBatch& batch, const Color& a, const Color& b) {
    // Channels multiply one by one, so white tint leaves the sprite colour unchanged.
    return batch.pack_color(Color(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a));
}

}  // namespace

void Sprite::emit_tinted_quad(QuadBatch& batch, const Color& c, const Affine2d& transform) const {
    // The tinted, scaled and stretched variants draw nothing for animated sprites.
    if (hidden || sprite_kind == ANIMATED) return;
    emit_static(batch, transform, -pivot.x, -pivot.y, size.x - pivot.x, size.y - pivot.y, tint(batch, color, c));
}

void Sprite::emit_scaled_quad(QuadBatch& batch, const Color& c, const Vec2& position, const Vec2& scale,
                              const Affine2d& transform) const {
    if (hidden || sprite_kind == ANIMATED) return;
    // The pivot is scaled too, so it stays at position: pivot (16,16), size 32, scale 2 at
    // (100,100) spans 68 to 132.
    const float left = position.x - pivot.x * scale.x, top = position.y - pivot.y * scale.y;
    emit_static(batch, transform, left, top, left + size.x * scale.x, top + size.y * scale.y, tint(batch, color, c));
}

void Sprite::emit_stretched_quad(QuadBatch& batch, const Color& c, const Vec2& position, const Vec2& scale,
                                 const Affine2d& transform) const {
    // Position is the top-left corner here; the pivot plays no part.
    if (hidden || sprite_kind == ANIMATED) return;
    emit_static(batch, transform, position.x, position.y, position.x + size.x * scale.x, position.y + size.y * scale.y,
                tint(batch, color, c));
}

void Sprite::write_slice_quad(const Affine2d& transform, const Vec2 corners[4], float s0, float t0, float s1, float t1,
                              QuadVertex* vertices, uint32_t packed, const float r[4]) {
    auto at = [&](float s, float t) {
        const Vec2 top = corners[0] + (corners[1] - corners[0]) * s;
        const Vec2 bottom = corners[2] + (corners[3] - corners[2]) * s;
        return top + (bottom - top) * t;
    };
    // Source corners in the order top-left, top-right, bottom-left, bottom-right.
    const Vec2 uv[4] = {at(s0, t0), at(s1, t0), at(s0, t1), at(s1, t1)};
    write_quad(vertices, transform, r[0], r[1], r[2], r[3], uv, packed);
}

// ---------------------------------------------------------------------------

Ref<Sprite> get_sprite_by_script_name(const ScriptObject& name) {
    // Returns an empty Ref when the resource is missing or is not a Sprite.
    Ref<ResourceObject> resource = get_resource(Sprite::kind, name);
    if (!resource || !resource->get_class_record()->is_a(&Sprite::class_record)) return Ref<Sprite>();
    return Ref<Sprite>(resource);
}

// Same lookup as above, by C string name.
Ref<Sprite> get_sprite_by_c_string(const char* name) {
    Ref<ResourceObject> resource = get_resource(Sprite::kind, name);
    if (!resource || !resource->get_class_record()->is_a(&Sprite::class_record)) return Ref<Sprite>();
    return Ref<Sprite>(resource);
}

}  // namespace me
