#include "render/gl_calls.h"

namespace me {

namespace {

// The driver's function for every entry; for an entry with a twin, the core
// or the twin function as `core` says.
GlCalls driver_calls(const GlCoreEntryPoints& core) {
    GlCalls t{};
#define ME_GL_CALL(result, name, parameters, arguments, driver_function) \
    t.name = [] parameters -> result { return driver_function arguments; };
#define ME_GL_TWIN(result, name, parameters, arguments, core_function, twin_function, group) \
    if (core.group)                                                                           \
        t.name = [] parameters -> result { return core_function arguments; };                  \
    else                                                                                      \
        t.name = [] parameters -> result { return twin_function arguments; };
#include "render/gl_call_list.h"
    return t;
}

GlCoreEntryPoints all_core(bool core) {
    GlCoreEntryPoints all;
    all.buffers = all.attributes = all.frame_buffers = core;
    return all;
}

GlCalls g_driver_calls = driver_calls(GlCoreEntryPoints());

}  // namespace

const GlCalls& driver_gl_calls() { return g_driver_calls; }

GlCalls g_gl = g_driver_calls;

void bind_gl_entry_points(const GlCoreEntryPoints& core) {
    const GlCalls chosen = driver_calls(core);
    const GlCalls cores = driver_calls(all_core(true));
    const GlCalls twins = driver_calls(all_core(false));
#define ME_GL_CALL(result, name, parameters, arguments, driver_function) \
    if (g_gl.name == cores.name || g_gl.name == twins.name) g_gl.name = chosen.name;
#include "render/gl_call_list.h"
    g_driver_calls = chosen;
}

GlFeatures g_gl_features;

void detect_gl_features() {
    g_gl_features.buffer_objects = GLEW_VERSION_1_5 || GLEW_ARB_vertex_buffer_object;
    g_gl_features.vertex_array_objects = GLEW_VERSION_3_0 || GLEW_ARB_vertex_array_object;
    g_gl_features.frame_buffer_objects =
        GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object || GLEW_EXT_framebuffer_object;
    g_gl_features.anisotropic_filtering = GLEW_EXT_texture_filter_anisotropic;
    g_gl_features.s3tc_textures = GLEW_EXT_texture_compression_s3tc && glCompressedTexImage2D;
    GlCoreEntryPoints core;
    core.buffers = GLEW_VERSION_1_5;
    core.attributes = GLEW_VERSION_2_0;
    core.frame_buffers = GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object;
    bind_gl_entry_points(core);
}

namespace {
constexpr int k_max_error_reads = 64;
}

void clear_gl_errors() {
    for (int i = 0; i < k_max_error_reads && g_gl.GetError() != GL_NO_ERROR; ++i) {
    }
}

GLenum take_gl_error() {
    const GLenum error = g_gl.GetError();
    if (error != GL_NO_ERROR) clear_gl_errors();
    return error;
}

}  // namespace me
