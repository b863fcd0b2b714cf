// A widget that shows a sprite: centred in its frame and shrunk to fit
// (never enlarged), or stretched over the frame, nine-sliced when the sprite
// has borders.
#pragma once
#include <cstdint>

#include "render/sprite.h"
#include "simpleui/widget.h"

namespace me::simpleui {

class SimpleUISprite : public SimpleUIWidget {
    ME_DECLARE_CLASS()
public:
    enum Mode : int32_t { MODE_CENTER = 0, MODE_SCALE_TO_FILL = 1 };

    SimpleUISprite() { void_ = true; }

    // The sprite (null for none) with its playback started over.
    void set_sprite(Sprite* new_sprite);
    void render(QuadBatch& batch, const Affine2d& transform, float alpha) override;

    Ref<Sprite> sprite;
    SpritePlayback playback;
    int32_t mode = MODE_SCALE_TO_FILL;
    Vec2 offset{0.0f, 0.0f};

private:
    void render_nine_slice(QuadBatch& batch, const Sprite& image, const Affine2d& transform, const Color& tint);
};

}  // namespace me::simpleui
