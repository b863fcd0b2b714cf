// Geometry and frame-buffer binds, recorded through the GL call table:
// stream set-up touches only the arrays that differ from the last geometry,
// and frame buffers attach and check only what changed.
#include <gtest/gtest.h>

#include "render/frame_buffer.h"
#include "render/shader.h"
#include "render/vertex_buffer.h"
#include "render/vertex_geometry.h"
#include "render_test_support.h"

namespace me {
namespace {

using test::RecordingRendererFixture;

// Fixture over the recording renderer: each test drops the calls it doesn't care about with
// gl->take(), then compares the GL calls of one step, as gl->take_joined() joins them, against a
// string.
class GeometryCalls : public RecordingRendererFixture {
protected:
    void SetUp() override {
        // The base set-up runs first, and the feature flags below are set on top of it.
        RecordingRendererFixture::SetUp();
        // Client memory: no vertex array objects, every stream set up by hand.
        g_gl_features.buffer_objects = false;
        g_gl_features.vertex_array_objects = false;
    }
    // A client-memory buffer of 4 vertices with the given elements.
    Ref<VertexBuffer> buffer(std::initializer_list<std::pair<uint32_t, uint32_t>> elements) {
        VertexDescription d;
        for (const auto& e : elements) vertex_description_add(d, e.first, e.second);
        Ref<VertexBuffer> b(new VertexBuffer());
        // The stride is the sum of the element sizes: position FORMAT_FLOAT3 (12 bytes) plus
        // FORMAT_COLOR (4) gives the 16 in VertexPointer(3, 16), and adding FORMAT_FLOAT2 texture
        // coordinates (8) gives 24.
        b->create(d, 4, USAGE_STATIC);
        return b;
    }
    Ref<VertexGeometry> geometry(Shader* shader, VertexBuffer* b) {
        Ref<VertexGeometry> g(new VertexGeometry());
        // No index buffer is given, so each first bind of a geometry records
        // BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0).
        g->set(shader, b, nullptr);
        return g;
    }
};

TEST_F(GeometryCalls, FixedStreamsChangeOnlyWhatDiffers) {
    Shader* fixed = renderer->fixed_shader();
    Ref<VertexBuffer> pc = buffer({{SEMANTIC_POSITION, FORMAT_FLOAT3}, {SEMANTIC_COLOR, FORMAT_COLOR}});
    Ref<VertexBuffer> pct = buffer(
        {{SEMANTIC_POSITION, FORMAT_FLOAT3}, {SEMANTIC_COLOR, FORMAT_COLOR}, {SEMANTIC_TEXCOORD, FORMAT_FLOAT2}});
    Ref<VertexGeometry> a = geometry(fixed, pc.get());
    Ref<VertexGeometry> b = geometry(fixed, pct.get());
    // Drops the calls recorded while the buffers were created, so the next string holds only the
    // bind's calls.
    gl->take();
    VertexGeometry::bind(a.get());
    EXPECT_EQ(gl->take_joined(),
              "EnableClientState(GL_VERTEX_ARRAY); VertexPointer(3, 16); EnableClientState(GL_COLOR_ARRAY); "
              "ColorPointer(4, 16); BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0)");
    // Binding the geometry that is already bound records nothing.
    VertexGeometry::bind(a.get());
    EXPECT_EQ(gl->take_joined(), "");
    // Position and colour stay enabled and are only repointed to the new stride. The element array
    // binding is not repeated because it is already 0.
    VertexGeometry::bind(b.get());
    EXPECT_EQ(gl->take_joined(),
              "VertexPointer(3, 24); ColorPointer(4, 24); ClientActiveTexture(GL_TEXTURE0); "
              "EnableClientState(GL_TEXTURE_COORD_ARRAY); TexCoordPointer(2, 24)");
    // ClientActiveTexture(GL_TEXTURE0) comes before the disable because the texture-coordinate
    // client array belongs to the selected texture unit.
    VertexGeometry::bind(a.get());
    EXPECT_EQ(gl->take_joined(),
              "VertexPointer(3, 16); ColorPointer(4, 16); ClientActiveTexture(GL_TEXTURE0); "
              "DisableClientState(GL_TEXTURE_COORD_ARRAY)");
    // Unbinding disables each enabled array, resets the element binding and clears
    // current_geometry.
    VertexGeometry::bind(nullptr);
    EXPECT_EQ(gl->take_joined(),
              "DisableClientState(GL_VERTEX_ARRAY); DisableClientState(GL_COLOR_ARRAY); "
              "BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0)");
    EXPECT_EQ(renderer->current_geometry, nullptr);
}

// Generic attribute indices follow the order in which the shader adds its attributes: position
// gets 1 slot (0) and colour the next (1).
TEST_F(GeometryCalls, GenericAttributesFollowTheShadersOrder) {
    Shader glsl;
    glsl.kind = Shader::KIND_GLSL;
    glsl.add_attribute(-1, SEMANTIC_POSITION, 3);
    glsl.add_attribute(-1, SEMANTIC_COLOR, 4);
    // The quad batch's vertex: the 2-component position does not match the
    // 3-component attribute, the colour does.
    Ref<VertexBuffer> quad = buffer(
        {{SEMANTIC_POSITION, FORMAT_FLOAT2}, {SEMANTIC_COLOR, FORMAT_COLOR}, {SEMANTIC_TEXCOORD, FORMAT_FLOAT2}});
    Ref<VertexGeometry> g = geometry(&glsl, quad.get());
    gl->take();
    // Only slot 1 is enabled. Slot 0's 3-component position has no matching 2-component stream,
    // and the buffer's texture coordinates have no attribute. FORMAT_COLOR goes in as 4 normalised
    // components.
    VertexGeometry::bind(g.get());
    EXPECT_EQ(gl->take_joined(),
              "EnableVertexAttribArray(1); VertexAttribPointer(1, 4, normalised); "
              "BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0)");
    // Switching to a fixed-stream geometry leaves the generic arrays first.
    Ref<VertexBuffer> pc = buffer({{SEMANTIC_POSITION, FORMAT_FLOAT3}, {SEMANTIC_COLOR, FORMAT_COLOR}});
    Ref<VertexGeometry> f = geometry(renderer->fixed_shader(), pc.get());
    gl->take();
    // No element-buffer bind is recorded here, since both geometries leave it at 0.
    VertexGeometry::bind(f.get());
    EXPECT_EQ(gl->take_joined(),
              "DisableVertexAttribArray(1); EnableClientState(GL_VERTEX_ARRAY); VertexPointer(3, 16); "
              "EnableClientState(GL_COLOR_ARRAY); ColorPointer(4, 16)");
    VertexGeometry::bind(nullptr);
}

// Releasing the last reference to the bound geometry has to clear both renderer pointers and
// disable its arrays, just as bind(nullptr) does.
TEST_F(GeometryCalls, DestroyingTheBoundGeometryUnbindsIt) {
    Ref<VertexBuffer> pc = buffer({{SEMANTIC_POSITION, FORMAT_FLOAT3}, {SEMANTIC_COLOR, FORMAT_COLOR}});
    Ref<VertexGeometry> g = geometry(renderer->fixed_shader(), pc.get());
    VertexGeometry::bind(g.get());
    // Calls recorded before the reset are dropped, so only those made while destroying the
    // geometry are compared.
    gl->take();
    g.reset();
    EXPECT_EQ(renderer->current_geometry, nullptr);
    EXPECT_EQ(renderer->last_client_geometry, nullptr);
    EXPECT_EQ(gl->take_joined(),
              "DisableClientState(GL_VERTEX_ARRAY); DisableClientState(GL_COLOR_ARRAY); "
              "BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0)");
}

class FrameBufferCalls : public RecordingRendererFixture {
protected:
    void SetUp() override {
        RecordingRendererFixture::SetUp();
        // Set after the base set-up, so bind_frame_buffer takes the frame-buffer-object path.
        g_gl_features.frame_buffer_objects = true;
    }
};

TEST_F(FrameBufferCalls, BindsAttachAndCheckOnlyWhatChanged) {
    FrameBufferObject fbo;
    // The name is assigned directly instead of through create(), so the recording starts with the
    // bind itself.
    fbo.gl_name = 3;
    fbo.set_color_render_buffer(0, 21);
    fbo.set_depth_render_buffer(22);
    // The first bind attaches every target, picks a single draw buffer and checks completeness.
    bind_frame_buffer(&fbo);
    EXPECT_EQ(gl->take_joined(),
              "BindFramebuffer(3); FramebufferRenderbuffer(GL_COLOR_ATTACHMENT0, 21); "
              "FramebufferRenderbuffer(GL_DEPTH_ATTACHMENT, 22); DrawBuffer(GL_COLOR_ATTACHMENT0); "
              "CheckFramebufferStatus");
    EXPECT_TRUE(fbo.complete);
    // Nothing changed and the same object is still bound, so not even BindFramebuffer is recorded.
    bind_frame_buffer(&fbo);
    EXPECT_EQ(gl->take_joined(), "");
    // A second colour target: only it is attached, then both draw buffers.
    fbo.set_color_texture(1, 30);
    bind_frame_buffer(&fbo);
    // No BindFramebuffer, since fbo is still bound. With two colour targets the call switches from
    // DrawBuffer to DrawBuffers(2).
    EXPECT_EQ(gl->take_joined(), "FramebufferTexture2D(GL_COLOR_ATTACHMENT1, 30); DrawBuffers(2); CheckFramebufferStatus");
    // Back to the window, and again.
    bind_frame_buffer(nullptr);
    bind_frame_buffer(nullptr);
    // The second unbind finds the window already bound and records nothing.
    EXPECT_EQ(gl->take_joined(), "BindFramebuffer(0)");
    // Dropping the second target detaches it.
    fbo.set_color_texture(1, 0);
    bind_frame_buffer(&fbo);
    // Texture 0 on slot 1 is recorded as a renderbuffer detach of GL_COLOR_ATTACHMENT1, and the
    // draw buffer falls back to the single slot 0.
    EXPECT_EQ(gl->take_joined(),
              "BindFramebuffer(3); FramebufferRenderbuffer(GL_COLOR_ATTACHMENT1, 0); "
              "DrawBuffer(GL_COLOR_ATTACHMENT0); CheckFramebufferStatus");
    bind_frame_buffer(nullptr);
    fbo.gl_name = 0;
}

TEST_F(FrameBufferCalls, WindowBindsCountPerFrame) {
    renderer->begin_frame();
    // Drops the calls begin_frame made.
    gl->take();
    renderer->bind_window_frame_buffer();
    renderer->bind_window_frame_buffer();
    // Each call counts, even the second one, which records no GL call because the window is
    // already bound.
    EXPECT_EQ(renderer->frame_buffer_binds, 2);
    EXPECT_EQ(gl->take_joined(), "BindFramebuffer(0)");
    renderer->end_frame();
    // end_frame leaves the count at 2 and advances frame_count to 1.
    EXPECT_EQ(renderer->frame_buffer_binds, 2);
    EXPECT_EQ(renderer->frame_count, 1u);
}

}  // namespace
}  // namespace me
