// Process start-up, the frame loop and shutdown.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/object.h"

namespace me {

class ResourceObject;

// Runs the whole process: start-up, the frame loop, terminate and shutdown.
int run();
bool startup();
void shutdown();
// One pass of the frame loop (steps 1 to 8).
void run_frame();
// Step 1: frame timing with the busy-wait cap; stores the step in the dispatcher.
void update_frame_timing();
// Step 8: the render pass (preinit_render during start-up).
void render_pass(bool preinit);
// Step 6: releases every held key while the window is inactive or minimised.
void release_held_keys();
// A wheel message from the window: a zero delta does nothing; otherwise the
// wheel key (183 up, 184 down) is pressed and released at once.
void handle_mouse_wheel(int delta);

extern bool g_timer_period_set;

}  // namespace me
