/*
 * Turns the document's instanced visual scene into a flat node list with bind and model poses,
 * plus one interleaved vertex block per geometry part placed on a node, each handed to the
 * caller's sink. build_mesh first bounds the node count, then flattens the nodes so that every
 * parent index is below its children's, composes model poses in that order, bounds the placement
 * count and the total buffer bytes, and only then builds each placement. Per placement it picks
 * generated or document tangent frames and packs the vertices with build_vertices. Scratch tangent
 * and byte vectors are reused from one placement to the next.
 */
#include "render/collada/mesh_build.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/invariant.h"
#include "core/log.h"
#include "render/collada/collada_document.h"

namespace me {

// At most four elements fit; a fifth is dropped without notice. Each element's offset is the
// stride before it, so position, normal, tangent and texcoord get offsets 0, 12, 24 and 40 and a
// stride of 48. An unknown format adds no bytes.
void MeshVertexFormat::add(int32_t semantic, int32_t format) {
    if (count >= 4) return;
    MeshVertexElement& e = elements[count++];
    e.semantic = semantic;
    e.format = format;
    e.offset = stride;
    switch (format) {
        case MESH_FORMAT_FLOAT2: stride += 8; break;
        case MESH_FORMAT_FLOAT3: stride += 12; break;
        case MESH_FORMAT_FLOAT4: stride += 16; break;
        default: break;
    }
}

// The first element with that semantic, or null when the format has none.
const MeshVertexElement* MeshVertexFormat::find(int32_t semantic) const {
    for (int i = 0; i < count; ++i)
        if (elements[i].semantic == semantic) return &elements[i];
    return nullptr;
}

namespace {

// Stops walking once the count passes k_max_mesh_nodes, so a huge tree is not walked in full; the
// result only tells whether the limit is exceeded.
int count_nodes(const std::vector<std::unique_ptr<ColladaNode>>& nodes) {
    int n = 0;
    for (const auto& node : nodes) {
        n += 1 + count_nodes(node->children);
        if (n > k_max_mesh_nodes) return n;  // enough to know
    }
    return n;
}

// A part of a document geometry placed on one node: part points into the document, node indexes
// MeshBuildResult::nodes.
struct Placement {
    const ColladaMeshPart* part;
    int32_t node;
    String material_name;
};

// Pushes every node of the list before recursing, so siblings get the consecutive indices base to
// base+size-1 and each parent index is below its children's. The model-pose loop in build_mesh
// relies on that order.
void flatten(const std::vector<std::unique_ptr<ColladaNode>>& list, int32_t parent, MeshBuildResult& out,
             std::vector<Placement>& placements) {
    const int32_t base = out.nodes.count();
    for (const auto& node : list) {
        MeshNode mesh_node;
        mesh_node.parent = parent;
        if (!node->name.empty()) {
            // Warns once per earlier node with the same name, so a third duplicate logs two
            // warnings.
            for (const String& earlier : out.node_names) {
                if (earlier == node->name) {
                    String s("Mesh: Two or more COLLADA nodes have the same name '%1', this may break animations.");
                    s.arg(node->name);
                    log_warning(s);
                }
            }
        }
        // Stops at the first kind other than translate, rotate or matrix (scale), so each node
        // warns at most once.
        for (const ColladaTransform& t : node->transforms) {
            if (t.kind != ColladaTransform::TRANSLATE && t.kind != ColladaTransform::ROTATE &&
                t.kind != ColladaTransform::MATRIX) {
                String s("Mesh: Ignoring unsupported transformations from COLLADA node '%1'.");
                s.arg(node->name);
                log_warning(s);
                break;
            }
        }
        node->compute_pose(mesh_node.bind_translation, mesh_node.bind_rotation);
        const int32_t index = out.nodes.push_back(mesh_node);
        out.node_names.push_back(node->name);
        for (int g = 0; g < node->geometries.count(); ++g) {
            const ColladaGeometry* geometry = node->geometries[g];
            for (int p = 0; p < geometry->parts.count(); ++p) {
                // One past the limit is enough to know it is exceeded.
                if (placements.size() > static_cast<size_t>(k_max_mesh_placements)) break;
                // Assumes material_names holds an entry for every part of every instanced
                // geometry.
                placements.push_back({&geometry->parts[p], index, node->material_names[g][p]});
            }
        }
    }
    // Each child list's parent is base + i, matching the order the siblings were pushed.
    for (size_t i = 0; i < list.size(); ++i) flatten(list[i]->children, base + static_cast<int32_t>(i), out, placements);
}

// A unit vector at right angles to n (n need not be unit; a zero or
// non-finite n gives the x axis).
Vec3 any_perpendicular(const Vec3& n) {
    // Crossing with the axis of n's smallest component keeps the product far from zero. Example: n
    // = (0, 0, 2) picks the x axis, and the cross product (0, 2, 0) normalizes to (0, 1, 0).
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (!std::isfinite(ax + ay + az) || ax + ay + az == 0.0f) return Vec3(1.0f, 0.0f, 0.0f);
    const Vec3 axis = ax <= ay && ax <= az ? Vec3(1, 0, 0) : (ay <= az ? Vec3(0, 1, 0) : Vec3(0, 0, 1));
    const Vec3 c = n.cross(axis);
    const float len = c.length();
    if (!(len > 0.0f) || !std::isfinite(len)) return Vec3(1.0f, 0.0f, 0.0f);
    return c * (1.0f / len);
}

void write_floats(uint8_t* at, const float* values, int n) { std::memcpy(at, values, sizeof(float) * n); }

}  // namespace

// Derives each triangle's tangent and binormal from its edges and texture coordinate differences
// and sums them into its three vertices. Each sum then loses its part along the vertex normal and
// is normalized. The binormal is normal × tangent, flipped to agree with the summed binormal.
void generate_tangents(const ColladaMeshPart& part, const Quaternion& model_rotation, const Vec3& model_translation,
                       std::vector<Vec3>& tangents, std::vector<Vec3>& binormals) {
    const int count = part.vertex_count;
    const size_t n = static_cast<size_t>(count);
    // The streams are checked once to hold every vertex, and the corners
    // once to name vertices, so the walks below read the streams without a
    // check an element.
    ME_RELEASE_INVARIANT(count >= 0 && part.positions.count() == count && part.normals.count() == count &&
                             part.texcoords.count() == count,
                         "generate_tangents: a part's positions, normals or texture coordinates are not one a vertex");
    const uint16_t* const corners = part.indices.data();
    const int corner_count = part.indices.count();
    uint16_t top = 0;
    // The largest corner, so a single comparison proves every corner names a vertex.
    for (int i = 0; i < corner_count; ++i) top = std::max(top, corners[i]);
    ME_RELEASE_INVARIANT(corner_count == 0 || top < count,
                         "generate_tangents: a triangle's corner outside the part's vertices");
    const Vec3* const positions = part.positions.data();
    const Vec3* const normals = part.normals.data();
    const Vec2* const texcoords = part.texcoords.data();
    std::vector<Vec3> tangent_sum(n), binormal_sum(n);
    std::vector<uint8_t> handedness(n, 0);
    // Trailing corners that do not make a whole triangle are skipped.
    for (int i = 0; i + 2 < corner_count; i += 3) {
        const int v[3] = {corners[i], corners[i + 1], corners[i + 2]};
        const Vec3 e1 = positions[v[1]] - positions[v[0]];
        const Vec3 e2 = positions[v[2]] - positions[v[0]];
        const Vec2 uv0 = texcoords[v[0]];
        const float du1 = texcoords[v[1]].x - uv0.x, dv1 = texcoords[v[1]].y - uv0.y;
        const float du2 = texcoords[v[2]].x - uv0.x, dv2 = texcoords[v[2]].y - uv0.y;
        // Example: uv0 = (0, 0), uv1 = (1, 0) and uv2 = (0, 1) give det = 1, so t = e1 and b = e2.
        // A zero det means the texture coordinates are degenerate, and the triangle adds nothing.
        const float det = du1 * dv2 - du2 * dv1;
        if (det == 0.0f) continue;
        const float r = 1.0f / det;
        const Vec3 t = (e1 * dv2 - e2 * dv1) * r;
        const Vec3 b = (e2 * du1 - e1 * du2) * r;
        // Flag 1 is positive texture orientation and flag 2 is negative, so a vertex reaching 3 is
        // shared by triangles of both handedness.
        const uint8_t flag = det >= 0.0f ? 1 : 2;
        for (int k = 0; k < 3; ++k) {
            tangent_sum[static_cast<size_t>(v[k])] += t;
            binormal_sum[static_cast<size_t>(v[k])] += b;
            handedness[static_cast<size_t>(v[k])] |= flag;
        }
    }
    tangents.assign(n, Vec3());
    binormals.assign(n, Vec3());
    const Matrix3 rotation = quaternion_to_matrix3(model_rotation);
    for (size_t i = 0; i < n; ++i) {
        if (handedness[i] == 3) {
            // The warning reports the vertex in model space, under the node's model pose.
            const Vec3 p = rotation.transform(positions[i]) + model_translation;
            String s("Vertex at position (%1, %2, %3) is shared by adjacent polygons with different tangent space "
                     "handedness. Normal map lighting will be wrong. Duplicate texture coordinate of the vertex for "
                     "each of the polygons to fix it for now.");
            s.arg(String::from_float(p.x)).arg(String::from_float(p.y)).arg(String::from_float(p.z));
            log_warning(s);
        }
        const Vec3 normal = normals[i];
        const Vec3 sum = tangent_sum[i];
        Vec3 t = sum - normal * normal.dot(sum);
        const float len = t.length();
        // A vertex with no usable tangent sum (no textured triangle, or a sum
        // along the normal) gets some tangent at right angles to its normal,
        // so the buffer never holds NaN.
        if (len > 1e-20f && std::isfinite(len)) {
            t = t * (1.0f / len);
        } else {
            t = any_perpendicular(normal);
        }
        const Vec3 c = normal.cross(t);
        tangents[i] = t;
        // A vertex with no textured triangle has a zero binormal sum and keeps +c.
        binormals[i] = c.dot(binormal_sum[i]) >= 0.0f ? c : -c;
    }
}

// Packs the part into one interleaved byte block whose layout is the returned format: position,
// then normal, a four-float tangent and texcoord when present. Bytes are resized to vertex_count ×
// stride.
MeshVertexFormat build_vertices(const ColladaMeshPart& part, const Vec3* tangents, const Vec3* binormals,
                                std::vector<uint8_t>& bytes) {
    const bool has_normals = !part.normals.empty();
    // A tangent element needs normals and both frame arrays; one array alone gives none.
    const bool has_frame = has_normals && tangents && binormals;
    const bool has_uv = !part.texcoords.empty();
    MeshVertexFormat format;
    format.add(MESH_SEMANTIC_POSITION, MESH_FORMAT_FLOAT3);
    if (has_normals) format.add(MESH_SEMANTIC_NORMAL, MESH_FORMAT_FLOAT3);
    if (has_frame) format.add(MESH_SEMANTIC_TANGENT, MESH_FORMAT_FLOAT4);
    if (has_uv) format.add(MESH_SEMANTIC_TEXCOORD, MESH_FORMAT_FLOAT2);

    // Each stream written is checked once to hold every vertex, so the walk
    // below reads them without a check an element.
    const int count = part.vertex_count;
    ME_RELEASE_INVARIANT(count >= 0 && part.positions.count() == count &&
                             (!has_normals || part.normals.count() == count) &&
                             (!has_uv || part.texcoords.count() == count),
                         "build_vertices: a part's positions, normals or texture coordinates are not one a vertex");
    const Vec3* const positions = part.positions.data();
    const Vec3* const normals = part.normals.data();
    const Vec2* const texcoords = part.texcoords.data();
    const size_t stride = static_cast<size_t>(format.stride);
    bytes.assign(static_cast<size_t>(count) * stride, 0);
    for (int i = 0; i < count; ++i) {
        uint8_t* vertex = bytes.data() + static_cast<size_t>(i) * stride;
        size_t at = 0;
        const Vec3& p = positions[i];
        const float position[3] = {p.x, p.y, p.z};
        write_floats(vertex + at, position, 3);
        at += 12;
        if (has_normals) {
            const Vec3& n = normals[i];
            const float normal[3] = {n.x, n.y, n.z};
            write_floats(vertex + at, normal, 3);
            at += 12;
        }
        if (has_frame) {
            const Vec3& t = tangents[i];
            const Vec3& n = normals[i];
            // The binormal is stored only as a sign in w: +1 when it agrees with normal × tangent,
            // otherwise -1.
            const float w = binormals[i].dot(n.cross(t)) >= 0.0f ? 1.0f : -1.0f;
            const float tangent[4] = {t.x, t.y, t.z, w};
            write_floats(vertex + at, tangent, 4);
            at += 16;
        }
        if (has_uv) {
            const Vec2& uv = texcoords[i];
            // V is flipped, so v = 0.25 is stored as 0.75.
            const float texcoord[2] = {uv.x, 1.0f - uv.y};
            write_floats(vertex + at, texcoord, 2);
        }
    }
    return format;
}

// Builds the nodes into out and passes each placement to the sink. False after logging on any
// limit or sink failure, with out possibly left half filled.
bool build_mesh(const ColladaDocument& document, bool want_tangents, MeshBuildResult& out,
                const MeshPlacementSink& sink) {
    out = MeshBuildResult();
    const ColladaVisualScene* scene = document.instanced_visual_scene;
    if (!scene) {
        log_error("No visual scene found in COLLADA file.");
        return false;
    }
    // The node limit comes before any flattening or building.
    if (count_nodes(scene->nodes) > k_max_mesh_nodes) {
        String s("Too many mesh part placements, only %1 allowed at maximum.");
        s.arg_int(k_max_mesh_nodes);
        log_error(s);
        return false;
    }
    std::vector<Placement> placements;
    flatten(scene->nodes, -1, out, placements);

    // Model poses: parents come before their children.
    for (MeshNode& node : out.nodes) {
        if (node.parent < 0) {
            node.model_translation = node.bind_translation;
            node.model_rotation = node.bind_rotation;
        } else {
            const MeshNode& parent = out.nodes[node.parent];
            node.model_translation =
                parent.model_translation + quaternion_rotate_vector(parent.model_rotation, node.bind_translation);
            node.model_rotation = quaternion_multiply(node.bind_rotation, parent.model_rotation);
        }
    }

    if (placements.size() > static_cast<size_t>(k_max_mesh_placements)) {
        String s("Too many mesh parts, only %1 allowed at maximum.");
        s.arg_int(k_max_mesh_placements);
        log_error(s);
        return false;
    }
    // What all placements would take, before any is built.
    int64_t total = 0;
    for (const Placement& p : placements) {
        // 48 bytes is the widest vertex (12 + 12 + 16 + 8) and 2 bytes each 16-bit index, so this
        // bounds every placement before any is built. Checking after each addition keeps the int64
        // sum far from overflow.
        total += int64_t(p.part->vertex_count) * 48 + int64_t(p.part->indices.count()) * 2;
        if (total > k_max_mesh_buffer_bytes) {
            String s("Mesh buffers too large, only %1 bytes allowed at maximum.");
            s.arg_int(k_max_mesh_buffer_bytes);
            log_error(s);
            return false;
        }
    }

    // data.vertices points into bytes, which the next placement overwrites, so the sink must take
    // what it needs before returning.
    std::vector<Vec3> generated_tangents, generated_binormals;
    std::vector<uint8_t> bytes;
    for (const Placement& p : placements) {
        const ColladaMeshPart& part = *p.part;
        const bool has_normals = !part.normals.empty();
        const bool has_uv = !part.texcoords.empty();
        const bool own_frame = !part.tangents.empty() || !part.binormals.empty();
        // A part with normals and texture coordinates that brings its own tangents or binormals
        // gets generated ones instead, even when tangents are not wanted.
        const bool generate = has_normals && has_uv && (want_tangents || own_frame);
        if (want_tangents && (!has_normals || !has_uv)) {
            log_warning("Can't generate tangents and binormals because the mesh doesn't have normals and/or texture "
                        "coordinates.");
        }
        const Vec3* tangents = nullptr;
        const Vec3* binormals = nullptr;
        if (generate) {
            const MeshNode& node = out.nodes[p.node];
            generate_tangents(part, node.model_rotation, node.model_translation, generated_tangents,
                              generated_binormals);
            tangents = generated_tangents.data();
            binormals = generated_binormals.data();
            // A part with no vertices gets no tangent element in its format.
            if (part.vertex_count == 0) tangents = binormals = nullptr;
        } else {
            if (!part.tangents.empty()) tangents = part.tangents.data();
            if (!part.binormals.empty()) binormals = part.binormals.data();
        }
        // A frame without normals, or with only one of its two arrays, is dropped with a warning.
        if ((tangents || binormals) && !(has_normals && tangents && binormals)) {
            log_warning("Mesh: Tangents/binormals are available but normals/binormals/tangents are not. "
                        "Tangents/binormals will be ignored.");
            tangents = binormals = nullptr;
        }
        MeshPlacementData data;
        data.format = build_vertices(part, tangents, binormals, bytes);
        data.vertex_count = part.vertex_count;
        data.vertices = bytes.data();
        data.index_count = part.indices.count();
        data.indices = part.indices.data();
        data.node = p.node;
        data.material_name = p.material_name;
        // A sink failure stops the build; placements already passed stay with the sink.
        if (!sink(data)) return false;
    }
    return true;
}

}  // namespace me
