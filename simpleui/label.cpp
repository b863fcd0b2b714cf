/*
 * Lays out one line of text lazily and draws it fitted into the widget's frame. Changing the text
 * or the alignment only marks the layout stale. fit then redoes the layout on demand and derives
 * one uniform scale and a floored position from the alignment bits. render calls fit each time and
 * emits the laid-out quads at that scale, at the position plus offset, tinted by color and alpha.
 */
#include "simpleui/label.h"

#include <algorithm>
#include <cmath>

#include "core/wide_string.h"
#include "render/quad_batch.h"

namespace me::simpleui {

ME_DEFINE_CLASS(SimpleUILabel, "SimpleUILabel", "SimpleUILabel", &SimpleUIWidget::class_record);

SimpleUILabel::SimpleUILabel() {
    void_ = true;
    font = get_font("system");
}

void SimpleUILabel::set_text(const char* utf8, int length) {
    text = String(utf8, length);
    layout_valid = false;
}

void SimpleUILabel::set_alignment(int horizontal, int vertical) {
    // Negative, zero and positive pick left, centre and right. For example, (-3, 5) gives
    // ALIGN_LEFT | ALIGN_BOTTOM = 16, while a negative vertical adds nothing because ALIGN_TOP is
    // 0.
    alignment = horizontal < 0 ? ALIGN_LEFT : horizontal == 0 ? ALIGN_CENTER : ALIGN_RIGHT;
    if (vertical == 0) alignment |= ALIGN_MIDDLE;
    else if (vertical > 0) alignment |= ALIGN_BOTTOM;
    layout_valid = false;
}

void SimpleUILabel::fit(float* scale, Vec2* position) {
    if (!layout_valid) {
        if (font && text.length() > 0) {
            WideString wide;
            utf8_to_utf16(text.c_str(), text.length(), wide);
            // The text is laid out as UTF-16 and only the horizontal bits are passed, because
            // vertical placement is done by fit below.
            layout_text(layout, *font, reinterpret_cast<const uint16_t*>(wide.c_str()), wide.length(), -1.0f,
                        static_cast<int>(alignment & HORIZONTAL_MASK), 1.0f);
        } else {
            layout.clear();
        }
        layout_valid = true;
    }
    const float width = layout.box_width, height = layout.box_height;
    float s = 1.0f;
    // The scale is the smaller of 1 and each frame-to-box ratio, so text only shrinks: a 200-wide
    // box in a 100-wide frame gives 0.5. An empty box leaves that axis out.
    if (width > 0.0f) s = std::min(s, frame_size.x / width);
    if (height > 0.0f) s = std::min(s, frame_size.y / height);
    float x = 0.0f, y = 0.0f;
    switch (alignment & HORIZONTAL_MASK) {
        // Positions are floored to whole units. For example, centring a 50-wide scaled box in a
        // 101-wide frame gives floor(25.5) = 25.
        case ALIGN_RIGHT: x = std::floor(frame_size.x - width * s); break;
        case ALIGN_CENTER: x = std::floor((frame_size.x - width * s) * 0.5f); break;
        default: break;
    }
    switch (alignment & VERTICAL_MASK) {
        case ALIGN_BOTTOM: y = std::floor(frame_size.y - height * s); break;
        case ALIGN_MIDDLE: y = std::floor((frame_size.y - height * s) * 0.5f); break;
        default: break;
    }
    *scale = s;
    *position = Vec2(x, y);
}

void SimpleUILabel::render(QuadBatch& batch, const Affine2d& transform, float alpha) {
    float s = 1.0f;
    Vec2 position;
    fit(&s, &position);
    if (layout.quads.count() == 0 || !font) return;
    // The RGB channels are multiplied by alpha and the tint's alpha is alpha itself, so color.a
    // does not enter the tint.
    const Color tint(color.r * alpha, color.g * alpha, color.b * alpha, alpha);
    emit_text_quads(Vec2(s, s), position + offset, batch, layout.quads.data(), layout.quads.count(),
                    font->texture.get(), tint, transform);
}

}  // namespace me::simpleui
