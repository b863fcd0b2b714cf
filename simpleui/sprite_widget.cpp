/*
 * Draws one sprite, or the current frame of an animated one, inside the widget's frame. set_sprite
 * rewinds `playback` and starts the animation, and render later uses `playback.frame` to pick the
 * frame image. render then takes one of three paths: MODE_CENTER uniform scaling, nine-slicing for
 * bordered sprites, or a plain stretch. The tint is colour times the alpha from render_tree; that
 * alpha already includes this widget's `color.a`.
 */
#include "simpleui/sprite_widget.h"

#include <algorithm>
#include <cmath>

#include "render/quad_batch.h"

namespace me::simpleui {

ME_DEFINE_CLASS(SimpleUISprite, "SimpleUISprite", "SimpleUISprite", &SimpleUIWidget::class_record);

void SimpleUISprite::set_sprite(Sprite* new_sprite) {
    sprite = new_sprite;
    // Playback restarts looping from frame 0 with no time left on it, whatever the previous sprite
    // had reached.
    playback.flags = SpritePlayback::LOOPING | SpritePlayback::LOOP_CHOSEN;
    playback.frame = 0;
    playback.time_left = 0.0f;
    if (sprite) Sprite::start_animation(0.0f, *sprite, playback);
}

void SimpleUISprite::render(QuadBatch& batch, const Affine2d& transform, float alpha) {
    if (!sprite) return;
    const Color tint(color.r * alpha, color.g * alpha, color.b * alpha, alpha);
    const Sprite* image = sprite.get();
    if (sprite->is_animated()) {
        const int count = sprite->frames.count();
        if (count == 0) return;
        // The frame index is clamped, so a stale `playback.frame` from a longer animation still
        // picks a valid frame.
        const int frame = std::clamp(playback.frame, 0, count - 1);
        image = sprite->frames[frame].sprite.get();
        if (!image) return;
    }
    const Vec2 frame = frame_size;
    if (mode == MODE_CENTER) {
        const Vec2 size = image->size;
        float s = 1.0f;
        // The scale only shrinks. For a 200×50 sprite in a 100×50 frame, s = min(1, 0.5, 1) = 0.5.
        // A zero-sized axis leaves s alone.
        if (size.x > 0.0f) s = std::min(s, frame.x / size.x);
        if (size.y > 0.0f) s = std::min(s, frame.y / size.y);
        // The scaled sprite is centred and its scaled pivot is added. The result is floored to
        // whole units before `offset` is added.
        const Vec2 position(std::floor((frame.x - size.x * s) * 0.5f + s * image->pivot.x) + offset.x,
                            std::floor(s * image->pivot.y + (frame.y - size.y * s) * 0.5f) + offset.y);
        image->emit_scaled_quad(batch, tint, position, Vec2(s, s), transform);
        return;
    }
    if (image->has_border) {
        render_nine_slice(batch, *image, transform, tint);
        return;
    }
    // Each axis stretches independently. A 100-wide sprite in a 200-wide frame gets x scale 2, and
    // a zero-sized axis gets scale 0.
    const Vec2 scale(image->size.x > 0.0f ? frame.x / image->size.x : 0.0f,
                     image->size.y > 0.0f ? frame.y / image->size.y : 0.0f);
    image->emit_stretched_quad(batch, tint, offset, scale, transform);
}

void SimpleUISprite::render_nine_slice(QuadBatch& batch, const Sprite& image, const Affine2d& transform,
                                       const Color& tint) {
    // A hidden or zero-sized image emits no quads at all.
    if (image.hidden) return;
    const float left = image.border[Sprite::LEFT], right = image.border[Sprite::RIGHT];
    const float top = image.border[Sprite::TOP], bottom = image.border[Sprite::BOTTOM];
    const float w = image.size.x, h = image.size.y;
    if (w <= 0.0f || h <= 0.0f) return;
    const Vec2 frame = frame_size;
    // The borders shrink only when the frame is smaller than both together.
    const float kx = left + right > 0.0f ? std::min(1.0f, frame.x / (left + right)) : 1.0f;
    const float ky = top + bottom > 0.0f ? std::min(1.0f, frame.y / (top + bottom)) : 1.0f;
    // Example: with left = right = 10 and a 15-wide frame, kx = 0.75 and xs = {0, 7.5, 7.5, 15}.
    // The middle column gets zero width, while the texture coordinates in `us` stay unscaled.
    const float xs[4] = {0.0f, left * kx, frame.x - right * kx, frame.x};
    const float ys[4] = {0.0f, top * ky, frame.y - bottom * ky, frame.y};
    const float us[4] = {0.0f, left / w, 1.0f - right / w, 1.0f};
    const float vs[4] = {0.0f, top / h, 1.0f - bottom / h, 1.0f};
    // The image's own colour is multiplied in, which the centre and stretch paths leave to
    // emit_*_quad.
    const Color c(image.color.r * tint.r, image.color.g * tint.g, image.color.b * tint.b, image.color.a * tint.a);
    const uint32_t packed = c.pack();
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            QuadVertex* quad = batch.allocate_quads(image.texture(), 1);
            // If the batch refuses a quad, only that cell is skipped and the other cells are still
            // drawn.
            if (!quad) continue;
            const float cell[4] = {xs[col] + offset.x, ys[row] + offset.y, xs[col + 1] + offset.x,
                                   ys[row + 1] + offset.y};
            Sprite::write_slice_quad(transform, image.corner_uv, us[col], vs[row], us[col + 1], vs[row + 1], quad,
                                     packed, cell);
        }
    }
}

}  // namespace me::simpleui
