// The one list of the GL call table's entry points. The table
// (render/gl_calls.h), its filling from the driver (render/gl_calls.cpp) and
// the tests' recording table are all made from it: define the entry macro,
// include this file, and it undefines the macros again. It has no include
// guard on purpose.
//
//   ME_GL_CALL(result, Name, (parameters), driver_function)
//       an entry the driver serves through one function;
//   ME_GL_TWIN(result, Name, (parameters), core_function, twin_function, group)
//       an entry served by the core function where GlCoreEntryPoints' `group`
//       says the driver has it, else by its ARB/EXT twin. bind_gl_entry_points
//       makes that choice once per context. Where ME_GL_TWIN is not defined
//       it reads as ME_GL_CALL of the core function (whose name then reaches
//       ME_GL_CALL macro-expanded: GLEW's pointer, not the function's name).
//
// The parameters are the driver's, each type written once: the table's entry
// is a pointer to the driver's function of that type, and the compiler holds
// a row to GLEW's declaration of it when the table is filled.
#ifndef ME_GL_TWIN
#define ME_GL_TWIN(result, name, parameters, core_function, twin_function, group) \
    ME_GL_CALL(result, name, parameters, core_function)
#endif

// Fixed state.
ME_GL_CALL(void, Enable, (GLenum cap), glEnable)
ME_GL_CALL(void, Disable, (GLenum cap), glDisable)
ME_GL_CALL(void, DepthFunc, (GLenum func), glDepthFunc)
ME_GL_CALL(void, DepthMask, (GLboolean flag), glDepthMask)
ME_GL_CALL(void, CullFace, (GLenum mode), glCullFace)
ME_GL_CALL(void, FrontFace, (GLenum mode), glFrontFace)
ME_GL_CALL(void, BlendFunc, (GLenum src, GLenum dst), glBlendFunc)
ME_GL_CALL(void, ShadeModel, (GLenum mode), glShadeModel)
ME_GL_CALL(void, ClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), glClearColor)
ME_GL_CALL(void, Clear, (GLbitfield mask), glClear)
ME_GL_CALL(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height), glViewport)
ME_GL_CALL(void, GetIntegerv, (GLenum name, GLint* out), glGetIntegerv)
// Matrices.
ME_GL_CALL(void, MatrixMode, (GLenum mode), glMatrixMode)
ME_GL_CALL(void, LoadIdentity, (), glLoadIdentity)
ME_GL_CALL(void, Scalef, (GLfloat x, GLfloat y, GLfloat z), glScalef)
ME_GL_CALL(void, MultMatrixf, (const GLfloat* m), glMultMatrixf)
ME_GL_CALL(void, LoadMatrixf, (const GLfloat* m), glLoadMatrixf)
// Textures.
ME_GL_CALL(void, ActiveTexture, (GLenum unit), glActiveTexture)
ME_GL_CALL(void, BindTexture, (GLenum target, GLuint name), glBindTexture)
ME_GL_CALL(void, GenTextures, (GLsizei n, GLuint* names), glGenTextures)
ME_GL_CALL(void, DeleteTextures, (GLsizei n, const GLuint* names), glDeleteTextures)
ME_GL_CALL(void, TexParameteri, (GLenum target, GLenum name, GLint value), glTexParameteri)
ME_GL_CALL(void, TexParameterf, (GLenum target, GLenum name, GLfloat value), glTexParameterf)
ME_GL_CALL(void, PixelStorei, (GLenum name, GLint value), glPixelStorei)
ME_GL_CALL(void, TexImage2D,
           (GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height, GLint border,
            GLenum format, GLenum type, const void* pixels), glTexImage2D)
// Only where GlFeatures::s3tc_textures says so.
ME_GL_CALL(void, CompressedTexImage2D,
           (GLenum target, GLint level, GLenum internal_format, GLsizei width, GLsizei height, GLint border,
            GLsizei byte_size, const void* data), glCompressedTexImage2D)
// Buffers (OpenGL 1.5 entry points, else ARB_vertex_buffer_object).
ME_GL_TWIN(void, GenBuffers, (GLsizei n, GLuint* names), glGenBuffers, glGenBuffersARB, buffers)
ME_GL_TWIN(void, DeleteBuffers, (GLsizei n, const GLuint* names), glDeleteBuffers, glDeleteBuffersARB, buffers)
ME_GL_TWIN(void, BindBuffer, (GLenum target, GLuint name), glBindBuffer, glBindBufferARB, buffers)
ME_GL_TWIN(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage), glBufferData,
           glBufferDataARB, buffers)
ME_GL_TWIN(void, BufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data), glBufferSubData,
           glBufferSubDataARB, buffers)
ME_GL_TWIN(void*, MapBuffer, (GLenum target, GLenum access), glMapBuffer, glMapBufferARB, buffers)
ME_GL_TWIN(GLboolean, UnmapBuffer, (GLenum target), glUnmapBuffer, glUnmapBufferARB, buffers)
// Fixed-function streams.
ME_GL_CALL(void, EnableClientState, (GLenum array), glEnableClientState)
ME_GL_CALL(void, DisableClientState, (GLenum array), glDisableClientState)
ME_GL_CALL(void, ClientActiveTexture, (GLenum unit), glClientActiveTexture)
ME_GL_CALL(void, VertexPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer), glVertexPointer)
ME_GL_CALL(void, NormalPointer, (GLenum type, GLsizei stride, const void* pointer), glNormalPointer)
ME_GL_CALL(void, ColorPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer), glColorPointer)
ME_GL_CALL(void, TexCoordPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer), glTexCoordPointer)
// Generic attributes (OpenGL 2.0 entry points, else ARB).
ME_GL_TWIN(void, EnableVertexAttribArray, (GLuint index), glEnableVertexAttribArray, glEnableVertexAttribArrayARB,
           attributes)
ME_GL_TWIN(void, DisableVertexAttribArray, (GLuint index), glDisableVertexAttribArray, glDisableVertexAttribArrayARB,
           attributes)
ME_GL_TWIN(void, VertexAttribPointer,
           (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer),
           glVertexAttribPointer, glVertexAttribPointerARB, attributes)
// Vertex array objects.
ME_GL_CALL(void, GenVertexArrays, (GLsizei n, GLuint* names), glGenVertexArrays)
ME_GL_CALL(void, DeleteVertexArrays, (GLsizei n, const GLuint* names), glDeleteVertexArrays)
ME_GL_CALL(void, BindVertexArray, (GLuint name), glBindVertexArray)
// Frame buffers (core entry points, else EXT).
ME_GL_TWIN(void, GenFramebuffers, (GLsizei n, GLuint* names), glGenFramebuffers, glGenFramebuffersEXT, frame_buffers)
ME_GL_TWIN(void, DeleteFramebuffers, (GLsizei n, const GLuint* names), glDeleteFramebuffers, glDeleteFramebuffersEXT,
           frame_buffers)
ME_GL_TWIN(void, BindFramebuffer, (GLenum target, GLuint name), glBindFramebuffer, glBindFramebufferEXT, frame_buffers)
ME_GL_TWIN(void, FramebufferTexture2D,
           (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level), glFramebufferTexture2D,
           glFramebufferTexture2DEXT, frame_buffers)
ME_GL_TWIN(void, FramebufferRenderbuffer, (GLenum target, GLenum attachment, GLenum rbtarget, GLuint renderbuffer),
           glFramebufferRenderbuffer, glFramebufferRenderbufferEXT, frame_buffers)
ME_GL_TWIN(GLenum, CheckFramebufferStatus, (GLenum target), glCheckFramebufferStatus, glCheckFramebufferStatusEXT,
           frame_buffers)
ME_GL_CALL(void, DrawBuffer, (GLenum mode), glDrawBuffer)
ME_GL_CALL(void, DrawBuffers, (GLsizei n, const GLenum* buffers), glDrawBuffers)
// The engine's one draw call (the quad batch's).
ME_GL_CALL(void, DrawRangeElements,
           (GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const void* indices),
           glDrawRangeElements)
// GLSL through ARB_shader_objects.
ME_GL_CALL(GLhandleARB, CreateShaderObject, (GLenum type), glCreateShaderObjectARB)
ME_GL_CALL(void, ShaderSource, (GLhandleARB shader, GLsizei count, const GLcharARB** strings, const GLint* lengths),
           glShaderSourceARB)
ME_GL_CALL(void, CompileShader, (GLhandleARB shader), glCompileShaderARB)
ME_GL_CALL(void, GetObjectParameteriv, (GLhandleARB object, GLenum name, GLint* out), glGetObjectParameterivARB)
ME_GL_CALL(void, GetInfoLog, (GLhandleARB object, GLsizei max_length, GLsizei* length, GLcharARB* log), glGetInfoLogARB)
ME_GL_CALL(void, DeleteObject, (GLhandleARB object), glDeleteObjectARB)
ME_GL_CALL(GLhandleARB, CreateProgramObject, (), glCreateProgramObjectARB)
ME_GL_CALL(void, AttachObject, (GLhandleARB program, GLhandleARB shader), glAttachObjectARB)
ME_GL_CALL(void, BindAttribLocation, (GLhandleARB program, GLuint index, const GLcharARB* name),
           glBindAttribLocationARB)
ME_GL_CALL(void, LinkProgram, (GLhandleARB program), glLinkProgramARB)
ME_GL_CALL(GLhandleARB, GetHandle, (GLenum name), glGetHandleARB)
ME_GL_CALL(void, UseProgramObject, (GLhandleARB program), glUseProgramObjectARB)
ME_GL_CALL(GLint, GetUniformLocation, (GLhandleARB program, const GLcharARB* name), glGetUniformLocationARB)
ME_GL_CALL(void, Uniform1i, (GLint location, GLint value), glUniform1iARB)
// The error flags.
ME_GL_CALL(GLenum, GetError, (), glGetError)

#undef ME_GL_CALL
#undef ME_GL_TWIN
