#include "scene/scene_draw.h"

#include "core/app_state.h"
#include "render/quad_batch.h"
#include "render/renderer.h"
#include "render/view2d.h"

namespace me {

void begin_scene_drawing(View2d& view) {
    if (g_renderer && g_renderer->initialized()) {
        g_renderer->bind_window_frame_buffer();
        g_renderer->set_camera(view, g_app ? g_app->screen_height : 0);
    }
    if (g_quad_batch && g_quad_batch->initialized()) g_quad_batch->begin();
}

void end_scene_drawing() {
    if (g_quad_batch && g_quad_batch->in_pass()) g_quad_batch->end();
}

}  // namespace me
