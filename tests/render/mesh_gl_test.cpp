// Mesh parts in real OpenGL buffers (under a virtual X server): what the
// buffers hold, read back from the GL.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <vector>

#include "collada/dae.h"
#include "render/collada/mesh_resource.h"
#include "render_test_support.h"

namespace me {
namespace {

class MeshGlTest : public test::GlFixture {};

TEST_F(MeshGlTest, PartsAreUploadedIntoStaticBuffers) {
    test::Dae dae;
    dae.up_axis = "Z_UP";
    dae.geometries = test::triangle_geometry("g");
    dae.scenes = test::visual_scene(test::node("n", "N", test::instance_geometry("g")));
    write_file("tri.dae", dae.text());
    ASSERT_TRUE(run("g_mesh_resource_defs.tri <- { file = \"tri.dae\" }").ok);
    Ref<ResourceObject> r = get_resource(MeshResource::kind, "tri");
    ASSERT_TRUE(r) << new_log();
    const MeshPartBuffers& part = static_cast<MeshResource*>(r.get())->parts()[0];
    ASSERT_EQ(part.format.stride, 48);
    const VertexBuffer& vb = *part.vertex_buffer;
    const IndexBuffer& ib = *part.index_buffer;
    ASSERT_NE(vb.gl_name, 0u);
    ASSERT_NE(ib.gl_name, 0u);
    EXPECT_EQ(vb.usage, USAGE_STATIC);
    EXPECT_EQ(ib.usage, USAGE_STATIC);
    EXPECT_EQ(vb.vertex_count, 3);
    EXPECT_EQ(ib.index_count, 3);
    // The renderer's description matches the mesh's format element by element.
    ASSERT_EQ(vb.description.element_count, 4);
    EXPECT_EQ(vb.description.stride, 48);
    const uint32_t semantics[] = {SEMANTIC_POSITION, SEMANTIC_NORMAL, SEMANTIC_TANGENT, SEMANTIC_TEXCOORD};
    const int32_t offsets[] = {0, 12, 24, 40};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vb.description.elements[i].semantic, semantics[i]) << i;
        EXPECT_EQ(vb.description.elements[i].offset, offsets[i]) << i;
    }

    GLint size = 0;
    std::vector<float> vertices(3 * 12);
    glBindBuffer(GL_COPY_READ_BUFFER, vb.gl_name);
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 3 * 48);
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, 3 * 48, vertices.data());
    // Vertex 1: position (1, 0, 0), normal +z, tangent (1, 0, 0, +1), uv (1, 1 - 0).
    const float expected[12] = {1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1};
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(vertices[12 + k], expected[k], 1e-6) << k;
    uint16_t indices[3] = {9, 9, 9};
    glBindBuffer(GL_COPY_READ_BUFFER, ib.gl_name);
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, sizeof indices, indices);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 1);
    EXPECT_EQ(indices[2], 2);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace me
