/*
 * Tests build_mesh on COLLADA text assembled with the dae.h helpers. The fixture's build parses
 * the text into a fresh ColladaDocument, marks the log, and runs build_mesh with a sink lambda.
 * The sink copies each placement's format, vertex bytes, indices, node and material into placed_.
 * The tests then read floats out of those bytes by stride, and compare the log written since the
 * mark. The cases cover vertex layout, tangent generation, the v flip, node flattening, material
 * names, and the limits that refuse a document before anything is placed.
 */
#include "render/collada/mesh_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dae.h"
#include "render/collada/collada_document.h"
#include "support/script_fixture.h"

namespace me {
namespace {

using test::Dae;

// What the sink saw of one placement.
struct Placed {
    // Layout the builder chose; its stride is the byte step used by vertex().
    MeshVertexFormat format;
    int32_t vertex_count = 0;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    int32_t node = -1;
    std::string material;

    // Steps i * stride bytes and reads floats from there, so float k lies at byte offset 4k. With
    // stride 48 the floats are: position 0–2, normal 3–5, tangent 6–9, uv 10–11.
    const float* vertex(int i) const { return reinterpret_cast<const float*>(vertices.data() + i * format.stride); }
};

class MeshBuildTest : public test::ScriptFixture {
protected:
    // Resets doc_ and placed_ on each call, so loops that build several documents start from an
    // empty list of placements. A parse failure returns false before the log is marked.
    bool build(const Dae& dae, bool tangents = true) {
        doc_ = std::make_unique<ColladaDocument>();
        placed_.clear();
        const std::string text = dae.text();
        if (!doc_->load_text(String(text.c_str(), static_cast<int>(text.size())), false)) return false;
        // Only what the build itself logs.
        mark_log();
        return build_mesh(*doc_, tangents, result_, [this](const MeshPlacementData& d) {
            Placed p;
            p.format = d.format;
            p.vertex_count = d.vertex_count;
            // Copies exactly vertex_count * stride bytes and index_count indices, so the test can
            // inspect them after build_mesh has returned.
            p.vertices.assign(d.vertices, d.vertices + size_t(d.vertex_count) * d.format.stride);
            p.indices.assign(d.indices, d.indices + d.index_count);
            p.node = d.node;
            p.material = d.material_name.c_str();
            placed_.push_back(std::move(p));
            // Returning true lets the build go on to the next placement; ASinkFailureStopsTheBuild
            // returns false instead.
            return true;
        });
    }

    std::unique_ptr<ColladaDocument> doc_;
    MeshBuildResult result_;
    std::vector<Placed> placed_;
};

// A Z-up document placing `geometry` under one node.
Dae placed(const std::string& geometry, const std::string& url = "g") {
    Dae dae;
    dae.up_axis = "Z_UP";
    dae.geometries = geometry;
    dae.scenes = test::visual_scene(test::node("n", "N", test::instance_geometry(url)));
    return dae;
}

// A unit quad in the xy plane as two triangles, normal +z, uv = (x, y) or mirrored in u for the second
// triangle when `mirror`; optional document tangents and binormals.
std::string quad(bool uv, bool doc_frame, bool mirror = false) {
    std::string body = test::float_source("p", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, 3) +
                       test::float_source("n", {0, 0, 1}, 3);
    std::string inputs = test::input("VERTEX", "v", 0) + test::input("NORMAL", "n", 1);
    std::string p;
    if (uv) {
        body += test::float_source("t", {0, 0, 1, 0, 1, 1, 0, 1, 0.25, 0.75, -1, 0, -1, 1}, 2);
        inputs += test::input("TEXCOORD", "t", 2);
    }
    if (doc_frame) {
        body += test::float_source("tg", {0, 1, 0}, 3) + test::float_source("bn", {-1, 0, 0}, 3);
        inputs += test::input("TEXTANGENT", "tg", 1) + test::input("TEXBINORMAL", "bn", 1);
    }
    // Corners: position, normal (and document frame), uv.
    if (uv) {
        // In the mirror case the first triangle's corners 1 and 2 take uv 5 and 6, (-1, 0) and
        // (-1, 1), which flips that triangle's u direction.
        p = mirror ? "0 0 0 1 0 5 2 0 6  0 0 0 2 0 2 3 0 3" : "0 0 0 1 0 1 2 0 2  0 0 0 2 0 2 3 0 3";
    } else {
        p = "0 0 1 0 2 0  0 0 2 0 3 0";
    }
    if (!uv) {
        // Two indices per corner without texture coordinates.
        std::string q;
        // Corners 0 1 2 and 0 2 3, each followed by normal index 0. This gives "0 0 1 0 2 0 0 0 2
        // 0 3 0 ".
        const int idx[] = {0, 1, 2, 0, 2, 3};
        for (int i : idx) q += std::to_string(i) + " 0 ";
        p = q;
    }
    return test::geometry("g", body + test::vertices("v", "p") + test::triangles(2, inputs, p));
}

TEST_F(MeshBuildTest, VertexFormatsFollowTheStreams) {
    // Expected strides add up as follows. Position and normal take 12 + 12 = 24 bytes, uv adds 8
    // for 32, and a float4 tangent adds 16, giving 48 with uv and 40 without.
    struct Case {
        const char* what;
        bool uv, doc_frame, generate;
        int stride;
        bool tangent;
        const char* log;
    } cases[] = {
        {"generated", true, false, true, 48, true, ""},
        {"not asked", true, false, false, 32, false, ""},
        {"document frame forces generation", true, true, false, 48, true, ""},
        {"document frame without uv", false, true, false, 40, true, ""},
        {"no uv, asked",  false, false, true, 24, false,
         "warning: Can't generate tangents and binormals because the mesh doesn't have normals and/or texture "
         "coordinates.\n"},
    };
    for (const Case& c : cases) {
        mark_log();
        ASSERT_TRUE(build(placed(quad(c.uv, c.doc_frame)), c.generate)) << c.what << new_log();
        ASSERT_EQ(placed_.size(), 1u) << c.what;
        const Placed& p = placed_[0];
        EXPECT_EQ(p.format.stride, c.stride) << c.what;
        EXPECT_EQ(p.format.find(MESH_SEMANTIC_TANGENT) != nullptr, c.tangent) << c.what;
        EXPECT_EQ(p.format.elements[0].semantic, MESH_SEMANTIC_POSITION);
        EXPECT_EQ(p.format.elements[1].semantic, MESH_SEMANTIC_NORMAL);
        EXPECT_EQ(p.format.elements[1].offset, 12);
        if (const MeshVertexElement* uv = p.format.find(MESH_SEMANTIC_TEXCOORD)) {
            // The uv element is always checked as the last 8 bytes of the vertex.
            EXPECT_EQ(uv->offset, c.stride - 8) << c.what;
            EXPECT_EQ(uv->format, MESH_FORMAT_FLOAT2);
        }
        EXPECT_EQ(new_log(), c.log) << c.what;
    }
}

// Since u grows along +x and v along +y, every corner's tangent should be (1, 0, 0) with w = +1.
TEST_F(MeshBuildTest, GeneratedTangentsFollowTheTextureAxes) {
    ASSERT_TRUE(build(placed(quad(true, false))));
    const Placed& p = placed_[0];
    ASSERT_EQ(p.vertex_count, 4);
    for (int i = 0; i < 4; ++i) {
        const float* v = p.vertex(i);
        // position, normal, tangent (x, y, z, w), uv.
        EXPECT_EQ(Vec3(v[3], v[4], v[5]), Vec3(0, 0, 1)) << i;
        EXPECT_NEAR(v[6], 1.0f, 1e-6) << i;
        EXPECT_NEAR(v[7], 0.0f, 1e-6) << i;
        EXPECT_NEAR(v[8], 0.0f, 1e-6) << i;
        EXPECT_EQ(v[9], 1.0f) << i;  // binormal along +y = normal x tangent
    }
    // uv stored as (u, 1 - v): the corner at (1, 1) holds uv (1, 1) -> (1, 0).
    EXPECT_EQ(p.vertex(2)[10], 1.0f);
    EXPECT_EQ(p.vertex(2)[11], 0.0f);
}

TEST_F(MeshBuildTest, TextureCoordinatesAreFlippedInV) {
    // The quad's fifth texture coordinate is (0.25, 0.75).
    std::string g = quad(true, false);
    // This must match quad's unmirrored index string exactly. Otherwise find returns npos and
    // replace throws std::out_of_range.
    const std::string from = "0 0 0 1 0 1 2 0 2  0 0 0 2 0 2 3 0 3";
    // Corner 0 now uses uv 4, (0.25, 0.75), which the builder should store as (0.25, 1 - 0.75) =
    // (0.25, 0.25).
    g.replace(g.find(from), from.size(), "0 0 4 1 0 1 2 0 2  0 0 0 2 0 2 3 0 3");
    // Built without tangents, so the stride is 32 and uv sits in floats 6 and 7.
    ASSERT_TRUE(build(placed(g), false));
    EXPECT_EQ(placed_[0].vertex(0)[6], 0.25f);
    EXPECT_EQ(placed_[0].vertex(0)[7], 0.25f);
}

TEST_F(MeshBuildTest, DocumentTangentsWithoutTextureCoordinatesAreKept) {
    ASSERT_TRUE(build(placed(quad(false, true)), true));
    const Placed& p = placed_[0];
    // No uv, but the document frame keeps a tangent: 24 + 16 = 40 bytes.
    ASSERT_EQ(p.format.stride, 40);
    const float* v = p.vertex(0);
    // The document tangent (0, 1, 0) is passed through unchanged.
    EXPECT_EQ(Vec3(v[6], v[7], v[8]), Vec3(0, 1, 0));
    // binormal (-1, 0, 0) . (normal x tangent = (-1, 0, 0)) >= 0.
    EXPECT_EQ(v[9], 1.0f);
}

TEST_F(MeshBuildTest, MixedHandednessIsWarnedOncePerVertexAndKeepsTheSummedSign) {
    // The first triangle is mirrored in u, the second is not; they share corners 0 and 2.
    ASSERT_TRUE(build(placed(quad(true, false, true))));
    // The expected log holds exactly one warning line, naming the corner at the origin.
    EXPECT_EQ(new_log(),
              "warning: Vertex at position (0, 0, 0) is shared by adjacent polygons with different tangent space "
              "handedness. Normal map lighting will be wrong. Duplicate texture coordinate of the vertex for each "
              "of the polygons to fix it for now.\n");
    for (int i = 0; i < placed_[0].vertex_count; ++i) {
        const float* v = placed_[0].vertex(i);
        // With a stride of 48 there are 12 floats per vertex, and none may be NaN or infinite
        // after the opposite signs are summed.
        for (int k = 0; k < 12; ++k) EXPECT_TRUE(std::isfinite(v[k])) << i << " " << k;
        EXPECT_TRUE(v[9] == 1.0f || v[9] == -1.0f);
    }
}

// The normal (0, 0.6, 0.8) has unit length because 0.36 + 0.64 = 1.
TEST_F(MeshBuildTest, AVertexWithoutTangentSumStillGetsAUnitTangentAtRightAnglesToItsNormal) {
    // All texture coordinates equal: every determinant is zero.
    const std::string g = test::geometry(
        "g", test::float_source("p", {0, 0, 0, 1, 0, 0, 0, 1, 0}, 3) + test::float_source("n", {0, 0.6, 0.8}, 3) +
                 test::float_source("t", {0.5, 0.5}, 2) + test::vertices("v", "p") +
                 test::triangles(1,
                                 test::input("VERTEX", "v", 0) + test::input("NORMAL", "n", 1) +
                                     test::input("TEXCOORD", "t", 1),
                                 "0 0 1 0 2 0"));
    ASSERT_TRUE(build(placed(g)));
    for (int i = 0; i < 3; ++i) {
        const float* v = placed_[0].vertex(i);
        const Vec3 t(v[6], v[7], v[8]);
        EXPECT_NEAR(t.length(), 1.0f, 1e-5) << i;
        EXPECT_NEAR(t.dot(Vec3(0, 0.6f, 0.8f)), 0.0f, 1e-5) << i;
        EXPECT_TRUE(v[9] == 1.0f || v[9] == -1.0f);
    }
}

// Tree: a (translate 1 0 0, rotate 90 about z) holds c (translate 1 0 0), and c holds e; b holds
// d.
TEST_F(MeshBuildTest, NodesAreFlattenedSiblingsFirstWithModelPoses) {
    Dae dae;
    dae.up_axis = "Z_UP";
    dae.geometries = test::triangle_geometry("g");
    // a (translate 1 0 0, rotate 90 about z) { c (translate 1 0 0) { e } }, b { d }
    dae.scenes = test::visual_scene(
        test::node("a", "A",
                   "<translate>1 0 0</translate><rotate>0 0 1 90</rotate>" +
                       test::node("c", "C", "<translate>1 0 0</translate>" + test::instance_geometry("g") +
                                               test::node("e", "E", "")) ) +
        test::node("b", "B", test::node("d", "D", test::instance_geometry("g") + test::instance_geometry("g"))));
    ASSERT_TRUE(build(dae)) << new_log();
    // Each list of siblings is appended whole before the children of its members.
    const char* names[] = {"A", "B", "C", "E", "D"};
    // Parents are indices into the flattened order. For example, E's parent is 2, which is C.
    const int parents[] = {-1, -1, 0, 2, 1};
    ASSERT_EQ(result_.nodes.count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(result_.node_names[i], names[i]) << i;
        EXPECT_EQ(result_.nodes[i].parent, parents[i]) << i;
    }
    // c sits one unit along a's turned x axis.
    const MeshNode& c = result_.nodes[2];
    // a's 90° turn maps c's local (1, 0, 0) onto (0, 1, 0), and adding a's (1, 0, 0) gives (1, 1,
    // 0).
    EXPECT_NEAR(c.model_translation.x, 1.0f, 1e-5);
    EXPECT_NEAR(c.model_translation.y, 1.0f, 1e-5);
    // 0.70710677 is sin(45°), the z part of the quaternion for 90° about z.
    EXPECT_NEAR(c.model_rotation.z, 0.70710677f, 1e-5);
    // The bind pose keeps c's local translation, not the model one.
    EXPECT_EQ(c.bind_translation, Vec3(1, 0, 0));
    // e has no transform of its own, so it inherits c's model position.
    EXPECT_NEAR(result_.nodes[3].model_translation.y, 1.0f, 1e-5);
    // Placements in node order: c's part, then d's two instances.
    ASSERT_EQ(placed_.size(), 3u);
    // Placement nodes are flattened indices: C is 2 and D is 4.
    EXPECT_EQ(placed_[0].node, 2);
    EXPECT_EQ(placed_[1].node, 4);
    EXPECT_EQ(placed_[2].node, 4);
}

TEST_F(MeshBuildTest, NodeNamesAndScalesAreWarnedAbout) {
    Dae dae;
    dae.up_axis = "Z_UP";
    dae.scenes = test::visual_scene(test::node("a", "Twin", "") + test::node("b", "Twin", "") +
                                    test::node("c", "Twin", "<scale>2 2 2</scale><scale>3 3 3</scale>") +
                                    test::node("d", "", "") + test::node("e", "", ""));
    ASSERT_TRUE(build(dae));
    const std::string twin = "warning: Mesh: Two or more COLLADA nodes have the same name 'Twin', this may break "
                             "animations.\n";
    // Three nodes share the name Twin, and the log holds three duplicate-name lines for them. The
    // two <scale> elements on c give a single unsupported-transform warning, and the unnamed d and
    // e add nothing.
    EXPECT_EQ(new_log(), twin + twin + twin +
                             "warning: Mesh: Ignoring unsupported transformations from COLLADA node 'Twin'.\n");
}

TEST_F(MeshBuildTest, MaterialNamesTravelWithTheirPlacements) {
    Dae dae;
    dae.up_axis = "Z_UP";
    // Only symbol s is bound below, to material m named Stone. Symbol t stays unbound and arrives
    // as an empty name.
    dae.materials = "<material id=\"m\" name=\"Stone\"/>";
    dae.geometries = test::geometry(
        "g", test::float_source("p", {0, 0, 0}, 3) + test::vertices("v", "p") +
                 test::triangles(1, test::input("VERTEX", "v", 0), "0 0 0", "s") +
                 test::triangles(1, test::input("VERTEX", "v", 0), "0 0 0", "t"));
    dae.scenes = test::visual_scene(
        test::node("n", "N", test::instance_geometry("g", "<instance_material symbol=\"s\" target=\"#m\"/>")));
    ASSERT_TRUE(build(dae, false));
    ASSERT_EQ(placed_.size(), 2u);
    EXPECT_EQ(placed_[0].material, "Stone");
    EXPECT_EQ(placed_[1].material, "");
    // With positions only, the stride is 12 bytes.
    EXPECT_EQ(placed_[0].format.stride, 12);
}

// Builds n nested nodes with neither names nor geometry, for example n = 2 gives <node
// id="n0"><node id="n1"></node></node>.
std::string chain_of_nodes(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<node id=\"n" + std::to_string(i) + "\">";
    for (int i = 0; i < n; ++i) s += "</node>";
    return s;
}

// With no up_axis set, the documents carry no <asset> element.
TEST_F(MeshBuildTest, AHundredTwentySevenNodesFitAndMoreFailBeforeAnyPlacement) {
    for (int n : {127, 128, 10000}) {
        Dae dae;
        dae.geometries = test::triangle_geometry("g");
        std::string nodes;
        for (int i = 0; i < n; ++i) nodes += test::node("n" + std::to_string(i), "", test::instance_geometry("g"));
        dae.scenes = test::visual_scene(nodes);
        mark_log();
        if (n == 127) {
            ASSERT_TRUE(build(dae)) << new_log();
            EXPECT_EQ(result_.nodes.count(), 127);
            EXPECT_EQ(placed_.size(), 127u);
        } else {
            EXPECT_FALSE(build(dae));
            EXPECT_EQ(new_log(), "error: Too many mesh part placements, only 127 allowed at maximum.\n");
            EXPECT_TRUE(placed_.empty());
        }
    }
    // Nested nodes count the same way.
    Dae deep;
    // 128 nested nodes with no geometry at all still fail.
    deep.scenes = test::visual_scene(chain_of_nodes(128));
    EXPECT_FALSE(build(deep));
}

TEST_F(MeshBuildTest, ManyInstancesOfALargePartAreRefusedBeforeAnyUpload) {
    // 30,000 vertices x 48 bytes, placed 127 x 2 times: far beyond the byte bound.
    std::vector<double> pos, uv;
    std::string p;
    for (int i = 0; i < 30000; ++i) {
        pos.insert(pos.end(), {double(i), 0, 0});
        // Two indices per corner: position i, then index 0 shared by normal and texcoord at offset
        // 1. That is 30,000 corners, or 10,000 triangles.
        p += std::to_string(i) + " 0 ";
    }
    const std::string g = test::geometry(
        "g", test::float_source("p", pos, 3) + test::float_source("n", {0, 0, 1}, 3) + test::float_source("t", {0, 0}, 2) +
                 test::vertices("v", "p") +
                 test::triangles(10000, test::input("VERTEX", "v", 0) + test::input("NORMAL", "n", 1) +
                                            test::input("TEXCOORD", "t", 1),
                                 p));
    Dae dae;
    dae.geometries = g;
    std::string nodes;
    for (int i = 0; i < 127; ++i)
        nodes += test::node("n" + std::to_string(i), "", test::instance_geometry("g") + test::instance_geometry("g"));
    dae.scenes = test::visual_scene(nodes);
    EXPECT_FALSE(build(dae));
    EXPECT_EQ(new_log(), "error: Mesh buffers too large, only 268435456 bytes allowed at maximum.\n");
    EXPECT_TRUE(placed_.empty());
}

TEST_F(MeshBuildTest, ManyInstancesOfSmallPartsAreRefusedBeforeAnyUpload) {
    // 127 nodes placing a 130-part geometry: 16,510 placements of one triangle each.
    std::string parts;
    // Every part is a single degenerate triangle with all three corners on position 0. Across 127
    // nodes that is 130 × 127 = 16,510 parts, over the 16,384 limit.
    for (int i = 0; i < 130; ++i) parts += test::triangles(1, test::input("VERTEX", "v", 0), "0 0 0");
    Dae dae;
    dae.geometries = test::geometry("g", test::float_source("p", {0, 0, 0}, 3) + test::vertices("v", "p") + parts);
    std::string nodes;
    for (int i = 0; i < 127; ++i) nodes += test::node("n" + std::to_string(i), "", test::instance_geometry("g"));
    dae.scenes = test::visual_scene(nodes);
    EXPECT_FALSE(build(dae, false));
    EXPECT_EQ(new_log(), "error: Too many mesh parts, only 16384 allowed at maximum.\n");
    EXPECT_TRUE(placed_.empty());
}

TEST_F(MeshBuildTest, ASinkFailureStopsTheBuild) {
    Dae dae = placed(quad(true, false));
    doc_ = std::make_unique<ColladaDocument>();
    const std::string text = dae.text();
    ASSERT_TRUE(doc_->load_text(String(text.c_str(), static_cast<int>(text.size())), false));
    int calls = 0;
    // Calls build_mesh directly, leaving placed_ untouched, with a sink that fails on its first
    // call.
    EXPECT_FALSE(build_mesh(*doc_, true, result_, [&](const MeshPlacementData&) {
        ++calls;
        return false;
    }));
    // The document has only one placement, so this checks that the sink was reached, while the
    // false result comes from the sink's failure.
    EXPECT_EQ(calls, 1);
}

TEST_F(MeshBuildTest, WithoutAVisualSceneThereIsNoMesh) {
    Dae dae = placed(quad(true, false));
    // Removes the <scene> element, while the library of visual scenes remains.
    dae.scene = "";
    EXPECT_FALSE(build(dae));
    EXPECT_EQ(new_log(), "error: No visual scene found in COLLADA file.\n");
}

}  // namespace
}  // namespace me
