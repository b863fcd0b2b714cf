/*
 * Turns video settings strings into a requested size and window mode, keeps and orders the list of
 * display sizes, picks a fullscreen mode from that list, and works out where a windowed window
 * goes. Everything is plain arithmetic on the values passed in. read_video_settings builds on the
 * split and parse helpers, place_windowed builds on fit_to_work_area, and client_rect_of maps an
 * outer rectangle back to its client area. find_fullscreen_mode expects a list that
 * sort_display_modes has already ordered.
 */
#include "platform/display_modes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace me {

Array<String> split_at_spaces(const char* text) {
    Array<String> pieces;
    if (!text) return pieces;
    const char* p = text;
    // Only the space character separates pieces, so "  640  480 " gives two pieces and a tab stays
    // inside a piece.
    while (*p) {
        while (*p == ' ') ++p;
        const char* start = p;
        while (*p && *p != ' ') ++p;
        if (p > start) pieces.push_back(String(start, static_cast<int>(p - start)));
    }
    return pieces;
}

int32_t parse_setting_int(const char* piece) {
    // The setting is a 32-bit long: values out of range saturate the way a
    // 32-bit strtol does.
    long long v = std::strtoll(piece, nullptr, 10);
    // Example: "99999999999" parses to 99999999999 and becomes INT32_MAX; "abc" parses to 0.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t normalize_window_mode(int32_t mode) {
    return (mode == WINDOW_MODE_FULLSCREEN || mode == WINDOW_MODE_BORDERLESS) ? mode : WINDOW_MODE_WINDOWED;
}

VideoRequest read_video_settings(const char* video_mode, int32_t window_mode, const char* fullscreen_resolution,
                                 const char* windowed_resolution) {
    VideoRequest r;
    if (video_mode && *video_mode) {
        Array<String> pieces = split_at_spaces(video_mode);
        // "1024 768 2" yields 1024x768 borderless, while two or four pieces fall through to the
        // separate settings.
        if (pieces.count() == 3) {
            r.width = parse_setting_int(pieces[0].c_str());
            r.height = parse_setting_int(pieces[1].c_str());
            r.mode = normalize_window_mode(parse_setting_int(pieces[2].c_str()));
            return r;
        }
    }
    r.mode = normalize_window_mode(window_mode);
    const char* resolution = nullptr;
    // Borderless matches neither test, so its size stays 0x0.
    if (r.mode == WINDOW_MODE_FULLSCREEN) resolution = fullscreen_resolution;
    if (r.mode == WINDOW_MODE_WINDOWED) resolution = windowed_resolution;
    if (resolution) {
        Array<String> pieces = split_at_spaces(resolution);
        if (pieces.count() == 2) {
            r.width = parse_setting_int(pieces[0].c_str());
            r.height = parse_setting_int(pieces[1].c_str());
        }
    }
    return r;
}

void add_display_mode(Array<DisplayMode>& modes, int32_t width, int32_t height) {
    DisplayMode m;
    m.width = width;
    m.height = height;
    // The duplicate check uses DisplayMode's operator==, which compares width and height only.
    if (modes.index_of(m) < 0) modes.push_back(m);
}

void sort_display_modes(Array<DisplayMode>& modes) {
    // The sort is stable, so equal sizes keep their order; add_display_mode leaves none.
    std::stable_sort(modes.begin(), modes.end(), [](const DisplayMode& a, const DisplayMode& b) {
        if (a.width != b.width) return a.width > b.width;
        return a.height > b.height;
    });
}

int find_fullscreen_mode(const Array<DisplayMode>& modes, int32_t width, int32_t height) {
    int found = -1;
    for (int i = 0; i < modes.count(); ++i)
        if (modes[i].width >= width && modes[i].height >= height) found = i;
    if (found >= 0) return found;
    return modes.empty() ? -1 : 0;
}

void fit_to_work_area(int32_t area_width, int32_t area_height, int32_t& width, int32_t& height) {
    const int32_t aw = std::max(area_width, 1);
    const int32_t ah = std::max(area_height, 1);
    const int32_t ow = std::max(width, 1);
    const int32_t oh = std::max(height, 1);
    const double sx = aw < ow ? static_cast<double>(aw) / ow : 1.0;
    const double sy = ah < oh ? static_cast<double>(ah) / oh : 1.0;
    // Taking the smaller scale keeps the aspect: an area of 1000x1000 and an outer size of
    // 2000x500 give s = 0.5 and a result of 1000x250.
    const double s = std::min(sx, sy);
    // s <= 1, so the products stay within 32 bits.
    int32_t w = static_cast<int32_t>(s * ow);
    int32_t h = static_cast<int32_t>(s * oh);
    // Keeps the result within the area whatever the rounding of s * ow.
    w = std::min(w, aw);
    h = std::min(h, ah);
    width = w > 0 ? w : 1;
    height = h > 0 ? h : 1;
}

WindowedPlacement place_windowed(int32_t client_width, int32_t client_height, int32_t desktop_width,
                                 int32_t desktop_height, const WindowBorders& borders, bool have_work_area,
                                 const WindowRect& work_area) {
    WindowedPlacement p;
    p.fill = client_width < 1 || client_height < 1;
    const int32_t cw = p.fill ? desktop_width : client_width;
    const int32_t ch = p.fill ? desktop_height : client_height;
    // Borders are added in 64 bits, so a huge client size saturates at INT32_MAX instead of
    // overflowing.
    int64_t ow = static_cast<int64_t>(cw) + borders.left + borders.right;
    int64_t oh = static_cast<int64_t>(ch) + borders.top + borders.bottom;
    p.outer.width = static_cast<int32_t>(std::min<int64_t>(ow, INT32_MAX));
    p.outer.height = static_cast<int32_t>(std::min<int64_t>(oh, INT32_MAX));
    if (!have_work_area) {
        // The position stays 0, and move = false tells the caller to keep the window where it is.
        p.move = false;
        return p;
    }
    if (p.fill) {
        p.outer = work_area;
        return p;
    }
    fit_to_work_area(work_area.width, work_area.height, p.outer.width, p.outer.height);
    // Centres the window in the work area: an area at y 40 measuring 1920x1040 and an 810x635
    // outer size give x 555 and y 242.
    p.outer.x = work_area.x + (work_area.width - p.outer.width) / 2;
    p.outer.y = work_area.y + (work_area.height - p.outer.height) / 2;
    return p;
}

WindowRect client_rect_of(const WindowRect& outer, const WindowBorders& borders) {
    WindowRect r;
    r.x = outer.x + borders.left;
    r.y = outer.y + borders.top;
    // Borders larger than the outer size still leave a 1x1 client.
    r.width = std::max(outer.width - borders.left - borders.right, 1);
    r.height = std::max(outer.height - borders.top - borders.bottom, 1);
    return r;
}

}  // namespace me
