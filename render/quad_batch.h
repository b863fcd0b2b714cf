// The 2D quad batch every drawer writes into. Sprites, glyphs, lines and
// particles are written as textured, coloured quads straight into the mapped
// vertex buffer; the batch issues one indexed draw per run of consecutive
// quads that share a texture (at most 1024 quads a draw). It is the only place
// in the engine that issues a draw call.
//
// Colours are premultiplied by alpha; the batch blends with ONE and
// ONE_MINUS_SRC_ALPHA.
#pragma once
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/math.h"
#include "core/object.h"

namespace me {

class IndexBuffer;
class RenderState;
class Shader;
class Texture;
class VertexBuffer;
class View2d;
class VertexGeometry;

// One vertex of a quad: 20 bytes, tightly packed.
struct QuadVertex {
    float x, y;
    uint32_t color;  // packed: red in the lowest byte
    float u, v;
};
static_assert(sizeof(QuadVertex) == 20, "quad vertices are 20 bytes");

// Corner order of a quad's four vertices ("top" the smaller y, "left" the
// smaller x before transformation).
enum QuadCorner : int { CORNER_RIGHT_TOP = 0, CORNER_LEFT_TOP = 1, CORNER_RIGHT_BOTTOM = 2, CORNER_LEFT_BOTTOM = 3 };

// One laid-out glyph: colour (premultiplied), rectangle and texture
// rectangle, 12 floats.
struct GlyphQuad {
    float r, g, b, a;
    float left, top, right, bottom;
    float u0, v0, u1, v1;
};
static_assert(sizeof(GlyphQuad) == 48, "glyph quads are 12 floats");

// Sees every flush of the batch (tests): the texture of the run, its quad
// count and its 4 x count vertices, before they are drawn.
class QuadBatchObserver {
public:
    virtual ~QuadBatchObserver() = default;
    virtual void on_flush(const Texture* texture, int quad_count, const QuadVertex* vertices) = 0;
};

class QuadBatch {
public:
    static constexpr int k_max_quads = 1024;
    static constexpr int k_max_vertices = 4 * k_max_quads;
    static constexpr int k_max_indices = 6 * k_max_quads;

    QuadBatch();
    ~QuadBatch();
    QuadBatch(const QuadBatch&) = delete;
    QuadBatch& operator=(const QuadBatch&) = delete;

    // Creates the vertex buffer, the prefilled index buffer, the render
    // state, the shader and the geometry. Once, after the renderer.
    void init();
    bool initialized() const { return initialized_; }
    // Ends a pass in progress and releases the GL objects.
    void shutdown();

    // Starts a 2D pass: nothing pending, the batch's own render state.
    void begin();
    // Memory for n consecutive quads (4n vertices) that the caller fills
    // completely, or null: for the null texture (nothing is drawn and the
    // current run goes on), for n outside 1..1024, or when the buffer can't
    // be mapped. A texture change or a full buffer flushes first.
    QuadVertex* allocate_quads(Texture* texture, int n) {
        if (QuadVertex* out = extend_run(texture, n)) return out;
        return allocate_quads_slow(texture, n);
    }
    // The quick case of allocate_quads: n more quads for the run in
    // progress, with no flush and no mapping; null when that does not apply.
    QuadVertex* extend_run(Texture* texture, int n) {
        if (texture != current_texture_.get() || pending_quads_ <= 0 || n <= 0 || n > k_max_quads - pending_quads_ ||
            !mapped_vertices_)
            return nullptr;
        QuadVertex* out = mapped_vertices_ + 4 * pending_quads_;
        pending_quads_ += n;
        return out;
    }
    // Packs a colour, once for a run of quads in one colour.
    uint32_t pack_color(const Color& c) { return color_cache_.pack(c); }
    // Draws the pending quads.
    void flush();
    // Draws what is pending and finishes the pass.
    void end();
    // A pass over the window through a view (the scenes' and the clips'):
    // binds the window's frame buffer and sets the view as camera when the
    // renderer runs, then begin().
    void begin_view_pass(View2d& view);

    bool in_pass() const { return in_pass_; }
    int pending_quads() const { return pending_quads_; }
    Texture* current_texture() const { return current_texture_.get(); }
    RenderState* default_render_state() const { return default_render_state_; }
    Shader* shader() const;
    bool shader_valid() const { return shader_valid_; }

    // Seams for tests and benchmarks.
    void set_observer(QuadBatchObserver* observer) { observer_ = observer; }
    // Plain memory in place of the GL buffer: nothing is mapped, bound or
    // drawn; flushes reach only the observer. Needs no GL context.
    void use_plain_memory(bool on);

private:
    QuadVertex* allocate_quads_slow(Texture* texture, int n);
    QuadVertex* map_vertices();
    void unmap_vertices();

    bool initialized_ = false;
    bool in_pass_ = false;
    bool shader_valid_ = false;
    bool plain_memory_ = false;
    Ref<VertexBuffer> vertex_buffer_;
    Ref<IndexBuffer> index_buffer_;
    RenderState* default_render_state_ = nullptr;  // interned by the renderer
    Ref<EngineObject> shader_;
    Ref<VertexGeometry> geometry_;
    QuadVertex* mapped_vertices_ = nullptr;
    int32_t pending_quads_ = 0;
    Ref<Texture> current_texture_;
    RenderState* current_render_state_ = nullptr;
    QuadVertex* plain_vertices_ = nullptr;  // k_max_vertices, while plain memory is on
    QuadBatchObserver* observer_ = nullptr;
    ColorPackCache color_cache_;
};

extern QuadBatch* g_quad_batch;

#if defined(__SSE2__)
// Writes one quad from its corners' positions in vertex order, lo = (x0,
// y0, x1, y1) and hi = (x2, y2, x3, y3): one packed colour on all four, and
// the texture coordinates of the source rectangle's corners given in the
// order top-left, top-right, bottom-left, bottom-right (corner i takes the
// source corner of the same place: right-top the top-right, left-top the
// top-left, right-bottom the bottom-right, left-bottom the bottom-left).
inline void write_quad_corners(QuadVertex* quad, __m128 lo, __m128 hi, const Vec2 corner_uv[4], uint32_t color) {
    static_assert(sizeof(Vec2) == 8, "texture coordinates are packed pairs");
    // The 80 bytes of the quad as five 16-byte stores, put together from the
    // positions, the colour and the texture coordinates by shuffles.
    const __m128 c = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(color)));
    const __m128 top_uv = _mm_loadu_ps(&corner_uv[0].x);     // tl.u tl.v tr.u tr.v
    const __m128 bottom_uv = _mm_loadu_ps(&corner_uv[2].x);  // bl.u bl.v br.u br.v
    const __m128 tr_c = _mm_shuffle_ps(top_uv, c, _MM_SHUFFLE(0, 0, 3, 2));     // tr.u tr.v c c
    const __m128 v0_c = _mm_shuffle_ps(tr_c, lo, _MM_SHUFFLE(3, 2, 2, 1));      // tr.v c x1 y1
    const __m128 br_3 = _mm_shuffle_ps(bottom_uv, hi, _MM_SHUFFLE(3, 2, 3, 2));  // br.u br.v x3 y3
    const __m128 c_br = _mm_shuffle_ps(c, br_3, _MM_SHUFFLE(0, 0, 0, 0));       // c c br.u br.u
    const __m128 y3_c = _mm_shuffle_ps(br_3, c, _MM_SHUFFLE(0, 0, 3, 3));       // y3 y3 c c
    float* out = reinterpret_cast<float*>(quad);
    _mm_storeu_ps(out, _mm_shuffle_ps(lo, tr_c, _MM_SHUFFLE(0, 2, 1, 0)));              // x0 y0 c tr.u
    _mm_storeu_ps(out + 4, _mm_shuffle_ps(v0_c, v0_c, _MM_SHUFFLE(1, 3, 2, 0)));        // tr.v x1 y1 c
    _mm_storeu_ps(out + 8, _mm_movelh_ps(top_uv, hi));                                  // tl.u tl.v x2 y2
    _mm_storeu_ps(out + 12, _mm_shuffle_ps(c_br, br_3, _MM_SHUFFLE(2, 1, 2, 0)));       // c br.u br.v x3
    _mm_storeu_ps(out + 16, _mm_shuffle_ps(y3_c, bottom_uv, _MM_SHUFFLE(1, 0, 2, 0)));  // y3 c bl.u bl.v
}

// The rectangle given as (left, top, right, bottom) through the transform:
// corner x = (a * (right or left) + tx) + c * (top or bottom), y likewise
// with b, d and ty, two corners to a register.
inline void write_quad(QuadVertex* quad, const Affine2d& t, __m128 ltrb, const Vec2 corner_uv[4], uint32_t color) {
    static_assert(sizeof(Affine2d) == 24, "a 2D transform is its three columns");
    const __m128 axes = _mm_loadu_ps(&t.x_axis.x);  // a b c d
    const __m128 move = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&t.translation.x));
    const __m128 ab = _mm_movelh_ps(axes, axes);  // a b a b
    const __m128 cd = _mm_movehl_ps(axes, axes);  // c d c d
    const __m128 base = _mm_add_ps(_mm_mul_ps(ab, _mm_shuffle_ps(ltrb, ltrb, _MM_SHUFFLE(0, 0, 2, 2))),
                                   _mm_movelh_ps(move, move));
    const __m128 lo = _mm_add_ps(base, _mm_mul_ps(cd, _mm_shuffle_ps(ltrb, ltrb, _MM_SHUFFLE(1, 1, 1, 1))));
    const __m128 hi = _mm_add_ps(base, _mm_mul_ps(cd, _mm_shuffle_ps(ltrb, ltrb, _MM_SHUFFLE(3, 3, 3, 3))));
    write_quad_corners(quad, lo, hi, corner_uv, color);
}
#endif

// Writes one quad: the rectangle (left, top)-(right, bottom) through the
// transform, one packed colour on all four corners, and the texture
// coordinates of the source rectangle's corners given in the order
// top-left, top-right, bottom-left, bottom-right.
inline void write_quad(QuadVertex* quad, const Affine2d& t, float left, float top, float right, float bottom,
                       const Vec2 corner_uv[4], uint32_t color) {
#if defined(__SSE2__)
    write_quad(quad, t, _mm_setr_ps(left, top, right, bottom), corner_uv, color);
#else
    const float ax = t.x_axis.x, bx = t.x_axis.y, cx = t.y_axis.x, dx = t.y_axis.y;
    const float tx = t.translation.x, ty = t.translation.y;
    const float lx = ax * left + tx, ly = bx * left + ty, rx = ax * right + tx, ry = bx * right + ty;
    const float top_x = cx * top, top_y = dx * top, bottom_x = cx * bottom, bottom_y = dx * bottom;
    quad[0] = {rx + top_x, ry + top_y, color, corner_uv[1].x, corner_uv[1].y};
    quad[1] = {lx + top_x, ly + top_y, color, corner_uv[0].x, corner_uv[0].y};
    quad[2] = {rx + bottom_x, ry + bottom_y, color, corner_uv[3].x, corner_uv[3].y};
    quad[3] = {lx + bottom_x, ly + bottom_y, color, corner_uv[2].x, corner_uv[2].y};
#endif
}
// The same with a texture rectangle (u0, v0)-(u1, v1).
void write_quad_uv(QuadVertex* quad, const Affine2d& transform, float left, float top, float right, float bottom,
                   float u0, float v0, float u1, float v1, uint32_t color);

// A glyph run drawn with one texture: each glyph's colour times `color`,
// packed; runs of up to 1024 quads. Stops when an allocation fails.
void emit_glyph_quads(QuadBatch& batch, const GlyphQuad* glyphs, int count, Texture* texture, const Color& color,
                      const Affine2d& transform);
// As emit_glyph_quads under transform x (scale, then translate by offset).
void emit_text_quads(const Vec2& scale, const Vec2& offset, QuadBatch& batch, const GlyphQuad* glyphs, int count,
                     Texture* texture, const Color& color, const Affine2d& transform);
// A line one canvas unit wide from p0 to p1 (points already in canvas
// units). A line of no length draws nothing visible.
void emit_line_quad(QuadBatch& batch, const Vec2& p0, const Vec2& p1, Texture* texture, uint32_t packed_color);

}  // namespace me
