/*
 * Loads handwritten COLLADA text into a fresh ColladaDocument and checks what the reader builds.
 * That covers mesh parts with axis-converted positions, normals and shared vertices, node
 * transforms and poses, material bindings and animation channels, plus the exact errors and
 * warnings for rejected documents. Most tests assemble documents from the Dae and test:: element
 * helpers, and the near helpers compare vectors and quaternions within a tolerance. mark_log and
 * new_log keep each case to its own log lines. The last test loads files from the working
 * directory instead of text.
 */
#include "render/collada/collada_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dae.h"
#include "support/script_fixture.h"

namespace me {
namespace {

using test::Dae;

class ColladaDocumentTest : public test::ScriptFixture {
protected:
    // animations decides whether the animation library is read at all; a false value skips it, as
    // the channel-target test shows.
    bool read(const std::string& text, bool animations = false) {
        doc_ = std::make_unique<ColladaDocument>();
        return doc_->load_text(String(text.c_str(), static_cast<int>(text.size())), animations);
    }
    bool read(const Dae& dae, bool animations = false) { return read(dae.text(), animations); }
    // By default, the first part of the first geometry.
    const ColladaMeshPart& part(int g = 0, int p = 0) { return doc_->geometries[g]->parts[p]; }

    std::unique_ptr<ColladaDocument> doc_;
};

::testing::AssertionResult near(const Vec3& a, const Vec3& b, float eps = 1e-5f) {
    // Every component must be within eps; a failure prints both values.
    if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}
::testing::AssertionResult near(const Quaternion& a, const Quaternion& b, float eps = 1e-5f) {
    if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps &&
        std::fabs(a.w - b.w) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

// A geometry with one position (1, 2, 3), normal (1, 2, 3) and uv (0.25, 0.75).
std::string axis_geometry() {
    // All three inputs share offset 0, so the single corner "0 0 0" takes index 0 from each
    // source.
    return test::geometry("g", test::float_source("p", {1, 2, 3}, 3) + test::float_source("n", {1, 2, 3}, 3) +
                                   test::float_source("t", {0.25, 0.75}, 2) + test::vertices("v", "p") +
                                   test::triangles(1,
                                                   test::input("VERTEX", "v", 0) + test::input("NORMAL", "n", 0) +
                                                       test::input("TEXCOORD", "t", 0),
                                                   "0 0 0"));
}

TEST_F(ColladaDocumentTest, UpAxisConvertsPositionsAndNormalsButNotTextureCoordinates) {
    // An empty or unknown up axis falls back to Y_UP, which maps document (x, y, z) to engine (x,
    // −z, y), so (1, 2, 3) becomes (1, −3, 2); X_UP maps it to (−y, −z, x), giving (−2, −3, 1);
    // Z_UP keeps it.
    struct Case {
        const char* axis;
        int32_t code;
        Vec3 expected;
    } cases[] = {
        {"", COLLADA_Y_UP, {1, -3, 2}},
        {"Y_UP", COLLADA_Y_UP, {1, -3, 2}},
        {"X_UP", COLLADA_X_UP, {-2, -3, 1}},
        {"Z_UP", COLLADA_Z_UP, {1, 2, 3}},
        {"SIDEWAYS", COLLADA_Y_UP, {1, -3, 2}},
    };
    for (const Case& c : cases) {
        Dae dae;
        dae.up_axis = c.axis;
        dae.geometries = axis_geometry();
        // No scene element, so no visual scene is instanced and only geometries are read.
        dae.scene = "";
        ASSERT_TRUE(read(dae)) << c.axis;
        EXPECT_EQ(doc_->up_axis, c.code) << c.axis;
        EXPECT_EQ(doc_->instanced_visual_scene, nullptr);
        ASSERT_EQ(part().vertex_count, 1);
        EXPECT_EQ(part().positions[0], c.expected) << c.axis;
        EXPECT_EQ(part().normals[0], c.expected) << c.axis;
        EXPECT_EQ(part().texcoords[0], Vec2(0.25f, 0.75f)) << c.axis;
        // No tangent input, so no tangents.
        EXPECT_TRUE(part().tangents.empty());
    }
    EXPECT_EQ(new_log(), "");
}

TEST_F(ColladaDocumentTest, NumbersMaySpanLinesAndTabs) {
    Dae dae;
    dae.up_axis = "Z_UP";
    dae.scene = "";
    // Tabs, CR LF and doubled spaces all separate numbers, and 4e1 reads as 40.
    dae.geometries = test::geometry(
        "g", "<source id=\"p\"><float_array count=\"6\">\n\t1.5\t2\r\n3  4e1\n-5 6\n</float_array><technique_common>"
             "<accessor stride=\"3\"/></technique_common></source>" +
                 test::vertices("v", "p") + "<triangles count=\"1\">" + test::input("VERTEX", "v", 0) +
                 "<p>\n0\t1\n 0 </p></triangles>");
    ASSERT_TRUE(read(dae)) << new_log();
    // The corners 0, 1, 0 reuse the first vertex, which leaves two vertices.
    ASSERT_EQ(part().vertex_count, 2);
    EXPECT_EQ(part().positions[0], Vec3(1.5f, 2, 3));
    EXPECT_EQ(part().positions[1], Vec3(40, -5, 6));
}

TEST_F(ColladaDocumentTest, ConvertAxisMatchesTheVectorConversion) {
    const Vec3 v(1.5f, -2.0f, 4.0f);
    // Converting one component at a time must put each value in the same slot, with the same sign,
    // as converting the whole vector.
    for (int32_t axis : {COLLADA_X_UP, COLLADA_Y_UP, COLLADA_Z_UP}) {
        float out[3] = {0, 0, 0};
        const float in[3] = {v.x, v.y, v.z};
        for (int i = 0; i < 3; ++i) {
            int32_t index;
            float value;
            convert_axis(i, in[i], axis, index, value);
            out[index] = value;
        }
        EXPECT_EQ(Vec3(out[0], out[1], out[2]), convert_vector(v, axis)) << axis;
    }
}

TEST_F(ColladaDocumentTest, CornersShareAVertexOnlyWhenIndicesAndVectorsMatch) {
    // Corners: (pos 0, nrm 0, uv 0) twice, (pos 0, nrm 1, uv 0), (pos 0, nrm 0, uv 1) where uv 1 holds the same
    // value as uv 0, then (pos 1, nrm 2, uv 0) where normal 2 equals normal 0, and (pos 1, nrm 0, uv 0).
    Dae dae;
    dae.up_axis = "Z_UP";
    dae.scene = "";
    // Offsets 0, 1 and 2 give each corner three indices: position, normal and uv.
    dae.geometries = test::geometry(
        "g", test::float_source("p", {0, 0, 0, 1, 1, 1}, 3) + test::float_source("n", {0, 0, 1, 0, 1, 0, 0, 0, 1}, 3) +
                 test::float_source("t", {0.5, 0.5, 0.5, 0.5}, 2) + test::vertices("v", "p") +
                 test::triangles(2,
                                 test::input("VERTEX", "v", 0) + test::input("NORMAL", "n", 1) +
                                     test::input("TEXCOORD", "t", 2),
                                 "0 0 0  0 0 0  0 1 0  0 0 1  1 2 0  1 0 0"));
    ASSERT_TRUE(read(dae)) << new_log();
    EXPECT_EQ(part().vertex_count, 4);
    // Corner 1 repeats corner 0 and reuses vertex 0. Corners 2 and 3 get new vertices, corner 3
    // though its uv value equals vertex 0's. The last corner reuses vertex 3, though its normal
    // index is 0 where corner 4's is 2, because both normals hold (0, 0, 1).
    const uint16_t expected[] = {0, 0, 1, 2, 3, 3};
    ASSERT_EQ(part().indices.count(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(part().indices[i], expected[i]) << i;
    EXPECT_EQ(part().normals[1], Vec3(0, 1, 0));
    EXPECT_EQ(part().positions[3], Vec3(1, 1, 1));
}

TEST_F(ColladaDocumentTest, OnlyTheLowestSetOfASemanticIsUsed) {
    struct Case {
        int first_set, second_set;
        Vec2 expected;
    } cases[] = {{1, 0, {0.5f, 0.5f}}, {0, 0, {0.25f, 0.25f}}, {2, 3, {0.25f, 0.25f}}};
    for (const Case& c : cases) {
        Dae dae;
        dae.scene = "";
        dae.geometries = test::geometry(
            "g", test::float_source("p", {0, 0, 0}, 3) + test::float_source("a", {0.25, 0.25}, 2) +
                     test::float_source("b", {0.5, 0.5}, 2) + test::float_source("c", {1, 0, 0, 1}, 4) +
                     test::vertices("v", "p") +
                     test::triangles(1,
                                     test::input("VERTEX", "v", 0) + test::input("TEXCOORD", "a", 0, c.first_set) +
                                         test::input("TEXCOORD", "b", 0, c.second_set) + test::input("COLOR", "c", 0),
                                     "0 0 0"));
        ASSERT_TRUE(read(dae)) << new_log();
        EXPECT_EQ(part().texcoords[0], c.expected) << c.first_set << " " << c.second_set;
        // inputs[3] is the COLOR input, which feeds no stream.
        EXPECT_EQ(part().inputs[3].stream_kind, COLLADA_STREAM_NONE);
    }
}

TEST_F(ColladaDocumentTest, PolygonsOfThreeCornersAreTriangles) {
    Dae dae;
    dae.scene = "";
    dae.geometries = test::geometry("g", test::float_source("p", {0, 0, 0, 1, 0, 0, 0, 1, 0}, 3) +
                                             test::vertices("v", "p") +
                                             "<polygons count=\"2\">" + test::input("VERTEX", "v", 0) +
                                             "<p>0 1 2</p><p>2 1 0</p></polygons>");
    // Each <p> of exactly three corners becomes one triangle; the second is written reversed, so
    // index 3 is 2.
    ASSERT_TRUE(read(dae)) << new_log();
    EXPECT_EQ(part().vertex_count, 3);
    EXPECT_EQ(part().indices.count(), 6);
    EXPECT_EQ(part().indices[3], 2);
}

TEST_F(ColladaDocumentTest, SixtyFiveThousandFiveHundredThirtySixVerticesFitAPart) {
    // 65538 corners, 21846 triangles: corner i takes index i up to vertices − 1, and the rest wrap
    // to 0, 1. With 65536 vertices the last two corners reuse vertices 0 and 1. With 65537
    // vertices, every corner but the last is new, one vertex more than 16-bit indices reach.
    for (int vertices : {65536, 65537}) {
        std::vector<double> pos;
        for (int i = 0; i < vertices; ++i) {
            pos.push_back(i);
            pos.push_back(0);
            pos.push_back(0);
        }
        std::string p;
        const int corners = 65538;
        for (int i = 0; i < corners; ++i) p += std::to_string(i < vertices ? i : i - vertices) + " ";
        Dae dae;
        dae.scene = "";
        dae.geometries = test::geometry("g", test::float_source("p", pos, 3) + test::vertices("v", "p") +
                                                 test::triangles(corners / 3, test::input("VERTEX", "v", 0), p));
        mark_log();
        if (vertices == 65536) {
            ASSERT_TRUE(read(dae)) << new_log();
            EXPECT_EQ(part().vertex_count, 65536);
            EXPECT_EQ(part().indices[65535], 65535);
            EXPECT_EQ(part().indices[65537], 1);
        } else {
            EXPECT_FALSE(read(dae));
            EXPECT_EQ(new_log(), "error: More than 65k vertices.\n");
        }
    }
}

// Documents that fail, with the exact lines they log.
TEST_F(ColladaDocumentTest, MalformedDocumentsFailWithTheirErrors) {
    const std::string pos = test::float_source("p", {0, 0, 0, 1, 0, 0, 0, 1, 0}, 3);
    const std::string vtx = test::vertices("v", "p");
    const std::string in = test::input("VERTEX", "v", 0);
    // A document with one geometry of the given body and no scene.
    auto mesh = [&](const std::string& body) {
        Dae dae;
        dae.scene = "";
        dae.geometries = test::geometry("g", body);
        return dae.text();
    };
    // A document with a valid triangle geometry, the given nodes, and a scene element pointing at
    // scene_url.
    auto with_scene = [&](const std::string& nodes, const std::string& scene_url = "#scene") {
        Dae dae;
        dae.geometries = test::triangle_geometry();
        dae.scenes = test::visual_scene(nodes);
        dae.scene = "<scene><instance_visual_scene url=\"" + scene_url + "\"/></scene>";
        return dae.text();
    };
    std::string deep;
    // 1100 nested nodes go past the reader's nesting limit.
    for (int i = 0; i < 1100; ++i) deep += "<node>";
    for (int i = 0; i < 1100; ++i) deep += "</node>";
    // Each case gets one thing wrong. Among them are counts of 0, fewer numbers than count, a
    // stride that doesn't divide the count, a non-numeric triangle count, an offset beyond the
    // indices per corner, indices past the source or negative, and matrices with a zero second
    // column or a 1e39 entry beyond float range. A failed instance_material logs its error, then
    // the warning that the part has no material.
    struct Case {
        std::string text;
        std::string log;
    } cases[] = {
        {"<NotCollada/>", "error: COLLADA element not found.\n"},
        {"<COLLADA><library_visual_scenes><visual_scene id=\"s\">" + deep + "</visual_scene></library_visual_scenes></COLLADA>",
         "error: Error reading xml: Elements nested too deeply.\n"},
        {mesh("<source id=\"x\"><technique_common><accessor stride=\"1\"/></technique_common></source>" + vtx +
              test::triangles(1, in, "0 1 2")),
         "error: Source doesn't have <float_array> node.\n"},
        {mesh("<source><float_array count=\"1\">1</float_array></source>" + vtx),
         "error: Source doesn't have valid id.\n"},
        {mesh("<source id=\"p\"><float_array count=\"0\">1</float_array></source>" + vtx),
         "error: Source float_array doesn't have valid count.\n"},
        {mesh("<source id=\"p\"><float_array count=\"99999999999\">1</float_array></source>" + vtx),
         "error: Source float_array count doesn't match number of float values.\n"},
        {mesh("<source id=\"p\"><float_array count=\"2\"></float_array></source>" + vtx),
         "error: Source doesn't have valid float_array.\n"},
        {mesh("<source id=\"p\"><float_array count=\"4\">1 2 3</float_array></source>" + vtx),
         "error: Source float_array count doesn't match number of float values.\n"},
        {mesh("<source id=\"p\"><float_array count=\"3\">1 2 3</float_array></source>" + vtx),
         "error: Accessor element not found for source.\n"},
        {mesh("<source id=\"p\"><float_array count=\"3\">1 2 3</float_array><technique_common><accessor "
              "stride=\"-3\"/></technique_common></source>" + vtx),
         "error: Invalid accessor's stride value for source.\n"},
        {mesh("<source id=\"p\"><float_array count=\"3\">1 2 3</float_array><technique_common><accessor "
              "stride=\"2\"/></technique_common></source>" + vtx),
         "error: Source float_array count doesn't match stride.\n"},
        {mesh(pos), "error: Vertices element not found.\n"},
        {mesh(pos + "<vertices><input semantic=\"POSITION\" source=\"#p\"/></vertices>"),
         "error: Vertices doesn't have valid id.\n"},
        {mesh(pos + "<vertices id=\"v\"><input semantic=\"NORMAL\" source=\"#p\"/></vertices>"),
         "error: Vertices doesn't have input with POSITION semantic.\n"},
        {mesh(pos + "<vertices id=\"v\"><input semantic=\"POSITION\"/></vertices>"),
         "error: Invalid vertices source id.\n"},
        {mesh(pos + "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"p\"/></vertices>"),
         "error: Vertices source id is not relative URI fragment id.\n"},
        {mesh(pos + vtx + "<polylist count=\"1\"/><lines count=\"1\"/>" + test::triangles(1, in, "0 1 2")),
         "error: Mesh part <polylist> not supported.\nerror: Mesh part <lines> not supported.\n"},
        {mesh(pos + vtx + test::triangles(0, in, "")), "error: Invalid number of triangles.\n"},
        {mesh(pos + vtx + "<triangles count=\"x\">" + in + "<p>0 1 2</p></triangles>"),
         "error: Invalid number of triangles.\n"},
        {mesh(pos + vtx + test::triangles(1, "<input semantic=\"VERTEX\" source=\"#v\" offset=\"-1\"/>", "0 1 2")),
         "error: Negative value of input's offset.\n"},
        {mesh(pos + vtx + test::triangles(1, in + "<input semantic=\"TEXCOORD\" source=\"#v\" set=\"-2\"/>", "0 1 2")),
         "error: Negative value of input's set.\n"},
        {mesh(pos + vtx + test::triangles(1, "<input semantic=\"VERTEX\" source=\"v\"/>", "0 1 2")),
         "error: The source attribute of <input> is not valid relative URI fragment id.\n"},
        {mesh(pos + vtx + test::triangles(1, "", "0 1 2")),
         "error: Invalid number of indices per vertex for polygons inputs.\n"},
        {mesh(pos + vtx + test::triangles(1, in + test::input("NORMAL", "p", 2), "0 1 2 0 1 2")),
         "error: Polygon input has invalid offset.\n"},
        {mesh(pos + vtx + test::triangles(1, in + "<input semantic=\"NORMAL\" source=\"#p\" offset=\"99999999999\"/>", "0 1 2")),
         "error: Polygon input has invalid offset.\n"},
        {mesh(pos + vtx + "<polygons count=\"1\">" + in + "<p>0 1 2</p><ph><p>0</p></ph></polygons>"),
         "error: Holes <ph> in <polygons> not supported.\n"},
        {mesh(pos + vtx + "<triangles count=\"1\">" + in + "<p>0 1 2</p><p>0 1 2</p></triangles>"),
         "error: Two or more <p> child nodes of <triangles>.\n"},
        {mesh(pos + vtx + "<polygons count=\"1\">" + in + "<p>0 1 2 0</p></polygons>"),
         "error: Each child node <p> of <polygons> must be a single triangle.\n"},
        {mesh(pos + vtx + test::triangles(2, in, "0 1 2")), "error: Invalid number of triangle indices.\n"},
        // count x indices-per-corner x 3 beyond 32 bits.
        {mesh(pos + vtx + test::triangles(2147483647, in + test::input("NORMAL", "p", 1), "0 1 2 0 1 2")),
         "error: Invalid number of triangle indices.\n"},
        {mesh(pos + vtx + test::triangles(1, test::input("NORMAL", "p", 0), "0 1 2")),
         "error: No vertices specified for polygons.\n"},
        {mesh(pos + vtx + test::triangles(1, test::input("VERTEX", "p", 0), "0 1 2")),
         "error: Can't find source for mesh part vertices.\n"},
        {mesh(pos + vtx + test::triangles(1, in + test::input("COLOR", "missing", 0), "0 1 2")),
         "error: Can't find source for mesh part input.\n"},
        {mesh(pos + vtx + test::triangles(1, in, "0 1 3")), "error: Input index out of range.\n"},
        {mesh(pos + vtx + test::triangles(1, in, "0 -1 2")), "error: Input index out of range.\n"},
        // index x stride beyond 32 bits, and an index beyond the 32-bit range.
        {mesh(pos + vtx + test::triangles(1, in, "0 1431655766 2")), "error: Input index out of range.\n"},
        {mesh(pos + vtx + test::triangles(1, in, "0 99999999999999999999 2")), "error: Input index out of range.\n"},
        {with_scene("", "scene"), "error: Only relative URI fragmet id supported for visual scene instance.\n"},
        {with_scene("", "#elsewhere"), "error: Visual scene 'elsewhere' not found.\n"},
        {with_scene(test::node("n", "n", "<instance_geometry url=\"tri\"/>")),
         "error: Only local instances supported for <instance_geometry> url of <node>.\n"},
        {with_scene(test::node("n", "n", test::instance_geometry("nothing"))),
         "error: Geometry mesh 'nothing' not found.\n"},
        {with_scene(test::node("n", "n", test::node("c", "c", test::instance_geometry("nothing")))),
         "error: Geometry mesh 'nothing' not found.\n"},
        {with_scene(test::node("n", "n",
                               test::instance_geometry("tri", "<instance_material target=\"#m\"/>"))),
         "error: Missing symbol in <instance_material>.\nwarning: Mesh part 0 of geometry 'tri' has no material "
         "bound.\n"},
        {with_scene(test::node("n", "n",
                               test::instance_geometry("tri", "<instance_material symbol=\"s\" target=\"m\"/>"))),
         "error: Only relative URI material target supported for <instance_material>.\nwarning: Mesh part 0 of "
         "geometry 'tri' has no material bound.\n"},
        {with_scene(test::node("n", "n",
                               test::instance_geometry("tri", "<instance_material symbol=\"s\" target=\"#m\"/>"))),
         "error: Material with id 'm' referenced by geometry material symbol 's' not found.\nwarning: Mesh part 0 of "
         "geometry 'tri' has no material bound.\n"},
        {with_scene(test::node("n", "n", "<matrix>1 0 0 0 0 0 0 0 0 0 1 0 0 0 0 1</matrix>")),
         "error: Invalid <matrix> of node 'n': zero or non-finite scale.\n"},
        {with_scene(test::node("n", "n", "<matrix>1 0 0 0 0 1e39 0 0 0 0 1 0 0 0 0 1</matrix>")),
         "error: Invalid <matrix> of node 'n': zero or non-finite scale.\n"},
    };
    for (const Case& c : cases) {
        mark_log();
        // Each document must fail and log exactly its lines.
        EXPECT_FALSE(read(c.text)) << c.text;
        EXPECT_EQ(new_log(), c.log) << c.text;
    }
}

TEST_F(ColladaDocumentTest, InstancedPartsAreBounded) {
    // 257 parts instanced 256 times: just over 65,536 part instances.
    std::string parts;
    // Each part is one triangle on vertex 0; 257 parts × 256 instances make 65792 part instances.
    for (int i = 0; i < 257; ++i) parts += "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\"/><p>0 0 0</p></triangles>";
    std::string instances;
    for (int i = 0; i < 256; ++i) instances += test::instance_geometry("g");
    Dae dae;
    dae.geometries = test::geometry("g", test::float_source("p", {0, 0, 0}, 3) + test::vertices("v", "p") + parts);
    dae.scenes = test::visual_scene(test::node("m", "M", instances));
    mark_log();
    EXPECT_FALSE(read(dae));
    const std::string log = new_log();
    const std::string error = "error: Too many instanced mesh parts, only 65536 allowed at maximum.\n";
    ASSERT_NE(log.find(error), std::string::npos);
    // Said once, after the warnings of the instances that fitted.
    EXPECT_EQ(log.find(error), log.size() - error.size());
}

TEST_F(ColladaDocumentTest, AFailedGeometryIsLeftOutAndOthersStillRead) {
    Dae dae;
    dae.scene = "";
    // a and e are sound; b has only a polylist and no vertices, c an empty body, d no mesh at all.
    dae.geometries = test::triangle_geometry("a") + test::geometry("b", "<polylist count=\"1\"/>") +
                     test::geometry("c", "") + "<geometry id=\"d\"/>" + test::triangle_geometry("e");
    // One bad geometry makes the read return false, yet the sound ones are kept.
    EXPECT_FALSE(read(dae));
    EXPECT_EQ(new_log(),
              "error: Vertices element not found.\nerror: Mesh part <polylist> not supported.\n"
              "error: Vertices element not found.\n");
    // <geometry> without a mesh is passed over silently; the reading went on after the failures.
    ASSERT_EQ(doc_->geometries.size(), 2u);
    EXPECT_EQ(doc_->geometries[1]->id, "e");
}

TEST_F(ColladaDocumentTest, DuplicateIdsResolveToTheFirst) {
    Dae dae;
    // Two geometries with id g: first the triangle, then a single vertex at (5, 5, 5).
    dae.geometries = test::triangle_geometry("g") +
                     test::geometry("g", test::float_source("q", {5, 5, 5}, 3) + test::vertices("v", "q") +
                                             test::triangles(1, test::input("VERTEX", "v", 0), "0 0 0"));
    // Two top-level nodes with id n; only the second instances g.
    dae.scenes = test::visual_scene(test::node("n", "first", "") + test::node("n", "second", test::instance_geometry("g")));
    ASSERT_TRUE(read(dae)) << new_log();
    const ColladaNode* n = find_node_by_id(doc_->instanced_visual_scene->nodes, String("n"));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->name, "first");
    const ColladaNode* second = doc_->instanced_visual_scene->nodes[1].get();
    ASSERT_EQ(second->geometries.count(), 1);
    // Three vertices, so g resolved to the triangle, the first geometry with that id.
    EXPECT_EQ(second->geometries[0]->parts[0].vertex_count, 3);
}

TEST_F(ColladaDocumentTest, FindNodeByIdSearchesDepthFirst) {
    Dae dae;
    // Node a holds a child x, and a second x sits at top level after a.
    dae.scenes = test::visual_scene(test::node("a", "", test::node("x", "under-a", "")) + test::node("x", "top", ""));
    ASSERT_TRUE(read(dae)) << new_log();
    const auto& nodes = doc_->instanced_visual_scene->nodes;
    // The child under a is found first, so the search enters a node's children before its later
    // siblings.
    EXPECT_EQ(find_node_by_id(nodes, String("x"))->name, "under-a");
    EXPECT_EQ(find_node_by_id(nodes, String("x"))->parent, nodes[0].get());
    // Top-level nodes have no parent.
    EXPECT_EQ(nodes[1]->parent, nullptr);
    EXPECT_EQ(find_node_by_id(nodes, String("none")), nullptr);
}

TEST_F(ColladaDocumentTest, MaterialsBindTheFirstPartWithTheSymbol) {
    Dae dae;
    dae.materials = "<material id=\"m1\" name=\"Stone\"/><material id=\"m2\"/>";
    const std::string in = test::input("VERTEX", "v", 0);
    dae.geometries = test::geometry(
        "g", test::float_source("p", {0, 0, 0}, 3) + test::vertices("v", "p") + test::triangles(1, in, "0 0 0", "a") +
                 test::triangles(1, in, "0 0 0", "a") + test::triangles(1, in, "0 0 0", "b"));
    dae.scenes = test::visual_scene(test::node(
        "n", "n",
        test::instance_geometry("g", "<instance_material symbol=\"a\" target=\"#m1\"/>"
                                     "<instance_material symbol=\"b\" target=\"#m2\"/>")));
    ASSERT_TRUE(read(dae));
    // m2 has no name, so it binds with an empty name and a warning; part 1 shares symbol a with
    // part 0 yet stays unbound.
    EXPECT_EQ(new_log(),
              "warning: Material with id 'm2' referenced by geometry material symbol 'b' has no name assigned. Empty "
              "material name will be assigned to the mesh part.\n"
              "warning: Mesh part 1 of geometry 'g' has no material bound.\n");
    const ColladaNode& n = *doc_->instanced_visual_scene->nodes[0];
    // One entry per instanced geometry, each indexed by part.
    ASSERT_EQ(n.material_ids.count(), 1);
    EXPECT_EQ(n.material_ids[0][0], "m1");
    EXPECT_EQ(n.material_names[0][0], "Stone");
    EXPECT_EQ(n.material_ids[0][1], "");
    EXPECT_EQ(n.material_ids[0][2], "m2");
    EXPECT_EQ(n.material_names[0][2], "");
}

TEST_F(ColladaDocumentTest, NodePosesFromTranslateRotateAndMatrix) {
    // Z up, so document and engine axes agree.
    struct Case {
        const char* body;
        Vec3 translation;
        Quaternion rotation;
    } cases[] = {
        {"<translate>1 2 3</translate>", {1, 2, 3}, {}},
        {"<translate>1 2</translate>", {1, 2, 0}, {}},
        // 90 degrees about z: half angle 45 degrees.
        {"<rotate>0 0 1 90</rotate>", {}, {0, 0, 0.70710677f, 0.70710677f}},
        // The translation is rotated by the rotation accumulated before it.
        {"<rotate>0 0 1 90</rotate><translate>1 0 0</translate>", {0, 1, 0}, {0, 0, 0.70710677f, 0.70710677f}},
        {"<translate>1 0 0</translate><rotate>0 0 1 90</rotate>", {1, 0, 0}, {0, 0, 0.70710677f, 0.70710677f}},
        // A row-major matrix: rotation 90 degrees about z, translation (5, 6, 7), scale 2 taken out. The
        // translation column is turned by the rotation accumulated with the matrix's own.
        {"<matrix>0 -2 0 5 2 0 0 6 0 0 2 7 0 0 0 1</matrix>", {-6, 5, 7}, {0, 0, 0.70710677f, 0.70710677f}},
        {"<matrix>1 0 0 5 0 1 0 6 0 0 1 7 0 0 0 1</matrix>", {5, 6, 7}, {}},
        // An axis that is not of unit length is kept as written.
        {"<rotate>0 0 2 90</rotate>", {}, {0, 0, 1.4142135f, 0.70710677f}},
        // A zero axis is no rotation, at any angle.
        {"<rotate>0 0 0 180</rotate><translate>1 2 3</translate>", {1, 2, 3}, {}},
        // Scale is kept but takes no part in the pose; skew and lookat are passed over.
        {"<scale>2 2 2</scale><translate>1 0 0</translate>", {1, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        Dae dae;
        dae.up_axis = "Z_UP";
        dae.scenes = test::visual_scene(test::node("n", "n", c.body));
        ASSERT_TRUE(read(dae)) << c.body << new_log();
        Vec3 t;
        Quaternion r;
        // compute_pose folds the node's transforms, in document order, into one translation and
        // rotation; for the unit-less axis (0, 0, 2) at 90 degrees, z is 2 · sin 45° ≈ 1.414.
        doc_->instanced_visual_scene->nodes[0]->compute_pose(t, r);
        EXPECT_TRUE(near(t, c.translation)) << c.body;
        EXPECT_TRUE(near(r, c.rotation)) << c.body;
    }
}

TEST_F(ColladaDocumentTest, TransformsFollowTheUpAxis) {
    // An empty up_axis means Y_UP.
    Dae dae;  // Y up
    dae.scenes = test::visual_scene(
        test::node("n", "n",
                   "<translate sid=\"t\">1 2 3</translate><rotate sid=\"r\">0 1 0 90</rotate>"
                   "<matrix>1 0 0 4 0 1 0 5 0 0 1 6 0 0 0 1</matrix><skew>1 0 0 0 1 0 0</skew>"
                   "<matrix>1 2 3</matrix>"));
    ASSERT_TRUE(read(dae));
    EXPECT_EQ(new_log(),
              "warning: <skew> and <lookat> transformations not supported.\n"
              "warning: Invalid number of <matrix> values.\n");
    const ColladaNode& n = *doc_->instanced_visual_scene->nodes[0];
    // Skew and the three-value matrix are dropped with warnings, leaving translate, rotate and the
    // good matrix.
    ASSERT_EQ(n.transforms.count(), 3);
    EXPECT_EQ(n.transforms[0].sid, "t");
    // Y_UP turns (1, 2, 3) into (1, −3, 2) and the rotation axis (0, 1, 0) into (0, 0, 1); 90
    // degrees is stored as 0.25 turns.
    EXPECT_EQ(n.transforms[0].translation, Vec3(1, -3, 2));
    EXPECT_EQ(n.transforms[1].rotation_axis, Vec3(0, 0, 1));
    EXPECT_FLOAT_EQ(n.transforms[1].rotation_turns, 0.25f);
    // The matrix is multiplied on the right by the up-axis rotation: its
    // translation column stays as written, its axes are turned.
    const Matrix4& m = n.transforms[2].matrix;
    EXPECT_EQ(Vec3(m.at(0, 3), m.at(1, 3), m.at(2, 3)), Vec3(4, 5, 6));
    EXPECT_EQ(Vec3(m.at(0, 1), m.at(1, 1), m.at(2, 1)), Vec3(0, 0, 1));
    EXPECT_EQ(Vec3(m.at(0, 2), m.at(1, 2), m.at(2, 2)), Vec3(0, -1, 0));
    // Taken apart, that matrix turns its translation into the engine's axes.
    Vec3 t;
    Quaternion r;
    Array<ColladaTransform> only_matrix;
    only_matrix.push_back(n.transforms[2]);
    compute_transforms_pose(only_matrix, t, r);
    // (4, 5, 6) under Y_UP is (4, −6, 5).
    EXPECT_TRUE(near(t, Vec3(4, -6, 5)));
}

TEST_F(ColladaDocumentTest, ChannelValuesChangeTheirTransforms) {
    ColladaTransform t;
    t.kind = ColladaTransform::TRANSLATE;
    t.apply_channel_value(COLLADA_MEMBER_Y, 5.0f, COLLADA_Y_UP);  // document y is engine z
    EXPECT_EQ(t.translation, Vec3(0, 0, 5));
    t.apply_channel_value(COLLADA_MEMBER_Z, 2.0f, COLLADA_Y_UP);  // document z is engine -y
    EXPECT_EQ(t.translation, Vec3(0, -2, 5));
    // The matrix is kept in step with the translation.
    EXPECT_EQ(t.matrix.at(1, 3), -2.0f);
    t.apply_channel_value(COLLADA_MEMBER_ANGLE, 90.0f, COLLADA_Y_UP);  // no effect on a translate
    EXPECT_EQ(t.translation, Vec3(0, -2, 5));

    ColladaTransform r;
    r.kind = ColladaTransform::ROTATE;
    r.rotation_axis = Vec3(1, 0, 0);
    r.apply_channel_value(COLLADA_MEMBER_ANGLE, 180.0f, COLLADA_Z_UP);
    // 180 degrees about x is half a turn: quaternion (1, 0, 0, 0).
    EXPECT_FLOAT_EQ(r.rotation_turns, 0.5f);
    EXPECT_TRUE(near(r.rotation, Quaternion(1, 0, 0, 0)));
    r.apply_channel_value(COLLADA_MEMBER_X, 3.0f, COLLADA_Z_UP);  // no effect on a rotate
    EXPECT_FLOAT_EQ(r.rotation_turns, 0.5f);
}

TEST_F(ColladaDocumentTest, ChannelTargetsNeedNodeSidAndMember) {
    // A target needs node/sid.member with X, Y, Z or ANGLE as member; empty path elements are
    // skipped, so //box//translate.Z passes. Only the form is checked here: box has no sid
    // translate, yet that target is accepted.
    struct Case {
        const char* target;
        const char* log;  // "" = accepted
    } cases[] = {
        {"box/rot.ANGLE", ""},
        {"box/translate.X", ""},
        {"//box//translate.Z", ""},
        {"box/rot", "error: Invalid target of animation channel, expected 'box/translate.X' format.\n"},
        {"a/box/rot.ANGLE", "error: Invalid target of animation channel, expected 'box/translate.X' format.\n"},
        {"box/rot.W", "error: Invalid target of animation channel, expected 'box/translate.X' format.\n"},
        {"box/rot.X.Y",
         "error: Invalid last path element of SID reference 'box/rot.X.Y'.\nerror: Invalid target of animation "
         "channel.\n"},
        {"//", "error: Empty or invalid SID reference '//'.\nerror: Invalid target of animation channel.\n"},
    };
    for (const Case& c : cases) {
        Dae dae;
        dae.animations = test::animation("a", c.target, {0, 1}, {0, 1});
        dae.scenes = test::visual_scene(test::node("box", "Box", "<rotate sid=\"rot\">0 0 1 0</rotate>"));
        mark_log();
        // An empty expected log means the read must succeed.
        EXPECT_EQ(read(dae, true), c.log[0] == 0) << c.target;
        EXPECT_EQ(new_log(), c.log) << c.target;
    }
    // Without animations requested the library is not read at all.
    Dae dae;
    // A target that would be rejected, yet with animations off it is never read.
    dae.animations = test::animation("a", "bad", {0, 1}, {0, 1});
    dae.scenes = test::visual_scene("");
    mark_log();
    EXPECT_TRUE(read(dae, false));
    EXPECT_TRUE(doc_->animations.empty());
    EXPECT_EQ(new_log(), "");
}

TEST_F(ColladaDocumentTest, AnimationElementsAreCheckedAndNestedOnesKept) {
    const std::string channel = "<sampler id=\"s\"/><channel source=\"#s\" target=\"n/t.X\"/>";
    // Each case puts one bad source, sampler input or channel directly in the animation; the last
    // puts it in a nested animation, which fails the read just the same.
    struct Case {
        std::string body;
        std::string log;
    } cases[] = {
        {"<source/>", "error: Source doesn't have valid id.\n"},
        {"<source id=\"x\"/>", "error: Only <float_array> and <Name_array> supported for <source>.\n"},
        {"<source id=\"x\"><Name_array count=\"0\">A</Name_array></source>",
         "error: Source array doesn't have valid count.\n"},
        {"<source id=\"x\"><Name_array count=\"2\"/></source>", "error: Source doesn't have valid array.\n"},
        {"<source id=\"x\"><Name_array count=\"2\">A</Name_array></source>",
         "error: Source array count doesn't match number of values.\n"},
        {"<source id=\"x\"><Name_array count=\"3\">A B C</Name_array><technique_common><accessor "
         "stride=\"2\"/></technique_common></source>",
         "error: Source array count doesn't match stride.\n"},
        {"<sampler id=\"s\"><input semantic=\"INPUT\" source=\"x\"/></sampler>",
         "error: The source attribute of <input> is not valid relative URI fragment id.\n"},
        {"<channel target=\"n/t.X\"/>", "error: Source sampler not specified for animation channel.\n"},
        {"<channel source=\"s\" target=\"n/t.X\"/>", "error: Only local source samplers supported for animation channel.\n"},
        {"<channel source=\"#s\"/>", "error: Target of animation channel not specified.\n"},
        {"<animation><channel source=\"#s\"/></animation>" + channel,
         "error: Target of animation channel not specified.\n"},
    };
    for (const Case& c : cases) {
        Dae dae;
        dae.animations = "<animation id=\"a\">" + c.body + "</animation>";
        dae.scenes = test::visual_scene("");
        mark_log();
        EXPECT_FALSE(read(dae, true)) << c.body;
        EXPECT_EQ(new_log(), c.log) << c.body;
    }
    Dae dae;
    // A good document: the inner animation holds the channel, and the outer one a Name_array
    // source after it.
    dae.animations = "<animation id=\"outer\" name=\"Outer\"><animation id=\"inner\">" + channel +
                     "</animation>" + test::name_source("names", {"LINEAR", "STEP"}) + "</animation>";
    dae.scenes = test::visual_scene("");
    ASSERT_TRUE(read(dae, true)) << new_log();
    ASSERT_EQ(doc_->animations.size(), 1u);
    const ColladaAnimation& outer = *doc_->animations[0];
    EXPECT_EQ(outer.name, "Outer");
    ASSERT_EQ(outer.children.size(), 1u);
    EXPECT_EQ(outer.children[0]->channels[0].member, COLLADA_MEMBER_X);
    // The target is split at the slash and the dot: element 1 of the path is the sid t, and X
    // becomes the member.
    EXPECT_EQ(outer.children[0]->channels[0].target_path[1], "t");
    ASSERT_EQ(outer.sources.count(), 1);
    EXPECT_EQ(outer.sources[0].kind, ColladaSource::NAMES);
    EXPECT_EQ(outer.sources[0].names[1], "STEP");
}

TEST_F(ColladaDocumentTest, DocumentsAreReadFromTheWorkingDirectory) {
    Dae dae;
    dae.geometries = test::triangle_geometry();
    dae.scene = "";
    // Files go under the working directory, which the loader resolves relative paths against.
    dir().write("models/tri.dae", dae.text());
    dir().write("data/only.dae", dae.text());
    ColladaDocument doc;
    EXPECT_TRUE(doc.load(String("models/tri.dae"), false));
    ColladaDocument in_data;
    EXPECT_TRUE(in_data.load(String("data/only.dae"), false));
    // The data folder is not put in front of the path.
    mark_log();
    ColladaDocument missing;
    // only.dae exists only under data/, which the loader doesn't add, so the load fails and logs.
    EXPECT_FALSE(missing.load(String("only.dae"), false));
    EXPECT_NE(new_log(), "");
}

}  // namespace
}  // namespace me
