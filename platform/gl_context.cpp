/*
 * Sets up OpenGL for the main window through SDL. request_pixel_format sets the attributes before
 * the window exists; create_gl_context then builds the context, makes it current, logs the
 * framebuffer it got, starts GLEW and applies vsync. release_gl_context undoes the context. Vsync
 * goes through the replaceable SwapIntervalControl pointer, which defaults to SDL's swap-interval
 * calls and returns to them when given a null control. Each failure in creation is logged and
 * cleaned up before false is returned.
 */
#include "platform/gl_context.h"

#include <GL/glew.h>
#include <SDL.h>

#include "core/cvar.h"
#include "core/log.h"
#include "platform/platform.h"
#include "platform/runtime_libraries.h"

namespace me {

namespace {

int sdl_set_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval); }
int sdl_get_swap_interval() { return SDL_GL_GetSwapInterval(); }

const SwapIntervalControl k_sdl_swap_interval = {sdl_set_swap_interval, sdl_get_swap_interval};
// Shared by apply_vsync and set_swap_interval_control, and never null, because a null control sets
// it back to the SDL pair.
const SwapIntervalControl* g_swap_interval = &k_sdl_swap_interval;

const char* yes_no(bool v) { return v ? "yes" : "no"; }

int gl_attribute(SDL_GLattr attr) {
    int value = 0;
    // An attribute SDL cannot report counts as 0, so the log shows 0 bits or "no" for it.
    if (SDL_GL_GetAttribute(attr, &value) != 0) return 0;
    return value;
}

void log_attribute(const char* format, int value) { log_plain(String(format).arg_int(value)); }

// What the context's default framebuffer turned out to be.
void log_pixel_format(Platform& platform) {
    log_plain("Pixel format:");
    // A missing window reports no OpenGL support instead of querying a null window.
    const bool opengl = platform.window && (SDL_GetWindowFlags(platform.window) & SDL_WINDOW_OPENGL);
    log_plain(String("..SUPPORT_OPENGL %1").arg(yes_no(opengl)));
    log_plain(String("..GENERIC_ACCELERATED %1").arg(yes_no(gl_attribute(SDL_GL_ACCELERATED_VISUAL) != 0)));
    log_plain(String("..DOUBLEBUFFER %1").arg(yes_no(gl_attribute(SDL_GL_DOUBLEBUFFER) != 0)));
    log_plain(String("..iPixelType %1").arg("RGBA"));
    const int red = gl_attribute(SDL_GL_RED_SIZE);
    const int green = gl_attribute(SDL_GL_GREEN_SIZE);
    const int blue = gl_attribute(SDL_GL_BLUE_SIZE);
    // The four accumulation sizes are summed into one figure for the log.
    const int accum = gl_attribute(SDL_GL_ACCUM_RED_SIZE) + gl_attribute(SDL_GL_ACCUM_GREEN_SIZE) +
                      gl_attribute(SDL_GL_ACCUM_BLUE_SIZE) + gl_attribute(SDL_GL_ACCUM_ALPHA_SIZE);
    log_attribute("..cColorBits %1", red + green + blue);
    log_attribute("..cRedBits %1", red);
    log_attribute("..cGreenBits %1", green);
    log_attribute("..cBlueBits %1", blue);
    log_attribute("..cAlphaBits %1", gl_attribute(SDL_GL_ALPHA_SIZE));
    log_attribute("..cAccumBits %1", accum);
    log_attribute("..cDepthBits %1", gl_attribute(SDL_GL_DEPTH_SIZE));
    log_attribute("..cStencilBits %1", gl_attribute(SDL_GL_STENCIL_SIZE));
}

const char* gl_string(GLenum name) {
    const GLubyte* s = glGetString(name);
    // glGetString yields null when the query fails, so an empty string is logged instead of
    // handing null to arg.
    return s ? reinterpret_cast<const char*>(s) : "";
}

}  // namespace

void request_pixel_format() {
    // Resetting first drops any attributes set earlier, so only the ones below apply.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // Setting alpha, depth, stencil and accumulation to 0 asks for none of them.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

bool create_gl_context(Platform& platform) {
    if (!platform.window) {
        log_error("GetDC() failed.");
        release_gl_context(platform);
        return false;
    }
    SDL_GLContext context = SDL_GL_CreateContext(platform.window);
    if (!context) {
        log_error("wglCreateContext() failed.");
        log_error(String("SDL: %1").arg(SDL_GetError()));
        release_gl_context(platform);
        return false;
    }
    // The context is stored before it is made current, so release_gl_context can delete it if a
    // later step fails.
    platform.gl_context = context;
    keep_gl_driver_loaded();
    if (SDL_GL_MakeCurrent(platform.window, context) != 0) {
        log_error("wglMakeCurrent() failed.");
        log_error(String("SDL: %1").arg(SDL_GetError()));
        release_gl_context(platform);
        return false;
    }
    log_pixel_format(platform);
    // GLEW loads function pointers from the current context, which is why this runs only after
    // SDL_GL_MakeCurrent succeeded.
    if (!init_glew()) {
        release_gl_context(platform);
        return false;
    }
    apply_vsync();
    return true;
}

void release_gl_context(Platform& platform) {
    if (platform.gl_context) {
        // Unbinds the context before deleting it; clearing the pointer afterwards makes a second
        // call do nothing.
        SDL_GL_MakeCurrent(platform.window, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(platform.gl_context));
        platform.gl_context = nullptr;
    }
}

bool init_glew() {
    log_plain("Initializing GLEW...");
    const GLenum err = glewInit();
    if (err != GLEW_OK) {
        log_error(String("Error initializing GLEW: %1").arg_int(static_cast<int64_t>(err)));
        return false;
    }
    log_plain(String("OpenGL version: %1").arg(gl_string(GL_VERSION)));
    log_plain(String("Running on %1 from %2").arg(gl_string(GL_RENDERER)).arg(gl_string(GL_VENDOR)));
    log_plain(String("ARB_vertex_buffer_object: %1").arg(yes_no(GLEW_ARB_vertex_buffer_object)));
    return true;
}

void apply_vsync() {
    // The changed flag is cleared before applying, whether or not setting the interval succeeds.
    cvars::system_vsync.clear_changed();
    const bool want = cvars::system_vsync.get_bool();
    const int wanted = want ? 1 : 0;
    // A nonzero result means swap control is missing, and the value is then not read back.
    if (g_swap_interval->set(wanted) != 0) {
        log_plain("VSync support not available.");
        return;
    }
    // Reading the interval back checks that the driver honoured the request; a mismatch only logs
    // a warning.
    const int now = g_swap_interval->get();
    if (now == wanted) {
        log_plain(String("Vsync %1.").arg(want ? "enabled" : "disabled"));
    } else {
        log_warning(String("%1 vsync had no effect, vsync stays %2.")
                        .arg(want ? "Enabling" : "Disabling")
                        .arg(now != 0 ? "enabled" : "disabled"));
    }
}

void set_swap_interval_control(const SwapIntervalControl* control) {
    g_swap_interval = control ? control : &k_sdl_swap_interval;
}

}  // namespace me
