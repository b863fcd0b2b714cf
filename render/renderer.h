// The renderer: the GL state the frame loop restores each frame, the frame
// counters, and the end-of-frame clear of the default frame buffer.
#pragma once
#include <cstdint>

namespace me {

class Renderer {
public:
    // Sets up the GL state once the context exists.
    void init();
    // Start of a render pass: restores the frame render state when another
    // one is current and resets the per-frame counters.
    void begin_frame();
    // End of a render pass: when no frame buffer was bound this frame, binds
    // the default one and clears it when clearing is on.
    void end_frame();
    // Releases the built-in resources at shutdown.
    void shutdown();

    bool clear_screen = false;  // scripts turn clearing on
    float clear_color[4] = {0, 0, 0, 1};
    int32_t frame_buffer_binds = 0;
    int32_t triangles_this_frame = 0;
    int32_t triangles_last_frame = 0;
    bool initialized = false;
};

extern Renderer* g_renderer;

}  // namespace me
