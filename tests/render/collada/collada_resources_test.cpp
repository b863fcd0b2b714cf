// Meshes, animations and models loaded the way scripts reach them: by
// definitions and System.cache_resource, checked by the log lines a user sees
// and by what the loaded resources hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/log.h"
#include "core/name.h"
#include "dae.h"
#include "render/collada/anim_resource.h"
#include "render/collada/material.h"
#include "render/collada/mesh_resource.h"
#include "render/collada/model_resource.h"
#include "support/script_fixture.h"

namespace me {
namespace {

using test::Dae;

// Buffers in memory in place of OpenGL ones; it can be told to refuse.
class RecordingBuffers : public MeshBufferFactory {
public:
    // Counts every call, refused ones included, before checking refuse. When refused, it logs a
    // GL-style error and returns false without filling out. Otherwise it gives the part fresh
    // in-memory vertex and index buffers and adds the part's vertex bytes to the running total.
    bool create(const MeshPlacementData& data, MeshPartBuffers& out) override {
        ++calls;
        if (refuse) {
            log_error("Mesh: Unable to create vertex buffer (OpenGL error 1285).");
            return false;
        }
        out.vertex_buffer = new VertexBuffer();
        out.index_buffer = new IndexBuffer();
        // The count is widened to 64 bits before the multiply so a large part cannot overflow int.
        // Example: the test triangle with 3 vertices at stride 48 adds 144 bytes.
        bytes += int64_t(data.vertex_count) * data.format.stride;
        return true;
    }
    // Number of create calls. The tests read it to see how many parts reached upload, and that a
    // reused mesh uploads nothing more.
    int calls = 0;
    // Sum of vertex_count times stride over every part accepted so far.
    int64_t bytes = 0;
    // When set, every create call fails as a GL buffer failure would.
    bool refuse = false;
};

class ColladaResourcesTest : public test::ScriptFixture {
protected:
    // The base fixture is set up first; then this fixture's recording buffers are installed so
    // every mesh loaded by a test uploads through them.
    void SetUp() override {
        ScriptFixture::SetUp();
        set_mesh_buffer_factory(&buffers_);
    }
    // The factory is reset before the base teardown so the global pointer does not outlive
    // buffers_, which is destroyed with the fixture.
    void TearDown() override {
        set_mesh_buffer_factory(nullptr);
        ScriptFixture::TearDown();
    }
    // Runs a script snippet and fails the test with its error and source. ASSERT_TRUE only returns
    // from this helper, so the calling test keeps running after a failure.
    void define(const std::string& source) {
        const test::RunResult r = run(source);
        ASSERT_TRUE(r.ok) << r.error << "\n in: " << source;
    }
    // Runs System.cache_resource(kind, name) and returns what it logged.
    std::string cache(const std::string& kind, const std::string& name) {
        // Everything logged between mark_log and new_log is returned, so the result holds only the
        // lines this one cache_resource call produced.
        mark_log();
        define("System.cache_resource(\"" + kind + "\", \"" + name + "\")");
        return new_log();
    }
    template <typename T>
    T* get(ResourceTypeRecord& kind, const char* name) {
        // Returns nullptr when nothing of that name is found. The static_cast relies on the caller
        // passing the kind that matches T.
        Ref<ResourceObject> r = get_resource(kind, name);
        return r ? static_cast<T*>(r.get()) : nullptr;
    }

    RecordingBuffers buffers_;
};

// A Z-up scene: "Root" (translate 0 0 1) placing the triangle with material
// "Stone", and its child "Tip" (rotate 90 about z) placing it unbound.
Dae two_node_mesh() {
    Dae dae;
    dae.up_axis = "Z_UP";
    dae.materials = "<material id=\"stone\" name=\"Stone\"/>";
    // Bind the triangles to the material symbol "s" by rewriting their opening tag. This lets
    // Root's instance_material map "s" to "Stone", while Tip's instance, with no binding, yields
    // the unbound part.
    std::string tri = test::triangle_geometry("g");
    const std::string from = "<triangles count=\"1\"";
    tri.replace(tri.find(from), from.size(), "<triangles count=\"1\" material=\"s\"");
    dae.geometries = tri;
    // Root carries the bound instance and Tip carries the unbound one. This gives two parts, one
    // per node, and the single "no material bound" warning the tests expect.
    dae.scenes = test::visual_scene(test::node(
        "root", "Root",
        "<translate>0 0 1</translate>" +
            test::instance_geometry("g", "<instance_material symbol=\"s\" target=\"#stone\"/>") +
            test::node("tip", "Tip", "<rotate>0 0 1 90</rotate>" + test::instance_geometry("g"))));
    return dae;
}

TEST_F(ColladaResourcesTest, MeshLoadsFromItsFileWithNodesAndParts) {
    dir().write("meshes/two.dae", two_node_mesh().text());
    define("g_mesh_resource_defs.two <- { file = \"meshes/two.dae\" }");
    EXPECT_EQ(cache("mesh", "two"), "warning: Mesh part 0 of geometry 'g' has no material bound.\n");
    MeshResource* mesh = get<MeshResource>(MeshResource::kind, "two");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->node_count(), 2);
    EXPECT_STREQ(Name(mesh->nodes()[0].name).c_str(), "Root");
    EXPECT_STREQ(Name(mesh->nodes()[1].name).c_str(), "Tip");
    // 255 marks a node with no parent, and Tip's parent is index 0, Root.
    EXPECT_EQ(mesh->node_parents()[0], 255);
    EXPECT_EQ(mesh->node_parents()[1], 0);
    // "Root" was interned before "Tip", so the order by name id is the node order.
    EXPECT_EQ(mesh->node_order()[0], 0);
    EXPECT_EQ(mesh->node_order()[1], 1);
    // Tip only rotates, so its (0, 0, 1) model translation comes from Root's translate,
    // accumulated down the hierarchy.
    EXPECT_EQ(mesh->nodes()[1].model_translation, Vec3(0, 0, 1));
    ASSERT_EQ(mesh->parts().count(), 2);
    EXPECT_EQ(mesh->parts()[0].material_name, "Stone");
    EXPECT_EQ(mesh->parts()[0].node_index, 0);
    EXPECT_EQ(mesh->parts()[1].material_name, "");
    EXPECT_EQ(mesh->parts()[1].node_index, 1);
    // 48 bytes is 12 floats per vertex: position 3, normal 3, tangent 4 and uv 2, as spelled out
    // for the client-memory test below.
    EXPECT_EQ(mesh->parts()[0].format.stride, 48);
    EXPECT_EQ(mesh->parts()[0].vertex_count, 3);
    EXPECT_EQ(mesh->parts()[0].index_count, 3);
    EXPECT_TRUE(mesh->parts()[0].vertex_buffer);
    // One create per part: Root's part and Tip's part.
    EXPECT_EQ(buffers_.calls, 2);
    // Asked again, the loaded mesh is reused.
    EXPECT_EQ(cache("mesh", "two"), "");
    EXPECT_EQ(buffers_.calls, 2);
}

TEST_F(ColladaResourcesTest, MeshFileDefaultsToTheResourceNameInTheWorkingDirectory) {
    dir().write("tri.dae", two_node_mesh().text());
    dir().write("data/elsewhere.dae", two_node_mesh().text());
    // "tri.dae" has no file key, so the resource name itself is used as the path. Tangents are
    // switched off for it.
    define("g_mesh_resource_defs[\"tri.dae\"] <- { generate_tangents = false }; g_mesh_resource_defs.elsewhere <- { "
           "file = \"elsewhere.dae\" }");
    cache("mesh", "tri.dae");
    MeshResource* mesh = get<MeshResource>(MeshResource::kind, "tri.dae");
    ASSERT_NE(mesh, nullptr);
    // Without tangents the vertex shrinks by 4 floats, from 48 to 32 bytes.
    EXPECT_EQ(mesh->parts()[0].format.stride, 32);
    // Paths are not looked up in the data folder.
    EXPECT_EQ(cache("mesh", "elsewhere"),
              "error: Can't open file 'elsewhere.dae' for reading.\n"
              "error: Can't read file 'elsewhere.dae'.\n"
              "error: Unable to load mesh resource 'elsewhere'.\n"
              "error: MeshResource 'elsewhere' failed to load.\n"
              "error: Can't load mesh 'elsewhere'.\n");
}

TEST_F(ColladaResourcesTest, MeshFailuresLogTheirLinesTheFirstTimeTheMeshIsAskedFor) {
    // Each variant breaks one step of mesh loading. no_scene drops the scene reference. bad_part
    // adds a <polylist> geometry. many has 128 nodes, one over the 127 limit in its error line.
    // "empty" is an empty file, and "missing" is never written.
    Dae no_scene = two_node_mesh();
    no_scene.scene = "";
    Dae bad_part = two_node_mesh();
    bad_part.geometries += test::geometry("bad", "<polylist count=\"1\"/>");
    Dae many = two_node_mesh();
    std::string nodes;
    for (int i = 0; i < 128; ++i) nodes += test::node("n" + std::to_string(i), "", "");
    many.scenes = test::visual_scene(nodes);
    dir().write("no_scene.dae", no_scene.text());
    dir().write("bad_part.dae", bad_part.text());
    dir().write("many.dae", many.text());
    dir().write("empty.dae", "");
    // Each definition points at "<name>.dae", so "missing" names a file that does not exist.
    define("foreach (n in [\"no_scene\", \"bad_part\", \"many\", \"empty\", \"missing\"]) "
           "g_mesh_resource_defs[n] <- { file = n + \".dae\" }");
    struct Case {
        const char* name;
        std::string log;
    } cases[] = {
        {"no_scene",
         "warning: Mesh part 0 of geometry 'g' has no material bound.\n"
         "error: No visual scene found in COLLADA file.\n"},
        {"bad_part", "error: Vertices element not found.\nerror: Mesh part <polylist> not supported.\n"},
        {"many", "error: Too many mesh part placements, only 127 allowed at maximum.\n"},
        {"empty", "error: Error reading xml: Error document empty.\n"},
        {"missing", "error: Can't open file 'missing.dae' for reading.\nerror: Can't read file 'missing.dae'.\n"},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        // Every failure ends with the same three lines: the mesh resource failure, the resource
        // failure, and the cache_resource failure.
        const std::string lines = c.log + "error: Unable to load mesh resource '" + name + "'.\nerror: MeshResource '" +
                                  name + "' failed to load.\nerror: Can't load mesh '" + name + "'.\n";
        EXPECT_EQ(cache("mesh", name), lines) << name;
        // A failed mesh is not kept: asking again reads the document again,
        // and its lines, written the first time, are not written again.
        EXPECT_EQ(cache("mesh", name), "") << name;
    }
    // None of the failures reached upload. This includes no_scene, which parsed its geometry
    // (hence the warning) but failed before any buffer was made.
    EXPECT_EQ(buffers_.calls, 0);
}

TEST_F(ColladaResourcesTest, AFailedUploadFailsTheMesh) {
    dir().write("two.dae", two_node_mesh().text());
    define("g_mesh_resource_defs.two <- { file = \"two.dae\" }");
    // Makes the first part's upload fail.
    buffers_.refuse = true;
    EXPECT_EQ(cache("mesh", "two"),
              "warning: Mesh part 0 of geometry 'g' has no material bound.\n"
              "error: Mesh: Unable to create vertex buffer (OpenGL error 1285).\n"
              "error: Unable to load mesh resource 'two'.\n"
              "error: MeshResource 'two' failed to load.\n"
              "error: Can't load mesh 'two'.\n");
    // Only one call is made: loading stops at the first refused part, so Tip's part is never
    // uploaded.
    EXPECT_EQ(buffers_.calls, 1);
}

TEST_F(ColladaResourcesTest, WithoutBufferObjectsThePartsGoToClientMemory) {
    // No GL here: the renderer's buffers keep their data in memory.
    set_mesh_buffer_factory(nullptr);
    // With the factory cleared, the parts are built in client memory, and the test reads their
    // bytes back directly.
    dir().write("two.dae", two_node_mesh().text());
    define("g_mesh_resource_defs.two <- { file = \"two.dae\" }");
    EXPECT_EQ(cache("mesh", "two"), "warning: Mesh part 0 of geometry 'g' has no material bound.\n");
    MeshResource* mesh = get<MeshResource>(MeshResource::kind, "two");
    ASSERT_NE(mesh, nullptr);
    // Part 1 is Tip's unbound part. Its vertex data is the same triangle, since the placement
    // transform is kept per node and not baked in.
    const MeshPartBuffers& part = mesh->parts()[1];
    ASSERT_EQ(part.vertex_buffer->usage, USAGE_CLIENT_MEMORY);
    ASSERT_EQ(part.vertex_buffer->vertex_count, 3);
    EXPECT_EQ(part.vertex_buffer->description.stride, 48);
    // Each vertex is 12 floats, so vertex 2 starts at float 2 * 12 = 24.
    const float* v = reinterpret_cast<const float*>(part.vertex_buffer->memory);
    // Vertex 2: position (0, 1, 0), normal +z, tangent (1, 0, 0, +1), uv (0, 1 - 1).
    const float expected[12] = {0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0};
    // Every float of vertex 2 is checked against the layout position, normal, tangent, uv.
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(v[24 + k], expected[k], 1e-6) << k;
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(part.index_buffer->memory);
    // Indices are 16-bit, and the third index of the one triangle is vertex 2.
    EXPECT_EQ(indices[2], 2);
}

TEST_F(ColladaResourcesTest, TextBeyondThirtyTwoMebibytesIsRefused) {
    const std::string path = dir().write("huge.dae", "<COLLADA/>");
    // Extending the file by truncate makes it one byte over 32 MiB. The size is refused with "File
    // too big" before any XML is parsed.
    ASSERT_EQ(truncate(path.c_str(), 32 * 1024 * 1024 + 1), 0);
    define("g_mesh_resource_defs.huge <- { file = \"huge.dae\" }");
    EXPECT_EQ(cache("mesh", "huge"),
              "error: File too big.\n"
              "error: Can't read file 'huge.dae'.\n"
              "error: Unable to load mesh resource 'huge'.\n"
              "error: MeshResource 'huge' failed to load.\n"
              "error: Can't load mesh 'huge'.\n");
}

Dae walking_box() {
    Dae dae;
    dae.up_axis = "Z_UP";
    // Box's t.X goes from 0 to 29 and Arm's r.ANGLE from 0 to 90, both over times 0 to 1.
    dae.animations = test::animation("x", "box/t.X", {0, 1}, {0, 29}) + test::animation("a", "arm/r.ANGLE", {0, 1}, {0, 90});
    dae.scenes = test::visual_scene(test::node(
        "box", "Box",
        "<translate sid=\"t\">0 0 0</translate>" + test::node("arm", "Arm", "<rotate sid=\"r\">0 0 1 0</rotate>")));
    return dae;
}

TEST_F(ColladaResourcesTest, AnimationLoadsItsTable) {
    dir().write("walk.dae", walking_box().text());
    // Intern "Arm" first so the track order differs from the track index order.
    define("g_anim_resource_defs.walk <- { file = \"walk.dae\" }");
    // Interning "Arm" after defining but before loading gives it a smaller name id than "Box".
    // track_order, sorted by name id, then lists track 1 before track 0.
    g_names->get_id("Arm");
    EXPECT_EQ(cache("anim", "walk"), "");
    AnimResource* anim = get<AnimResource>(AnimResource::kind, "walk");
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(anim->tracks().count(), 2);
    EXPECT_STREQ(Name(anim->tracks()[0].name).c_str(), "Box");
    EXPECT_STREQ(Name(anim->tracks()[1].name).c_str(), "Arm");
    EXPECT_EQ(anim->track_order()[0], 1);
    EXPECT_EQ(anim->track_order()[1], 0);
    // frame_count is 29, and the value table below holds frame_count + 1 = 30 rows.
    EXPECT_EQ(anim->frame_count(), 29);
    EXPECT_FLOAT_EQ(anim->duration(), 1.0f);
    EXPECT_EQ(anim->column_count(), 2);
    EXPECT_EQ(anim->tracks()[1].first_column, 1);
    // The table is 30 rows of column_count (2) values. Box owns column 0 and Arm owns column 1,
    // from its first_column.
    ASSERT_EQ(anim->values().count(), 30 * 2);
    EXPECT_NEAR(anim->values()[29 * 2], 29.0f, 1e-4);
    // In the last row, Box's column has reached 29. Arm's 90° end angle is stored as 0.70710677,
    // which is sin 45°, not as 90.
    EXPECT_NEAR(anim->values()[29 * 2 + 1], 0.70710677f, 1e-5);
}

TEST_F(ColladaResourcesTest, AnimationFailuresLogTheirLines) {
    Dae missing_node = walking_box();
    // Adds a channel whose target node "ghost" is not in the scene.
    missing_node.animations += test::animation("g", "ghost/t.X", {0, 1}, {0, 1});
    Dae many = walking_box();
    many.animations.clear();
    std::string nodes;
    // 257 nodes, each with one animated translate, make one track over the 256-track limit.
    for (int i = 0; i < 257; ++i) {
        const std::string id = "n" + std::to_string(i);
        nodes += test::node(id, "N" + std::to_string(i), "<translate sid=\"t\">0 0 0</translate>");
        many.animations += test::animation("a" + std::to_string(i), id + "/t.X", {0, 1}, {0, 1});
    }
    many.scenes = test::visual_scene(nodes);
    dir().write("ghost.dae", missing_node.text());
    dir().write("many.dae", many.text());
    define("g_anim_resource_defs.ghost <- { file = \"ghost.dae\" }; g_anim_resource_defs.many <- { file = "
           "\"many.dae\" }");
    struct Case {
        const char* name;
        std::string log;
    } cases[] = {
        {"ghost", "error: Can't find animation channel target node 'ghost'.\n"},
        {"many", "error: Too many animation tracks, only 256 allowed at maximum.\n"},
        {"nothing", "error: Can't open file 'nothing' for reading.\nerror: Can't read file 'nothing'.\n"},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        const std::string lines = c.log + "error: Unable to load anim resource '" + name +
                                  "'.\nerror: AnimResource '" + name + "' failed to load.\nerror: Can't load anim '" +
                                  name + "'.\n";
        // "nothing" has an empty definition, so its file falls back to its own name, with no
        // extension, and cannot be opened.
        if (name == "nothing") define("g_anim_resource_defs.nothing <- {}");
        EXPECT_EQ(cache("anim", name), lines) << name;
        EXPECT_EQ(cache("anim", name), "") << name;
    }
}

// Every model fails: either before its materials, or at the first material lookup.
TEST_F(ColladaResourcesTest, ModelsNeverFinishLoading) {
    dir().write("two.dae", two_node_mesh().text());
    Dae empty;
    empty.scenes = test::visual_scene(test::node("n", "N", ""));
    dir().write("empty.dae", empty.text());
    define("g_mesh_resource_defs.two <- { file = \"two.dae\" }; g_mesh_resource_defs.empty <- { file = \"empty.dae\" "
           "}; g_material_defs.stone <- {}");
    // Meshes load once and stay; the models below find them loaded.
    cache("mesh", "two");
    cache("mesh", "empty");
    // Each model whose mesh is a string logs this line first, even though the mesh is already
    // cached.
    const std::string loading = "Loading mesh 'two'.\n";
    struct Case {
        const char* def;
        std::string log;
    } cases[] = {
        {"{}", "error: No mesh specified for model.\n"},
        {"{ mesh = 3, material = \"stone\" }", "error: No mesh specified for model.\n"},
        {"{ mesh = \"two\" }", loading + "error: The def's material must be either string or table.\n"},
        {"{ mesh = \"two\", material = 5 }", loading + "error: The def's material must be either string or table.\n"},
        {"{ mesh = \"nomesh\", material = \"stone\" }",
         "Loading mesh 'nomesh'.\nerror: Can't load mesh 'nomesh', def not found.\n"},
        // The string form with a material that has no definition, and with one that has.
        {"{ mesh = \"two\", material = \"granite\" }", loading + "error: Can't load material 'granite', def not found.\n"},
        {"{ mesh = \"two\", material = \"stone\" }",
         loading + "error: Can't load material 'stone', class '' implementing this resource was not found.\n"},
        {"{ mesh = \"two\", material = { Stone = \"\" } }", loading + "error: Material mapping 'Stone' invalid.\n"},
        {"{ mesh = \"two\", material = { Stone = 1 } }", loading + "error: Material mapping 'Stone' invalid.\n"},
        // The material 'stone' failed for an earlier model: its line was
        // written then, and is not written again.
        {"{ mesh = \"two\", material = { Stone = \"stone\" } }", loading},
        {"{ mesh = \"two\", material = {} }", loading + "error: Not all mesh parts have materials assigned.\n"},
        // A mesh without parts has nothing to draw.
        {"{ mesh = \"empty\", material = {} }", "Loading mesh 'empty'.\nerror: Mesh 'empty' of model has no parts.\n"},
        {"{ mesh = \"empty\", material = \"stone\" }", "Loading mesh 'empty'.\n"},
    };
    // Every case gets a fresh model name (m0, m1, ...), so no case can find an earlier model in
    // the cache.
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "m" + std::to_string(i++);
        define("g_model_defs." + name + " <- " + c.def);
        const std::string lines = c.log + "error: Unable to load model '" + name + "'.\nerror: ModelResource '" +
                                  name + "' failed to load.\nerror: Can't load model '" + name + "'.\n";
        // A non-string mesh counts as no mesh. A missing or non-string, non-table material is
        // refused. A definition without a class fails as class ''. Table mappings must name
        // strings that are not empty.
        EXPECT_EQ(cache("model", name), lines) << c.def;
        // Asked for again, the failed model is tried again; its lines are not
        // written again.
        EXPECT_EQ(cache("model", name), "") << c.def;
    }
}

// A material class for the test only, without a factory: its objects are
// made here and found by name in the material kind's cache.
class PassMaterial : public Material {
    ME_DECLARE_CLASS()
public:
    // The one pass carries value, which the model copies into each draw item as pass_value.
    explicit PassMaterial(int32_t value) { pass_.value = value; }
    int32_t pass_count() const override { return 1; }
    // Index 0 is the only pass; any other index gives nullptr.
    const MaterialPass* pass(int32_t index) const override { return index == 0 ? &pass_ : nullptr; }

private:
    MaterialPass pass_;
};
// Registers the class under the Material class record with no factory, so it is only ever built
// directly by the test.
ME_DEFINE_CLASS(PassMaterial, "PassMaterial", "PassMaterial", &Material::class_record);

TEST_F(ColladaResourcesTest, WithAMaterialClassAModelGetsADrawItemPerPass) {
    dir().write("two.dae", two_node_mesh().text());
    Ref<PassMaterial> stone(new PassMaterial(7));
    Ref<PassMaterial> wood(new PassMaterial(9));
    // Each material is named with an empty definition and then loaded. This places it in the
    // material cache, where the model's lookups by name find it.
    stone->set_name_and_def(make_script_string("stone"), ScriptObject());
    wood->set_name_and_def(make_script_string("wood"), ScriptObject());
    ASSERT_TRUE(stone->ensure_loaded());
    ASSERT_TRUE(wood->ensure_loaded());
    // "Stone" maps Root's part to stone. The empty key maps the part with an empty material name
    // (Tip's) to wood. "Gold" matches no part and only warns.
    define("g_mesh_resource_defs.two <- { file = \"two.dae\" };"
           "g_model_defs.statue <- { mesh = \"two\", material = { Stone = \"stone\", [\"\"] = \"wood\", Gold = "
           "\"wood\" } }");
    const std::string logged = cache("model", "statue");
    EXPECT_NE(logged.find("Loading mesh 'two'.\n"), std::string::npos);
    EXPECT_NE(logged.find("warning: Material 'Gold' not used in any mesh part.\n"), std::string::npos);
    EXPECT_EQ(logged.find("error"), std::string::npos) << logged;
    ModelResource* model = get<ModelResource>(ModelResource::kind, "statue");
    ASSERT_NE(model, nullptr);
    // Two parts with one pass each make two draw items.
    ASSERT_EQ(model->draw_items().count(), 2);
    EXPECT_EQ(model->materials()[0].get(), stone.get());
    EXPECT_EQ(model->materials()[1].get(), wood.get());
    EXPECT_EQ(model->draw_items()[0].node_index, 0);
    EXPECT_EQ(model->draw_items()[1].node_index, 1);
    // Each draw item takes its value from its material's only pass: 7 for stone on Root and 9 for
    // wood on Tip.
    EXPECT_EQ(model->draw_items()[0].pass_value, 7);
    EXPECT_EQ(model->draw_items()[1].pass_value, 9);
    EXPECT_EQ(model->mesh()->parts().count(), 2);
}

}  // namespace
}  // namespace me
