// The CPU cost of COLLADA meshes and animations: reading a textured grid
// (de-duplication included) and building its vertex bytes with tangent
// frames, and baking a many-track animation.
#include <benchmark/benchmark.h>

#include <string>

#include "render/collada/anim_bake.h"
#include "render/collada/collada_document.h"
#include "render/collada/mesh_build.h"

namespace {

// A Z-up grid of n x n quads with a normal and a texture coordinate per
// position, placed by one node.
std::string grid_document(int n) {
    // Positions and texture coordinates are written row by row, (n + 1) by (n + 1) of them, so the
    // position at column x and row y has index y * (n + 1) + x and the coordinate (x / n, y / n).
    std::string pos, uv, p;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            pos += std::to_string(x) + " " + std::to_string(y) + " 0 ";
            uv += std::to_string(float(x) / n) + " " + std::to_string(float(y) / n) + " ";
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // For n = 2 and the first quad, a = 0, b = 1, c = 4 and d = 3, which gives the
            // triangles 0 1 4 and 0 4 3. Each corner is written as position index, normal index 0
            // (the single shared normal) and texture coordinate index, which equals the position
            // index.
            const int a = y * (n + 1) + x, b = a + 1, c = a + n + 2, d = a + n + 1;
            for (int i : {a, b, c, a, c, d}) p += std::to_string(i) + " 0 " + std::to_string(i) + " ";
        }
    // Sizes the float arrays: three floats a position and two a texture coordinate, so for n = 32
    // that is 1,089 positions.
    const int count = (n + 1) * (n + 1);
    // The triangle inputs read offsets 0, 1 and 2 of each three-index group written above. The one
    // node instances the geometry, so it gets placed.
    return "<COLLADA><asset><up_axis>Z_UP</up_axis></asset><library_geometries><geometry id=\"g\"><mesh>"
           "<source id=\"p\"><float_array count=\"" + std::to_string(count * 3) + "\">" + pos +
           "</float_array><technique_common><accessor stride=\"3\"/></technique_common></source>"
           "<source id=\"n\"><float_array count=\"3\">0 0 1</float_array><technique_common><accessor "
           "stride=\"3\"/></technique_common></source>"
           "<source id=\"t\"><float_array count=\"" + std::to_string(count * 2) + "\">" + uv +
           "</float_array><technique_common><accessor stride=\"2\"/></technique_common></source>"
           "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>"
           "<triangles count=\"" + std::to_string(n * n * 2) +
           "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#n\" "
           "offset=\"1\"/><input semantic=\"TEXCOORD\" source=\"#t\" offset=\"2\"/><p>" + p +
           "</p></triangles></mesh></geometry></library_geometries><library_visual_scenes><visual_scene "
           "id=\"s\"><node id=\"n\" name=\"N\"><instance_geometry url=\"#g\"/></node></visual_scene>"
           "</library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
}

// `tracks` nodes, each with a translate.X and a rotate.ANGLE channel of
// `keys` keys over `seconds`.
std::string animation_document(int tracks, int keys, float seconds) {
    std::string nodes, animations;
    std::string times, values, kinds;
    for (int k = 0; k < keys; ++k) {
        // Key k falls at seconds * k / (keys - 1), so the first key is at 0 and the last at
        // `seconds`; with 60 keys over 10 s they are 10/59 s apart. Every channel shares the same
        // times, values ((k * 37) % 90: 0, 37, 74, 21, ...) and LINEAR interpolation.
        times += std::to_string(seconds * k / (keys - 1)) + " ";
        values += std::to_string((k * 37) % 90) + " ";
        kinds += "LINEAR ";
    }
    const std::string count = std::to_string(keys);
    for (int i = 0; i < tracks; ++i) {
        // Each node has a translate with sid "t" and a rotate with sid "r", the names its channels
        // aim at.
        const std::string id = "n" + std::to_string(i);
        nodes += "<node id=\"" + id + "\" name=\"N" + std::to_string(i) + "\"><translate sid=\"t\">0 0 0</translate>"
                 "<rotate sid=\"r\">0 0 1 0</rotate></node>";
        for (const char* target : {"t.X", "r.ANGLE"}) {
            // For node "n0" the translate channel's prefix is "n0t.X". Its sources end in i, o and
            // k, its sampler ends in s, and its channel targets "n0/t.X".
            const std::string a = id + target;
            animations += "<animation><source id=\"" + a + "i\"><float_array count=\"" + count + "\">" + times +
                          "</float_array><technique_common><accessor stride=\"1\"/></technique_common></source>"
                          "<source id=\"" + a + "o\"><float_array count=\"" + count + "\">" + values +
                          "</float_array><technique_common><accessor stride=\"1\"/></technique_common></source>"
                          "<source id=\"" + a + "k\"><Name_array count=\"" + count + "\">" + kinds +
                          "</Name_array><technique_common><accessor stride=\"1\"/></technique_common></source>"
                          "<sampler id=\"" + a + "s\"><input semantic=\"INPUT\" source=\"#" + a +
                          "i\"/><input semantic=\"OUTPUT\" source=\"#" + a + "o\"/><input semantic=\"INTERPOLATION\" "
                          "source=\"#" + a + "k\"/></sampler><channel source=\"#" + a + "s\" target=\"" + id + "/" +
                          target + "\"/></animation>";
        }
    }
    // The animation document has no geometry library, only the nodes the channels aim at.
    return "<COLLADA><asset><up_axis>Z_UP</up_axis></asset><library_animations>" + animations +
           "</library_animations><library_visual_scenes><visual_scene id=\"s\">" + nodes +
           "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#s\"/></scene></COLLADA>";
}

void BM_ReadAndBuildGridMesh(benchmark::State& state) {
    // The text is built once, outside the timed loop.
    const std::string text = grid_document(static_cast<int>(state.range(0)));
    const me::String doc_text(text.c_str(), static_cast<int>(text.size()));
    for (auto _ : state) {
        // A new document each pass, so reading the text and its de-duplication are timed together
        // with the build.
        me::ColladaDocument document;
        if (!document.load_text(doc_text, false)) state.SkipWithError("document refused");
        me::MeshBuildResult result;
        size_t bytes = 0;
        // Counts the vertex bytes of every placement as vertex count times stride. Nothing is
        // uploaded.
        me::build_mesh(document, true, result, [&bytes](const me::MeshPlacementData& p) {
            bytes += size_t(p.vertex_count) * size_t(p.format.stride);
            return true;
        });
        benchmark::DoNotOptimize(bytes);
    }
    // The grid's position count, worked out from the argument rather than measured: 1,089 for 32
    // and 32,761 for 180.
    state.counters["vertices"] = double((state.range(0) + 1) * (state.range(0) + 1));
}
// 32 and 180 quads a side, which is 2,048 and 64,800 triangles.
BENCHMARK(BM_ReadAndBuildGridMesh)->Arg(32)->Arg(180)->Unit(benchmark::kMillisecond);

void BM_BakeAnimation(benchmark::State& state) {
    // 16 or 256 nodes with two channels each, so 32 or 512 channels of 60 keys.
    const std::string text = animation_document(static_cast<int>(state.range(0)), 60, 10.0f);
    me::ColladaDocument document;
    // Loaded once, outside the loop, so only the baking is timed.
    if (!document.load_text(me::String(text.c_str(), static_cast<int>(text.size())), true))
        state.SkipWithError("document refused");
    for (auto _ : state) {
        // A new table each pass, so every pass bakes from empty.
        me::AnimTable table;
        if (!me::bake_animation(document, table)) state.SkipWithError("bake refused");
        benchmark::DoNotOptimize(table.values.data());
    }
}
BENCHMARK(BM_BakeAnimation)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
