// Display modes, video-mode settings and window placement: the decisions
// behind the window, kept free of platform calls so they can be checked on
// their own.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"

namespace me {

enum WindowMode : int32_t { WINDOW_MODE_WINDOWED = 0, WINDOW_MODE_FULLSCREEN = 1, WINDOW_MODE_BORDERLESS = 2 };

struct DisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const DisplayMode& o) const { return width == o.width && height == o.height; }
};

// What the video settings ask for; 0 for a size that is not given.
struct VideoRequest {
    int32_t width = 0;
    int32_t height = 0;
    int32_t mode = WINDOW_MODE_WINDOWED;
};

struct WindowRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// Frame sizes around the client area (all 0 without a window manager).
struct WindowBorders {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
};

// Splits at spaces, dropping empty pieces.
Array<String> split_at_spaces(const char* text);
// A decimal piece with strtol rules (no number gives 0), clamped to 32 bits.
int32_t parse_setting_int(const char* piece);
// 1 and 2 are kept; anything else is windowed.
int32_t normalize_window_mode(int32_t mode);

// `video_mode` ("W H MODE") wins when it has exactly three pieces; otherwise
// the mode is `window_mode` and the size comes from the resolution setting of
// that mode ("W H"; none for borderless).
VideoRequest read_video_settings(const char* video_mode, int32_t window_mode, const char* fullscreen_resolution,
                                 const char* windowed_resolution);

// Appends a mode unless the same size is already listed.
void add_display_mode(Array<DisplayMode>& modes, int32_t width, int32_t height);
// Largest first: by width, then height, both descending.
void sort_display_modes(Array<DisplayMode>& modes);
// The smallest listed mode that holds the size (the last match in the sorted
// list); else 0 (the largest) when the list is not empty; -1 when it is.
int find_fullscreen_mode(const Array<DisplayMode>& modes, int32_t width, int32_t height);

// Shrinks an outer window size uniformly (keeping its aspect) so it fits the
// area; a size that fits is kept. Values below 1 count as 1.
void fit_to_work_area(int32_t area_width, int32_t area_height, int32_t& width, int32_t& height);

// Where a windowed window goes. `client_width/height` is the wanted client
// size (below 1 in either dimension fills the work area). The result is the
// outer rectangle; `move` is false when the work area is unknown (the window
// keeps its position).
struct WindowedPlacement {
    WindowRect outer;
    bool move = true;
    bool fill = false;
};
WindowedPlacement place_windowed(int32_t client_width, int32_t client_height, int32_t desktop_width,
                                 int32_t desktop_height, const WindowBorders& borders, bool have_work_area,
                                 const WindowRect& work_area);
// The client rectangle inside an outer rectangle (each size at least 1).
WindowRect client_rect_of(const WindowRect& outer, const WindowBorders& borders);

}  // namespace me
