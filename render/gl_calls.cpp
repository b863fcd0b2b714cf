#include "render/gl_calls.h"

#include "core/log.h"
#include "core/string.h"

namespace me {

namespace {

// Each entry's place in the list, for what is kept per entry.
enum GlEntry : int {
#define ME_GL_CALL(result, name, parameters, driver_function) ENTRY_##name,
#include "render/gl_call_list.h"
    ENTRY_COUNT
};

// The name of the driver's function each entry was last filled from (the
// core one or its twin), and whether its stub has said so since.
const char* g_entry_function[ENTRY_COUNT];
bool g_missing_call_logged[ENTRY_COUNT];

// What an entry holds when the driver lacks its function: nothing happens
// and the result is zero. The first call after a fill is logged.
template <auto Entry, int k_index, typename Member = decltype(Entry)>
struct MissingEntry;
template <auto Entry, int k_index, typename Result, typename... Args>
struct MissingEntry<Entry, k_index, Result (*GlCalls::*)(Args...)> {
    static Result call(Args...) {
        if (!g_missing_call_logged[k_index]) {
            g_missing_call_logged[k_index] = true;
            log_error(String("OpenGL function '%1' not found, call ignored.").arg(g_entry_function[k_index]));
        }
        return Result();
    }
};

// The driver's table from GLEW's pointers as they are now (GL 1.1 functions
// are the program's own), each entry with a twin as `core` says; a missing
// function's entry gets its stub. Names what is missing when `log_missing`.
GlCalls fill_driver_calls(const GlCoreEntryPoints& core, bool log_missing) {
    GlCalls t{};
// The function's name is spelt by the row's macro: by the time a name
// reaches ME_GL_FILL, GLEW's macros have made it the pointer's.
#define ME_GL_FILL(name, driver_function, function_name)                                        \
    t.name = driver_function;                                                                   \
    g_entry_function[ENTRY_##name] = function_name;                                             \
    g_missing_call_logged[ENTRY_##name] = false;                                                \
    if (!t.name) {                                                                              \
        t.name = &MissingEntry<&GlCalls::name, ENTRY_##name>::call;                             \
        if (log_missing) log_warning(String("OpenGL function '%1' not found.").arg(function_name)); \
    }
#define ME_GL_CALL(result, name, parameters, driver_function) \
    ME_GL_FILL(name, driver_function, #driver_function)
#define ME_GL_TWIN(result, name, parameters, core_function, twin_function, group) \
    if (core.group) {                                                             \
        ME_GL_FILL(name, core_function, #core_function)                           \
    } else {                                                                      \
        ME_GL_FILL(name, twin_function, #twin_function)                           \
    }
#include "render/gl_call_list.h"
#undef ME_GL_FILL
    return t;
}

// Before any context: what the program links, stubs for the rest.
GlCalls g_driver_calls = fill_driver_calls(GlCoreEntryPoints(), false);

}  // namespace

const GlCalls& driver_gl_calls() { return g_driver_calls; }

GlCalls g_gl = g_driver_calls;

void bind_gl_entry_points(const GlCoreEntryPoints& core) {
    const GlCalls previous = g_driver_calls;
    g_driver_calls = fill_driver_calls(core, true);
#define ME_GL_CALL(result, name, parameters, driver_function) \
    if (g_gl.name == previous.name) g_gl.name = g_driver_calls.name;
#include "render/gl_call_list.h"
}

GlFeatures g_gl_features;

void detect_gl_features() {
    g_gl_features.buffer_objects = GLEW_VERSION_1_5 || GLEW_ARB_vertex_buffer_object;
    g_gl_features.vertex_array_objects = GLEW_VERSION_3_0 || GLEW_ARB_vertex_array_object;
    g_gl_features.frame_buffer_objects =
        GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object || GLEW_EXT_framebuffer_object;
    g_gl_features.anisotropic_filtering = GLEW_EXT_texture_filter_anisotropic;
    g_gl_features.s3tc_textures = GLEW_EXT_texture_compression_s3tc && glCompressedTexImage2D;
    if (!GLEW_VERSION_1_1) return;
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
