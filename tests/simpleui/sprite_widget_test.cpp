// The quads a sprite widget writes, read from the batch without a GL context.
#include "simpleui/sprite_widget.h"

#include <gtest/gtest.h>

#include <vector>

#include "render/quad_batch.h"
#include "support/script_fixture.h"

namespace me {
namespace {

using simpleui::SimpleUISprite;

// Builds a sprite with a w by h pixel rectangle over texture coordinates 0 to 1, which the tests
// then give borders, colours or use as animation frames.
Ref<Sprite> frame_sprite(float w, float h) {
    Ref<Sprite> s(new Sprite());
    const float uv[4] = {0, 0, 1, 1}, px[4] = {0, 0, w, h};
    s->init_frame(Color(), Vec2(), uv, nullptr, px, false);
    return s;
}

// The fixture observes its own batch, so every quad the widget writes comes back through on_flush
// instead of going to the GPU.
class SpriteWidgetQuads : public test::ScriptFixture, public QuadBatchObserver {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        // Plain memory lets the batch hold vertices without a GL context, which this suite never
        // creates.
        batch.use_plain_memory(true);
        batch.set_observer(this);
    }
    void on_flush(const Texture*, int quad_count, const QuadVertex* v) override {
        // Each flushed quad has four vertices, so 4 * quad_count are appended; appending keeps
        // every flush of one draw.
        vertices.insert(vertices.end(), v, v + 4 * quad_count);
    }
    void draw(SimpleUISprite& w, const Affine2d& transform, float alpha) {
        // Clearing first means vertices holds only the quads of this one begin, render and end.
        vertices.clear();
        batch.begin();
        w.render(batch, transform, alpha);
        batch.end();
    }
    QuadBatch batch;
    std::vector<QuadVertex> vertices;
};

TEST_F(SpriteWidgetQuads, NineSlicePiecesGoRowByRowWithShrunkBorders) {
    // With a 30 x 20 sprite and borders 10, 10, 5, 5, the texture splits at u = 10/30 and 20/30
    // and at v = 5/20 and 15/20, which us and vs below hold.
    Ref<Sprite> s = frame_sprite(30, 20);
    s->border[Sprite::LEFT] = 10;
    s->border[Sprite::RIGHT] = 10;
    s->border[Sprite::TOP] = 5;
    s->border[Sprite::BOTTOM] = 5;
    s->has_border = true;
    s->color = Color(1, 0.5f, 1, 1);
    SimpleUISprite w;
    w.set_sprite(s.get());
    w.offset = Vec2(1, 2);
    w.color = Color(0.5f, 1, 1, 0.25f);
    Affine2d move;
    move.translation = Vec2(100, 0);
    const struct {
        Vec2 frame;
        float xs[4], ys[4];
    } cases[] = {
        {{40, 30}, {0, 10, 30, 40}, {0, 5, 25, 30}},  // borders kept
        {{10, 6}, {0, 5, 5, 10}, {0, 3, 3, 6}},       // both shrunk: no middle
        {{15, 30}, {0, 7.5f, 7.5f, 15}, {0, 5, 25, 30}},
    };
    const float us[4] = {0, 1.0f / 3, 2.0f / 3, 1}, vs[4] = {0, 0.25f, 0.75f, 1};
    // Sprite colour x widget colour with the alpha passed down (0.5 here).
    const uint32_t packed = Color(0.5f * 0.5f, 0.5f * 0.5f, 0.5f, 0.5f).pack();
    for (const auto& c : cases) {
        w.frame_size = c.frame;
        draw(w, move, 0.5f);
        // Nine pieces of four vertices each, even when the middle column or row has zero width.
        ASSERT_EQ(vertices.size(), 36u);
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                const QuadVertex* q = &vertices[4 * (row * 3 + col)];
                const std::string at = std::to_string(c.frame.x) + " piece " + std::to_string(row * 3 + col);
                // Left-top and right-bottom corners.
                EXPECT_FLOAT_EQ(q[1].x, 100 + 1 + c.xs[col]) << at;
                EXPECT_FLOAT_EQ(q[1].y, 2 + c.ys[row]) << at;
                EXPECT_FLOAT_EQ(q[2].x, 100 + 1 + c.xs[col + 1]) << at;
                EXPECT_FLOAT_EQ(q[2].y, 2 + c.ys[row + 1]) << at;
                EXPECT_FLOAT_EQ(q[1].u, us[col]) << at;
                EXPECT_FLOAT_EQ(q[1].v, vs[row]) << at;
                EXPECT_FLOAT_EQ(q[2].u, us[col + 1]) << at;
                EXPECT_FLOAT_EQ(q[2].v, vs[row + 1]) << at;
                EXPECT_EQ(q[0].color, packed) << at;
            }
        }
    }
}

TEST_F(SpriteWidgetQuads, AnimatedSpritesShowThePlaybackFrameAndNoSpriteDrawsNothing) {
    Ref<Sprite> anim(new Sprite());
    anim->sprite_kind = Sprite::ANIMATED;
    for (float size : {4.0f, 8.0f}) {
        SpriteFrame frame;
        // Two frames of 4 and 8 pixels, so the drawn width shows which frame is playing.
        frame.sprite = frame_sprite(size, size);
        frame.duration = 0.1f;
        anim->frames.push_back(frame);
        anim->duration += 0.1f;
    }
    SimpleUISprite w;
    w.frame_size = Vec2(16, 16);
    w.mode = SimpleUISprite::MODE_CENTER;
    w.set_sprite(anim.get());
    // Setting a sprite starts playback at its first frame.
    EXPECT_EQ(w.playback.frame, 0);
    draw(w, Affine2d::identity(), 1.0f);
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_FLOAT_EQ(vertices[1].x, 6);  // a 4 x 4 frame centred in 16
    EXPECT_FLOAT_EQ(vertices[2].x, 10);
    w.playback.frame = 1;
    draw(w, Affine2d::identity(), 1.0f);
    ASSERT_EQ(vertices.size(), 4u);
    // The 8 x 8 frame centred in 16 spans (16 - 8) / 2 = 4 to 12.
    EXPECT_FLOAT_EQ(vertices[1].x, 4);
    EXPECT_FLOAT_EQ(vertices[2].x, 12);
    w.set_sprite(nullptr);
    EXPECT_EQ(w.playback.flags, 12);
    draw(w, Affine2d::identity(), 1.0f);
    // Without a sprite, render writes no quads at all.
    EXPECT_TRUE(vertices.empty());
}

}  // namespace
}  // namespace me
