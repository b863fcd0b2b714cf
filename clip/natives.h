// The registrars of the clip module's script natives, called in the
// engine's one ordered registration list (app/script_api.cpp) in this order.
#pragma once

namespace me {

void register_clip_resource_class();     // ClipResource (after ResourceObject)
void register_clip_object_class();       // ClipObject (after GameObject)
void register_clip_text_object_class();  // ClipTextObject
void register_clip_class();              // Clip
void register_clip_controller_classes(); // ClipController and the five channel controllers
void register_clip_tick_constants();     // CLIP_TICKS_PER_*

namespace clip {
// The argument error of clip natives that miss a value argument.
extern const char k_more_parameters_expected[];
}  // namespace clip

}  // namespace me
