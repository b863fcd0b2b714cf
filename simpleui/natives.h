// The registrars of the widget toolkit's script classes, called in the
// engine's one ordered registration list (app/script_api.cpp) in this order.
#pragma once

namespace me {

void register_simpleui_class();         // SimpleUI
void register_simpleui_layer_class();   // SimpleUILayer
void register_simpleui_widget_class();  // SimpleUIWidget
void register_simpleui_sprite_class();  // SimpleUISprite
void register_simpleui_label_class();   // SimpleUILabel

}  // namespace me
