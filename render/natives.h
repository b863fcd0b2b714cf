// The registrars of the renderer's script natives, called in the engine's
// one ordered registration list (app/script_api.cpp).
#pragma once
#include "core/script_object.h"

namespace me {

// Classes.
void register_view2d_class();  // View2d
void register_camera_class();  // Camera

// Rows of the "System" table: clearing the screen, the triangle count; the
// text colours.
void register_renderer_system_rows(const ScriptObject& system);
void register_font_system_rows(const ScriptObject& system);

}  // namespace me
