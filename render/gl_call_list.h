// The one list of the GL call table's entry points. The table
// (render/gl_calls.h), the driver's loader (render/gl_calls.cpp) and the
// tests' recording table are all made from it: define the entry macro,
// include this file, and it undefines the macros again. It has no include
// guard on purpose.
//
//   ME_GL_CALL(result, Name, (parameters), (arguments), driver_function)
//       an entry the driver serves through one function;
//   ME_GL_TWIN(result, Name, (parameters), (arguments), core_function, twin_function, group)
//       an entry served by the core function where GlCoreEntryPoints' `group`
//       says the driver has it, else by its ARB/EXT twin. detect_gl_features
//       makes that choice once per context. Where ME_GL_TWIN is not defined
//       it reads as ME_GL_CALL of the core function.
#ifndef ME_GL_TWIN
#define ME_GL_TWIN(result, name, parameters, arguments, core_function, twin_function, group) \
    ME_GL_CALL(result, name, parameters, arguments, core_function)
#endif

// Fixed state.
ME_GL_CALL(void, Enable, (GLenum cap), (cap), glEnable)
ME_GL_CALL(void, Disable, (GLenum cap), (cap), glDisable)
ME_GL_CALL(void, DepthFunc, (GLenum func), (func), glDepthFunc)
ME_GL_CALL(void, DepthMask, (GLboolean flag), (flag), glDepthMask)
ME_GL_CALL(void, CullFace, (GLenum mode), (mode), glCullFace)
ME_GL_CALL(void, FrontFace, (GLenum mode), (mode), glFrontFace)
ME_GL_CALL(void, BlendFunc, (GLenum src, GLenum dst), (src, dst), glBlendFunc)
ME_GL_CALL(void, ShadeModel, (GLenum mode), (mode), glShadeModel)
ME_GL_CALL(void, ClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a), glClearColor)
ME_GL_CALL(void, Clear, (GLbitfield mask), (mask), glClear)
ME_GL_CALL(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height), glViewport)
ME_GL_CALL(void, GetIntegerv, (GLenum name, GLint* out), (name, out), glGetIntegerv)
// Matrices.
ME_GL_CALL(void, MatrixMode, (GLenum mode), (mode), glMatrixMode)
ME_GL_CALL(void, LoadIdentity, (), (), glLoadIdentity)
ME_GL_CALL(void, Scalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z), glScalef)
ME_GL_CALL(void, MultMatrixf, (const GLfloat* m), (m), glMultMatrixf)
ME_GL_CALL(void, LoadMatrixf, (const GLfloat* m), (m), glLoadMatrixf)
// Textures.
ME_GL_CALL(void, ActiveTexture, (GLenum unit), (unit), glActiveTexture)
ME_GL_CALL(void, BindTexture, (GLenum target, GLuint name), (target, name), glBindTexture)
ME_GL_CALL(void, GenTextures, (GLsizei n, GLuint* names), (n, names), glGenTextures)
ME_GL_CALL(void, DeleteTextures, (GLsizei n, const GLuint* names), (n, names), glDeleteTextures)
ME_GL_CALL(void, TexParameteri, (GLenum target, GLenum name, GLint value), (target, name, value), glTexParameteri)
ME_GL_CALL(void, TexParameterf, (GLenum target, GLenum name, GLfloat value), (target, name, value), glTexParameterf)
ME_GL_CALL(void, PixelStorei, (GLenum name, GLint value), (name, value), glPixelStorei)
ME_GL_CALL(void, TexImage2D,
           (GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height, GLint border,
            GLenum format, GLenum type, const void* pixels),
           (target, level, internal_format, width, height, border, format, type, pixels), glTexImage2D)
// Only where GlFeatures::s3tc_textures says so.
ME_GL_CALL(void, CompressedTexImage2D,
           (GLenum target, GLint level, GLenum internal_format, GLsizei width, GLsizei height, GLint border,
            GLsizei byte_size, const void* data),
           (target, level, internal_format, width, height, border, byte_size, data), glCompressedTexImage2D)
// Buffers (OpenGL 1.5 entry points, else ARB_vertex_buffer_object).
ME_GL_TWIN(void, GenBuffers, (GLsizei n, GLuint* names), (n, names), glGenBuffers, glGenBuffersARB, buffers)
ME_GL_TWIN(void, DeleteBuffers, (GLsizei n, const GLuint* names), (n, names), glDeleteBuffers, glDeleteBuffersARB,
           buffers)
ME_GL_TWIN(void, BindBuffer, (GLenum target, GLuint name), (target, name), glBindBuffer, glBindBufferARB, buffers)
ME_GL_TWIN(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage),
           (target, size, data, usage), glBufferData, glBufferDataARB, buffers)
ME_GL_TWIN(void, BufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data),
           (target, offset, size, data), glBufferSubData, glBufferSubDataARB, buffers)
ME_GL_TWIN(void*, MapBuffer, (GLenum target, GLenum access), (target, access), glMapBuffer, glMapBufferARB, buffers)
ME_GL_TWIN(GLboolean, UnmapBuffer, (GLenum target), (target), glUnmapBuffer, glUnmapBufferARB, buffers)
// Fixed-function streams.
ME_GL_CALL(void, EnableClientState, (GLenum array), (array), glEnableClientState)
ME_GL_CALL(void, DisableClientState, (GLenum array), (array), glDisableClientState)
ME_GL_CALL(void, ClientActiveTexture, (GLenum unit), (unit), glClientActiveTexture)
ME_GL_CALL(void, VertexPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer),
           (size, type, stride, pointer), glVertexPointer)
ME_GL_CALL(void, NormalPointer, (GLenum type, GLsizei stride, const void* pointer), (type, stride, pointer),
           glNormalPointer)
ME_GL_CALL(void, ColorPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer),
           (size, type, stride, pointer), glColorPointer)
ME_GL_CALL(void, TexCoordPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer),
           (size, type, stride, pointer), glTexCoordPointer)
// Generic attributes (OpenGL 2.0 entry points, else ARB).
ME_GL_TWIN(void, EnableVertexAttribArray, (GLuint index), (index), glEnableVertexAttribArray,
           glEnableVertexAttribArrayARB, attributes)
ME_GL_TWIN(void, DisableVertexAttribArray, (GLuint index), (index), glDisableVertexAttribArray,
           glDisableVertexAttribArrayARB, attributes)
ME_GL_TWIN(void, VertexAttribPointer,
           (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer),
           (index, size, type, normalized, stride, pointer), glVertexAttribPointer, glVertexAttribPointerARB,
           attributes)
// Vertex array objects.
ME_GL_CALL(void, GenVertexArrays, (GLsizei n, GLuint* names), (n, names), glGenVertexArrays)
ME_GL_CALL(void, DeleteVertexArrays, (GLsizei n, const GLuint* names), (n, names), glDeleteVertexArrays)
ME_GL_CALL(void, BindVertexArray, (GLuint name), (name), glBindVertexArray)
// Frame buffers (core entry points, else EXT).
ME_GL_TWIN(void, GenFramebuffers, (GLsizei n, GLuint* names), (n, names), glGenFramebuffers, glGenFramebuffersEXT,
           frame_buffers)
ME_GL_TWIN(void, DeleteFramebuffers, (GLsizei n, const GLuint* names), (n, names), glDeleteFramebuffers,
           glDeleteFramebuffersEXT, frame_buffers)
ME_GL_TWIN(void, BindFramebuffer, (GLenum target, GLuint name), (target, name), glBindFramebuffer,
           glBindFramebufferEXT, frame_buffers)
ME_GL_TWIN(void, FramebufferTexture2D,
           (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level),
           (target, attachment, textarget, texture, level), glFramebufferTexture2D, glFramebufferTexture2DEXT,
           frame_buffers)
ME_GL_TWIN(void, FramebufferRenderbuffer, (GLenum target, GLenum attachment, GLenum rbtarget, GLuint renderbuffer),
           (target, attachment, rbtarget, renderbuffer), glFramebufferRenderbuffer, glFramebufferRenderbufferEXT,
           frame_buffers)
ME_GL_TWIN(GLenum, CheckFramebufferStatus, (GLenum target), (target), glCheckFramebufferStatus,
           glCheckFramebufferStatusEXT, frame_buffers)
ME_GL_CALL(void, DrawBuffer, (GLenum mode), (mode), glDrawBuffer)
ME_GL_CALL(void, DrawBuffers, (GLsizei n, const GLenum* buffers), (n, buffers), glDrawBuffers)
// The engine's one draw call (the quad batch's).
ME_GL_CALL(void, DrawRangeElements,
           (GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const void* indices),
           (mode, start, end, count, type, indices), glDrawRangeElements)
// GLSL through ARB_shader_objects.
ME_GL_CALL(GLhandleARB, CreateShaderObject, (GLenum type), (type), glCreateShaderObjectARB)
ME_GL_CALL(void, ShaderSource, (GLhandleARB shader, GLsizei count, const GLcharARB** strings, const GLint* lengths),
           (shader, count, strings, lengths), glShaderSourceARB)
ME_GL_CALL(void, CompileShader, (GLhandleARB shader), (shader), glCompileShaderARB)
ME_GL_CALL(void, GetObjectParameteriv, (GLhandleARB object, GLenum name, GLint* out), (object, name, out),
           glGetObjectParameterivARB)
ME_GL_CALL(void, GetInfoLog, (GLhandleARB object, GLsizei max_length, GLsizei* length, GLcharARB* log),
           (object, max_length, length, log), glGetInfoLogARB)
ME_GL_CALL(void, DeleteObject, (GLhandleARB object), (object), glDeleteObjectARB)
ME_GL_CALL(GLhandleARB, CreateProgramObject, (), (), glCreateProgramObjectARB)
ME_GL_CALL(void, AttachObject, (GLhandleARB program, GLhandleARB shader), (program, shader), glAttachObjectARB)
ME_GL_CALL(void, BindAttribLocation, (GLhandleARB program, GLuint index, const GLcharARB* name),
           (program, index, name), glBindAttribLocationARB)
ME_GL_CALL(void, LinkProgram, (GLhandleARB program), (program), glLinkProgramARB)
ME_GL_CALL(GLhandleARB, GetHandle, (GLenum name), (name), glGetHandleARB)
ME_GL_CALL(void, UseProgramObject, (GLhandleARB program), (program), glUseProgramObjectARB)
ME_GL_CALL(GLint, GetUniformLocation, (GLhandleARB program, const GLcharARB* name), (program, name),
           glGetUniformLocationARB)
ME_GL_CALL(void, Uniform1i, (GLint location, GLint value), (location, value), glUniform1iARB)
// The error flags.
ME_GL_CALL(GLenum, GetError, (), (), glGetError)

#undef ME_GL_CALL
#undef ME_GL_TWIN
