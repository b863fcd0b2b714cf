// The registrars of the scene module's script classes, called in the
// engine's one ordered registration list (app/script_api.cpp).
#pragma once

namespace me {

void register_scene_class();         // Scene
void register_scene_object_class();  // SceneObject

}  // namespace me
