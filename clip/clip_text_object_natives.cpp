// Script class "ClipTextObject" (derived from "ClipObject"): a clip object
// that draws one line of text.
#include "clip/clip_object.h"
#include "clip/natives.h"
#include "render/font.h"
#include "core/binding.h"

namespace me {

using clip::ClipTextObject;

namespace {

const NativeDef k_clip_text_object_natives[] = {
    {"constructor", construct_in_place<ClipTextObject>, 1, "x"},
    {"set_font", set_resource<ClipTextObject, &ClipTextObject::set_font, get_font_by_script_name>, 0, nullptr},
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
