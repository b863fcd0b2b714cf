// Script class "SimpleUILabel" (derives from SimpleUIWidget), built in place
// in its instance.
#include "core/binding.h"
#include "simpleui/label.h"
#include "simpleui/natives.h"

namespace me {

namespace {

using simpleui::SimpleUILabel;

const char k_expecting_label[] = "Expecting SimpleUILabel";

SQInteger label_set_text(HSQUIRRELVM v) {
    SimpleUILabel* label = get_instance<SimpleUILabel>(v, 1);
    if (!label) return script_error(v, k_expecting_label);
    const char* text = nullptr;
    SQInteger length = 0;
    if (!read_string(v, 2, &text, &length)) return script_error(v, k_expecting_string);
    label->set_text(text, static_cast<int>(length));
    return 0;
}

SQInteger label_set_offset(HSQUIRRELVM v) {
    SimpleUILabel* label = get_instance<SimpleUILabel>(v, 1);
    if (!label) return script_error(v, k_expecting_label);
    Vec2 offset;
    SQInteger position = 2;
    if (read_vec2_argument(v, &offset, &position) < 0) return SQ_ERROR;
    label->offset = offset;
    return 0;
}

SQInteger label_set_alignment(HSQUIRRELVM v) {
    SimpleUILabel* label = get_instance<SimpleUILabel>(v, 1);
    if (!label) return script_error(v, k_expecting_label);
    int32_t horizontal = 0, vertical = 0;
    if (!read_int(v, 2, &horizontal) || !read_int(v, 3, &vertical)) return script_error(v, k_expecting_integer);
    label->set_alignment(horizontal, vertical);
    return 0;
}

const NativeDef k_label_natives[] = {
    {"constructor", construct_in_place<SimpleUILabel>, 1, "x"},
    {"set_text", label_set_text, 0, nullptr},
    {"set_offset", label_set_offset, 0, nullptr},
    {"set_alignment", label_set_alignment, 0, nullptr},
};

}  // namespace

void register_simpleui_label_class() {
    register_natives(register_engine_class(SimpleUILabel::class_record, sizeof(SimpleUILabel)), k_label_natives);
}

}  // namespace me
