// Mesh parts in real OpenGL buffers (under a virtual X server): what the
// buffers hold, read back from the GL.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <vector>

#include "collada/dae.h"
#include "render/collada/material.h"
#include "render/collada/mesh_resource.h"
#include "render/collada/model_resource.h"
#include "render_test_support.h"

namespace me {
namespace {

class MeshGlTest : public test::GlFixture {
protected:
    // The mesh "tri": one triangle placed by one node.
    void define_triangle_mesh() {
        // Z_UP, one geometry "g" holding a single triangle, and one node instancing it; the script
        // line then names the file as the mesh resource "tri".
        test::Dae dae;
        dae.up_axis = "Z_UP";
        dae.geometries = test::triangle_geometry("g");
        dae.scenes = test::visual_scene(test::node("n", "N", test::instance_geometry("g")));
        write_file("tri.dae", dae.text());
        // ASSERT inside a helper returns only from the helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(run("g_mesh_resource_defs.tri <- { file = \"tri.dae\" }").ok);
    }
};

TEST_F(MeshGlTest, PartsAreUploadedIntoStaticBuffers) {
    ASSERT_NO_FATAL_FAILURE(define_triangle_mesh());
    Ref<ResourceObject> r = get_resource(MeshResource::kind, "tri");
    ASSERT_TRUE(r) << new_log();
    // The cast relies on the "tri" entry having been loaded as a MeshResource; the helper defined
    // only one geometry, so the first part is the only one.
    const MeshPartBuffers& part = static_cast<MeshResource*>(r.get())->parts()[0];
    // 48 bytes per vertex: position 3 floats (12), normal 3 floats (12), tangent 4 floats (16) and
    // texcoord 2 floats (8), which gives the offsets 0, 12, 24 and 40 checked below.
    ASSERT_EQ(part.format.stride, 48);
    const VertexBuffer& vb = *part.vertex_buffer;
    const IndexBuffer& ib = *part.index_buffer;
    // A name of zero would mean no GL buffer object was generated for the part, so the read-back
    // below would have nothing to read.
    ASSERT_NE(vb.gl_name, 0u);
    ASSERT_NE(ib.gl_name, 0u);
    EXPECT_EQ(vb.usage, USAGE_STATIC);
    EXPECT_EQ(ib.usage, USAGE_STATIC);
    // One triangle with no shared corners gives three vertices and three indices.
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

    // The buffers are read through GL_COPY_READ_BUFFER, so the GL_ARRAY_BUFFER and
    // GL_ELEMENT_ARRAY_BUFFER bindings the renderer uses are left as they were.
    GLint size = 0;
    // 3 vertices of 12 floats each make 36 floats, or 3 x 48 = 144 bytes, which is the store size
    // the GL must report.
    std::vector<float> vertices(3 * 12);
    glBindBuffer(GL_COPY_READ_BUFFER, vb.gl_name);
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 3 * 48);
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, 3 * 48, vertices.data());
    // Vertex 1: position (1, 0, 0), normal +z, tangent (1, 0, 0, +1), uv (1, 1 - 0).
    const float expected[12] = {1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1};
    // Index 12 skips vertex 0's twelve floats, so this compares vertex 1, the one the expected
    // values describe.
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(vertices[12 + k], expected[k], 1e-6) << k;
    // Filled with 9 so that a read that writes nothing fails the checks instead of matching zeros
    // by chance.
    uint16_t indices[3] = {9, 9, 9};
    glBindBuffer(GL_COPY_READ_BUFFER, ib.gl_name);
    // sizeof indices is 6 bytes, three 16-bit indices, so this also checks that the index store
    // holds unsigned shorts.
    glGetBufferSubData(GL_COPY_READ_BUFFER, 0, sizeof indices, indices);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 1);
    EXPECT_EQ(indices[2], 2);
    // Any error raised by the binds or reads above would still be pending here.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The GL refuses the vertex store (as when it runs out of memory): the mesh
// fails with the GL's error code instead of keeping a half-made part.
GlCalls g_driver_calls;
// Armed by a vertex upload and consumed by the next GetError. Both hooks are captureless lambdas
// stored as plain function pointers, so this state and the real table live in globals they can
// reach.
bool g_refuse_next_check = false;

TEST_F(MeshGlTest, RefusedBufferStoreFailsTheMesh) {
    ASSERT_NO_FATAL_FAILURE(define_triangle_mesh());

    // The real table is restored right after the load and before any check, so logging and
    // teardown go to the driver again.
    const GlCalls saved = g_gl;
    g_driver_calls = g_gl;
    g_refuse_next_check = false;
    // The real upload still happens; only GL_ARRAY_BUFFER stores arm the refusal, so index uploads
    // report the driver's true error.
    g_gl.BufferData = [](GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
        g_driver_calls.BufferData(target, size, data, usage);
        if (target == GL_ARRAY_BUFFER) g_refuse_next_check = true;
    };
    // Reports GL_OUT_OF_MEMORY exactly once after a vertex store, then disarms so later error
    // checks see the driver again.
    g_gl.GetError = []() -> GLenum {
        if (!g_refuse_next_check) return g_driver_calls.GetError();
        g_refuse_next_check = false;
        return GL_OUT_OF_MEMORY;
    };
    mark_log();
    Ref<ResourceObject> r = get_resource(MeshResource::kind, "tri");
    g_gl = saved;
    // Passes whether the load gives no resource at all or a resource with no parts.
    EXPECT_FALSE(r && static_cast<MeshResource*>(r.get())->parts().count() > 0);
    // 1285 is GL_OUT_OF_MEMORY (0x0505) printed in decimal, the value the hook returned.
    EXPECT_TRUE(log_has("Mesh: Unable to upload vertex buffer (OpenGL error 1285).")) << new_log();
}

// A material for the test only: one pass with a shader, found by name in the
// material kind's cache (no class implements the kind).
class ShaderMaterial : public Material {
    ME_DECLARE_CLASS()
public:
    // Pass value 3 is what the model's draw item is expected to copy into pass_value.
    explicit ShaderMaterial(Shader* shader) {
        pass_.value = 3;
        pass_.shader = shader;
    }
    int32_t pass_count() const override { return 1; }
    // Only index 0 has a pass; any other index gives null, matching pass_count() of 1.
    const MaterialPass* pass(int32_t index) const override { return index == 0 ? &pass_ : nullptr; }

private:
    MaterialPass pass_;
};
// Registers the class under its name with Material's class record as its parent.
ME_DEFINE_CLASS(ShaderMaterial, "ShaderMaterial", "ShaderMaterial", &Material::class_record);

TEST_F(MeshGlTest, ModelDrawItemsBindThePartToThePassShader) {
    test::Dae dae;
    dae.up_axis = "Z_UP";
    dae.geometries = test::triangle_geometry("g");
    dae.scenes = test::visual_scene(test::node("n", "N", test::instance_geometry("g")));
    write_file("tri.dae", dae.text());
    write_file("mesh.vert",
               "attribute vec3 position;\nattribute vec3 normal;\nvarying vec3 v_normal;\n"
               "void main() { v_normal = normal; gl_Position = vec4(position, 1.0); }\n");
    write_file("mesh.frag", "varying vec3 v_normal;\nvoid main() { gl_FragColor = vec4(v_normal, 1.0); }\n");
    // The shader def maps the GLSL attributes "position" and "normal" to mesh semantics; the model
    // "statue" joins mesh "tri" with material "lit".
    ASSERT_TRUE(run("g_shader_defs.lit <- { attributes = [{ name = \"position\", semantic = \"position\", type = "
                    "\"vector3\" }, { name = \"normal\", semantic = \"normal\", type = \"vector3\" }], "
                    "vertex_shader = \"mesh.vert\", pixel_shader = \"mesh.frag\", uniforms = [] };"
                    "g_mesh_resource_defs.tri <- { file = \"tri.dae\" };"
                    "g_model_defs.statue <- { mesh = \"tri\", material = \"lit\" }")
                    .ok);
    Ref<ResourceObject> shader = get_resource(Shader::resource_kind, "lit");
    ASSERT_TRUE(shader) << new_log();
    // The material is named "lit" with an empty definition and loaded by hand, so the model's
    // lookup of material "lit" finds this object.
    Ref<ShaderMaterial> material(new ShaderMaterial(static_cast<Shader*>(shader.get())));
    material->set_name_and_def(make_script_string("lit"), ScriptObject());
    ASSERT_TRUE(material->ensure_loaded());

    Ref<ResourceObject> r = get_resource(ModelResource::kind, "statue");
    ASSERT_TRUE(r) << new_log();
    const ModelResource& model = *static_cast<ModelResource*>(r.get());
    ASSERT_EQ(model.draw_items().count(), 1);
    const ModelDrawItem& item = model.draw_items()[0];
    EXPECT_EQ(item.pass_value, 3);
    EXPECT_EQ(item.node_index, 0);
    EXPECT_EQ(item.shader.get(), shader.get());
    ASSERT_TRUE(item.geometry);
    // Slots follow the order of the shader's attribute list, so slot 0 is position and slot 1 is
    // normal, both read from the part's 48-byte vertices.
    const VertexLayout& layout = *item.geometry->layout;
    // Attribute 0 (position) and 1 (normal) read the part's buffer at their offsets.
    EXPECT_EQ(layout.slots[0].offset, 0);
    EXPECT_EQ(layout.slots[0].stride, 48);
    EXPECT_EQ(layout.slots[1].offset, 12);
    EXPECT_EQ(layout.slots[1].format, static_cast<uint32_t>(FORMAT_FLOAT3));

    // Drawn (by the test alone: the engine draws no model), the triangle shows its normal as colour.
    glViewport(0, 0, k_width, k_height);
    renderer->clear();
    renderer->bind_shader(static_cast<Shader*>(shader.get()));
    VertexGeometry::bind(item.geometry.get());
    // Three unsigned-short indices from offset 0 of the element buffer bound with the geometry.
    glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);  // test-only draw
    // Unbinding the geometry and the shader leaves no state bound for teardown or the next test.
    VertexGeometry::bind(nullptr);
    renderer->bind_shader(nullptr);
    // The vertex shader writes the position straight to clip space, so this point inside the
    // triangle shows normal (0, 0, 1) as full blue.
    EXPECT_EQ(to_string(pixel(k_width * 6 / 10, k_height * 55 / 100)), "0,0,255");
    // The quarter point lies outside the triangle and keeps the clear colour, black.
    EXPECT_EQ(to_string(pixel(k_width / 4, k_height / 4)), "0,0,0");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace me
