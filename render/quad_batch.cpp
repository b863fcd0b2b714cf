/*
 * Quads are batched into one dynamic vertex buffer drawn through a fixed index pattern, two
 * triangles per quad. init builds the buffers, shader and geometry; begin, allocate_quads, flush
 * and end make up a pass. Quads build up in mapped vertex memory while the texture stays the same;
 * a texture change or a full buffer flushes first. flush unmaps, binds shader, render state,
 * geometry and texture, and issues one indexed draw. In plain-memory mode a heap array takes the
 * buffer's place and flush stops before any GL call; the free functions at the end write glyph
 * runs and lines through allocate_quads.
 */
#include "render/quad_batch.h"

#include <algorithm>

#include "core/app_state.h"
#include "core/log.h"
#include "core/name.h"
#include "render/gl_calls.h"
#include "render/render_state.h"
#include "render/renderer.h"
#include "render/shader.h"
#include "render/texture.h"
#include "render/vertex_buffer.h"
#include "render/vertex_geometry.h"
#include "render/view2d.h"

namespace me {

QuadBatch* g_quad_batch = nullptr;

namespace {

// This gives -1 when no name table exists.
int32_t intern_name(const char* text) { return g_names ? g_names->get_id(text) : -1; }

}  // namespace

QuadBatch::QuadBatch() = default;

// shutdown ends any pass and drops the GL objects; the plain vertex array is owned here and freed
// last.
QuadBatch::~QuadBatch() {
    shutdown();
    delete[] plain_vertices_;
}

void QuadBatch::init() {
    VertexDescription description;
    vertex_description_add(description, SEMANTIC_POSITION, FORMAT_FLOAT2);
    vertex_description_add(description, SEMANTIC_COLOR, FORMAT_COLOR);
    vertex_description_add(description, SEMANTIC_TEXCOORD, FORMAT_FLOAT2);

    vertex_buffer_ = new VertexBuffer();
    vertex_buffer_->create(description, k_max_vertices, USAGE_DYNAMIC);

    // Quad i uses vertices 4i..4i+3 as triangles (a, a+1, a+2) and (a+1, a+3, a+2). For example,
    // quad 2 gives 8,9,10,9,11,10. The highest index, 4095, fits in 16 bits.
    static uint16_t indices[k_max_indices];
    for (int i = 0; i < k_max_quads; ++i) {
        const uint16_t a = static_cast<uint16_t>(4 * i);
        uint16_t* q = indices + 6 * i;
        q[0] = a;
        q[1] = a + 1;
        q[2] = a + 2;
        q[3] = a + 1;
        q[4] = a + 3;
        q[5] = a + 2;
    }
    index_buffer_ = new IndexBuffer();
    if (index_buffer_->create(k_max_indices, USAGE_STATIC)) index_buffer_->upload(k_max_indices, indices);

    // Without a renderer this stays null, and flush then passes a null state.
    if (g_renderer)
        default_render_state_ = g_renderer->get_render_state(RenderState::DEPTH_OFF, RenderState::CULL_NONE,
                                                             RenderState::BLEND_PREMULTIPLIED);

    Shader* shader = new Shader();
    shader_ = shader;
    shader->add_attribute(intern_name("gl_Vertex"), SEMANTIC_POSITION, 2);
    shader->add_attribute(intern_name("gl_Color"), SEMANTIC_COLOR, 4);
    shader->add_attribute(intern_name("gl_MultiTexCoord0"), SEMANTIC_TEXCOORD, 2);
    Shader::Parameter& color = shader->samplers[shader->sampler_count++];
    color.name = Name::color().id;
    color.type = SHADER_TYPE_TEXTURE | static_cast<uint32_t>(Name::color().id);
    color.internal = false;
    color.location = -1;
    shader->kind = Shader::KIND_FIXED;
    shader->finish_built_in();
    // init carries on even when the shader did not load; only this flag records it.
    shader_valid_ = shader->is_loaded();

    geometry_ = new VertexGeometry();
    geometry_->set(shader, vertex_buffer_.get(), index_buffer_.get());
    initialized_ = true;
}

void QuadBatch::shutdown() {
    // The geometry and shader are unbound from the renderer when current, before their references
    // are dropped.
    if (in_pass_) end();
    unmap_vertices();
    if (g_renderer && g_renderer->current_geometry == geometry_.get()) VertexGeometry::bind(nullptr);
    geometry_.reset();
    if (g_renderer && g_renderer->current_shader() == shader()) g_renderer->bind_shader(nullptr);
    shader_.reset();
    vertex_buffer_.reset();
    index_buffer_.reset();
    default_render_state_ = nullptr;
    current_render_state_ = nullptr;
    current_texture_.reset();
    pending_quads_ = 0;
    initialized_ = false;
}

Shader* QuadBatch::shader() const { return static_cast<Shader*>(shader_.get()); }

// Pending quads are discarded, not drawn. The array is allocated once and kept when the mode is
// switched off.
void QuadBatch::use_plain_memory(bool on) {
    unmap_vertices();
    pending_quads_ = 0;
    plain_memory_ = on;
    if (on && !plain_vertices_) plain_vertices_ = new QuadVertex[k_max_vertices]();
}

void QuadBatch::begin() {
    in_pass_ = true;
    pending_quads_ = 0;
    current_render_state_ = default_render_state_;
}

QuadVertex* QuadBatch::map_vertices() {
    if (plain_memory_) return plain_vertices_;
    if (!vertex_buffer_) return nullptr;
    return static_cast<QuadVertex*>(vertex_buffer_->map());
}

void QuadBatch::unmap_vertices() {
    if (!mapped_vertices_) return;
    mapped_vertices_ = nullptr;
    if (!plain_memory_ && vertex_buffer_) vertex_buffer_->unmap();
}

QuadVertex* QuadBatch::allocate_quads_slow(Texture* texture, int n) {
    // A null-texture flag returns before any flush, so the current run goes on. A plain null
    // texture pointer is accepted.
    if (texture && texture->has(Texture::NULL_TEXTURE)) return nullptr;
    if (n <= 0 || n > k_max_quads) {
        log_error(String("Can't allocate %1 quads in the quad batch.").arg_int(n));
        return nullptr;
    }
    // For example, with 1000 pending and n 30, the total of 1030 exceeds 1024, so the run is
    // flushed and the new quads start at offset 0. flush unmaps, hence the remap below.
    if (pending_quads_ > 0 && (pending_quads_ + n > k_max_quads || texture != current_texture_.get())) flush();
    if (!mapped_vertices_) {
        mapped_vertices_ = map_vertices();
        if (!mapped_vertices_) return nullptr;
    }
    current_texture_ = texture;
    QuadVertex* out = mapped_vertices_ + 4 * pending_quads_;
    pending_quads_ += n;
    return out;
}

void QuadBatch::flush() {
    const int quads = pending_quads_;
    if (observer_ && quads > 0 && mapped_vertices_) observer_->on_flush(current_texture_.get(), quads, mapped_vertices_);
    unmap_vertices();
    pending_quads_ = 0;
    // The counters are reset before this return, so in plain memory, before init or without a
    // renderer, the quads reach only the observer.
    if (quads <= 0 || plain_memory_ || !initialized_ || !g_renderer) return;

    g_renderer->bind_shader(shader());
    RenderState* state = current_render_state_ ? current_render_state_ : default_render_state_;
    g_renderer->set_render_state(state);
    VertexGeometry::bind(geometry_.get());
    Texture* texture = current_texture_.get();
    g_renderer->bind_texture(0, GL_TEXTURE_2D, texture, texture ? texture->gl_name : 0);  // skipped when bound
    // A GL index buffer is read at offset 0; otherwise client-side index memory is passed.
    const void* indices = index_buffer_->gl_name ? nullptr : index_buffer_->memory;
    // For example, 10 quads draw vertices 0..39 with 60 indices, which is 20 triangles.
    g_gl.DrawRangeElements(GL_TRIANGLES, 0, static_cast<GLuint>(4 * quads - 1), 6 * quads, GL_UNSIGNED_SHORT, indices);
    g_renderer->triangles_this_frame += 2 * quads;
}

void QuadBatch::begin_view_pass(View2d& view) {
    // begin runs even when the renderer is not up, so drawing still gathers quads.
    if (g_renderer && g_renderer->initialized()) {
        g_renderer->bind_window_frame_buffer();
        g_renderer->set_camera(view, g_app ? g_app->screen_height : 0);
    }
    begin();
}

void QuadBatch::end() {
    if (pending_quads_ > 0) flush();
    unmap_vertices();
    in_pass_ = false;
    pending_quads_ = 0;
    current_texture_.reset();
    current_render_state_ = nullptr;
}

// ---------------------------------------------------------------------------

void write_quad_uv(QuadVertex* quad, const Affine2d& t, float left, float top, float right, float bottom, float u0,
                   float v0, float u1, float v1, uint32_t color) {
    const Vec2 corners[4] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
    write_quad(quad, t, left, top, right, bottom, corners, color);
}

void emit_glyph_quads(QuadBatch& batch, const GlyphQuad* glyphs, int count, Texture* texture, const Color& color,
                      const Affine2d& transform) {
    int done = 0;
    while (done < count) {
        // For example, 2500 glyphs go as chunks of 1024, 1024 and 452; a failed allocation
        // abandons the rest.
        const int chunk = std::min(count - done, static_cast<int>(QuadBatch::k_max_quads));
        QuadVertex* out = batch.allocate_quads(texture, chunk);
        if (!out) return;
        for (int i = 0; i < chunk; ++i) {
            const GlyphQuad& g = glyphs[done + i];
            const Color c(g.r * color.r, g.g * color.g, g.b * color.b, g.a * color.a);
            write_quad_uv(out + 4 * i, transform, g.left, g.top, g.right, g.bottom, g.u0, g.v0, g.u1, g.v1,
                          batch.pack_color(c));
        }
        done += chunk;
    }
}

void emit_text_quads(const Vec2& scale, const Vec2& offset, QuadBatch& batch, const GlyphQuad* glyphs, int count,
                     Texture* texture, const Color& color, const Affine2d& transform) {
    Affine2d local = Affine2d::scale(scale.x, scale.y);
    // The offset is set after the scale, so it is not scaled itself.
    local.translation = offset;
    emit_glyph_quads(batch, glyphs, count, texture, color, Affine2d::multiply(transform, local));
}

void emit_line_quad(QuadBatch& batch, const Vec2& p0, const Vec2& p1, Texture* texture, uint32_t packed_color) {
    QuadVertex* q = batch.allocate_quads(texture, 1);
    if (!q) return;
    // The normal is perpendicular to p1 - p0, at half a unit. For example, p0 (0,0) and p1 (10,0)
    // give n (0,-0.5) and corners (0,-0.5), (0,0.5), (10,-0.5), (10,0.5).
    const Vec2 n = Vec2(p1.y - p0.y, p0.x - p1.x).safe_normalized() * 0.5f;
    // The texture coordinates span one texel, or 0..1 when there is no texture.
    const Vec2 texel = texture ? texture->texel_size : Vec2(1.0f, 1.0f);
    const Vec2 points[4] = {p0 + n, p0 - n, p1 + n, p1 - n};
    const Vec2 uv[4] = {{texel.x, 0.0f}, {0.0f, 0.0f}, {texel.x, texel.y}, {0.0f, texel.y}};
    for (int i = 0; i < 4; ++i) q[i] = {points[i].x, points[i].y, packed_color, uv[i].x, uv[i].y};
}

}  // namespace me
