// The platform object: the window, display modes, the GL context and the
// message pump. The frame loop relies only on the first group of calls.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "platform/display_modes.h"

struct SDL_Window;
union SDL_Event;

namespace me {

class Platform {
public:
    Platform();
    ~Platform();

    // Reads the video settings, opens the window in the configured mode,
    // creates the GL context and starts GLEW. A failure ends the process
    // through fatal_exit with a clear text.
    bool init();
    // Re-applies changed video settings (calls the script's
    // screen_resolution_changed when the client size changes).
    void check_video_mode();
    // Pumps window and input events.
    void pump_messages();
    void swap_buffers();
    // Destroys the window and restores the desktop display mode.
    void destroy_window();

    bool is_active() const { return active; }
    bool is_minimized() const { return minimized; }
    int32_t client_width() const { return width; }
    int32_t client_height() const { return height; }
    SDL_Window* window_handle() const { return window; }

    // --- Window and display modes -------------------------------------
    // When one of the four video-mode settings changed: applies them, copies
    // the client size into the application state and calls the script's
    // screen_resolution_changed. (check_video_mode is this call.)
    void apply_video_settings();
    // Reads the settings into the requested size/mode and applies them.
    void apply_video_mode();
    void read_desktop_mode();
    void list_display_modes();
    int find_fullscreen_mode(int32_t w, int32_t h) const;
    bool set_fullscreen_mode(int32_t w, int32_t h);
    bool restore_display_mode();
    bool create_window();
    void apply_window_style();
    void update_cursor_clip();
    void update_cursor(bool force);
    // Takes the pointer's place over the window, as the window system has it
    // now, as the mouse position, with no movement. Called whenever the
    // window is placed or sized: the mouse events queued until then measure
    // the pointer against the window's old place, and a resting pointer sends
    // no new ones.
    void read_pointer();
    // Takes the pointer's place over the window, as the window system has it
    // now, as a move of the mouse (see move_pointer). SDL reports a pointer
    // that leaves the window at the window's edge and then loses it until it
    // comes back; the pump asks the window system instead while the pointer
    // is outside.
    void follow_pointer();
    // The pointer is at (x, y) in the client area's coordinates (outside it
    // too): a place other than the last one becomes the mouse position, and
    // the way from the last one is added to the frame's mouse delta. The
    // last place itself is no movement, so a position set by a script stays.
    void move_pointer(int32_t x, int32_t y);

    // --- Input and activation -----------------------------------------
    // The window procedure: one SDL event into the engine's input model.
    void handle_event(const SDL_Event& event);
    // Activation changes (focus, minimising); moves in and out of fullscreen.
    void handle_activation(bool activating, bool minimized_now);

    bool active = true;
    bool minimized = false;
    // The client size after placement (the "actual" size).
    int32_t width = 0;
    int32_t height = 0;
    SDL_Window* window = nullptr;
    void* gl_context = nullptr;

    int32_t desktop_width = 0, desktop_height = 0;
    int32_t display_width = 0, display_height = 0;  // the mode the screen is in now
    bool display_mode_changed = false;
    Array<DisplayMode> display_modes;
    VideoRequest requested;
    int32_t actual_mode = WINDOW_MODE_WINDOWED;
    bool cursor_confined = false;
    bool video_started = false;
    // Last mouse position in whole pixels (the deltas are taken from it).
    int32_t mouse_ix = 0, mouse_iy = 0;
};

extern Platform* g_platform;

// Longest window title handed to the window system (X refuses a request
// that long titles make too large, and ends the process for it).
constexpr int k_max_window_title_bytes = 4096;
// Longest error-box text, and longest line in it.
constexpr int k_max_message_box_text_bytes = 16384;
constexpr int k_message_box_line_bytes = 120;

// `system::window_title`, cut at a UTF-8 boundary to k_max_window_title_bytes
// with a warning when longer.
String window_title();
// The text an error box shows: cut at a UTF-8 boundary to
// k_max_message_box_text_bytes, with "..." after it, when longer, and lines
// longer than k_message_box_line_bytes broken (at UTF-8 boundaries).
String message_box_text(const char* text);

}  // namespace me
