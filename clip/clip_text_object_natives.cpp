// Script class "ClipTextObject" (derived from "ClipObject"): a clip object
// that draws one line of text.
#include "clip/clip_object.h"
#include "clip/natives.h"
#include "render/font.h"
#include "core/binding.h"

namespace me {

using clip::ClipTextObject;

namespace {

SQInteger clip_text_object_set_font(HSQUIRRELVM v) {
    ClipTextObject* o = check_self<ClipTextObject>(v);
    if (!o) return SQ_ERROR;
    Ref<Font> font;
    if (read_resource_argument(v, 2, &get_font_by_script_name, &font) < 0) return SQ_ERROR;
    o->set_font(font.get());
    return 0;
}

const NativeDef k_clip_text_object_natives[] = {
    {"constructor", construct_in_place<ClipTextObject>, 1, "x"},
    {"set_font", clip_text_object_set_font, 0, nullptr},
    {"set_text_alignment", set_int<ClipTextObject, &ClipTextObject::set_alignment>, 0, nullptr},
    {"set_text", set_string<ClipTextObject, &ClipTextObject::set_text>, 0, nullptr},
    {"get_text_size", get_vec2<ClipTextObject, &ClipTextObject::text_size>, 0, nullptr},
};

}  // namespace

void register_clip_text_object_class() {
    register_natives(register_engine_class(ClipTextObject::class_record, sizeof(ClipTextObject)),
                     k_clip_text_object_natives);
}

}  // namespace me
