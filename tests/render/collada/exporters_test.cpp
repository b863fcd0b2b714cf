// Documents written by real COLLADA exporters (pycollada, and Blender run in
// the background) load with the vertex, part and track counts they hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/name.h"
#include "render/collada/anim_resource.h"
#include "render/collada/mesh_resource.h"
#include "support/process.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class CountingBuffers : public MeshBufferFactory {
public:
    bool create(const MeshPlacementData& data, MeshPartBuffers& out) override {
        out.vertex_buffer = new VertexBuffer();
        out.index_buffer = new IndexBuffer();
        return true;
    }
};

// The exporter scripts sit beside this file.
std::string exporter_script(const char* name) {
    return test::source_dir() + "/tests/render/collada/exporters/" + name;
}

bool succeeds(const std::string& command) { return std::system((command + " >exporter.log 2>&1").c_str()) == 0; }

class ExportersTest : public test::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        set_mesh_buffer_factory(&buffers_);
    }
    void TearDown() override {
        set_mesh_buffer_factory(nullptr);
        ScriptFixture::TearDown();
    }
    template <typename T>
    T* load(ResourceTypeRecord& kind, const std::string& name, const std::string& file) {
        const test::RunResult r =
            run(std::string("::") + kind.defs_table_name + "[\"" + name + "\"] <- { file = \"" + file + "\" }");
        EXPECT_TRUE(r.ok) << r.error;
        Ref<ResourceObject> object = get_resource(kind, name.c_str());
        return object ? static_cast<T*>(object.get()) : nullptr;
    }

    CountingBuffers buffers_;
};

TEST_F(ExportersTest, PycolladaMeshLoads) {
    if (!succeeds("/usr/bin/python3 -c 'import collada'")) GTEST_SKIP() << "python3-collada is not installed";
    ASSERT_TRUE(succeeds("/usr/bin/python3 '" + exporter_script("pycollada_mesh.py") + "' py.dae"))
        << dir().read("exporter.log");
    MeshResource* mesh = load<MeshResource>(MeshResource::kind, "py", "py.dae");
    ASSERT_NE(mesh, nullptr) << new_log();
    ASSERT_EQ(mesh->node_count(), 2);
    EXPECT_EQ(mesh->node_parents()[1], 0);
    // The document is Y up: the matrix node's translation (10, 20, 30) comes out as (10, -30, 20).
    const Vec3 t = mesh->nodes()[0].model_translation;
    EXPECT_NEAR(t.x, 10.0f, 1e-4);
    EXPECT_NEAR(t.y, -30.0f, 1e-4);
    EXPECT_NEAR(t.z, 20.0f, 1e-4);
    // Two triangle lists placed by two nodes.
    ASSERT_EQ(mesh->parts().count(), 4);
    const int vertices[] = {4, 3, 4, 3};
    const int indices[] = {6, 3, 6, 3};
    const char* materials[] = {"Stone", "Wood", "Stone", "Wood"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mesh->parts()[i].vertex_count, vertices[i]) << i;
        EXPECT_EQ(mesh->parts()[i].index_count, indices[i]) << i;
        EXPECT_EQ(mesh->parts()[i].material_name, materials[i]) << i;
        EXPECT_EQ(mesh->parts()[i].format.stride, 48) << i;
    }
    EXPECT_EQ(new_log().find("error"), std::string::npos) << new_log();
}

// blender_cube_animated.dae beside this file was written by Blender 3.4 from
// exporters/blender_anim.py; where Blender is installed the test writes it afresh.
TEST_F(ExportersTest, BlenderMeshAndAnimationLoad) {
    if (succeeds("command -v blender")) {
        ASSERT_TRUE(succeeds("blender -b --factory-startup --python '" + exporter_script("blender_anim.py") +
                             "' -- \"$PWD/blend.dae\""))
            << dir().read("exporter.log");
    } else {
        ASSERT_TRUE(succeeds("cp '" + exporter_script("blender_cube_animated.dae") + "' blend.dae"));
    }
    ASSERT_TRUE(dir().exists("blend.dae")) << dir().read("exporter.log");

    MeshResource* mesh = load<MeshResource>(MeshResource::kind, "cube", "blend.dae");
    ASSERT_NE(mesh, nullptr) << new_log();
    ASSERT_EQ(mesh->node_count(), 2);
    EXPECT_STREQ(Name(mesh->nodes()[0].name).c_str(), "Pivot");
    EXPECT_STREQ(Name(mesh->nodes()[1].name).c_str(), "Cube");
    ASSERT_EQ(mesh->parts().count(), 1);
    EXPECT_EQ(mesh->parts()[0].node_index, 1);
    EXPECT_EQ(mesh->parts()[0].index_count, 36);
    // Each corner has a texture coordinate of its own, so no corner is shared.
    EXPECT_EQ(mesh->parts()[0].vertex_count, 36);
    EXPECT_EQ(mesh->parts()[0].format.stride, 48);
    // Blender writes a scale before the rotations of every node.
    EXPECT_NE(new_log().find("warning: Mesh: Ignoring unsupported transformations from COLLADA node 'Pivot'.\n"),
              std::string::npos);

    mark_log();
    AnimResource* anim = load<AnimResource>(AnimResource::kind, "cube", "blend.dae");
    ASSERT_NE(anim, nullptr) << new_log();
    ASSERT_EQ(anim->tracks().count(), 2);
    // Keys at frames 1 to 31 of 24 a second: the last at 31/24 s, so 38 frames.
    EXPECT_NEAR(anim->duration(), 31.0f / 24.0f, 1e-5);
    EXPECT_EQ(anim->frame_count(), 38);
    EXPECT_EQ(anim->column_count(), 2);
    EXPECT_EQ(anim->values().count(), 39 * 2);
}

}  // namespace
}  // namespace me
