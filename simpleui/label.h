// A widget that shows one line of text in the "system" font, fitted into its
// frame: shrunk uniformly when it does not fit, never grown, and placed by
// its alignment on whole units.
#pragma once
#include <cstdint>

#include "core/string.h"
#include "render/font.h"
#include "simpleui/widget.h"

namespace me::simpleui {

class SimpleUILabel : public SimpleUIWidget {
    ME_DECLARE_CLASS()
public:
    // Horizontal modes in the low four bits, vertical ones in the next four.
    enum Alignment : uint32_t {
        ALIGN_LEFT = 0, ALIGN_RIGHT = 1, ALIGN_CENTER = 2, HORIZONTAL_MASK = 15,
        ALIGN_TOP = 0, ALIGN_BOTTOM = 16, ALIGN_MIDDLE = 32, VERTICAL_MASK = 240,
    };

    // Takes the "system" font (loading it on first use); none when missing.
    SimpleUILabel();

    void set_text(const char* utf8, int length);
    // Negative, zero and positive values: left / centre / right, and top /
    // centre / bottom.
    void set_alignment(int horizontal, int vertical);
    void render(QuadBatch& batch, const Affine2d& transform, float alpha) override;

    // Lays the text out again when it changed; the scale and position it is
    // drawn at in the frame.
    void fit(float* scale, Vec2* position);

    Ref<Font> font;
    TextLayout layout;
    bool layout_valid = true;
    uint32_t alignment = ALIGN_CENTER | ALIGN_MIDDLE;
    String text;
    Vec2 offset{0.0f, 0.0f};
};

}  // namespace me::simpleui
