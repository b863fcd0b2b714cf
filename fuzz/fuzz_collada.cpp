// COLLADA documents through the reader and the CPU side of the mesh and
// animation builders (de-duplication, tangent frames, sampling), with a sink
// that reads every byte handed out in place of GPU buffers.
#include <cstddef>
#include <cstdint>

#include "render/collada/anim_bake.h"
#include "render/collada/collada_document.h"
#include "render/collada/mesh_build.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const me::String text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    me::ColladaDocument document;
    if (!document.load_text(text, true)) return 0;

    me::MeshBuildResult mesh;
    volatile uint32_t sum = 0;
    me::build_mesh(document, true, mesh, [&sum](const me::MeshPlacementData& p) {
        const size_t bytes = static_cast<size_t>(p.vertex_count) * static_cast<size_t>(p.format.stride);
        for (size_t i = 0; i < bytes; ++i) sum = sum + p.vertices[i];
        for (int32_t i = 0; i < p.index_count; ++i) {
            if (p.indices[i] >= p.vertex_count) __builtin_trap();
            sum = sum + p.indices[i];
        }
        return true;
    });

    me::AnimTable table;
    if (me::bake_animation(document, table)) {
        if (table.values.count() != (table.frame_count + 1) * table.column_count) __builtin_trap();
        for (float v : table.values) sum = sum + static_cast<uint32_t>(v != v);
    }
    return 0;
}
