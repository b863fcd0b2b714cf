// The frame around a scene's drawing: the window's frame buffer, the view's
// camera and the quad batch.
#pragma once

namespace me {

class View2d;

void begin_scene_drawing(View2d& view);
void end_scene_drawing();

}  // namespace me
