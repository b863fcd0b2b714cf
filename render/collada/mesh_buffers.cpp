// The GPU buffers of mesh placements: a static vertex buffer and a static
// index buffer each, made and filled through the renderer's buffers (client
// memory when buffer objects are not there). A failed creation or upload
// fails the mesh instead of leaving it half made.
#include "core/log.h"
#include "render/collada/mesh_resource.h"
#include "render/gl_calls.h"

namespace me {
namespace {

// False after logging when the GL refused the last buffer store.
bool gl_store_ok(GLuint name, const char* what) {
    if (!name) return true;  // client memory
    const GLenum status = take_gl_error();
    if (status == GL_NO_ERROR) return true;
    String s("Mesh: Unable to upload %1 buffer (OpenGL error %2).");
    s.arg(what).arg_uint(status);
    log_error(s);
    return false;
}

class RendererMeshBufferFactory : public MeshBufferFactory {
public:
    bool create(const MeshPlacementData& data, MeshPartBuffers& out) override {
        VertexDescription description;
        for (int i = 0; i < data.format.count; ++i) {
            const MeshVertexElement& e = data.format.elements[i];
            vertex_description_add(description, static_cast<uint32_t>(e.semantic), static_cast<uint32_t>(e.format));
        }
        const bool gl_buffers = !buffers_use_client_memory();
        // Errors left over from earlier calls must not be taken for ours.
        if (gl_buffers) clear_gl_errors();
        Ref<VertexBuffer> vertices(new VertexBuffer());
        if (!vertices->create(description, data.vertex_count, USAGE_STATIC) ||
            !vertices->upload(data.vertices, data.vertex_count))
            return false;
        if (gl_buffers && !gl_store_ok(vertices->gl_name, "vertex")) return false;
        Ref<IndexBuffer> indices(new IndexBuffer());
        if (!indices->create(data.index_count, USAGE_STATIC) || !indices->upload(data.index_count, data.indices))
            return false;
        if (gl_buffers && !gl_store_ok(indices->gl_name, "index")) return false;
        out.vertex_buffer = vertices;
        out.index_buffer = indices;
        return true;
    }
};

}  // namespace

MeshBufferFactory& renderer_mesh_buffer_factory() {
    static RendererMeshBufferFactory factory;
    return factory;
}

}  // namespace me
