// Vertex and index buffers: GL buffer objects, or plain client memory when
// buffer objects are missing or `opengl::no_vbo` is set, behind the same
// interface. A vertex description names the elements of one vertex.
#pragma once
#include <GL/glew.h>

#include <cstdint>

#include "core/math.h"
#include "core/object.h"

namespace me {

// Vertex semantics, shared with shader attributes.
enum VertexSemantic : uint32_t {
    SEMANTIC_POSITION = 0,
    SEMANTIC_NORMAL = 1,
    SEMANTIC_COLOR = 2,
    SEMANTIC_TEXCOORD = 3,
    SEMANTIC_TANGENT = 4,
};

// Stream format codes: bits 4-7 component count, bits 8-11 the GL component
// type minus 0x1400, bit 12 normalised.
enum StreamFormat : uint32_t {
    FORMAT_FLOAT1 = 0x610,
    FORMAT_FLOAT2 = 0x620,
    FORMAT_FLOAT3 = 0x630,
    FORMAT_FLOAT4 = 0x640,
    FORMAT_COLOR = 0x1140,  // four normalised unsigned bytes
};
inline int format_components(uint32_t format) { return static_cast<int>((format >> 4) & 0xF); }
inline GLenum format_gl_type(uint32_t format) { return 0x1400 + ((format >> 8) & 0xF); }
inline bool format_normalized(uint32_t format) { return (format & 0x1000) != 0; }
// Bytes of one element of the format; 0 for a code not in use.
int format_size(uint32_t format);

struct VertexElement {
    uint32_t semantic = 0;
    uint32_t format = 0;
    int32_t offset = 0;
};

struct VertexDescription {
    static constexpr int k_max_elements = 8;
    VertexElement elements[k_max_elements];
    int element_count = 0;
    int32_t stride = 0;
};

// Appends an element at the current stride and grows the stride by the
// format's size. Returns the element's index, or -1 (after an error line)
// when the description is full.
int vertex_description_add(VertexDescription& description, uint32_t semantic, uint32_t format);

// Stores `value` (1 to 4 floats, or a colour packed to 4 bytes) at the
// element's offset in `vertex`. Any other format is fatal.
void write_vertex_element(const float* value, const VertexElement& element, void* vertex);
void write_vertex_color(const Color& value, const VertexElement& element, void* vertex);

enum BufferUsage : int32_t {
    USAGE_STATIC = 0,
    USAGE_DYNAMIC = 1,
    USAGE_CLIENT_MEMORY = 2,
};

// True when new buffers go to client memory (no buffer objects, or
// `opengl::no_vbo`).
bool buffers_use_client_memory();

class VertexBuffer : public RefCountedObject {
    ME_DECLARE_CLASS()
public:
    ~VertexBuffer() override;

    // Creates the store for `vertex_count` vertices of the description.
    bool create(const VertexDescription& description, int32_t vertex_count, int32_t usage);
    // Copies `vertex_count` vertices from `data` into the start of the store;
    // a count beyond the buffer is refused.
    bool upload(const void* data, int32_t vertex_count);
    // A write pointer to the whole store (null on failure); unmap when done.
    void* map();
    void unmap();
    void destroy();

    int32_t usage = USAGE_CLIENT_MEMORY;
    int32_t vertex_count = 0;
    GLuint gl_name = 0;
    uint8_t* memory = nullptr;  // client memory block
    int32_t mapped = 0;         // 2 while mapped
    VertexDescription description;

    int64_t byte_size() const { return static_cast<int64_t>(vertex_count) * description.stride; }
};

class IndexBuffer : public RefCountedObject {
    ME_DECLARE_CLASS()
public:
    ~IndexBuffer() override;

    bool create(int32_t index_count, int32_t usage);
    // Copies `count` 16-bit indices into the start of the store; a count
    // beyond the buffer is refused.
    bool upload(int32_t count, const uint16_t* data);
    void destroy();
    // Binds this buffer (or, for client memory, none) as GL_ELEMENT_ARRAY_BUFFER.
    void bind_elements() const;

    int32_t usage = USAGE_CLIENT_MEMORY;
    int32_t index_count = 0;
    GLuint gl_name = 0;
    uint8_t* memory = nullptr;
};

}  // namespace me
