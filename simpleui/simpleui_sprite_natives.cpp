// Script class "SimpleUISprite" (derives from SimpleUIWidget), built in place
// in its instance.
#include "render/sprite.h"
#include "core/binding.h"
#include "simpleui/natives.h"
#include "simpleui/sprite_widget.h"

namespace me {

namespace {

using simpleui::SimpleUISprite;

const char k_expecting_sprite_widget[] = "Expecting SimpleUISprite";

SQInteger sprite_widget_set_sprite(HSQUIRRELVM v) {
    SimpleUISprite* w = get_instance<SimpleUISprite>(v, 1);
    if (!w) return script_error(v, k_expecting_sprite_widget);
    const SQObjectType t = arg_type(v, 2);
    if (t != OT_STRING && t != OT_NULL) return script_error(v, "Expecting resource name or null.");
    Ref<Sprite> sprite;
    if (t == OT_STRING) sprite = get_sprite_by_script_name(read_string_object(v, 2));
    w->set_sprite(sprite.get());
    return 0;
}

SQInteger sprite_widget_set_offset(HSQUIRRELVM v) {
    SimpleUISprite* w = get_instance<SimpleUISprite>(v, 1);
    if (!w) return script_error(v, k_expecting_sprite_widget);
    Vec2 offset;
    SQInteger position = 2;
    if (read_vec2_argument(v, &offset, &position) < 0) return SQ_ERROR;
    w->offset = offset;
    return 0;
}

template <int32_t Mode>
SQInteger sprite_widget_set_mode(HSQUIRRELVM v) {
    SimpleUISprite* w = get_instance<SimpleUISprite>(v, 1);
    if (!w) return script_error(v, k_expecting_sprite_widget);
    w->mode = Mode;
    return 0;
}

const NativeDef k_sprite_widget_natives[] = {
    {"constructor", construct_in_place<SimpleUISprite>, 1, "x"},
    {"set_sprite", sprite_widget_set_sprite, 0, nullptr},
    {"set_offset", sprite_widget_set_offset, 0, nullptr},
    {"set_sprite_mode_center", sprite_widget_set_mode<SimpleUISprite::MODE_CENTER>, 0, nullptr},
    {"set_sprite_mode_scale_to_fill", sprite_widget_set_mode<SimpleUISprite::MODE_SCALE_TO_FILL>, 0, nullptr},
};

}  // namespace

void register_simpleui_sprite_class() {
    register_natives(register_engine_class(SimpleUISprite::class_record, sizeof(SimpleUISprite)),
                     k_sprite_widget_natives);
}

}  // namespace me
