#include "platform/platform.h"

#include <SDL.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "core/app_state.h"
#include "core/cvar.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/gl_context.h"
#include "platform/leak_check_pause.h"
#include "platform/platform_events.h"
#include "platform/quit_signals.h"
#include "platform/runtime_libraries.h"
#include "platform/window_pointer.h"

// libdbus (which SDL's X11 video start pulls in for input methods and the
// screen saver) keeps global buffers until the process ends; they are not
// ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace me {

Platform* g_platform = nullptr;

namespace {

// The display the engine measures and switches: the primary one.
constexpr int k_display = 0;

void platform_fatal_teardown() {
    if (g_platform) g_platform->destroy_window();
}

// No box without a display, or when asked to stay headless (tests, tools).
bool headless() {
    const char* h = std::getenv("TESSAVEL_HEADLESS");
    if (h && *h && *h != '0') return true;
    const char* d = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return !(d && *d) && !(w && *w);
}

// On X11, SDL shows the box from a forked child and waits for it. That
// child must end with the engine: it gets the default SIGINT and SIGTERM
// back (the engine's handlers would make it ignore a first SIGTERM), and it
// is killed when the engine dies, for example by a second quit signal
// while the box is open.
std::atomic<bool> g_box_forking{false};
std::atomic<pid_t> g_box_parent{0};

void box_child_after_fork() {
    if (!g_box_forking.load()) return;  // some other child: left alone
    restore_default_quit_signals();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The engine may have died before the line above took effect.
    if (getppid() != g_box_parent.load()) _exit(1);
}

void platform_message_box(const char* caption, const char* text) {
    if (headless()) return;
    static const bool hooked = pthread_atfork(nullptr, nullptr, box_child_after_fork) == 0;
    (void)hooked;
    const String shown = message_box_text(text);
    g_box_parent = getpid();
    g_box_forking = true;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, shown.c_str(), nullptr);
    g_box_forking = false;
}

bool any_video_setting_changed() {
    return cvars::system_video_mode.changed() || cvars::system_window_mode.changed() ||
           cvars::system_fullscreen_resolution.changed() || cvars::system_windowed_resolution.changed();
}

void clear_video_setting_flags() {
    cvars::system_video_mode.clear_changed();
    cvars::system_window_mode.clear_changed();
    cvars::system_fullscreen_resolution.clear_changed();
    cvars::system_windowed_resolution.clear_changed();
}

// Ends a start that got no window or no context, with SDL's reason.
[[noreturn]] void fail_start(const char* what) {
    String text(what);
    const char* detail = SDL_GetError();
    if (detail && *detail) text.append(": ").append(detail);
    text.append(".");
    fatal_exit(text.c_str());
}

}  // namespace

Platform::Platform() {
    g_platform = this;
    g_fatal_teardown = platform_fatal_teardown;
    g_message_box_display = platform_message_box;
}

Platform::~Platform() {
    destroy_window();
    if (g_platform == this) {
        g_platform = nullptr;
        if (g_fatal_teardown == platform_fatal_teardown) g_fatal_teardown = nullptr;
        if (g_message_box_display == platform_message_box) g_message_box_display = nullptr;
    }
}

bool Platform::init() {
    // GLEW is built for GLX: SDL has to give us an X11 window with a GLX
    // context (not EGL, not Wayland).
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "0");
    // Leaving and re-entering fullscreen on activation is the engine's own.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (!video_started) {
        keep_runtime_libraries_loaded();
        // SIGINT and SIGTERM are the engine's own (see quit_signals.h).
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        install_quit_signal_handlers();
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            log_error(String("Can't initialize the video system: %1").arg(SDL_GetError()));
            fail_start("Can't open a display for the main window");
        }
        video_started = true;
    }
    SDL_ClearError();

    read_desktop_mode();
    request_pixel_format();
    if (!create_window()) {
        restore_display_mode();
        fail_start("Can't create the main window");
    }
    apply_video_mode();
    if (!create_gl_context(*this)) {
        destroy_window();
        restore_display_mode();
        fail_start("Can't create the OpenGL context");
    }
    update_cursor(true);
    return true;
}

void Platform::check_video_mode() { apply_video_settings(); }

void Platform::apply_video_settings() {
    if (!any_video_setting_changed()) return;
    clear_video_setting_flags();
    apply_video_mode();
    if (g_app) {
        g_app->screen_width = width;
        g_app->screen_height = height;
    }
    if (g_platform_events) g_platform_events->screen_resolution_changed();
}

void Platform::pump_messages() {
    if (video_started) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) handle_event(event);
        // SDL sends no motion while the pointer is outside the window.
        if (window && SDL_GetMouseFocus() != window) follow_pointer();
    }
    // A quit signal is the same as closing the window.
    if (take_quit_signal() && g_app) g_app->quit_requested = 1;
    if (cvars::system_cursor.changed()) update_cursor(false);
    if (cvars::system_vsync.changed() && gl_context) apply_vsync();
}

void Platform::swap_buffers() {
    if (window && gl_context) SDL_GL_SwapWindow(window);
}

void Platform::destroy_window() {
    release_gl_context(*this);
    if (window) {
        // The desktop mode comes back with the window's fullscreen state.
        restore_display_mode();
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    update_cursor_clip();
    if (display_mode_changed) {
        display_width = desktop_width;
        display_height = desktop_height;
        display_mode_changed = false;
    }
    if (video_started) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_started = false;
        // Nothing else of SDL left running: let it free its global state too.
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }
}

void Platform::read_desktop_mode() {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(k_display, &mode) == 0) {
        desktop_width = display_width = mode.w;
        desktop_height = display_height = mode.h;
        display_mode_changed = false;
        log_plain(String("Desktop display mode %1x%2.").arg_int(desktop_width).arg_int(desktop_height));
    } else {
        log_error("Can't determine current display mode, EnumDisplaySettings() failed.");
        desktop_width = display_width = 1024;
        desktop_height = display_height = 768;
    }
    list_display_modes();
}

void Platform::list_display_modes() {
    display_modes.clear();
    const int n = SDL_GetNumDisplayModes(k_display);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(k_display, i, &mode) != 0) break;
        add_display_mode(display_modes, mode.w, mode.h);
    }
    sort_display_modes(display_modes);
    for (int i = 0; i < display_modes.count(); ++i)
        log_plain(String("Display mode %1: %2x%3")
                      .arg_int(i)
                      .arg_int(display_modes[i].width)
                      .arg_int(display_modes[i].height));
}

int Platform::find_fullscreen_mode(int32_t w, int32_t h) const { return me::find_fullscreen_mode(display_modes, w, h); }

bool Platform::set_fullscreen_mode(int32_t w, int32_t h) {
    const int index = find_fullscreen_mode(w, h);
    if (index < 0) {
        log_error(String("Can't find any suitable fullscreen display mode for %1x%2.").arg_int(w).arg_int(h));
        return false;
    }
    const DisplayMode mode = display_modes[index];
    log_plain(String("Seting fullsceen display mode %1x%2 (requested %3x%4)...")
                  .arg_int(mode.width)
                  .arg_int(mode.height)
                  .arg_int(w)
                  .arg_int(h));
    int result = -1;
    if (window) {
        if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)) {
            // Cover the display already as a plain window: an X server
            // without a window manager ignores the fullscreen request itself.
            SDL_Rect bounds = {0, 0, mode.width, mode.height};
            SDL_GetDisplayBounds(k_display, &bounds);
            SDL_SetWindowBordered(window, SDL_FALSE);
            SDL_SetWindowSize(window, mode.width, mode.height);
            SDL_SetWindowPosition(window, bounds.x, bounds.y);
        }
        SDL_DisplayMode wanted = {};
        wanted.w = mode.width;
        wanted.h = mode.height;
        result = SDL_SetWindowDisplayMode(window, &wanted);
        if (result == 0) result = SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN);
    }
    if (result != 0) {
        log_error(String("Cannot set display mode, ChangeDisplaySettings() failed with error %1.").arg_int(result));
        return false;
    }
    display_width = mode.width;
    display_height = mode.height;
    display_mode_changed = true;
    return true;
}

bool Platform::restore_display_mode() {
    if (!display_mode_changed) return true;
    if (window) {
        const int result = SDL_SetWindowFullscreen(window, 0);
        if (result != 0) {
            log_error(String("Cannot restore display mode, ChangeDisplaySettings() failed with error %1.").arg_int(result));
            return false;
        }
    }
    display_width = desktop_width;
    display_height = desktop_height;
    display_mode_changed = false;
    return true;
}

void Platform::apply_video_mode() {
    requested = read_video_settings(cvars::system_video_mode.get_string().c_str(),
                                    cvars::system_window_mode.get_int(),
                                    cvars::system_fullscreen_resolution.get_string().c_str(),
                                    cvars::system_windowed_resolution.get_string().c_str());
    clear_video_setting_flags();

    const bool sized = requested.width > 0 && requested.height > 0;
    const int32_t fs_width = sized ? requested.width : desktop_width;
    const int32_t fs_height = sized ? requested.height : desktop_height;

    if (requested.mode == WINDOW_MODE_FULLSCREEN && set_fullscreen_mode(fs_width, fs_height)) {
        width = display_width;
        height = display_height;
        actual_mode = WINDOW_MODE_FULLSCREEN;
    } else {
        restore_display_mode();
        width = requested.width;
        height = requested.height;
        actual_mode = requested.mode == WINDOW_MODE_FULLSCREEN ? WINDOW_MODE_BORDERLESS : requested.mode;
        if (actual_mode == WINDOW_MODE_BORDERLESS) {
            width = desktop_width;
            height = desktop_height;
        }
    }
    apply_window_style();
}

String window_title() {
    const String title = cvars::system_window_title.get_string();
    const int kept = utf8_prefix_length(title.c_str(), title.length(), k_max_window_title_bytes);
    if (kept == title.length()) return title;
    log_warning(String("Window title too long (%1 bytes), cut to %2.").arg_int(title.length()).arg_int(kept));
    return String(title.c_str(), kept);
}

String message_box_text(const char* text) {
    const int length = static_cast<int>(std::strlen(text));
    const int kept = utf8_prefix_length(text, length, k_max_message_box_text_bytes);
    // The X11 box does not wrap: one long line makes a window wider than the
    // server allows, and the box fails. Long lines are broken as a Windows
    // box would break them, into pieces of at most k_message_box_line_bytes
    // that end between characters.
    String out;
    for (int i = 0; i < kept;) {
        int line_end = i;
        while (line_end < kept && text[line_end] != '\n') ++line_end;
        while (line_end - i > k_message_box_line_bytes) {
            const int piece = utf8_prefix_length(text + i, line_end - i, k_message_box_line_bytes);
            out.append(text + i, piece).append("\n", 1);
            i += piece;
        }
        out.append(text + i, line_end - i);
        i = line_end;
        if (i < kept) {  // the line feed itself
            out.append("\n", 1);
            ++i;
        }
    }
    if (kept < length) out.append("...");
    return out;
}

bool Platform::create_window() {
    const String title = window_title();
    minimized = false;
    {
        // Loading the GL library for the window leaves an allocation of its
        // own that nothing frees (see leak_check_pause.h).
        LeakCheckPause pause;
        window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    }
    if (!window) {
        log_error("Error creating main window, CreateWindowEx() failed.");
        log_error(String("SDL: %1").arg(SDL_GetError()));
        destroy_window();
        return false;
    }
    SDL_RaiseWindow(window);
    // Keys are read as keys; no text input (and no input-method window).
    SDL_StopTextInput();
    // A new window starts in front; focus events keep this up to date.
    active = true;
    cvars::system_cursor.clear_changed();
    return true;
}

void Platform::apply_window_style() {
    if (!window) return;
    SDL_Rect bounds = {0, 0, desktop_width, desktop_height};
    if (SDL_GetDisplayBounds(k_display, &bounds) != 0) bounds = SDL_Rect{0, 0, desktop_width, desktop_height};

    switch (actual_mode) {
        case WINDOW_MODE_FULLSCREEN:
            // The fullscreen switch itself placed the window over the display.
            SDL_SetWindowAlwaysOnTop(window, SDL_TRUE);
            break;
        case WINDOW_MODE_BORDERLESS:
            SDL_SetWindowAlwaysOnTop(window, SDL_FALSE);
            SDL_SetWindowBordered(window, SDL_FALSE);
            SDL_SetWindowSize(window, width, height);
            SDL_SetWindowPosition(window, bounds.x, bounds.y);
            SDL_RaiseWindow(window);
            break;
        default: {
            SDL_SetWindowAlwaysOnTop(window, SDL_FALSE);
            SDL_SetWindowBordered(window, SDL_TRUE);
            WindowBorders borders;
            if (SDL_GetWindowBordersSize(window, &borders.top, &borders.left, &borders.bottom, &borders.right) != 0)
                borders = WindowBorders();
            SDL_Rect usable;
            const bool have_work_area = SDL_GetDisplayUsableBounds(k_display, &usable) == 0;
            WindowRect work_area;
            if (have_work_area) {
                work_area = WindowRect{usable.x, usable.y, usable.w, usable.h};
            } else {
                log_error("SystemParametersInfo( SPI_GETWORKAREA, ...) failed.");
            }
            const WindowedPlacement place =
                place_windowed(width, height, desktop_width, desktop_height, borders, have_work_area, work_area);
            const WindowRect client = client_rect_of(place.outer, borders);
            SDL_SetWindowSize(window, client.width, client.height);
            if (place.move) SDL_SetWindowPosition(window, client.x, client.y);
            break;
        }
    }

    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w > 0 && h > 0) {
        width = w;
        height = h;
        log_plain(String("Real screen resolution: %1x%2.").arg_int(width).arg_int(height));
    } else {
        log_error("GetClientRect() failed.");
    }
    update_cursor_clip();
    read_pointer();
}

void Platform::read_pointer() {
    if (!window) return;
    // Positions measured against the window's old place are no movement.
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_MOUSEMOTION);
    int32_t x = 0, y = 0;
    if (!pointer_in_window(window, &x, &y)) return;
    mouse_ix = x;
    mouse_iy = y;
    if (g_app) {
        g_app->mouse_x = static_cast<float>(x);
        g_app->mouse_y = static_cast<float>(y);
    }
}

void Platform::follow_pointer() {
    int32_t x = 0, y = 0;
    if (pointer_in_window(window, &x, &y)) move_pointer(x, y);
}

void Platform::update_cursor_clip() {
    if (window && active && actual_mode == WINDOW_MODE_FULLSCREEN) {
        SDL_SetWindowGrab(window, SDL_TRUE);
        cursor_confined = true;
    } else if (cursor_confined) {
        if (window) SDL_SetWindowGrab(window, SDL_FALSE);
        cursor_confined = false;
    }
}

void Platform::update_cursor(bool force) {
    cvars::system_cursor.clear_changed();
    if (!window) return;
    if (!force && minimized) return;
    // SDL shows or hides the cursor over our window only, so there is no
    // need to wait for the pointer to enter the client area.
    SDL_ShowCursor(cvars::system_cursor.get_bool() ? SDL_ENABLE : SDL_DISABLE);
}

void Platform::handle_activation(bool activating, bool minimized_now) {
    active = activating && !minimized_now;
    if (!minimized_now) {
        minimized = false;
        if (actual_mode == WINDOW_MODE_FULLSCREEN) {
            if (activating) {
                if (!set_fullscreen_mode(width, height)) {
                    restore_display_mode();
                    actual_mode = WINDOW_MODE_WINDOWED;
                }
                apply_window_style();
            } else {
                restore_display_mode();
                if (window) SDL_MinimizeWindow(window);
            }
        }
    } else if (!minimized) {
        minimized = true;
        restore_display_mode();
    }
    update_cursor_clip();
}

}  // namespace me
