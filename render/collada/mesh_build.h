// The CPU side of building a mesh from a COLLADA document: the scene's node
// tree flattened into at most 127 nodes with bind and model poses, and every
// placed triangle list turned into interleaved vertex bytes (with generated
// tangent frames when asked) and its 16-bit indices, handed one placement at
// a time to a sink that makes GPU buffers of them.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "core/array.h"
#include "core/math.h"
#include "core/string.h"

namespace me {

class ColladaDocument;
struct ColladaMeshPart;

struct MeshNode {
    Vec3 bind_translation;
    Quaternion bind_rotation;
    Vec3 model_translation;
    Quaternion model_rotation;
    int32_t parent = -1;
    int32_t name = -1;  // interned name id
};

// Vertex element semantics and stream format codes of the renderer's
// vertex descriptions.
enum MeshVertexSemantic : int32_t {
    MESH_SEMANTIC_POSITION = 0,
    MESH_SEMANTIC_NORMAL = 1,
    MESH_SEMANTIC_TEXCOORD = 3,
    MESH_SEMANTIC_TANGENT = 4,
};
enum MeshStreamFormat : int32_t {
    MESH_FORMAT_FLOAT2 = 1568,
    MESH_FORMAT_FLOAT3 = 1584,
    MESH_FORMAT_FLOAT4 = 1600,
};

struct MeshVertexElement {
    int32_t semantic = 0;
    int32_t format = 0;
    int32_t offset = 0;
};

struct MeshVertexFormat {
    MeshVertexElement elements[4];
    int32_t count = 0;
    int32_t stride = 0;

    void add(int32_t semantic, int32_t format);
    // The element of that semantic, or null.
    const MeshVertexElement* find(int32_t semantic) const;
};

// One placed triangle list, ready for upload. The bytes live only for the
// sink call.
struct MeshPlacementData {
    MeshVertexFormat format;
    int32_t vertex_count = 0;
    const uint8_t* vertices = nullptr;  // vertex_count x format.stride bytes
    int32_t index_count = 0;
    const uint16_t* indices = nullptr;
    int32_t node = -1;
    String material_name;
};

constexpr int32_t k_max_mesh_nodes = 127;
// Every placement gets buffers of its own, so one part placed by many
// instances multiplies: the bytes over all placements are bounded.
constexpr int32_t k_max_mesh_buffer_bytes = 256 * 1024 * 1024;
// Every placement is a pair of GPU buffers of its own.
constexpr int32_t k_max_mesh_placements = 16384;

struct MeshBuildResult {
    Array<MeshNode> nodes;
    Array<String> node_names;  // one per node ("" for an unnamed one)
};

// Receives each placement in order; false stops the build (the sink logs why).
using MeshPlacementSink = std::function<bool(const MeshPlacementData&)>;

// Flattens the document's instanced visual scene and builds its placements.
// False after logging the error. Node names are left as text (`name` stays
// -1); the caller interns them.
bool build_mesh(const ColladaDocument& document, bool generate_tangents, MeshBuildResult& out,
                const MeshPlacementSink& sink);

// Tangent frames for the triangles of a part (Lengyel's method, summed per
// vertex). `model_rotation` and `model_translation` only place the position
// named in the mixed-handedness warning.
void generate_tangents(const ColladaMeshPart& part, const Quaternion& model_rotation, const Vec3& model_translation,
                       std::vector<Vec3>& tangents, std::vector<Vec3>& binormals);

// Interleaves the streams of a part into `bytes` with the format chosen by
// the streams present. `tangents` and `binormals` may be empty.
MeshVertexFormat build_vertices(const ColladaMeshPart& part, const Vec3* tangents, const Vec3* binormals,
                                std::vector<uint8_t>& bytes);

}  // namespace me
