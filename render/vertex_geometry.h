// Vertex layouts (which buffer element feeds each of a shader's inputs) and
// geometry (buffers, layout and index buffer bound together, through a vertex
// array object when every buffer is a GL buffer).
#pragma once
#include <GL/glew.h>

#include <cstdint>

#include "core/array.h"
#include "core/object.h"
#include "render/vertex_buffer.h"

namespace me {

class Shader;

class VertexLayout : public RefCountedObject {
    ME_DECLARE_CLASS()
public:
    enum LayoutKind : int32_t { KIND_FIXED = 0, KIND_GENERIC = 1 };
    static constexpr int k_slots = 4;
    struct Slot {
        int32_t buffer = -1;  // index in the geometry's buffer list, -1 unused
        uint32_t format = FORMAT_FLOAT4;
        int32_t offset = 0;
        int32_t stride = 0;
        bool used() const { return buffer >= 0; }
        bool operator==(const Slot& o) const {
            return buffer == o.buffer && format == o.format && offset == o.offset && stride == o.stride;
        }
    };

    int32_t kind = KIND_FIXED;
    Slot slots[k_slots];
    int32_t index = -1;  // slot in the renderer's table

    bool same_as(const VertexLayout& o) const;
    // Fills the slots from the shader's attributes: for each attribute the
    // first element (buffers in order, elements in order) with the same
    // semantic and the attribute's component count.
    void build(const Shader* shader, VertexBuffer* const* buffers, int buffer_count);
};

class VertexGeometry : public RefCountedObject {
    ME_DECLARE_CLASS()
public:
    ~VertexGeometry() override;

    void set(Shader* shader, VertexBuffer* const* buffers, int buffer_count, IndexBuffer* index_buffer);
    void set(Shader* shader, VertexBuffer* buffer, IndexBuffer* index_buffer);
    // Binds a geometry, or none (null).
    static void bind(VertexGeometry* geometry);

    Ref<VertexLayout> layout;
    Array<Ref<VertexBuffer>> buffers;
    Ref<IndexBuffer> index_buffer;
    GLuint vertex_array = 0;

private:
    // Points the streams at this geometry's buffers, enabling and disabling
    // only what differs from `previous` (null: nothing enabled).
    void setup_streams(const VertexLayout* previous);
    void release_vertex_array();
};

}  // namespace me
