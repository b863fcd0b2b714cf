// The OpenGL buffers of mesh placements: one static vertex buffer and one
// static index buffer each, filled at creation. A failed creation or upload
// fails the mesh instead of leaving it half made.
#include <GL/glew.h>
#include <SDL.h>

#include "core/log.h"
#include "render/collada/mesh_resource.h"

namespace me {
namespace {

class GlMeshBuffer : public RefCountedObject {
public:
    GLuint name = 0;
    ~GlMeshBuffer() override {
        if (name && glDeleteBuffers && SDL_GL_GetCurrentContext()) glDeleteBuffers(1, &name);
    }
};

// A new buffer object of `target` holding `bytes`; null after logging.
Ref<RefCountedObject> make_buffer(GLenum target, GLenum binding, const void* data, size_t bytes, const char* what) {
    GLint previous = 0;
    glGetIntegerv(binding, &previous);
    while (glGetError() != GL_NO_ERROR) {
    }
    Ref<GlMeshBuffer> buffer(new GlMeshBuffer());
    glGenBuffers(1, &buffer->name);
    glBindBuffer(target, buffer->name);
    glBufferData(target, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    const GLenum status = glGetError();
    glBindBuffer(target, static_cast<GLuint>(previous));
    if (buffer->name == 0 || status != GL_NO_ERROR) {
        String s("Mesh: Unable to create %1 buffer (OpenGL error %2).");
        s.arg(what).arg_uint(status);
        log_error(s);
        return Ref<RefCountedObject>();
    }
    return Ref<RefCountedObject>(buffer.get());
}

class GlMeshBufferFactory : public MeshBufferFactory {
public:
    bool create(const MeshPlacementData& data, MeshPartBuffers& out) override {
        if (!SDL_GL_GetCurrentContext() || !glGenBuffers || !glBufferData || !glBindBuffer) {
            log_error("Mesh: Unable to create buffers without an OpenGL context.");
            return false;
        }
        out.vertex_buffer = make_buffer(GL_ARRAY_BUFFER, GL_ARRAY_BUFFER_BINDING, data.vertices,
                                        size_t(data.vertex_count) * size_t(data.format.stride), "vertex");
        if (!out.vertex_buffer) return false;
        out.index_buffer = make_buffer(GL_ELEMENT_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER_BINDING, data.indices,
                                       size_t(data.index_count) * 2, "index");
        return static_cast<bool>(out.index_buffer);
    }
};

}  // namespace

MeshBufferFactory& gl_mesh_buffer_factory() {
    static GlMeshBufferFactory factory;
    return factory;
}

}  // namespace me
