// Mesh parts in real OpenGL buffers (under a virtual X server): what the
// buffers hold, read back from the GL.
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "dae.h"
#include "render/collada/mesh_resource.h"
#include "support/process.h"
#include "support/script_fixture.h"

namespace me {
namespace {

// Each test gets a hidden 64 x 64 window with a current GL context, so GL calls made by the test
// body and by resource loading act on that context; without a display SetUp skips the test.
class MeshGlTest : public test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        if (!test::display_available()) GTEST_SKIP() << "no display";
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("mesh", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        context_ = SDL_GL_CreateContext(window_);
        ASSERT_NE(context_, nullptr) << SDL_GetError();
        // Set before glewInit so GLEW loads entry points even when the context doesn't report them
        // as extensions.
        glewExperimental = GL_TRUE;
        ASSERT_EQ(glewInit(), GLEW_OK);
    }
    void TearDown() override {
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        // Quits the video subsystem only once a window or context was made, so a test skipped
        // before SDL_InitSubSystem doesn't quit a subsystem it never started.
        if (window_ || context_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ScriptFixture::TearDown();
    }
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

TEST_F(MeshGlTest, PartsAreUploadedIntoStaticBuffers) {
    test::Dae dae;
    dae.up_axis = "Z_UP";
    dae.geometries = test::triangle_geometry("g");
    dae.scenes = test::visual_scene(test::node("n", "N", test::instance_geometry("g")));
    dir().write("tri.dae", dae.text());
    ASSERT_TRUE(run("g_mesh_resource_defs.tri <- { file = \"tri.dae\" }").ok);
    Ref<ResourceObject> r = get_resource(MeshResource::kind, "tri");
    ASSERT_TRUE(r) << new_log();
    const MeshPartBuffers& part = static_cast<MeshResource*>(r.get())->parts()[0];
    // 48 bytes is 12 floats: position 3, normal 3, tangent 4 and uv 2, the order the expected
    // vertex below uses.
    ASSERT_EQ(part.format.stride, 48);

    // Every buffer object the GL made: one vertex and one index buffer.
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);  // the binding was put back
    int buffers = 0;
    GLuint vertex_name = 0, index_name = 0;
    // Names 1 to 15 are probed on the fresh context; one triangle gives a vertex buffer of 3 x 48
    // = 144 bytes and an index buffer of three 16-bit indices, 6 bytes, which is how the two are
    // told apart.
    for (GLuint name = 1; name < 16; ++name) {
        if (!glIsBuffer(name)) continue;
        ++buffers;
        GLint size = 0;
        // Every buffer is queried and later read through the array-buffer target, which works for
        // any buffer object, the index buffer included.
        glBindBuffer(GL_ARRAY_BUFFER, name);
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        GLint usage = 0;
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
        EXPECT_EQ(usage, GL_STATIC_DRAW);
        if (size == 3 * 48) vertex_name = name;
        if (size == 3 * 2) index_name = name;
    }
    EXPECT_EQ(buffers, 2);
    ASSERT_NE(vertex_name, 0u);
    ASSERT_NE(index_name, 0u);

    // Three vertices of 12 floats; vertices[12 + k] is the second vertex.
    std::vector<float> vertices(3 * 12);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_name);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, 3 * 48, vertices.data());
    // Vertex 1: position (1, 0, 0), normal +z, tangent (1, 0, 0, +1), uv (1, 1 - 0).
    const float expected[12] = {1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1};
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(vertices[12 + k], expected[k], 1e-6) << k;
    // Filled with 9 so a read that writes nothing can't pass as the expected 0, 1, 2.
    uint16_t indices[3] = {9, 9, 9};
    glBindBuffer(GL_ARRAY_BUFFER, index_name);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof indices, indices);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 1);
    EXPECT_EQ(indices[2], 2);
    // Leaves the array-buffer binding at 0 again.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace
}  // namespace me
