// OpenGL start-up: the pixel format request, the GL context of the main
// window, GLEW and vsync.
#pragma once
#include <cstdint>

namespace me {

class Platform;

// Sets the framebuffer the window is created with (24-bit RGB, double
// buffered, nothing else required) and a compatibility context. Must run
// before the window is created.
void request_pixel_format();

// Creates the context on the platform's window, makes it current, logs the
// pixel format it got, starts GLEW and applies vsync. On failure everything
// made so far is released, the error is logged, and the result is false.
bool create_gl_context(Platform& platform);
// Releases the context (when one exists).
void release_gl_context(Platform& platform);
// Starts GLEW on the current context and logs the driver strings.
bool init_glew();

// Applies `system::vsync` through the swap interval and clears its changed
// flag.
void apply_vsync();

// The swap-interval calls, replaceable for tests. `set` returns 0 on
// success and -1 when swap control is not available.
struct SwapIntervalControl {
    int (*set)(int interval);
    int (*get)();
};
void set_swap_interval_control(const SwapIntervalControl* control);  // null restores SDL's

}  // namespace me
