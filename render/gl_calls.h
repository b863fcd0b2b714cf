// The one table through which the renderer and its resources reach OpenGL.
// Its entries are those of render/gl_call_list.h, each a pointer to the
// driver's function: bind_gl_entry_points fills the table once per context
// from GLEW's pointers (where an entry has an ARB/EXT twin, it chooses
// between the two there), so a call is one indirect call. An entry point
// the driver lacks is named in the log and its entry holds a stub that does
// nothing. Tests swap entries to record or fake what the engine asks of the
// driver. No other engine file calls OpenGL (tools/check-includes holds every
// source to that); only the context start-up reads the driver's strings
// before the table is in use.
#pragma once
#include <GL/glew.h>

namespace me {

struct GlCalls {
#define ME_GL_CALL(result, name, parameters, driver_function) result(*name) parameters;
#include "render/gl_call_list.h"
};

// The table in force.
extern GlCalls g_gl;
// The driver's table (what g_gl holds until a test changes it). Before a
// context is seen it holds the OpenGL 1.1 functions the program links and a
// stub for every other entry.
const GlCalls& driver_gl_calls();

// Which groups of entries with an ARB/EXT twin the driver serves through the
// core entry points (the groups of render/gl_call_list.h). Until
// detect_gl_features has seen a context, the core ones are bound.
struct GlCoreEntryPoints {
    bool buffers = true;        // OpenGL 1.5, else ARB_vertex_buffer_object
    bool attributes = true;     // OpenGL 2.0, else ARB_vertex_shader
    bool frame_buffers = true;  // OpenGL 3.0 or ARB_framebuffer_object, else EXT_framebuffer_object
};
// Fills the driver's table from GLEW's pointers as they are now, each entry
// with a twin as `core` says, and g_gl with it: an entry of g_gl that a test
// has swapped keeps the test's function. Each entry point the driver lacks
// is logged as a warning ("OpenGL function 'glDrawBuffers' not found.") and
// its entry gets a stub that gives zero (null, GL_NO_ERROR) and logs an
// error at its first call after the fill ("OpenGL function 'glDrawBuffers'
// not found, call ignored."), so a call that no feature guards does nothing
// instead of jumping through a null pointer.
void bind_gl_entry_points(const GlCoreEntryPoints& core);

// What the driver offers, as the engine's choices need it. Filled from
// GLEW's flags by detect_gl_features (the renderer's init); a test may turn
// a feature off afterwards to drive a fallback path.
struct GlFeatures {
    bool buffer_objects = false;        // OpenGL 1.5 or ARB_vertex_buffer_object
    bool vertex_array_objects = false;  // OpenGL 3.0 or ARB_vertex_array_object
    bool frame_buffer_objects = false;  // OpenGL 3.0, ARB or EXT framebuffer objects
    bool anisotropic_filtering = false; // EXT_texture_filter_anisotropic
    bool s3tc_textures = false;         // EXT_texture_compression_s3tc and a compressed upload call
};
extern GlFeatures g_gl_features;
// Reads GLEW's flags for the current context: fills g_gl_features and the
// table (bind_gl_entry_points), so that no call chooses. Where GLEW has seen
// no context (it found no OpenGL version), the table is left as it is: there
// is no driver to fill it from.
void detect_gl_features();

// The GL's error flags, through the table. The driver keeps one flag per kind
// of error, so a few reads empty them; the bound stops a driver that keeps
// answering with an error (as one without a current context may).
//
// Clears what earlier calls left, so that a later check sees only its own.
void clear_gl_errors();
// The first error raised since the last clear (GL_NO_ERROR when none); the
// flags are cleared behind it.
GLenum take_gl_error();

}  // namespace me
