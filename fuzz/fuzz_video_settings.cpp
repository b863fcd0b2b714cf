// The video-mode settings as a configuration file may give them: the input
// is split into the four setting texts at NUL bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/display_modes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string parts[4];
    // Bytes go to the current part; each NUL moves on to the next part, and the fourth NUL ends
    // the split, so any later bytes are ignored.
    int part = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            if (++part == 4) break;
            continue;
        }
        parts[part].push_back(static_cast<char>(data[i]));
    }
    // The first byte also serves as a signed window mode, so values from -128 to 127 reach the
    // reader; empty input gives 0.
    const int32_t window_mode = size ? static_cast<int8_t>(data[0]) : 0;
    me::VideoRequest r = me::read_video_settings(parts[0].c_str(), window_mode, parts[1].c_str(), parts[2].c_str());
    if (r.mode < 0 || r.mode > 2) __builtin_trap();

    me::Array<me::DisplayMode> modes;
    // Each four bytes give two big-endian 16-bit numbers, width then height; the bound on i keeps
    // at most 64 modes.
    for (size_t i = 0; i + 4 <= parts[3].size() && i < 256; i += 4) {
        const auto* p = reinterpret_cast<const uint8_t*>(parts[3].data()) + i;
        me::add_display_mode(modes, (p[0] << 8) | p[1], (p[2] << 8) | p[3]);
    }
    me::sort_display_modes(modes);
    const int index = me::find_fullscreen_mode(modes, r.width, r.height);
    // For a non-empty list the result must be a valid index; for an empty list it must be
    // negative.
    if (index >= modes.count() || (index < 0 && !modes.empty())) __builtin_trap();

    int32_t w = r.width, h = r.height;
    me::fit_to_work_area(r.height, r.width, w, h);
    if (w < 1 || h < 1) __builtin_trap();
    return 0;
}
