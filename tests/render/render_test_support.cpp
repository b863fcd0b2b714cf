/*
 * Test fixtures for the renderer, built on two ways of reaching OpenGL. GlRecorder swaps every
 * entry of the global call table g_gl for generated functions that write the call as text and then
 * either pass it to the saved table or return a faked answer; RecordingRendererFixture runs a
 * renderer on that recorder with no driver at all. GlFixture instead opens a hidden SDL window
 * with a compatibility context, created once and shared by all tests in the process, and gives
 * each test a fresh renderer plus pixel read-back helpers. BatchGlFixture adds an initialised quad
 * batch installed as the engine's g_quad_batch.
 */
#include "render_test_support.h"

#include <cstdio>
#include <fstream>

#include "core/app_state.h"
#include "image_files.h"

namespace me::test {

namespace {

// Owned by the live GlRecorder; while it is null, record drops calls.
std::vector<std::string>* g_calls = nullptr;
// The table as it was when the recorder was installed, used when forwarding is on.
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
    // Texture units 0..31 are written as GL_TEXTUREn; any other unknown value falls back to hex.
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

// The recorder's view of one entry of the table, named by its member.
template <auto Entry>
struct Call {};

// Takes the return type from a pointer-to-member whose member is a function pointer, the shape of
// every GlCalls entry.
template <typename Member>
struct EntryResult;
template <typename Result, typename... Args>
struct EntryResult<Result (*GlCalls::*)(Args...)> {
    using Type = Result;
};

// How a call is written down: shown(Call<&GlCalls::Name>{}) is a function of
// the call's arguments giving its text. Calls outside the recorded groups
// (state, binds, matrices, clearing, streams, frame buffers, the draw) give
// none and are not recorded.
template <auto Entry>
auto shown(Call<Entry>) {
    // The default gives an empty string, and Recorded skips empty text, so entries without an
    // overload below are never recorded.
    return [](auto&&...) { return std::string(); };
}
// Each use defines a plain function overload for one entry; overload resolution prefers it to the
// template for the same argument.
#define ME_SHOWN(name) auto shown(Call<&GlCalls::name>)
ME_SHOWN(Enable) { return [](GLenum c) { return "Enable(" + enum_name(c) + ")"; }; }
ME_SHOWN(Disable) { return [](GLenum c) { return "Disable(" + enum_name(c) + ")"; }; }
ME_SHOWN(DepthFunc) { return [](GLenum f) { return "DepthFunc(" + enum_name(f) + ")"; }; }
ME_SHOWN(DepthMask) { return [](GLboolean m) { return std::string(m ? "DepthMask(1)" : "DepthMask(0)"); }; }
ME_SHOWN(CullFace) { return [](GLenum m) { return "CullFace(" + enum_name(m) + ")"; }; }
// Only the call's name is kept; the arguments are left out of the text.
ME_SHOWN(FrontFace) { return [](GLenum) { return std::string("FrontFace"); }; }
ME_SHOWN(ShadeModel) { return [](GLenum) { return std::string("ShadeModel"); }; }
ME_SHOWN(BlendFunc) {
    return [](GLenum s, GLenum d) { return "BlendFunc(" + enum_name(s) + ", " + enum_name(d) + ")"; };
}
ME_SHOWN(ClearColor) {
    return [](GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
        char text[96];
        std::snprintf(text, sizeof text, "ClearColor(%g, %g, %g, %g)", r, g, b, a);
        return std::string(text);
    };
}
ME_SHOWN(Clear) {
    return [](GLbitfield m) {
        char text[32];
        std::snprintf(text, sizeof text, "Clear(0x%X)", m);
        return std::string(text);
    };
}
ME_SHOWN(Viewport) {
    return [](GLint x, GLint y, GLsizei w, GLsizei h) {
        return "Viewport(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) + ", " +
               std::to_string(h) + ")";
    };
}
ME_SHOWN(MatrixMode) { return [](GLenum m) { return "MatrixMode(" + enum_name(m) + ")"; }; }
ME_SHOWN(LoadIdentity) { return [] { return std::string("LoadIdentity"); }; }
ME_SHOWN(Scalef) {
    return [](GLfloat x, GLfloat y, GLfloat z) {
        char text[64];
        std::snprintf(text, sizeof text, "Scalef(%g, %g, %g)", x, y, z);
        return std::string(text);
    };
}
ME_SHOWN(MultMatrixf) { return [](const GLfloat*) { return std::string("MultMatrixf"); }; }
ME_SHOWN(LoadMatrixf) { return [](const GLfloat*) { return std::string("LoadMatrixf"); }; }
ME_SHOWN(ActiveTexture) { return [](GLenum u) { return "ActiveTexture(" + enum_name(u) + ")"; }; }
ME_SHOWN(BindTexture) {
    return [](GLenum target, GLuint n) { return "BindTexture(" + enum_name(target) + ", " + std::to_string(n) + ")"; };
}
ME_SHOWN(BindBuffer) {
    return [](GLenum target, GLuint n) { return "BindBuffer(" + enum_name(target) + ", " + std::to_string(n) + ")"; };
}
ME_SHOWN(UseProgramObject) { return [](GLhandleARB p) { return "UseProgramObject(" + std::to_string(p) + ")"; }; }
// The target is dropped; only the frame buffer name is written.
ME_SHOWN(BindFramebuffer) { return [](GLenum, GLuint n) { return "BindFramebuffer(" + std::to_string(n) + ")"; }; }
ME_SHOWN(BindVertexArray) { return [](GLuint n) { return "BindVertexArray(" + std::to_string(n) + ")"; }; }
ME_SHOWN(EnableClientState) { return [](GLenum a) { return "EnableClientState(" + array_name(a) + ")"; }; }
ME_SHOWN(DisableClientState) { return [](GLenum a) { return "DisableClientState(" + array_name(a) + ")"; }; }
ME_SHOWN(ClientActiveTexture) { return [](GLenum u) { return "ClientActiveTexture(" + enum_name(u) + ")"; }; }
ME_SHOWN(VertexPointer) {
    return [](GLint n, GLenum, GLsizei stride, const void*) {
        return "VertexPointer(" + std::to_string(n) + ", " + std::to_string(stride) + ")";
    };
}
ME_SHOWN(NormalPointer) {
    return [](GLenum, GLsizei stride, const void*) { return "NormalPointer(" + std::to_string(stride) + ")"; };
}
ME_SHOWN(ColorPointer) {
    return [](GLint n, GLenum, GLsizei stride, const void*) {
        return "ColorPointer(" + std::to_string(n) + ", " + std::to_string(stride) + ")";
    };
}
ME_SHOWN(TexCoordPointer) {
    return [](GLint n, GLenum, GLsizei stride, const void*) {
        return "TexCoordPointer(" + std::to_string(n) + ", " + std::to_string(stride) + ")";
    };
}
ME_SHOWN(EnableVertexAttribArray) {
    return [](GLuint i) { return "EnableVertexAttribArray(" + std::to_string(i) + ")"; };
}
ME_SHOWN(DisableVertexAttribArray) {
    return [](GLuint i) { return "DisableVertexAttribArray(" + std::to_string(i) + ")"; };
}
ME_SHOWN(VertexAttribPointer) {
    return [](GLuint i, GLint n, GLenum, GLboolean norm, GLsizei, const void*) {
        return "VertexAttribPointer(" + std::to_string(i) + ", " + std::to_string(n) + (norm ? ", normalised" : "") +
               ")";
    };
}
ME_SHOWN(FramebufferRenderbuffer) {
    return [](GLenum, GLenum attachment, GLenum, GLuint rb) {
        return "FramebufferRenderbuffer(" + attachment_name(attachment) + ", " + std::to_string(rb) + ")";
    };
}
ME_SHOWN(FramebufferTexture2D) {
    return [](GLenum, GLenum attachment, GLenum, GLuint tex, GLint) {
        return "FramebufferTexture2D(" + attachment_name(attachment) + ", " + std::to_string(tex) + ")";
    };
}
ME_SHOWN(DrawBuffer) {
    return [](GLenum mode) {
        // GL_NONE is tested first because it is not an attachment value.
        return std::string("DrawBuffer(") + (mode == GL_NONE ? "GL_NONE" : attachment_name(mode)) + ")";
    };
}
ME_SHOWN(DrawBuffers) { return [](GLsizei n, const GLenum*) { return "DrawBuffers(" + std::to_string(n) + ")"; }; }
ME_SHOWN(CheckFramebufferStatus) { return [](GLenum) { return std::string("CheckFramebufferStatus"); }; }
ME_SHOWN(DrawRangeElements) {
    return [](GLenum, GLuint start, GLuint end, GLsizei count, GLenum, const void*) {
        return "DrawRangeElements(" + std::to_string(start) + ", " + std::to_string(end) + ", " +
               std::to_string(count) + ")";
    };
}
#undef ME_SHOWN

// What a call answers when no driver is behind the recorder:
// faked(Call<&GlCalls::Name>{}) is a function of the call's arguments. Most
// calls do nothing and give zero; names count up, frame buffers are complete.
template <auto Entry>
auto faked(Call<Entry>) {
    // A value-initialised result: zero for numbers and handles, nothing for void entries.
    return [](auto&&...) { return typename EntryResult<decltype(Entry)>::Type(); };
}
auto faked(Call<&GlCalls::GetIntegerv>) {
    // Writes only the first value, zero.
    return [](GLenum, GLint* out) { *out = 0; };
}
auto faked(Call<&GlCalls::GenBuffers>) {
    return [](GLsizei n, GLuint* names) {
        // Buffers and textures keep separate counters, both starting at 1 and never reset in the
        // process, so a faked name is never 0.
        static GLuint next = 1;
        for (GLsizei i = 0; i < n; ++i) names[i] = next++;
    };
}
auto faked(Call<&GlCalls::GenTextures>) {
    return [](GLsizei n, GLuint* names) {
        static GLuint next = 1;
        for (GLsizei i = 0; i < n; ++i) names[i] = next++;
    };
}
auto faked(Call<&GlCalls::CheckFramebufferStatus>) {
    // Every frame buffer checks complete, so setup paths that test the status go on.
    return [](GLenum) -> GLenum { return GL_FRAMEBUFFER_COMPLETE; };
}

// The recorder's entry for a table entry: writes the call down, then passes
// it on to the driver or fakes it.
template <auto Entry, typename Member = decltype(Entry)>
struct Recorded;
template <auto Entry, typename Result, typename... Args>
struct Recorded<Entry, Result (*GlCalls::*)(Args...)> {
    static Result call(Args... args) {
        // The text is written before the call runs, so the list keeps the order the calls were
        // made in, whether forwarded or faked.
        const std::string text = shown(Call<Entry>{})(args...);
        if (!text.empty()) record(text);
        // Calls the entry as saved in g_forward, so the driver sees the same arguments.
        if (g_forwarding) return (g_forward.*Entry)(args...);
        return faked(Call<Entry>{})(args...);
    }
};

}  // namespace

// saved_ keeps the table to restore; the new table starts zeroed, and the call list fills one
// entry per ME_GL_CALL it names.
GlRecorder::GlRecorder(bool forward) : saved_(g_gl) {
    g_calls = new std::vector<std::string>();
    g_forward = g_gl;
    g_forwarding = forward;
    GlCalls t{};
#define ME_GL_CALL(result, name, parameters, driver_function) t.name = &Recorded<&GlCalls::name>::call;
#include "render/gl_call_list.h"
    g_gl = t;
}

GlRecorder::~GlRecorder() {
    // The old table goes back before the call list is freed.
    g_gl = saved_;
    delete g_calls;
    g_calls = nullptr;
}

std::vector<std::string> GlRecorder::take() {
    std::vector<std::string> out;
    // Swapping empties the list, so each take returns only calls made since the last one.
    out.swap(*g_calls);
    return out;
}

std::string GlRecorder::take_joined() {
    std::string s;
    // Calls joined with "; ", the separator the tests search for.
    for (const std::string& c : take()) s += (s.empty() ? "" : "; ") + c;
    return s;
}

// ---------------------------------------------------------------------------

void RecordingRendererFixture::SetUp() {
    ScriptFixture::SetUp();
    // The recorder is installed before the renderer exists, so init and everything after go
    // through it, faked because forwarding is off.
    gl = std::make_unique<GlRecorder>(false);
    renderer = std::make_unique<Renderer>();
    renderer->init();
    // No driver: whatever GLEW found earlier in this process does not count.
    g_gl_features = GlFeatures();
    // Drops init's calls.
    gl->take();
}

void RecordingRendererFixture::TearDown() {
    // The renderer goes first and the recorder last, so calls made while releasing are still
    // recorded and faked, not sent to a driver.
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
// Both stay null until the first SetUp with a display creates them.
SDL_GLContext g_test_context = nullptr;

}  // namespace

void GlFixture::SetUp() {
    const char* display = SDL_getenv("DISPLAY");
    // GTEST_SKIP returns from SetUp; script_ready_ stays unset so TearDown leaves the script
    // environment alone.
    if (!display || !*display) GTEST_SKIP() << "no X display for a GL context";
    if (!g_test_window) {
        // Forces the X11 driver with GLX, not EGL, before the video subsystem starts.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no X display: " << SDL_GetError();
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        // Compatibility profile, so fixed-function and ARB program calls stay available.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        g_test_window = SDL_CreateWindow("render test", 0, 0, k_width, k_height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(g_test_window, nullptr) << SDL_GetError();
        g_test_context = SDL_GL_CreateContext(g_test_window);
        ASSERT_NE(g_test_context, nullptr) << SDL_GetError();
    }
    window = g_test_window;
    context = g_test_context;
    // The shared context is made current and GLEW is initialised again each time, before any
    // renderer call.
    ASSERT_EQ(SDL_GL_MakeCurrent(window, context), 0);
    ASSERT_EQ(glewInit(), static_cast<GLenum>(GLEW_OK));
    ScriptFixture::SetUp();
    // Marks that ScriptFixture::SetUp ran, so TearDown knows to undo it.
    script_ready_ = true;
    g_app->screen_width = k_width;
    g_app->screen_height = k_height;
    renderer = std::make_unique<Renderer>();
    renderer->init();
    // Reads come from the back buffer, where draws go in this double-buffered window, with nothing
    // swapped.
    glReadBuffer(GL_BACK);
    // Rows are read with no padding between them.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

void GlFixture::TearDown() {
    // The renderer is dropped even when SetUp stopped early.
    renderer.reset();
    if (!script_ready_) return;
    // Resources held by the script environment go while the context lives.
    ScriptFixture::TearDown();
    // No program or buffers stay bound for the next test on the shared context.
    glUseProgramObjectARB(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void BatchGlFixture::SetUp() {
    GlFixture::SetUp();
    // Nothing is initialised after a skip or a fatal failure, so engine_batch_ stays null.
    if (IsSkipped() || HasFatalFailure()) return;
    batch.init();
    // Installs batch in g_quad_batch; resetting the ScopedGlobal puts the previous value back.
    engine_batch_ = std::make_unique<ScopedGlobal<QuadBatch>>(g_quad_batch, &batch);
}

void BatchGlFixture::TearDown() {
    // engine_batch_ is set only after init succeeded, so only an initialised batch is shut down.
    if (engine_batch_) {
        // The engine's batch goes back before this one is shut down.
        engine_batch_.reset();
        batch.shutdown();
    }
    GlFixture::TearDown();
}

GlFixture::Rgba GlFixture::pixel(int x, int y) {
    // Zeros stay if the read writes nothing.
    unsigned char p[4] = {0, 0, 0, 0};
    // Coordinates count from the bottom-left corner of the window.
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

std::string GlFixture::to_string(const Rgba& c) {
    // Alpha is left out.
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

std::vector<unsigned char> GlFixture::read_rect(int x, int y, int w, int h) {
    // Four bytes per pixel, counted in size_t.
    std::vector<unsigned char> out(static_cast<size_t>(w) * h * 4);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

void GlFixture::write_file(const std::string& name, const std::string& text) {
    // Binary mode keeps the text byte for byte; the temporary stream flushes and closes at the end
    // of the statement.
    std::ofstream(name, std::ios::binary) << text;
}

void GlFixture::define_block_font() {
    PngSpec png;
    png.width = 40;
    png.height = 20;
    png.color_type = 6;  // RGBA
    png.samples.assign(40 * 20 * 4, 0);
    // Paints an opaque 8 x 8 block with its top-left corner at (x0, y0) in the 40-pixel-wide
    // image.
    auto fill = [&](int x0, int y0, uint8_t r, uint8_t g, uint8_t b) {
        for (int y = y0; y < y0 + 8; ++y)
            for (int x = x0; x < x0 + 8; ++x) {
                uint8_t* p = &png.samples[(y * 40 + x) * 4];
                p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
            }
    };
    // The two blocks sit where the font places glyphs 65 (x=2, y=2) and 66 (x=24, y=10); glyph 32
    // has no pixels and only advances 4.
    fill(2, 2, 255, 255, 255);
    fill(24, 10, 0, 255, 0);
    dir().write("data/fonts/blocks.png", make_png(png));
    dir().write("data/fonts/blocks.fnt",
                "info face=\"Blocks\" size=8\ncommon lineHeight=12 base=10 scaleW=40 scaleH=20 pages=1\n"
                "page id=0 file=\"blocks.png\"\nchars count=3\n"
                "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=4\n"
                "char id=65 x=2 y=2 width=8 height=8 xoffset=1 yoffset=2 xadvance=10\n"
                "char id=66 x=24 y=10 width=8 height=8 xoffset=0 yoffset=2 xadvance=10\n");
    // Nearest filtering with no mipmaps means sampled colours are the blocks' own colours, not
    // blends with the transparent border.
    ok("g_texture_defs[\"fonts/blocks.png\"] <- { mipmaps = false, filtering = \"nearest\" };"
       "g_font_defs[\"blocks\"] <- { file = \"fonts/blocks.fnt\" };");
}

}  // namespace me::test
