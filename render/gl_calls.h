// The one table through which the renderer and its resources reach OpenGL.
// Every entry starts out as the driver's function (through GLEW, choosing the
// core entry point or its ARB/EXT twin); tests swap entries to record or fake
// what the engine asks of the driver. No other engine file calls OpenGL
// (tools/check-includes holds every source to that); only the context
// start-up reads the driver's strings before the table is in use.
#pragma once
#include <GL/glew.h>

namespace me {

struct GlCalls {
    // Fixed state.
    void (*Enable)(GLenum cap);
    void (*Disable)(GLenum cap);
    void (*DepthFunc)(GLenum func);
    void (*DepthMask)(GLboolean flag);
    void (*CullFace)(GLenum mode);
    void (*FrontFace)(GLenum mode);
    void (*BlendFunc)(GLenum src, GLenum dst);
    void (*ShadeModel)(GLenum mode);
    void (*ClearColor)(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
    void (*Clear)(GLbitfield mask);
    void (*Viewport)(GLint x, GLint y, GLsizei width, GLsizei height);
    void (*GetIntegerv)(GLenum name, GLint* out);
    // Matrices.
    void (*MatrixMode)(GLenum mode);
    void (*LoadIdentity)();
    void (*Scalef)(GLfloat x, GLfloat y, GLfloat z);
    void (*MultMatrixf)(const GLfloat* m);
    void (*LoadMatrixf)(const GLfloat* m);
    // Textures.
    void (*ActiveTexture)(GLenum unit);
    void (*BindTexture)(GLenum target, GLuint name);
    void (*GenTextures)(GLsizei n, GLuint* names);
    void (*DeleteTextures)(GLsizei n, const GLuint* names);
    void (*TexParameteri)(GLenum target, GLenum name, GLint value);
    void (*TexParameterf)(GLenum target, GLenum name, GLfloat value);
    void (*PixelStorei)(GLenum name, GLint value);
    void (*TexImage2D)(GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height,
                       GLint border, GLenum format, GLenum type, const void* pixels);
    // Only where GlFeatures::s3tc_textures says so.
    void (*CompressedTexImage2D)(GLenum target, GLint level, GLenum internal_format, GLsizei width, GLsizei height,
                                 GLint border, GLsizei byte_size, const void* data);
    // Buffers (OpenGL 1.5 entry points, else ARB_vertex_buffer_object).
    void (*GenBuffers)(GLsizei n, GLuint* names);
    void (*DeleteBuffers)(GLsizei n, const GLuint* names);
    void (*BindBuffer)(GLenum target, GLuint name);
    void (*BufferData)(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
    void (*BufferSubData)(GLenum target, GLintptr offset, GLsizeiptr size, const void* data);
    void* (*MapBuffer)(GLenum target, GLenum access);
    GLboolean (*UnmapBuffer)(GLenum target);
    // Fixed-function streams.
    void (*EnableClientState)(GLenum array);
    void (*DisableClientState)(GLenum array);
    void (*ClientActiveTexture)(GLenum unit);
    void (*VertexPointer)(GLint size, GLenum type, GLsizei stride, const void* pointer);
    void (*NormalPointer)(GLenum type, GLsizei stride, const void* pointer);
    void (*ColorPointer)(GLint size, GLenum type, GLsizei stride, const void* pointer);
    void (*TexCoordPointer)(GLint size, GLenum type, GLsizei stride, const void* pointer);
    // Generic attributes (OpenGL 2.0 entry points, else ARB).
    void (*EnableVertexAttribArray)(GLuint index);
    void (*DisableVertexAttribArray)(GLuint index);
    void (*VertexAttribPointer)(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                const void* pointer);
    // Vertex array objects.
    void (*GenVertexArrays)(GLsizei n, GLuint* names);
    void (*DeleteVertexArrays)(GLsizei n, const GLuint* names);
    void (*BindVertexArray)(GLuint name);
    // Frame buffers (core entry points, else EXT).
    void (*GenFramebuffers)(GLsizei n, GLuint* names);
    void (*DeleteFramebuffers)(GLsizei n, const GLuint* names);
    void (*BindFramebuffer)(GLenum target, GLuint name);
    void (*FramebufferTexture2D)(GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level);
    void (*FramebufferRenderbuffer)(GLenum target, GLenum attachment, GLenum rbtarget, GLuint renderbuffer);
    GLenum (*CheckFramebufferStatus)(GLenum target);
    void (*DrawBuffer)(GLenum mode);
    void (*DrawBuffers)(GLsizei n, const GLenum* buffers);
    // The engine's one draw call (the quad batch's).
    void (*DrawRangeElements)(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const void* indices);
    // GLSL through ARB_shader_objects.
    GLhandleARB (*CreateShaderObject)(GLenum type);
    void (*ShaderSource)(GLhandleARB shader, GLsizei count, const GLcharARB** strings, const GLint* lengths);
    void (*CompileShader)(GLhandleARB shader);
    void (*GetObjectParameteriv)(GLhandleARB object, GLenum name, GLint* out);
    void (*GetInfoLog)(GLhandleARB object, GLsizei max_length, GLsizei* length, GLcharARB* log);
    void (*DeleteObject)(GLhandleARB object);
    GLhandleARB (*CreateProgramObject)();
    void (*AttachObject)(GLhandleARB program, GLhandleARB shader);
    void (*BindAttribLocation)(GLhandleARB program, GLuint index, const GLcharARB* name);
    void (*LinkProgram)(GLhandleARB program);
    GLhandleARB (*GetHandle)(GLenum name);
    void (*UseProgramObject)(GLhandleARB program);
    GLint (*GetUniformLocation)(GLhandleARB program, const GLcharARB* name);
    void (*Uniform1i)(GLint location, GLint value);
    // The error flags.
    GLenum (*GetError)();
};

// The table in force.
extern GlCalls g_gl;
// The driver's table (what g_gl holds until a test changes it).
const GlCalls& driver_gl_calls();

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
