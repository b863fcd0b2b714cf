#include "render/gl_calls.h"

namespace me {

namespace {

bool core_buffers() { return GLEW_VERSION_1_5 != 0; }
bool core_attributes() { return GLEW_VERSION_2_0 != 0; }
bool core_frame_buffers() { return GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object; }

GlCalls make_driver_calls() {
    GlCalls t{};
    t.Enable = [](GLenum cap) { glEnable(cap); };
    t.Disable = [](GLenum cap) { glDisable(cap); };
    t.DepthFunc = [](GLenum func) { glDepthFunc(func); };
    t.DepthMask = [](GLboolean flag) { glDepthMask(flag); };
    t.CullFace = [](GLenum mode) { glCullFace(mode); };
    t.FrontFace = [](GLenum mode) { glFrontFace(mode); };
    t.BlendFunc = [](GLenum src, GLenum dst) { glBlendFunc(src, dst); };
    t.ShadeModel = [](GLenum mode) { glShadeModel(mode); };
    t.ClearColor = [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) { glClearColor(r, g, b, a); };
    t.Clear = [](GLbitfield mask) { glClear(mask); };
    t.Viewport = [](GLint x, GLint y, GLsizei w, GLsizei h) { glViewport(x, y, w, h); };
    t.GetIntegerv = [](GLenum name, GLint* out) { glGetIntegerv(name, out); };

    t.MatrixMode = [](GLenum mode) { glMatrixMode(mode); };
    t.LoadIdentity = [] { glLoadIdentity(); };
    t.Scalef = [](GLfloat x, GLfloat y, GLfloat z) { glScalef(x, y, z); };
    t.MultMatrixf = [](const GLfloat* m) { glMultMatrixf(m); };
    t.LoadMatrixf = [](const GLfloat* m) { glLoadMatrixf(m); };

    t.ActiveTexture = [](GLenum unit) { glActiveTexture(unit); };
    t.BindTexture = [](GLenum target, GLuint name) { glBindTexture(target, name); };
    t.GenTextures = [](GLsizei n, GLuint* names) { glGenTextures(n, names); };
    t.DeleteTextures = [](GLsizei n, const GLuint* names) { glDeleteTextures(n, names); };
    t.TexParameteri = [](GLenum target, GLenum name, GLint value) { glTexParameteri(target, name, value); };
    t.TexParameterf = [](GLenum target, GLenum name, GLfloat value) { glTexParameterf(target, name, value); };
    t.PixelStorei = [](GLenum name, GLint value) { glPixelStorei(name, value); };
    t.TexImage2D = [](GLenum target, GLint level, GLint internal_format, GLsizei w, GLsizei h, GLint border,
                      GLenum format, GLenum type, const void* pixels) {
        glTexImage2D(target, level, internal_format, w, h, border, format, type, pixels);
    };
    t.CompressedTexImage2D = [](GLenum target, GLint level, GLenum internal_format, GLsizei w, GLsizei h,
                                GLint border, GLsizei byte_size, const void* data) {
        glCompressedTexImage2D(target, level, internal_format, w, h, border, byte_size, data);
    };

    t.GenBuffers = [](GLsizei n, GLuint* names) { core_buffers() ? glGenBuffers(n, names) : glGenBuffersARB(n, names); };
    t.DeleteBuffers = [](GLsizei n, const GLuint* names) {
        core_buffers() ? glDeleteBuffers(n, names) : glDeleteBuffersARB(n, names);
    };
    t.BindBuffer = [](GLenum target, GLuint name) {
        core_buffers() ? glBindBuffer(target, name) : glBindBufferARB(target, name);
    };
    t.BufferData = [](GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
        core_buffers() ? glBufferData(target, size, data, usage) : glBufferDataARB(target, size, data, usage);
    };
    t.BufferSubData = [](GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
        core_buffers() ? glBufferSubData(target, offset, size, data) : glBufferSubDataARB(target, offset, size, data);
    };
    t.MapBuffer = [](GLenum target, GLenum access) -> void* {
        return core_buffers() ? glMapBuffer(target, access) : glMapBufferARB(target, access);
    };
    t.UnmapBuffer = [](GLenum target) -> GLboolean {
        return core_buffers() ? glUnmapBuffer(target) : glUnmapBufferARB(target);
    };

    t.EnableClientState = [](GLenum array) { glEnableClientState(array); };
    t.DisableClientState = [](GLenum array) { glDisableClientState(array); };
    t.ClientActiveTexture = [](GLenum unit) { glClientActiveTexture(unit); };
    t.VertexPointer = [](GLint size, GLenum type, GLsizei stride, const void* p) {
        glVertexPointer(size, type, stride, p);
    };
    t.NormalPointer = [](GLenum type, GLsizei stride, const void* p) { glNormalPointer(type, stride, p); };
    t.ColorPointer = [](GLint size, GLenum type, GLsizei stride, const void* p) {
        glColorPointer(size, type, stride, p);
    };
    t.TexCoordPointer = [](GLint size, GLenum type, GLsizei stride, const void* p) {
        glTexCoordPointer(size, type, stride, p);
    };

    t.EnableVertexAttribArray = [](GLuint index) {
        core_attributes() ? glEnableVertexAttribArray(index) : glEnableVertexAttribArrayARB(index);
    };
    t.DisableVertexAttribArray = [](GLuint index) {
        core_attributes() ? glDisableVertexAttribArray(index) : glDisableVertexAttribArrayARB(index);
    };
    t.VertexAttribPointer = [](GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                               const void* p) {
        core_attributes() ? glVertexAttribPointer(index, size, type, normalized, stride, p)
                          : glVertexAttribPointerARB(index, size, type, normalized, stride, p);
    };

    t.GenVertexArrays = [](GLsizei n, GLuint* names) { glGenVertexArrays(n, names); };
    t.DeleteVertexArrays = [](GLsizei n, const GLuint* names) { glDeleteVertexArrays(n, names); };
    t.BindVertexArray = [](GLuint name) { glBindVertexArray(name); };

    t.GenFramebuffers = [](GLsizei n, GLuint* names) {
        core_frame_buffers() ? glGenFramebuffers(n, names) : glGenFramebuffersEXT(n, names);
    };
    t.DeleteFramebuffers = [](GLsizei n, const GLuint* names) {
        core_frame_buffers() ? glDeleteFramebuffers(n, names) : glDeleteFramebuffersEXT(n, names);
    };
    t.BindFramebuffer = [](GLenum target, GLuint name) {
        core_frame_buffers() ? glBindFramebuffer(target, name) : glBindFramebufferEXT(target, name);
    };
    t.FramebufferTexture2D = [](GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level) {
        core_frame_buffers() ? glFramebufferTexture2D(target, attachment, textarget, texture, level)
                             : glFramebufferTexture2DEXT(target, attachment, textarget, texture, level);
    };
    t.FramebufferRenderbuffer = [](GLenum target, GLenum attachment, GLenum rbtarget, GLuint renderbuffer) {
        core_frame_buffers() ? glFramebufferRenderbuffer(target, attachment, rbtarget, renderbuffer)
                             : glFramebufferRenderbufferEXT(target, attachment, rbtarget, renderbuffer);
    };
    t.CheckFramebufferStatus = [](GLenum target) -> GLenum {
        return core_frame_buffers() ? glCheckFramebufferStatus(target) : glCheckFramebufferStatusEXT(target);
    };
    t.DrawBuffer = [](GLenum mode) { glDrawBuffer(mode); };
    t.DrawRangeElements = [](GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const void* p) {
        glDrawRangeElements(mode, start, end, count, type, p);
    };
    t.DrawBuffers = [](GLsizei n, const GLenum* buffers) { glDrawBuffers(n, buffers); };

    t.CreateShaderObject = [](GLenum type) -> GLhandleARB { return glCreateShaderObjectARB(type); };
    t.ShaderSource = [](GLhandleARB shader, GLsizei count, const GLcharARB** strings, const GLint* lengths) {
        glShaderSourceARB(shader, count, strings, lengths);
    };
    t.CompileShader = [](GLhandleARB shader) { glCompileShaderARB(shader); };
    t.GetObjectParameteriv = [](GLhandleARB object, GLenum name, GLint* out) {
        glGetObjectParameterivARB(object, name, out);
    };
    t.GetInfoLog = [](GLhandleARB object, GLsizei max_length, GLsizei* length, GLcharARB* log) {
        glGetInfoLogARB(object, max_length, length, log);
    };
    t.DeleteObject = [](GLhandleARB object) { glDeleteObjectARB(object); };
    t.CreateProgramObject = []() -> GLhandleARB { return glCreateProgramObjectARB(); };
    t.AttachObject = [](GLhandleARB program, GLhandleARB shader) { glAttachObjectARB(program, shader); };
    t.BindAttribLocation = [](GLhandleARB program, GLuint index, const GLcharARB* name) {
        glBindAttribLocationARB(program, index, name);
    };
    t.LinkProgram = [](GLhandleARB program) { glLinkProgramARB(program); };
    t.GetHandle = [](GLenum name) -> GLhandleARB { return glGetHandleARB(name); };
    t.UseProgramObject = [](GLhandleARB program) { glUseProgramObjectARB(program); };
    t.GetUniformLocation = [](GLhandleARB program, const GLcharARB* name) -> GLint {
        return glGetUniformLocationARB(program, name);
    };
    t.Uniform1i = [](GLint location, GLint value) { glUniform1iARB(location, value); };

    t.GetError = []() -> GLenum { return glGetError(); };
    return t;
}

}  // namespace

const GlCalls& driver_gl_calls() {
    static const GlCalls calls = make_driver_calls();
    return calls;
}

GlCalls g_gl = driver_gl_calls();

GlFeatures g_gl_features;

void detect_gl_features() {
    g_gl_features.buffer_objects = GLEW_VERSION_1_5 || GLEW_ARB_vertex_buffer_object;
    g_gl_features.vertex_array_objects = GLEW_VERSION_3_0 || GLEW_ARB_vertex_array_object;
    g_gl_features.frame_buffer_objects =
        GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object || GLEW_EXT_framebuffer_object;
    g_gl_features.anisotropic_filtering = GLEW_EXT_texture_filter_anisotropic;
    g_gl_features.s3tc_textures = GLEW_EXT_texture_compression_s3tc && glCompressedTexImage2D;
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
