// Script class "SimpleUIWidget" (inherited by labels and sprite widgets),
// built in place in its instance.
#include "core/binding.h"
#include "simpleui/natives.h"
#include "simpleui/simpleui.h"
#include "simpleui/widget.h"

namespace me {

namespace {

using simpleui::SimpleUI;
using simpleui::SimpleUIWidget;

const char k_expecting_widget[] = "Expecting SimpleUIWidget";

#define THIS_WIDGET(w)                                   \
    SimpleUIWidget* w = get_instance<SimpleUIWidget>(v, 1); \
    if (!w) return script_error(v, k_expecting_widget)

SQInteger widget_add_child_widget(HSQUIRRELVM v) {
    THIS_WIDGET(w);
    SimpleUIWidget* child = get_instance<SimpleUIWidget>(v, 2);
    if (!child) return script_error(v, k_expecting_widget);
    if (!w->add_child_widget(child)) return script_error(v, "A widget can't be added inside its own subtree.");
    return 0;
}

SQInteger widget_remove_from_parent_widget(HSQUIRRELVM v) {
    THIS_WIDGET(w);
    w->remove_from_parent_widget();
    return 0;
}

template <Vec2 SimpleUIWidget::*Field>
SQInteger widget_get_vec2(HSQUIRRELVM v) {
    THIS_WIDGET(w);
    return push_vec2(v, w->*Field);
}

template <Vec2 SimpleUIWidget::*Field>
SQInteger widget_set_vec2(HSQUIRRELVM v) {
    THIS_WIDGET(w);
    Vec2 value;
    SQInteger position = 2;
    if (read_vec2_argument(v, &value, &position) < 0) return SQ_ERROR;
    w->*Field = value;
    return 0;
}

template <float Vec2::*Component>
SQInteger widget_get_frame_extent(HSQUIRRELVM v) {
    THIS_WIDGET(w);
    return push_float(v, w->frame_size.*Component);
}

template <float Vec2::*Component>
SQInteger widget_set_frame_extent(HSQUIRRELVM v) {
    THIS_WIDGET(w);
    float value = 0.0f;
    if (!read_float(v, 2, &value)) return script_error(v, k_expecting_float);
    w->frame_size.*Component = value;
    return 0;
}

SQInteger widget_init(HSQUIRRELVM v) {
    THIS_WIDGET(w);
    w->init();
    return 0;
}

template <bool (SimpleUIWidget::*Query)() const>
SQInteger widget_is(HSQUIRRELVM v) {
    THIS_WIDGET(w);
    return push_bool(v, (w->*Query)());
}

// A missing argument reads as false.
template <bool SimpleUIWidget::*Flag>
SQInteger widget_set_flag(HSQUIRRELVM v) {
    THIS_WIDGET(w);
    w->*Flag = read_truth(v, 2);
    return 0;
}

SQInteger widget_get_color(HSQUIRRELVM v) {
    THIS_WIDGET(w);
    return push_vec4(v, Vec4(w->color.r, w->color.g, w->color.b, w->color.a));
}

SQInteger widget_set_color(HSQUIRRELVM v) {
    THIS_WIDGET(w);
    Color c;
    SQInteger position = 2;
    if (read_vec4_argument(v, &c, &position) < 0) return SQ_ERROR;
    w->color = c;
    return 0;
}

SQInteger widget_mouse_index_from_key(HSQUIRRELVM v) {
    THIS_WIDGET(w);
    int32_t key = 0;
    if (!read_int(v, 2, &key)) return script_error(v, k_expecting_integer);
    return push_int(v, SimpleUI::pointer_from_key(key));
}

SQInteger widget_is_mouse_hovering(HSQUIRRELVM v) {
    THIS_WIDGET(w);
    int32_t pointer = 0;
    if (!read_int(v, 2, &pointer)) return script_error(v, k_expecting_integer);
    SimpleUI* ui = w->ui();
    return push_bool(v, ui && ui->is_hovering(w, pointer));
}

SQInteger widget_is_any_mouse_hovering(HSQUIRRELVM v) {
    THIS_WIDGET(w);
    SimpleUI* ui = w->ui();
    return push_bool(v, ui && ui->is_any_hovering(w));
}

SQInteger widget_capture_mouse(HSQUIRRELVM v) {
    THIS_WIDGET(w);
    int32_t pointer = 0;
    if (!read_int(v, 2, &pointer)) return script_error(v, k_expecting_integer);
    SimpleUI* ui = w->ui();
    return push_bool(v, ui && ui->capture(w, pointer));
}

SQInteger widget_release_mouse(HSQUIRRELVM v) {
    THIS_WIDGET(w);
    int32_t pointer = 0;
    if (!read_int(v, 2, &pointer)) return script_error(v, k_expecting_integer);
    if (SimpleUI* ui = w->ui()) ui->release(w, pointer);
    return 0;
}

SQInteger widget_mouse_to_local(HSQUIRRELVM v) {
    THIS_WIDGET(w);
    int32_t pointer = 0;
    if (!read_int(v, 2, &pointer)) return script_error(v, k_expecting_integer);
    return push_vec2(v, w->mouse_to_local(pointer));
}

#undef THIS_WIDGET

const NativeDef k_widget_natives[] = {
    {"constructor", construct_in_place<SimpleUIWidget>, 1, "x"},
    {"add_child_widget", widget_add_child_widget, 0, nullptr},
    {"remove_from_parent_widget", widget_remove_from_parent_widget, 0, nullptr},
    {"get_frame_position", widget_get_vec2<&SimpleUIWidget::frame_position>, 0, nullptr},
    {"set_frame_position", widget_set_vec2<&SimpleUIWidget::frame_position>, 0, nullptr},
    {"get_frame_size", widget_get_vec2<&SimpleUIWidget::frame_size>, 0, nullptr},
    {"set_frame_size", widget_set_vec2<&SimpleUIWidget::frame_size>, 0, nullptr},
    {"get_frame_width", widget_get_frame_extent<&Vec2::x>, 0, nullptr},
    {"set_frame_width", widget_set_frame_extent<&Vec2::x>, 0, nullptr},
    {"get_frame_height", widget_get_frame_extent<&Vec2::y>, 0, nullptr},
    {"set_frame_height", widget_set_frame_extent<&Vec2::y>, 0, nullptr},
    {"get_local_frame_position", widget_get_vec2<&SimpleUIWidget::local_frame_position>, 0, nullptr},
    {"set_local_frame_position", widget_set_vec2<&SimpleUIWidget::local_frame_position>, 0, nullptr},
    {"init", widget_init, 0, nullptr},
    {"is_hidden", widget_is<&SimpleUIWidget::is_hidden>, 0, nullptr},
    {"set_hidden", widget_set_flag<&SimpleUIWidget::hidden>, 0, nullptr},
    {"is_disabled", widget_is<&SimpleUIWidget::is_disabled>, 0, nullptr},
    {"set_disabled", widget_set_flag<&SimpleUIWidget::disabled>, 0, nullptr},
    {"is_void", widget_is<&SimpleUIWidget::is_void>, 0, nullptr},
    {"set_void", widget_set_flag<&SimpleUIWidget::void_>, 0, nullptr},
    {"get_color", widget_get_color, 0, nullptr},
    {"set_color", widget_set_color, 0, nullptr},
    {"mouse_index_from_key", widget_mouse_index_from_key, 0, nullptr},
    {"is_mouse_hovering", widget_is_mouse_hovering, 0, nullptr},
    {"is_any_mouse_hovering", widget_is_any_mouse_hovering, 0, nullptr},
    {"capture_mouse", widget_capture_mouse, 0, nullptr},
    {"release_mouse", widget_release_mouse, 0, nullptr},
    {"mouse_to_local", widget_mouse_to_local, 0, nullptr},
};

}  // namespace

void register_simpleui_widget_class() {
    register_natives(register_engine_class(SimpleUIWidget::class_record, sizeof(SimpleUIWidget)), k_widget_natives);
}

}  // namespace me
