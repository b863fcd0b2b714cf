#include "platform/platform.h"

#include <GL/glew.h>
#include <SDL.h>

#include "core/app_state.h"
#include "core/cvar.h"
#include "core/log.h"

namespace me {

Platform* g_platform = nullptr;

static void platform_fatal_teardown() {
    if (g_platform) g_platform->destroy_window();
}

Platform::Platform() {
    g_platform = this;
    g_fatal_teardown = platform_fatal_teardown;
}

Platform::~Platform() {
    destroy_window();
    if (g_platform == this) g_platform = nullptr;
}

bool Platform::init() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        log_error(String("Can't initialize SDL video: %1").arg(SDL_GetError()));
        fatal_exit("Can't create the main window.");
    }
    int w = 1024, h = 768;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    String title = cvars::system_window_title.get_string();
    window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window) {
        log_error("Error creating main window, CreateWindowEx() failed.");
        fatal_exit("Can't create the main window.");
    }
    gl_context = SDL_GL_CreateContext(window);
    if (!gl_context) {
        log_error("wglCreateContext() failed.");
        destroy_window();
        fatal_exit("Can't create the OpenGL context.");
    }
    glewExperimental = GL_TRUE;
    if (glewInit() != GLEW_OK) {
        destroy_window();
        fatal_exit("Can't create the OpenGL context.");
    }
    SDL_GetWindowSize(window, &width, &height);
    return true;
}

void Platform::check_video_mode() {}

void Platform::pump_messages() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT) g_app->quit_requested = 1;
    }
}

void Platform::swap_buffers() {
    if (window) SDL_GL_SwapWindow(window);
}

void Platform::destroy_window() {
    if (gl_context) {
        SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(gl_context);
        gl_context = nullptr;
    }
    if (window) {
        SDL_DestroyWindow(window);
        window = nullptr;
    }
}

}  // namespace me
