// Mesh resources (kind "mesh"): a static 3D mesh read from the instanced
// visual scene of a COLLADA document, as a flat list of at most 127 nodes with
// their poses and one GPU vertex and index buffer per placed triangle list.
// Meshes are only loaded and held for models; nothing draws them.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/object.h"
#include "core/resource.h"
#include "render/collada/mesh_build.h"
#include "render/vertex_buffer.h"

namespace me {

struct MeshPartBuffers {
    Ref<VertexBuffer> vertex_buffer;
    Ref<IndexBuffer> index_buffer;
    int32_t node_index = -1;
    String material_name;
    // What the buffers hold.
    MeshVertexFormat format;
    int32_t vertex_count = 0;
    int32_t index_count = 0;
};

// Makes the GPU buffers of one placed triangle list: a static vertex buffer
// with the placement's format and a static 16-bit index buffer, both filled.
class MeshBufferFactory {
public:
    virtual ~MeshBufferFactory() = default;
    // False after logging when a buffer cannot be created or filled.
    virtual bool create(const MeshPlacementData& data, MeshPartBuffers& out) = 0;
};
// The factory meshes use; null restores the renderer's buffers.
void set_mesh_buffer_factory(MeshBufferFactory* factory);
MeshBufferFactory& mesh_buffer_factory();

class MeshResource : public ResourceObject {
    ME_DECLARE_CLASS()
public:
    static ResourceTypeRecord kind;
    ~MeshResource() override;
    bool load() override;

    const Array<MeshNode>& nodes() const { return nodes_; }
    int node_count() const { return nodes_.count(); }
    // Node indices sorted by name id.
    const Array<uint8_t>& node_order() const { return node_order_; }
    // Each node's parent index, 255 for none.
    const Array<uint8_t>& node_parents() const { return node_parents_; }
    const Array<MeshPartBuffers>& parts() const { return parts_; }

private:
    Array<MeshNode> nodes_;
    Array<uint8_t> node_order_;
    Array<uint8_t> node_parents_;
    Array<MeshPartBuffers> parts_;
};

}  // namespace me
