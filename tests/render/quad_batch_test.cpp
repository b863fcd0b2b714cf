// The quad batch: runs and flushes seen through its observer (plain memory,
// no GL), the emitters' vertices, the GL calls of a flush, and premultiplied
// blending read back from a real GL context.
#include "render/quad_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_state.h"
#include "render/render_state.h"
#include "render/sprite.h"
#include "render/texture.h"
#include "render/view2d.h"
#include "render_test_support.h"

namespace me {
namespace {

// One observed flush: the texture drawn, the quad count and a copy of the 4 x quads vertices.
struct Flush {
    const Texture* texture;
    int quads;
    std::vector<QuadVertex> vertices;
};

class RecordingObserver : public QuadBatchObserver {
public:
    void on_flush(const Texture* texture, int quad_count, const QuadVertex* vertices) override {
        // The vertices are copied out, so the record does not depend on the batch's buffer after
        // the call.
        flushes.push_back({texture, quad_count, std::vector<QuadVertex>(vertices, vertices + 4 * quad_count)});
    }
    std::vector<Flush> flushes;
};

Ref<Texture> make_texture(uint32_t flags = 0, int width = 64, int height = 32) {
    Ref<Texture> t(new Texture());
    t->texture_flags = flags;
    t->width = width;
    t->height = height;
    // texel_size is one texel in texture coordinates; the line quads below take it as their u and
    // v extent.
    t->texel_size = Vec2(1.0f / float(width), 1.0f / float(height));
    return t;
}

// A batch on plain memory with an observer.
class PlainBatch : public ::testing::Test {
protected:
    void SetUp() override {
        batch.use_plain_memory(true);
        batch.set_observer(&observer);
    }
    QuadBatch batch;
    RecordingObserver observer;
    // The NULL_TEXTURE flag makes allocate_quads refuse the texture and return null.
    Ref<Texture> a = make_texture(), b = make_texture(), null_texture = make_texture(Texture::NULL_TEXTURE);
};

TEST_F(PlainBatch, RunsFlushOnTextureChangesAndAFullBuffer) {
    struct Step {
        char texture;  // 'a', 'b' or 'n' (the null texture)
        int quads;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::pair<char, int>> flushes;  // texture and quad count of each draw
    };
    // 1025 single quads, one more than the 1024 the buffer holds.
    std::vector<Step> many_a(1025, Step{'a', 1});
    // A flush happens when the texture changes or the next block would not fit in 1024 quads; a
    // block is never split: 1000 + 100 gives 1000 then 100, while 1000 + 24 fills exactly 1024 and
    // only the next quad flushes it.
    const Case cases[] = {
        {"1025 quads of one texture", many_a, {{'a', 1024}, {'a', 1}}},
        {"alternating textures", {{'a', 1}, {'b', 1}, {'a', 1}, {'b', 1}}, {{'a', 1}, {'b', 1}, {'a', 1}, {'b', 1}}},
        {"null quad inside a run", {{'a', 1}, {'n', 1}, {'a', 1}}, {{'a', 2}}},
        {"nothing allocated", {}, {}},
        {"only null quads", {{'n', 3}}, {}},
        {"a block that does not fit", {{'a', 1000}, {'a', 100}}, {{'a', 1000}, {'a', 100}}},
        {"exactly full", {{'a', 1000}, {'a', 24}, {'a', 1}}, {{'a', 1024}, {'a', 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        observer.flushes.clear();
        batch.begin();
        for (const Step& s : c.steps) {
            Texture* t = s.texture == 'a' ? a.get() : s.texture == 'b' ? b.get() : null_texture.get();
            QuadVertex* q = batch.allocate_quads(t, s.quads);
            if (s.texture == 'n') {
                EXPECT_EQ(q, nullptr);
                continue;
            }
            ASSERT_NE(q, nullptr);
            // Every vertex the allocation promises is written, so a block shorter than 4 x quads
            // would overrun.
            for (int i = 0; i < 4 * s.quads; ++i) q[i] = QuadVertex{float(i), 0, 0, 0, 0};
        }
        batch.end();
        ASSERT_EQ(observer.flushes.size(), c.flushes.size());
        for (size_t i = 0; i < c.flushes.size(); ++i) {
            // Only 'a' or 'b' appear in the expected flushes, since null quads never draw.
            EXPECT_EQ(observer.flushes[i].texture, c.flushes[i].first == 'a' ? a.get() : b.get()) << "draw " << i;
            EXPECT_EQ(observer.flushes[i].quads, c.flushes[i].second) << "draw " << i;
        }
        // After end the pass is closed and no texture or quads are left pending, so each case
        // starts clean.
        EXPECT_FALSE(batch.in_pass());
        EXPECT_EQ(batch.current_texture(), nullptr);
        EXPECT_EQ(batch.pending_quads(), 0);
    }
}

TEST_F(PlainBatch, TheQuadAfterAFlushStartsAgainAtVertexZero) {
    batch.begin();
    // A block of 1024 fills the buffer; the next quad flushes it and is handed the same start
    // address.
    QuadVertex* first = batch.allocate_quads(a.get(), 1024);
    QuadVertex* next = batch.allocate_quads(a.get(), 1);
    EXPECT_EQ(next, first);
    batch.end();
}

TEST_F(PlainBatch, RefusesQuadCountsOutsideOneTo1024) {
    batch.begin();
    ASSERT_NE(batch.allocate_quads(a.get(), 3), nullptr);
    // Zero, negatives and anything above 1024 give null and leave the three pending quads
    // untouched.
    for (int n : {0, -1, -5000, 1025, 1 << 30}) {
        EXPECT_EQ(batch.allocate_quads(a.get(), n), nullptr) << n;
        EXPECT_EQ(batch.pending_quads(), 3) << n;
    }
    batch.end();
    ASSERT_EQ(observer.flushes.size(), 1u);
    EXPECT_EQ(observer.flushes[0].quads, 3);
}

TEST_F(PlainBatch, GlyphRunsAreDrawnInChunksOf1024) {
    // 2500 glyphs split into 1024 + 1024 + 452.
    std::vector<GlyphQuad> glyphs(2500, GlyphQuad{1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1});
    batch.begin();
    emit_glyph_quads(batch, glyphs.data(), int(glyphs.size()), a.get(), Color(), Affine2d::identity());
    batch.end();
    ASSERT_EQ(observer.flushes.size(), 3u);
    EXPECT_EQ(observer.flushes[0].quads, 1024);
    EXPECT_EQ(observer.flushes[1].quads, 1024);
    EXPECT_EQ(observer.flushes[2].quads, 452);
}

void expect_vertex(const QuadVertex& v, float x, float y, float u, float tv, uint32_t color) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.u, u);
    EXPECT_FLOAT_EQ(v.v, tv);
    EXPECT_EQ(v.color, color) << std::hex << v.color;
}

TEST_F(PlainBatch, TextQuadsAreScaledOffsetTransformedAndTinted) {
    // One glyph at (1, 2)-(3, 5) with texture rectangle (0.25, 0.5)-(0.5, 1),
    // half-transparent red (premultiplied), tinted by half green-white.
    const GlyphQuad g{0.5f, 0, 0, 0.5f, 1, 2, 3, 5, 0.25f, 0.5f, 0.5f, 1.0f};
    // The translation is applied after scale (2, 2) and offset (-1, -1): right x = 100 + 2 x 3 - 1
    // = 105, top y = 10 + 2 x 2 - 1 = 13.
    Affine2d move;
    move.translation = Vec2(100, 10);
    batch.begin();
    emit_text_quads(Vec2(2, 2), Vec2(-1, -1), batch, &g, 1, a.get(), Color(1, 1, 1, 0.5f), move);
    batch.end();
    ASSERT_EQ(observer.flushes.size(), 1u);
    const std::vector<QuadVertex>& v = observer.flushes[0].vertices;
    // The glyph colour (0.5, 0, 0, 0.5) times the tint (1, 1, 1, 0.5) channel by channel gives
    // (0.5, 0, 0, 0.25).
    const uint32_t color = Color(0.5f, 0, 0, 0.25f).pack();
    // Corners: right-top, left-top, right-bottom, left-bottom.
    expect_vertex(v[0], 100 + 2 * 3 - 1, 10 + 2 * 2 - 1, 0.5f, 0.5f, color);
    expect_vertex(v[1], 100 + 2 * 1 - 1, 10 + 2 * 2 - 1, 0.25f, 0.5f, color);
    expect_vertex(v[2], 100 + 2 * 3 - 1, 10 + 2 * 5 - 1, 0.5f, 1.0f, color);
    expect_vertex(v[3], 100 + 2 * 1 - 1, 10 + 2 * 5 - 1, 0.25f, 1.0f, color);
}

TEST_F(PlainBatch, LineQuadsAreOneUnitWideWithTexelCoordinates) {
    batch.begin();
    // From (10, 20) to (10, 30): length 10, so the half-width normal is 0.5 x (10, 0) / 10 = (0.5,
    // 0) and the corners sit at x 9.5 and 10.5.
    emit_line_quad(batch, Vec2(10, 20), Vec2(10, 30), a.get(), 0xFF00FF00u);
    // A zero-length line must not divide by zero; EXPECT_FLOAT_EQ below fails on NaN.
    emit_line_quad(batch, Vec2(5, 5), Vec2(5, 5), a.get(), 0xFF00FF00u);  // no length: finite, empty
    batch.end();
    ASSERT_EQ(observer.flushes.size(), 1u);
    const std::vector<QuadVertex>& v = observer.flushes[0].vertices;
    // n = 0.5 * (p1.y - p0.y, p0.x - p1.x) / length = (0.5, 0).
    expect_vertex(v[0], 10.5f, 20, 1.0f / 64, 0, 0xFF00FF00u);
    expect_vertex(v[1], 9.5f, 20, 0, 0, 0xFF00FF00u);
    expect_vertex(v[2], 10.5f, 30, 1.0f / 64, 1.0f / 32, 0xFF00FF00u);
    expect_vertex(v[3], 9.5f, 30, 0, 1.0f / 32, 0xFF00FF00u);
    for (int i = 4; i < 8; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, 5);
        EXPECT_FLOAT_EQ(v[i].y, 5);
    }
}

TEST(SliceQuad, CoordinatesInterpolateTheSpriteCornersAtTheFractions) {
    // A rotated source: top-left (0, 0), top-right (1, 0), bottom-left (0, 2), bottom-right (4, 2).
    const Vec2 corners[4] = {{0, 0}, {1, 0}, {0, 2}, {4, 2}};
    // The quad's positions come from rect as left, top, right, bottom: x in {10, 30}, y in {20,
    // 60}.
    const float rect[4] = {10, 20, 30, 60};
    QuadVertex v[4];
    Sprite::write_slice_quad(Affine2d::identity(), corners, 0.25f, 0.5f, 0.75f, 1.0f, v, 7u, rect);
    // (s, t) -> top = (s, 0), bottom = (4s, 2); mix by t.
    auto at = [](float s, float t) { return Vec2(s + (4 * s - s) * t, 2 * t); };
    // Corner 0 (right-top) takes s = 0.75 and t = 0.5: at(0.75, 0.5) = (0.75 + 2.25 x 0.5, 1) =
    // (1.875, 1).
    const Vec2 expected[4] = {at(0.75f, 0.5f), at(0.25f, 0.5f), at(0.75f, 1.0f), at(0.25f, 1.0f)};
    const float xs[4] = {30, 10, 30, 10}, ys[4] = {20, 20, 60, 60};
    for (int i = 0; i < 4; ++i) expect_vertex(v[i], xs[i], ys[i], expected[i].x, expected[i].y, 7u);
}

// ---------------------------------------------------------------------------
// The GL calls of a flush (recorded, no driver).

class BatchCalls : public test::RecordingRendererFixture {
protected:
    // init issues GL calls into the recorder; take() drops them so each test sees only its own
    // calls.
    void SetUp() override {
        RecordingRendererFixture::SetUp();
        batch.init();
        gl->take();
    }
    void TearDown() override {
        batch.shutdown();
        RecordingRendererFixture::TearDown();
    }
    QuadBatch batch;
};

TEST_F(BatchCalls, AFlushSetsPremultipliedBlendingBindsTheTextureAndDrawsTheRangeOnce) {
    ASSERT_TRUE(batch.shader_valid());
    RenderState* state = batch.default_render_state();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->depth, RenderState::DEPTH_OFF);
    EXPECT_EQ(state->cull, RenderState::CULL_NONE);
    EXPECT_EQ(state->blend_src, static_cast<GLenum>(GL_ONE));
    EXPECT_EQ(state->blend_dst, static_cast<GLenum>(GL_ONE_MINUS_SRC_ALPHA));

    Ref<Texture> a = make_texture(), b = make_texture();
    // The destructor resets the fake names even when an ASSERT leaves the test early, so the
    // textures go with name 0.
    struct FakeNames {  // never handed to a driver
        Texture *a, *b;
        ~FakeNames() { a->gl_name = b->gl_name = 0; }
    } names{a.get(), b.get()};
    a->gl_name = 7;
    b->gl_name = 9;
    // Unit 2 is made active first to show that the flush selects unit 0 itself and leaves it
    // active.
    renderer->set_active_texture_unit(2);
    const int32_t triangles = renderer->triangles_this_frame;
    batch.begin();
    ASSERT_NE(batch.allocate_quads(a.get(), 3), nullptr);
    ASSERT_NE(batch.allocate_quads(b.get(), 2), nullptr);
    ASSERT_NE(batch.allocate_quads(b.get(), 1), nullptr);
    batch.end();
    const std::string calls = gl->take_joined();
    EXPECT_NE(calls.find("BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA)"), std::string::npos) << calls;
    // Three quads are vertices 0..11 with 6 indices each, 18 in all; b's 2 + 1 quads join one run
    // and give the same numbers.
    const size_t bind_a = calls.find("ActiveTexture(GL_TEXTURE0); BindTexture(GL_TEXTURE_2D, 7); DrawRangeElements(0, 11, 18)");
    const size_t bind_b = calls.find("BindTexture(GL_TEXTURE_2D, 9); DrawRangeElements(0, 11, 18)");
    EXPECT_NE(bind_a, std::string::npos) << calls;
    EXPECT_NE(bind_b, std::string::npos) << calls;
    EXPECT_LT(bind_a, bind_b);
    // Six quads drawn, two triangles each.
    EXPECT_EQ(renderer->triangles_this_frame - triangles, 12);
    EXPECT_EQ(renderer->active_texture_unit(), 0);

    // The texture stays bound: the next pass with it binds nothing.
    batch.begin();
    // One quad is vertices 0..3 with 6 indices.
    ASSERT_NE(batch.allocate_quads(b.get(), 1), nullptr);
    batch.end();
    const std::string again = gl->take_joined();
    EXPECT_EQ(again.find("BindTexture"), std::string::npos) << again;
    EXPECT_NE(again.find("DrawRangeElements(0, 3, 6)"), std::string::npos) << again;
}

TEST_F(BatchCalls, APassThatAllocatesNothingDrawsNothing) {
    batch.begin();
    batch.end();
    // No quads means no run, so the end of the pass issues no draw.
    EXPECT_EQ(gl->take_joined().find("DrawRangeElements"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Real pixels.

class BatchPixels : public test::GlFixture {
protected:
    void SetUp() override {
        GlFixture::SetUp();
        if (IsSkipped()) return;
        batch.init();
        // Viewport and canvas both match the window, so one canvas unit is one pixel.
        view.set_viewport_size(k_width, k_height);
        view.set_canvas_size(k_width, k_height);
    }
    void TearDown() override {
        batch.shutdown();
        GlFixture::TearDown();
    }
    QuadBatch batch;
    View2d view;
};

TEST_F(BatchPixels, AHalfTransparentTintedSpriteBlendsPremultipliedOverTheClearColour) {
    ASSERT_TRUE(renderer->white_sprite);
    const Sprite* white = static_cast<const Sprite*>(renderer->white_sprite.get());
    renderer->clear_color[0] = 0.0f;
    renderer->clear_color[1] = 0.0f;
    renderer->clear_color[2] = 1.0f;
    renderer->clear_color[3] = 1.0f;
    // The clear colour is opaque blue, the destination the sprite blends over.
    renderer->clear();
    renderer->set_camera(view, k_height);
    batch.begin();
    // Red at half alpha, premultiplied: (0.5, 0, 0, 0.5); the white sprite is
    // 1 x 1, so it is scaled up to 40 x 20 at (20, 30).
    Affine2d place = Affine2d::scale(40, 20);
    place.translation = Vec2(20, 30);
    white->emit_tinted_quad(batch, Color(0.5f, 0, 0, 0.5f), place);
    batch.end();
    // Inside: src + dst x (1 - src alpha) = (0.5, 0, 0.5).
    const auto inside = pixel(40, k_height - 1 - 40);
    // The quad covers canvas (40, 40); GL reads rows from the bottom, so canvas y becomes k_height
    // - 1 - y. Blend: (0.5, 0, 0) + (0, 0, 1) x (1 - 0.5) = (0.5, 0, 0.5), about 128 of 255.
    EXPECT_NEAR(inside.r, 128, 2) << to_string(inside);
    EXPECT_NEAR(inside.g, 0, 1) << to_string(inside);
    EXPECT_NEAR(inside.b, 128, 2) << to_string(inside);
    const auto outside = pixel(70, k_height - 1 - 40);
    EXPECT_EQ(outside.b, 255) << to_string(outside);
    EXPECT_EQ(outside.r, 0) << to_string(outside);
    // The quad covers exactly x 20..59, y 30..49.
    EXPECT_NEAR(pixel(20, k_height - 1 - 30).r, 128, 2);
    // 20 + 40 = 60 and 30 + 20 = 50 are the first pixels past the right and bottom edges.
    EXPECT_EQ(pixel(60, k_height - 1 - 30).r, 0);
    EXPECT_EQ(pixel(20, k_height - 1 - 50).r, 0);
}

}  // namespace
}  // namespace me
