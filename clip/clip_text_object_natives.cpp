// Script class "ClipTextObject" (derived from "ClipObject"): a clip object
// that draws one line of text.
#include "clip/clip_object.h"
#include "clip/natives.h"
#include "render/font.h"
#include "core/binding.h"

namespace me {

using clip::ClipTextObject;

namespace {

const char k_expecting[] = "Expecting ClipTextObject";

SQInteger clip_text_object_set_font(HSQUIRRELVM v) {
    ClipTextObject* o = get_instance<ClipTextObject>(v, 1);
    if (!o) return script_error(v, k_expecting);
    const SQObjectType t = arg_type(v, 2);
    if (t != OT_STRING && t != OT_NULL) return script_error(v, "Expecting resource name or null.");
    Ref<Font> font;
    if (t == OT_STRING) font = get_font_by_script_name(ScriptObject::from_stack(v, 2));
    o->set_font(font.get());
    return 0;
}

SQInteger clip_text_object_set_text_alignment(HSQUIRRELVM v) {
    ClipTextObject* o = get_instance<ClipTextObject>(v, 1);
    if (!o) return script_error(v, k_expecting);
    int32_t alignment = 0;
    if (!read_int(v, 2, &alignment)) return script_error(v, k_expecting_integer);
    o->set_alignment(alignment);
    return 0;
}

SQInteger clip_text_object_set_text(HSQUIRRELVM v) {
    ClipTextObject* o = get_instance<ClipTextObject>(v, 1);
    if (!o) return script_error(v, k_expecting);
    const char* text = nullptr;
    SQInteger length = 0;
    if (!read_string(v, 2, &text, &length)) return script_error(v, k_expecting_string);
    o->set_text(text, int(length));
    return 0;
}

SQInteger clip_text_object_get_text_size(HSQUIRRELVM v) {
    ClipTextObject* o = get_instance<ClipTextObject>(v, 1);
    if (!o) return script_error(v, k_expecting);
    return push_vec2(v, o->text_size());
}

const NativeDef k_clip_text_object_natives[] = {
    {"constructor", construct_in_place<ClipTextObject>, 1, "x"},
    {"set_font", clip_text_object_set_font, 0, nullptr},
    {"set_text_alignment", clip_text_object_set_text_alignment, 0, nullptr},
    {"set_text", clip_text_object_set_text, 0, nullptr},
    {"get_text_size", clip_text_object_get_text_size, 0, nullptr},
};

}  // namespace

void register_clip_text_object_class() {
    register_natives(register_engine_class(ClipTextObject::class_record, sizeof(ClipTextObject)),
                     k_clip_text_object_natives);
}

}  // namespace me
