// Real rendering under X (Mesa), read back with glReadPixels: clearing,
// the three buffer paths, views placed in letterboxed windows, and the
// buffers' binds. Draw calls here are test-only.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/cvar.h"
#include "render/frame_buffer.h"
#include "render/shader.h"
#include "render/vertex_buffer.h"
#include "render/vertex_geometry.h"
#include "render/view2d.h"
#include "render_test_support.h"

namespace me {
namespace {

using test::GlFixture;

// Laid out to match position_color_description(): 3 floats and a 32-bit colour make the 16-byte
// stride. The colour is read as bytes R, G, B, A in memory, so on a little-endian host 0xFF0000FF
// reads back as 255,0,0 and 0xFF00FF00 as 0,255,0.
struct ColoredVertex {
    float x, y, z;
    uint32_t color;
};

// The elements are added in ColoredVertex's field order, so the offsets match the struct.
VertexDescription position_color_description() {
    VertexDescription d;
    vertex_description_add(d, SEMANTIC_POSITION, FORMAT_FLOAT3);
    vertex_description_add(d, SEMANTIC_COLOR, FORMAT_COLOR);
    return d;
}

// An axis-aligned rectangle as four vertices (one colour per corner).
void rectangle(ColoredVertex out[4], float x0, float y0, float x1, float y1, float z, const uint32_t colors[4]) {
    // With y growing upward the corners run counter-clockwise, which is GL's default front face.
    out[0] = {x0, y0, z, colors[0]};
    out[1] = {x1, y0, z, colors[1]};
    out[2] = {x1, y1, z, colors[2]};
    out[3] = {x0, y1, z, colors[3]};
}

// Two triangles share the diagonal 0–2, and each keeps the corners' winding.
const uint16_t k_quad_indices[6] = {0, 1, 2, 0, 2, 3};

// Test-only draw of a bound geometry's six indices.
void draw_quad(VertexGeometry& geometry) {
    // Binding the geometry also sets up its index buffer. The pointer below is then an offset of 0
    // into the bound element buffer when the indices live in GL, or the client memory itself
    // otherwise.
    VertexGeometry::bind(&geometry);
    IndexBuffer* ib = geometry.index_buffer.get();
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, ib->gl_name ? nullptr : ib->memory);
}

// With both matrices at identity, vertex coordinates are clip coordinates, so -1 to 1 spans the
// whole viewport.
void identity_matrices() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

class GlRender : public GlFixture {
protected:
    // Buffers and a geometry for one rectangle through `shader`.
    struct Quad {
        // Members are destroyed in reverse order, so the geometry's reference goes first, before
        // the buffers it refers to.
        Ref<VertexBuffer> vertices{new VertexBuffer()};
        Ref<IndexBuffer> indices{new IndexBuffer()};
        Ref<VertexGeometry> geometry{new VertexGeometry()};
    };
    // A failed ASSERT_* here returns from this helper only. The calling test goes on.
    void make_quad(Quad& q, Shader* shader, const ColoredVertex v[4]) {
        ASSERT_TRUE(q.vertices->create(position_color_description(), 4, USAGE_STATIC));
        ASSERT_TRUE(q.vertices->upload(v, 4));
        ASSERT_TRUE(q.indices->create(6, USAGE_STATIC));
        ASSERT_TRUE(q.indices->upload(6, k_quad_indices));
        q.geometry->set(shader, q.vertices.get(), q.indices.get());
    }
};

TEST_F(GlRender, InitLeavesTheDefaultStateInTheDriver) {
    // The state init leaves in the driver: only GL_TEXTURE_2D is enabled, and depth writes are
    // off.
    const struct {
        GLenum cap;
        bool on;
    } caps[] = {{GL_DEPTH_TEST, false}, {GL_CULL_FACE, false}, {GL_BLEND, false},   {GL_TEXTURE_2D, true},
                {GL_DITHER, false},     {GL_FOG, false},       {GL_LIGHTING, false}, {GL_SCISSOR_TEST, false},
                {GL_ALPHA_TEST, false}};
    for (const auto& c : caps) EXPECT_EQ(glIsEnabled(c.cap) == GL_TRUE, c.on) << c.cap;
    GLboolean depth_writes = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
    EXPECT_EQ(depth_writes, GL_FALSE);
    // The frame's state switches them on as the frame loop needs.
    renderer->begin_frame();
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLint func = 0, face = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    glGetIntegerv(GL_CULL_FACE_MODE, &face);
    EXPECT_EQ(func, GL_LESS);
    EXPECT_EQ(face, GL_BACK);
}

TEST_F(GlRender, ClearPaintsTheClearColourAndLeavesTheClearStateCurrent) {
    renderer->clear_screen = true;
    renderer->clear_color[0] = 0.2f;
    renderer->clear_color[1] = 0.4f;
    renderer->clear_color[2] = 0.6f;
    renderer->begin_frame();
    renderer->end_frame();
    // The clear colour is scaled to bytes: 0.2, 0.4 and 0.6 times 255 give 51, 102 and 153, at
    // both a near corner and the far one.
    EXPECT_EQ(to_string(pixel(5, 5)), "51,102,153");
    EXPECT_EQ(to_string(pixel(k_width - 1, k_height - 1)), "51,102,153");
    // Clearing leaves the clear state as the current one, so the next set_render_state compares
    // against it.
    EXPECT_EQ(renderer->current_render_state(), renderer->clear_render_state());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The 32×32 colour and depth renderbuffers match the viewport set below.
TEST_F(GlRender, ClearAfterAStateWithoutDepthWritesStillClearsDepth) {
    GLuint buffers[2];
    glGenRenderbuffers(2, buffers);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 32, 32);
    glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, 32, 32);
    {
        Ref<FrameBufferObject> fbo(new FrameBufferObject());
        ASSERT_TRUE(fbo->create());
        fbo->set_color_render_buffer(0, buffers[0]);
        fbo->set_depth_render_buffer(buffers[1]);
        bind_frame_buffer(fbo.get());
        ASSERT_TRUE(fbo->complete);
        glViewport(0, 0, 32, 32);
        identity_matrices();
        renderer->clear();
        // A rectangle at depth 0.5 written with depth writes on.
        renderer->set_render_state(renderer->get_render_state(RenderState::DEPTH_LESS | RenderState::DEPTH_WRITE, 0, 0));
        const uint32_t white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
        ColoredVertex v[4];
        // With identity matrices, z = 0 lands at window depth (0 + 1) / 2 = 0.5 under the default
        // depth range, which is what the first read expects.
        rectangle(v, -1, -1, 1, 1, 0, white);
        Quad q;
        make_quad(q, renderer->fixed_shader(), v);
        draw_quad(*q.geometry);
        float depth = 0;
        glReadPixels(16, 16, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        EXPECT_NEAR(depth, 0.5f, 0.01f);
        // Depth writes off, then the clear.
        renderer->set_render_state(renderer->get_render_state(RenderState::DEPTH_LESS, 0, 0));
        // The state now has depth writes off, yet the depth reads back as 1.0. clear() has to
        // enable writes itself, or the 0.5 would survive.
        renderer->clear();
        glReadPixels(16, 16, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        EXPECT_NEAR(depth, 1.0f, 0.001f);
        EXPECT_EQ(to_string(pixel(16, 16)), "0,0,0");
        VertexGeometry::bind(nullptr);
        bind_frame_buffer(nullptr);
    }
    glDeleteRenderbuffers(2, buffers);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A frame buffer with no attachments: the bind runs the completeness test, marks it failed and
// logs the status.
TEST_F(GlRender, IncompleteFrameBufferIsReported) {
    Ref<FrameBufferObject> fbo(new FrameBufferObject());
    ASSERT_TRUE(fbo->create());
    bind_frame_buffer(fbo.get());
    EXPECT_TRUE(fbo->completeness_tested);
    EXPECT_FALSE(fbo->complete);
    EXPECT_NE(new_log().find("Frame buffer: Completeness test failed ("), std::string::npos);
    bind_frame_buffer(nullptr);
}

// no_vbo drives the opengl::no_vbo cvar. vertex_arrays masks the driver's vertex-array-object
// support for one path.
struct BufferPath {
    const char* name;
    bool no_vbo;
    bool vertex_arrays;
};

TEST_F(GlRender, TheSameQuadGivesTheSamePixelsOnEveryBufferPath) {
    const BufferPath paths[] = {
        {"GL buffers with a vertex array object", false, true},
        {"GL buffers without a vertex array object", false, false},
        {"client memory", true, true},
    };
    // Four different corner colours, interpolated across the rectangle, so a stream with wrong
    // offsets or strides shows up in the compared pixels.
    const uint32_t corners[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    ColoredVertex v[4];
    rectangle(v, -0.5f, -0.5f, 0.5f, 0.75f, 0, corners);
    std::vector<unsigned char> reference;
    const bool have_vertex_arrays = g_gl_features.vertex_array_objects;
    for (const BufferPath& path : paths) {
        g_cvars->set_text("opengl::no_vbo", path.no_vbo ? "1" : "0");
        // Masks the feature per path. The driver's own value is restored after the loop.
        g_gl_features.vertex_array_objects = have_vertex_arrays && path.vertex_arrays;
        glViewport(0, 0, k_width, k_height);
        identity_matrices();
        renderer->clear();
        {
            Quad q;
            make_quad(q, renderer->fixed_shader(), v);
            // Each path's buffers end up where it asked: client memory has no GL name, and only
            // the GL-buffer path with vertex arrays gets a vertex array object.
            EXPECT_EQ(q.vertices->gl_name == 0, path.no_vbo) << path.name;
            EXPECT_EQ(q.geometry->vertex_array != 0, !path.no_vbo && path.vertex_arrays) << path.name;
            draw_quad(*q.geometry);
            VertexGeometry::bind(nullptr);
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << path.name;
        std::vector<unsigned char> pixels = read_rect(0, 0, k_width, k_height);
        // The centre is covered, a corner is not.
        EXPECT_NE(to_string(pixel(k_width / 2, k_height / 2)), "0,0,0") << path.name;
        EXPECT_EQ(to_string(pixel(2, 2)), "0,0,0") << path.name;
        // The first path's frame becomes the reference, and each later one must match it byte for
        // byte.
        if (reference.empty())
            reference = pixels;
        else
            EXPECT_TRUE(pixels == reference) << path.name;
    }
    g_gl_features.vertex_array_objects = have_vertex_arrays;
}

TEST_F(GlRender, GeometriesSwitchBetweenPathsWithoutLeftoverStreams) {
    const uint32_t red[4] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
    const uint32_t green[4] = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
    ColoredVertex left[4], right[4];
    rectangle(left, -1, -1, 0, 1, 0, red);
    rectangle(right, 0, -1, 1, 1, 0, green);
    identity_matrices();
    glViewport(0, 0, k_width, k_height);
    renderer->clear();
    Quad a;
    make_quad(a, renderer->fixed_shader(), left);
    // b is built in client memory and a in GL buffers. The cvar is reset afterwards so later
    // buffers use GL again.
    g_cvars->set_text("opengl::no_vbo", "1");
    Quad b;
    make_quad(b, renderer->fixed_shader(), right);
    g_cvars->set_text("opengl::no_vbo", "0");
    // Two rounds, so each switch, GL to client and client to GL, happens at least twice. A stale
    // stream from either path would miscolour a half.
    for (int round = 0; round < 2; ++round) {
        draw_quad(*a.geometry);
        draw_quad(*b.geometry);
    }
    // A quarter of the width lies in a's left half, and three quarters in b's right half.
    EXPECT_EQ(to_string(pixel(k_width / 4, k_height / 2)), "255,0,0");
    EXPECT_EQ(to_string(pixel(3 * k_width / 4, k_height / 2)), "0,255,0");
    VertexGeometry::bind(nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

struct LetterboxCase {
    float viewport_w, viewport_h;
    int x, y, w, h;  // the GL viewport, y from the bottom
};

// The cases imply a 200×100 window. For 320×240 (4:3) the height fills 100, the width is 100 × 4/3
// ≈ 133, and x = (200 − 133) / 2 = 33. For 400×100 (4:1) the width fills 200, the height is 50 and
// y = (100 − 50) / 2 = 25.
TEST_F(GlRender, View2dViewportLandsWhereTheFitPutsItInALetterboxedWindow) {
    const LetterboxCase cases[] = {
        {320, 240, 33, 0, 133, 100},  // bars left and right
        {400, 100, 0, 25, 200, 50},   // bars above and below
        {100, 50, 0, 0, 200, 100},    // same aspect, no bars
    };
    for (const LetterboxCase& c : cases) {
        View2d view;
        view.set_viewport_size(c.viewport_w, c.viewport_h);
        view.set_canvas_size(c.viewport_w, c.viewport_h);
        view.fit_viewport_to_screen();
        // The window height is passed so the fitted rectangle, measured from the top, becomes a GL
        // viewport whose y counts from the bottom.
        renderer->set_camera(view, k_height);
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(vp[0], c.x);
        EXPECT_EQ(vp[1], c.y);
        EXPECT_EQ(vp[2], c.w);
        EXPECT_EQ(vp[3], c.h);
        renderer->clear();
        // The top half of the canvas in white: canvas y grows downward.
        const uint32_t white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
        ColoredVertex v[4];
        rectangle(v, 0, 0, c.viewport_w, c.viewport_h / 2, 0, white);
        {
            Quad q;
            make_quad(q, renderer->fixed_shader(), v);
            draw_quad(*q.geometry);
            VertexGeometry::bind(nullptr);
        }
        const int mid_x = c.x + c.w / 2;
        // Pixel rows count from the bottom. So c.y + c.h − 2 is just inside the viewport's top
        // edge, where the top half of the canvas is drawn, and c.y + 1 is just inside its bottom
        // edge.
        EXPECT_EQ(to_string(pixel(mid_x, c.y + c.h - 2)), "255,255,255") << c.viewport_w << "x" << c.viewport_h;
        EXPECT_EQ(to_string(pixel(mid_x, c.y + 1)), "0,0,0") << c.viewport_w << "x" << c.viewport_h;
        // Bars are checked only where there are any: x = 33 checks column 31, left of the
        // viewport, and y = 25 checks row 76, above it.
        if (c.x > 1) {
            EXPECT_EQ(to_string(pixel(c.x - 2, c.y + c.h - 2)), "0,0,0");
        }
        if (c.y > 1) {
            EXPECT_EQ(to_string(pixel(mid_x, c.y + c.h + 1)), "0,0,0");
        }
    }
}

// While b is bound, upload, map and unmap on a must each work on a's buffer. Afterwards a is left
// current, and none of a's data reaches b.
TEST_F(GlRender, UploadAndMapBindTheirOwnBufferFirst) {
    VertexDescription d;
    vertex_description_add(d, SEMANTIC_POSITION, FORMAT_FLOAT1);
    Ref<VertexBuffer> a(new VertexBuffer()), b(new VertexBuffer());
    ASSERT_TRUE(a->create(d, 4, USAGE_DYNAMIC));
    ASSERT_TRUE(b->create(d, 4, USAGE_DYNAMIC));
    const float zeros[4] = {0, 0, 0, 0};
    ASSERT_TRUE(b->upload(zeros, 4));
    renderer->bind_vertex_buffer(b.get());
    const float data[2] = {1.5f, 2.5f};
    ASSERT_TRUE(a->upload(data, 2));
    EXPECT_EQ(renderer->current_vertex_buffer(), a.get());
    renderer->bind_vertex_buffer(b.get());
    float* mapped = static_cast<float*>(a->map());
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(renderer->current_vertex_buffer(), a.get());
    mapped[3] = 7.0f;
    renderer->bind_vertex_buffer(b.get());
    a->unmap();
    // in_b starts at 9s, so an unread or partial readback would not pass as zeros. in_a[2] was
    // never written and is not checked.
    float in_a[4] = {}, in_b[4] = {9, 9, 9, 9};
    glBindBuffer(GL_ARRAY_BUFFER, a->gl_name);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof in_a, in_a);
    glBindBuffer(GL_ARRAY_BUFFER, b->gl_name);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof in_b, in_b);
    renderer->unbind_vertex_buffer();
    EXPECT_EQ(in_a[0], 1.5f);
    EXPECT_EQ(in_a[1], 2.5f);
    EXPECT_EQ(in_a[3], 7.0f);
    for (float f : in_b) EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Both paths are run: GL buffers, then client memory.
TEST_F(GlRender, UploadsBeyondTheBufferAreRefused) {
    const bool paths[] = {false, true};
    for (bool client : paths) {
        g_cvars->set_text("opengl::no_vbo", client ? "1" : "0");
        VertexDescription d;
        vertex_description_add(d, SEMANTIC_POSITION, FORMAT_FLOAT2);
        Ref<VertexBuffer> vb(new VertexBuffer());
        ASSERT_TRUE(vb->create(d, 2, USAGE_STATIC));
        EXPECT_EQ(vb->gl_name == 0, client);
        const float data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // A 2-vertex buffer refuses 4 vertices and a negative count, but takes exactly 2.
        EXPECT_FALSE(vb->upload(data, 4));
        EXPECT_FALSE(vb->upload(data, -1));
        EXPECT_TRUE(vb->upload(data, 2));
        Ref<IndexBuffer> ib(new IndexBuffer());
        ASSERT_TRUE(ib->create(3, USAGE_STATIC));
        EXPECT_FALSE(ib->upload(4, k_quad_indices));
        EXPECT_TRUE(ib->upload(3, k_quad_indices));
        if (client) {
            // Client memory holds exactly what was uploaded: 2 vertices × 2 floats × 4 bytes = 16
            // bytes, and 3 16-bit indices = 6 bytes.
            EXPECT_EQ(std::memcmp(vb->memory, data, 16), 0);
            EXPECT_EQ(std::memcmp(ib->memory, k_quad_indices, 6), 0);
        }
    }
    // At least one of the refused uploads logs "doesn't fit".
    EXPECT_NE(new_log().find("doesn't fit"), std::string::npos);
}

TEST_F(GlRender, DestroyingTheCurrentBufferUnbindsIt) {
    VertexDescription d;
    vertex_description_add(d, SEMANTIC_POSITION, FORMAT_FLOAT2);
    Ref<VertexBuffer> vb(new VertexBuffer());
    ASSERT_TRUE(vb->create(d, 2, USAGE_STATIC));
    // create() leaves the new buffer bound as the current one.
    EXPECT_EQ(renderer->current_vertex_buffer(), vb.get());
    vb.reset();
    // Destroying it clears the renderer's pointer, and the GL array-buffer binding goes back to 0
    // too.
    EXPECT_EQ(renderer->current_vertex_buffer(), nullptr);
    GLint bound = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
}

}  // namespace
}  // namespace me
