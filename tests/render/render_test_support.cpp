#include "render_test_support.h"

#include <cstdio>
#include <fstream>

#include "core/app_state.h"

namespace me::test {

namespace {

std::vector<std::string>* g_calls = nullptr;
GlCalls g_forward;
bool g_forwarding = false;

std::string enum_name(GLenum e) {
    switch (e) {
        case GL_DEPTH_TEST: return "GL_DEPTH_TEST";
        case GL_CULL_FACE: return "GL_CULL_FACE";
        case GL_BLEND: return "GL_BLEND";
        case GL_NEVER: return "GL_NEVER";
        case GL_LESS: return "GL_LESS";
        case GL_LEQUAL: return "GL_LEQUAL";
        case GL_EQUAL: return "GL_EQUAL";
        case GL_GREATER: return "GL_GREATER";
        case GL_GEQUAL: return "GL_GEQUAL";
        case GL_NOTEQUAL: return "GL_NOTEQUAL";
        case GL_BACK: return "GL_BACK";
        case GL_FRONT: return "GL_FRONT";
        case GL_ZERO: return "GL_ZERO";
        case GL_ONE: return "GL_ONE";
        case GL_SRC_ALPHA: return "GL_SRC_ALPHA";
        case GL_ONE_MINUS_SRC_ALPHA: return "GL_ONE_MINUS_SRC_ALPHA";
        case GL_SRC_COLOR: return "GL_SRC_COLOR";
        case GL_DST_COLOR: return "GL_DST_COLOR";
        case GL_ARRAY_BUFFER: return "GL_ARRAY_BUFFER";
        case GL_ELEMENT_ARRAY_BUFFER: return "GL_ELEMENT_ARRAY_BUFFER";
        case GL_TEXTURE_2D: return "GL_TEXTURE_2D";
        case GL_TEXTURE_CUBE_MAP: return "GL_TEXTURE_CUBE_MAP";
        case GL_PROJECTION: return "GL_PROJECTION";
        case GL_MODELVIEW: return "GL_MODELVIEW";
        case GL_FRAMEBUFFER: return "GL_FRAMEBUFFER";
        default: break;
    }
    if (e >= GL_TEXTURE0 && e < GL_TEXTURE0 + 32) return "GL_TEXTURE" + std::to_string(e - GL_TEXTURE0);
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", e);
    return text;
}

std::string array_name(GLenum a) {
    switch (a) {
        case GL_VERTEX_ARRAY: return "GL_VERTEX_ARRAY";
        case GL_NORMAL_ARRAY: return "GL_NORMAL_ARRAY";
        case GL_COLOR_ARRAY: return "GL_COLOR_ARRAY";
        case GL_TEXTURE_COORD_ARRAY: return "GL_TEXTURE_COORD_ARRAY";
        default: return enum_name(a);
    }
}

std::string attachment_name(GLenum a) {
    if (a == GL_DEPTH_ATTACHMENT) return "GL_DEPTH_ATTACHMENT";
    if (a >= GL_COLOR_ATTACHMENT0 && a < GL_COLOR_ATTACHMENT0 + 16)
        return "GL_COLOR_ATTACHMENT" + std::to_string(a - GL_COLOR_ATTACHMENT0);
    return enum_name(a);
}

void record(const std::string& call) {
    if (g_calls) g_calls->push_back(call);
}

}  // namespace

GlRecorder::GlRecorder(bool forward) : saved_(g_gl) {
    g_calls = new std::vector<std::string>();
    g_forward = g_gl;
    g_forwarding = forward;
    GlCalls t = forward ? g_gl : GlCalls{};
#define FWD(name, ...) \
    if (g_forwarding) g_forward.name(__VA_ARGS__)
    t.Enable = [](GLenum c) { record("Enable(" + enum_name(c) + ")"); FWD(Enable, c); };
    t.Disable = [](GLenum c) { record("Disable(" + enum_name(c) + ")"); FWD(Disable, c); };
    t.DepthFunc = [](GLenum f) { record("DepthFunc(" + enum_name(f) + ")"); FWD(DepthFunc, f); };
    t.DepthMask = [](GLboolean m) { record(m ? "DepthMask(1)" : "DepthMask(0)"); FWD(DepthMask, m); };
    t.CullFace = [](GLenum m) { record("CullFace(" + enum_name(m) + ")"); FWD(CullFace, m); };
    t.FrontFace = [](GLenum m) { record("FrontFace"); FWD(FrontFace, m); };
    t.ShadeModel = [](GLenum m) { record("ShadeModel"); FWD(ShadeModel, m); };
    t.BlendFunc = [](GLenum s, GLenum d) {
        record("BlendFunc(" + enum_name(s) + ", " + enum_name(d) + ")");
        FWD(BlendFunc, s, d);
    };
    t.ClearColor = [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
        char text[96];
        std::snprintf(text, sizeof text, "ClearColor(%g, %g, %g, %g)", r, g, b, a);
        record(text);
        FWD(ClearColor, r, g, b, a);
    };
    t.Clear = [](GLbitfield m) {
        char text[32];
        std::snprintf(text, sizeof text, "Clear(0x%X)", m);
        record(text);
        FWD(Clear, m);
    };
    t.Viewport = [](GLint x, GLint y, GLsizei w, GLsizei h) {
        record("Viewport(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) + ", " +
               std::to_string(h) + ")");
        FWD(Viewport, x, y, w, h);
    };
    t.MatrixMode = [](GLenum m) { record("MatrixMode(" + enum_name(m) + ")"); FWD(MatrixMode, m); };
    t.LoadIdentity = [] { record("LoadIdentity"); FWD(LoadIdentity); };
    t.Scalef = [](GLfloat x, GLfloat y, GLfloat z) {
        char text[64];
        std::snprintf(text, sizeof text, "Scalef(%g, %g, %g)", x, y, z);
        record(text);
        FWD(Scalef, x, y, z);
    };
    t.MultMatrixf = [](const GLfloat* m) { record("MultMatrixf"); FWD(MultMatrixf, m); };
    t.LoadMatrixf = [](const GLfloat* m) { record("LoadMatrixf"); FWD(LoadMatrixf, m); };
    t.ActiveTexture = [](GLenum u) { record("ActiveTexture(" + enum_name(u) + ")"); FWD(ActiveTexture, u); };
    t.BindTexture = [](GLenum target, GLuint n) {
        record("BindTexture(" + enum_name(target) + ", " + std::to_string(n) + ")");
        FWD(BindTexture, target, n);
    };
    t.BindBuffer = [](GLenum target, GLuint n) {
        record("BindBuffer(" + enum_name(target) + ", " + std::to_string(n) + ")");
        FWD(BindBuffer, target, n);
    };
    t.UseProgramObject = [](GLhandleARB p) {
        record("UseProgramObject(" + std::to_string(p) + ")");
        FWD(UseProgramObject, p);
    };
    t.BindFramebuffer = [](GLenum target, GLuint n) {
        record("BindFramebuffer(" + std::to_string(n) + ")");
        FWD(BindFramebuffer, target, n);
    };
    t.BindVertexArray = [](GLuint n) { record("BindVertexArray(" + std::to_string(n) + ")"); FWD(BindVertexArray, n); };
    t.EnableClientState = [](GLenum a) { record("EnableClientState(" + array_name(a) + ")"); FWD(EnableClientState, a); };
    t.DisableClientState = [](GLenum a) {
        record("DisableClientState(" + array_name(a) + ")");
        FWD(DisableClientState, a);
    };
    t.ClientActiveTexture = [](GLenum u) {
        record("ClientActiveTexture(" + enum_name(u) + ")");
        FWD(ClientActiveTexture, u);
    };
    t.VertexPointer = [](GLint n, GLenum type, GLsizei stride, const void* p) {
        record("VertexPointer(" + std::to_string(n) + ", " + std::to_string(stride) + ")");
        FWD(VertexPointer, n, type, stride, p);
    };
    t.NormalPointer = [](GLenum type, GLsizei stride, const void* p) {
        record("NormalPointer(" + std::to_string(stride) + ")");
        FWD(NormalPointer, type, stride, p);
    };
    t.ColorPointer = [](GLint n, GLenum type, GLsizei stride, const void* p) {
        record("ColorPointer(" + std::to_string(n) + ", " + std::to_string(stride) + ")");
        FWD(ColorPointer, n, type, stride, p);
    };
    t.TexCoordPointer = [](GLint n, GLenum type, GLsizei stride, const void* p) {
        record("TexCoordPointer(" + std::to_string(n) + ", " + std::to_string(stride) + ")");
        FWD(TexCoordPointer, n, type, stride, p);
    };
    t.EnableVertexAttribArray = [](GLuint i) {
        record("EnableVertexAttribArray(" + std::to_string(i) + ")");
        FWD(EnableVertexAttribArray, i);
    };
    t.DisableVertexAttribArray = [](GLuint i) {
        record("DisableVertexAttribArray(" + std::to_string(i) + ")");
        FWD(DisableVertexAttribArray, i);
    };
    t.VertexAttribPointer = [](GLuint i, GLint n, GLenum type, GLboolean norm, GLsizei stride, const void* p) {
        record("VertexAttribPointer(" + std::to_string(i) + ", " + std::to_string(n) + (norm ? ", normalised" : "") +
               ")");
        FWD(VertexAttribPointer, i, n, type, norm, stride, p);
    };
    t.FramebufferRenderbuffer = [](GLenum target, GLenum attachment, GLenum rbtarget, GLuint rb) {
        record("FramebufferRenderbuffer(" + attachment_name(attachment) + ", " + std::to_string(rb) + ")");
        FWD(FramebufferRenderbuffer, target, attachment, rbtarget, rb);
    };
    t.FramebufferTexture2D = [](GLenum target, GLenum attachment, GLenum textarget, GLuint tex, GLint level) {
        record("FramebufferTexture2D(" + attachment_name(attachment) + ", " + std::to_string(tex) + ")");
        FWD(FramebufferTexture2D, target, attachment, textarget, tex, level);
    };
    t.DrawBuffer = [](GLenum mode) {
        record(std::string("DrawBuffer(") + (mode == GL_NONE ? "GL_NONE" : attachment_name(mode)) + ")");
        FWD(DrawBuffer, mode);
    };
    t.DrawBuffers = [](GLsizei n, const GLenum* b) { record("DrawBuffers(" + std::to_string(n) + ")"); FWD(DrawBuffers, n, b); };
    t.CheckFramebufferStatus = [](GLenum target) -> GLenum {
        record("CheckFramebufferStatus");
        return g_forwarding ? g_forward.CheckFramebufferStatus(target) : GL_FRAMEBUFFER_COMPLETE;
    };
    t.DrawRangeElements = [](GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const void* p) {
        record("DrawRangeElements(" + std::to_string(start) + ", " + std::to_string(end) + ", " + std::to_string(count) +
               ")");
        FWD(DrawRangeElements, mode, start, end, count, type, p);
    };
#undef FWD
    if (!forward) {
        // Calls outside the recorded groups do nothing without a driver.
        t.GetIntegerv = [](GLenum, GLint* out) { *out = 0; };
        t.GenBuffers = [](GLsizei n, GLuint* names) {
            static GLuint next = 1;
            for (GLsizei i = 0; i < n; ++i) names[i] = next++;
        };
        t.DeleteBuffers = [](GLsizei, const GLuint*) {};
        t.BufferData = [](GLenum, GLsizeiptr, const void*, GLenum) {};
        t.BufferSubData = [](GLenum, GLintptr, GLsizeiptr, const void*) {};
        t.DeleteObject = [](GLhandleARB) {};
        t.GenTextures = [](GLsizei n, GLuint* names) {
            static GLuint next = 1;
            for (GLsizei i = 0; i < n; ++i) names[i] = next++;
        };
        t.DeleteTextures = [](GLsizei, const GLuint*) {};
        t.TexParameteri = [](GLenum, GLenum, GLint) {};
        t.TexParameterf = [](GLenum, GLenum, GLfloat) {};
        t.PixelStorei = [](GLenum, GLint) {};
        t.TexImage2D = [](GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) {};
        t.CompressedTexImage2D = [](GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*) {};
        t.GetError = []() -> GLenum { return GL_NO_ERROR; };
    }
    g_gl = t;
}

GlRecorder::~GlRecorder() {
    g_gl = saved_;
    delete g_calls;
    g_calls = nullptr;
}

std::vector<std::string> GlRecorder::take() {
    std::vector<std::string> out;
    out.swap(*g_calls);
    return out;
}

std::string GlRecorder::take_joined() {
    std::string s;
    for (const std::string& c : take()) s += (s.empty() ? "" : "; ") + c;
    return s;
}

// ---------------------------------------------------------------------------

void RecordingRendererFixture::SetUp() {
    ScriptFixture::SetUp();
    gl = std::make_unique<GlRecorder>(false);
    renderer = std::make_unique<Renderer>();
    renderer->init();
    // No driver: whatever GLEW found earlier in this process does not count.
    g_gl_features = GlFeatures();
    gl->take();
}

void RecordingRendererFixture::TearDown() {
    renderer.reset();
    ScriptFixture::TearDown();
    gl.reset();
}

// ---------------------------------------------------------------------------

namespace {

// One window and context for the whole test process, kept until it exits:
// the software driver frees some of what a draw allocates only with the
// process, and a context destroyed earlier would report those blocks as
// leaks. Tests in one process share it; each starts with a fresh renderer.
SDL_Window* g_test_window = nullptr;
SDL_GLContext g_test_context = nullptr;

}  // namespace

void GlFixture::SetUp() {
    const char* display = SDL_getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display for a GL context";
    if (!g_test_window) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no X display: " << SDL_GetError();
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        g_test_window = SDL_CreateWindow("render test", 0, 0, k_width, k_height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(g_test_window, nullptr) << SDL_GetError();
        g_test_context = SDL_GL_CreateContext(g_test_window);
        ASSERT_NE(g_test_context, nullptr) << SDL_GetError();
    }
    window = g_test_window;
    context = g_test_context;
    ASSERT_EQ(SDL_GL_MakeCurrent(window, context), 0);
    ASSERT_EQ(glewInit(), static_cast<GLenum>(GLEW_OK));
    ScriptFixture::SetUp();
    script_ready_ = true;
    g_app->screen_width = k_width;
    g_app->screen_height = k_height;
    renderer = std::make_unique<Renderer>();
    renderer->init();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

void GlFixture::TearDown() {
    renderer.reset();
    if (!script_ready_) return;
    // Resources held by the script environment go while the context lives.
    ScriptFixture::TearDown();
    glUseProgramObjectARB(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void BatchGlFixture::SetUp() {
    GlFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    batch.init();
    engine_batch_ = std::make_unique<ScopedGlobal<QuadBatch>>(g_quad_batch, &batch);
}

void BatchGlFixture::TearDown() {
    if (engine_batch_) {
        engine_batch_.reset();
        batch.shutdown();
    }
    GlFixture::TearDown();
}

GlFixture::Rgba GlFixture::pixel(int x, int y) {
    unsigned char p[4] = {0, 0, 0, 0};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

std::string GlFixture::to_string(const Rgba& c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

std::vector<unsigned char> GlFixture::read_rect(int x, int y, int w, int h) {
    std::vector<unsigned char> out(static_cast<size_t>(w) * h * 4);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

void GlFixture::write_file(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
}

}  // namespace me::test
