/*
 * Holds vertex or index data either in a GL buffer object or in a plain heap block, chosen when
 * the buffer is created. create first frees any earlier storage, rejects sizes over 1 GiB, and
 * uses client memory when buffer objects are missing or the opengl_no_vbo cvar is set; otherwise
 * it allocates an empty GL store with the given usage. upload and map then write into whichever
 * store exists. Vertex buffers bind through the renderer when one exists, so its record of the
 * bound buffer stays true; index buffers instead save and restore the element-array binding around
 * their own work.
 */
#include "render/vertex_buffer.h"

#include <cstring>

#include "core/cvar.h"
#include "core/log.h"
#include "render/gl_calls.h"
#include "render/renderer.h"

namespace me {

ME_DEFINE_CLASS(VertexBuffer, "VertexBuffer", "VertexBuffer", &RefCountedObject::class_record);
ME_DEFINE_CLASS(IndexBuffer, "IndexBuffer", "IndexBuffer", &RefCountedObject::class_record);

namespace {

// Largest store a buffer may ask for.
constexpr int64_t k_max_buffer_bytes = int64_t(1) << 30;

// Any usage other than USAGE_DYNAMIC maps to static draw.
GLenum gl_usage(int32_t usage) { return usage == USAGE_DYNAMIC ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW; }

// The element-array binding, saved around index-buffer work.
class ElementBindingGuard {
public:
    // Restores the previous binding on scope exit, so creating or filling an index buffer leaves
    // the element-array binding unchanged.
    ElementBindingGuard() { g_gl.GetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &saved_); }
    ~ElementBindingGuard() { g_gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(saved_)); }

private:
    GLint saved_ = 0;
};

}  // namespace

// Bytes per element; an unknown format gives 0 and so adds nothing to the stride.
int format_size(uint32_t format) {
    switch (format) {
        case FORMAT_FLOAT1: return 4;
        case FORMAT_FLOAT2: return 8;
        case FORMAT_FLOAT3: return 12;
        case FORMAT_FLOAT4: return 16;
        case FORMAT_COLOR: return 4;
        default: return 0;
    }
}

// Each element starts where the stride ended. Example: FLOAT3 then COLOR give offsets 0 and 12 and
// a stride of 16. When the description is full it stays unchanged and -1 is returned.
int vertex_description_add(VertexDescription& d, uint32_t semantic, uint32_t format) {
    if (d.element_count >= VertexDescription::k_max_elements) {
        log_error("Too many vertex elements.");
        return -1;
    }
    VertexElement& e = d.elements[d.element_count];
    e.semantic = semantic;
    e.format = format;
    e.offset = d.stride;
    d.stride += format_size(format);
    return d.element_count++;
}

// For COLOR, value must hold four floats, which are packed into 32 bits.
void write_vertex_element(const float* value, const VertexElement& element, void* vertex) {
    uint8_t* at = static_cast<uint8_t*>(vertex) + element.offset;
    switch (element.format) {
        case FORMAT_FLOAT1:
        case FORMAT_FLOAT2:
        case FORMAT_FLOAT3:
        case FORMAT_FLOAT4:
            std::memcpy(at, value, sizeof(float) * format_components(element.format));
            return;
        case FORMAT_COLOR: {
            const uint32_t packed = Color(value[0], value[1], value[2], value[3]).pack();
            std::memcpy(at, &packed, 4);
            return;
        }
        default:
            fatal_error("Invalid vertex stream format.");
    }
}

void write_vertex_color(const Color& value, const VertexElement& element, void* vertex) {
    const float v[4] = {value.r, value.g, value.b, value.a};
    write_vertex_element(v, element, vertex);
}

// Read only at create time, so a change to the cvar affects only buffers created afterwards.
bool buffers_use_client_memory() { return !g_gl_features.buffer_objects || cvars::opengl_no_vbo.get_bool(); }

// ---------------------------------------------------------------------------

VertexBuffer::~VertexBuffer() { destroy(); }

namespace {

// Frees a buffer's GL object or client memory block; the buffer is left as
// an empty client-memory one.
void release_storage(GLuint* gl_name, uint8_t** memory, int32_t* usage) {
    // Handles both kinds of storage; delete[] of a null pointer does nothing.
    if (*gl_name) {
        g_gl.DeleteBuffers(1, gl_name);
        *gl_name = 0;
    }
    delete[] *memory;
    *memory = nullptr;
    *usage = USAGE_CLIENT_MEMORY;
}

void bind_array_buffer(VertexBuffer* buffer) {
    if (g_renderer)
        g_renderer->bind_vertex_buffer(buffer);
    else
        g_gl.BindBuffer(GL_ARRAY_BUFFER, buffer->gl_name);
}

}  // namespace

// The size is computed in 64 bits, e.g. 100,000 vertices of stride 32 give 3,200,000 bytes.
// destroy runs first, so a failed create leaves an empty buffer. When client memory is forced, the
// requested usage is overridden.
bool VertexBuffer::create(const VertexDescription& d, int32_t count, int32_t new_usage) {
    destroy();
    const int64_t bytes = static_cast<int64_t>(count) * d.stride;
    if (count < 0 || bytes > k_max_buffer_bytes) {
        log_error(String("Vertex buffer of %1 vertices can't be created.").arg_int(count));
        return false;
    }
    description = d;
    vertex_count = count;
    usage = buffers_use_client_memory() ? USAGE_CLIENT_MEMORY : new_usage;
    if (usage == USAGE_CLIENT_MEMORY) {
        // Zero-filled, and at least one byte, so a zero-count buffer still has a non-null block
        // that upload's check accepts.
        memory = new uint8_t[bytes > 0 ? bytes : 1]();
        return true;
    }
    g_gl.GenBuffers(1, &gl_name);
    bind_array_buffer(this);
    g_gl.BufferData(GL_ARRAY_BUFFER, bytes, nullptr, gl_usage(usage));
    return true;
}

bool VertexBuffer::upload(const void* data, int32_t count) {
    if (count < 0 || count > vertex_count || (!gl_name && !memory)) {
        log_error(String("Vertex buffer upload of %1 vertices doesn't fit in %2.").arg_int(count).arg_int(vertex_count));
        return false;
    }
    const int64_t bytes = static_cast<int64_t>(count) * description.stride;
    if (!gl_name) {
        if (bytes > 0) std::memcpy(memory, data, bytes);
        return true;
    }
    bind_array_buffer(this);
    // A whole-buffer upload re-specifies the store with its usage; a partial one overwrites only
    // the first count vertices from offset 0.
    if (count == vertex_count)
        g_gl.BufferData(GL_ARRAY_BUFFER, bytes, data, gl_usage(usage));
    else
        g_gl.BufferSubData(GL_ARRAY_BUFFER, 0, bytes, data);
    return true;
}

void* VertexBuffer::map() {
    void* p = nullptr;
    if (gl_name) {
        bind_array_buffer(this);
        p = g_gl.MapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
    } else {
        p = memory;
    }
    // Set whenever a pointer comes back, for both storage kinds; unmap acts only while it is
    // nonzero.
    if (p) mapped = 2;
    return p;
}

// For client memory only the flag is cleared.
void VertexBuffer::unmap() {
    if (!mapped) return;
    if (gl_name) {
        bind_array_buffer(this);
        g_gl.UnmapBuffer(GL_ARRAY_BUFFER);
    }
    mapped = 0;
}

void VertexBuffer::destroy() {
    // Drops the renderer's record first, so it never points at a freed buffer.
    if (g_renderer && g_renderer->current_vertex_buffer() == this) g_renderer->unbind_vertex_buffer();
    release_storage(&gl_name, &memory, &usage);
    vertex_count = 0;
    mapped = 0;
}

// ---------------------------------------------------------------------------

IndexBuffer::~IndexBuffer() { destroy(); }

bool IndexBuffer::create(int32_t count, int32_t new_usage) {
    destroy();
    // Indices are 16-bit, so each takes two bytes.
    const int64_t bytes = static_cast<int64_t>(count) * 2;
    if (count < 0 || bytes > k_max_buffer_bytes) {
        log_error(String("Index buffer of %1 indices can't be created.").arg_int(count));
        return false;
    }
    index_count = count;
    usage = buffers_use_client_memory() ? USAGE_CLIENT_MEMORY : new_usage;
    if (usage == USAGE_CLIENT_MEMORY) {
        memory = new uint8_t[bytes > 0 ? bytes : 1]();
        return true;
    }
    g_gl.GenBuffers(1, &gl_name);
    ElementBindingGuard guard;
    g_gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl_name);
    g_gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, bytes, nullptr, gl_usage(usage));
    return true;
}

bool IndexBuffer::upload(int32_t count, const uint16_t* data) {
    if (count < 0 || count > index_count || (!gl_name && !memory)) {
        log_error(String("Index buffer upload of %1 indices doesn't fit in %2.").arg_int(count).arg_int(index_count));
        return false;
    }
    const int64_t bytes = static_cast<int64_t>(count) * 2;
    if (!gl_name) {
        if (bytes > 0) std::memcpy(memory, data, bytes);
        return true;
    }
    ElementBindingGuard guard;
    g_gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl_name);
    // Always writes from offset 0 into the existing store, even for a whole-buffer upload.
    g_gl.BufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, bytes, data);
    return true;
}

// Binds directly, bypassing the renderer; for a client-memory buffer gl_name is 0, so this unbinds
// the element array.
void IndexBuffer::bind_elements() const { g_gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl_name); }

void IndexBuffer::destroy() {
    release_storage(&gl_name, &memory, &usage);
    index_count = 0;
}

}  // namespace me
