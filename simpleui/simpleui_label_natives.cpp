// Script class "SimpleUILabel" (derives from SimpleUIWidget), built in place
// in its instance.
#include "core/binding.h"
#include "simpleui/label.h"
#include "simpleui/natives.h"

namespace me {

namespace {

using simpleui::SimpleUILabel;

SQInteger label_set_alignment(HSQUIRRELVM v) {
    SimpleUILabel* label = check_self<SimpleUILabel>(v);
    if (!label) return SQ_ERROR;
    int32_t horizontal = 0, vertical = 0;
    // Both arguments must read as integers. If either fails, the expecting-integer error is raised
    // and the alignment is left unchanged.
    if (!read_int(v, 2, &horizontal) || !read_int(v, 3, &vertical)) return script_error(v, k_expecting_integer);
    label->set_alignment(horizontal, vertical);
    return 0;
}

// The constructor builds the label in place. set_text goes through SimpleUILabel::set_text, which
// marks the layout stale, and set_offset writes the offset used by render.
const NativeDef k_label_natives[] = {
    {"constructor", construct_in_place<SimpleUILabel>, 1, "x"},
    {"set_text", set_string<SimpleUILabel, &SimpleUILabel::set_text>, 0, nullptr},
    {"set_offset", set_vec2<SimpleUILabel, &SimpleUILabel::offset>, 0, nullptr},
    {"set_alignment", label_set_alignment, 0, nullptr},
};

}  // namespace

void register_simpleui_label_class() {
    // Registering with sizeof(SimpleUILabel) gives each instance room for the label built in
    // place.
    register_natives(register_engine_class(SimpleUILabel::class_record, sizeof(SimpleUILabel)), k_label_natives);
}

}  // namespace me
