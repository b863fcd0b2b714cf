#include "scene/scene_draw.h"

#include "core/app_state.h"
#include "render/renderer.h"
#include "render/view2d.h"

namespace me {

void begin_scene_drawing(View2d& view) {
    if (!g_renderer || !g_renderer->initialized()) return;
    g_renderer->bind_window_frame_buffer();
    g_renderer->set_camera(view, g_app ? g_app->screen_height : 0);
}

void end_scene_drawing() {}

}  // namespace me
