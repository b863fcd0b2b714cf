// Script class "SimpleUISprite" (derives from SimpleUIWidget), built in place
// in its instance.
#include "render/sprite.h"
#include "core/binding.h"
#include "simpleui/natives.h"
#include "simpleui/sprite_widget.h"

namespace me {

namespace {

using simpleui::SimpleUISprite;

// The modes are set by free functions so that call_method can expose them as setters taking no
// arguments.
void set_mode_center(SimpleUISprite& w) { w.mode = SimpleUISprite::MODE_CENTER; }
void set_mode_scale_to_fill(SimpleUISprite& w) { w.mode = SimpleUISprite::MODE_SCALE_TO_FILL; }

const NativeDef k_sprite_widget_natives[] = {
    {"constructor", construct_in_place<SimpleUISprite>, 1, "x"},
    {"set_sprite", set_resource<SimpleUISprite, &SimpleUISprite::set_sprite, get_sprite_by_script_name>, 0, nullptr},
    {"set_offset", set_vec2<SimpleUISprite, &SimpleUISprite::offset>, 0, nullptr},
    {"set_sprite_mode_center", call_method<SimpleUISprite, &set_mode_center>, 0, nullptr},
    {"set_sprite_mode_scale_to_fill", call_method<SimpleUISprite, &set_mode_scale_to_fill>, 0, nullptr},
};

}  // namespace

void register_simpleui_sprite_class() {
    // Registering with sizeof(SimpleUISprite) gives each instance room for the sprite widget built
    // in place.
    register_natives(register_engine_class(SimpleUISprite::class_record, sizeof(SimpleUISprite)),
                     k_sprite_widget_natives);
}

}  // namespace me
