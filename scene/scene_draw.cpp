/*
 * Opens and closes the quad batch's view pass around a scene's drawing, each only when the batch
 * allows it.
 */
#include "scene/scene_draw.h"

#include "render/quad_batch.h"

namespace me {

void begin_scene_drawing(View2d& view) {
    if (g_quad_batch && g_quad_batch->initialized()) g_quad_batch->begin_view_pass(view);
}

void end_scene_drawing() {
    // Ends only a running pass, so an end after a skipped begin does nothing.
    if (g_quad_batch && g_quad_batch->in_pass()) g_quad_batch->end();
}

}  // namespace me
