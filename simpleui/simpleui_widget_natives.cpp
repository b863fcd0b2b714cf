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

SQInteger widget_add_child_widget(HSQUIRRELVM v) {
    SimpleUIWidget* w = check_self<SimpleUIWidget>(v);
    if (!w) return SQ_ERROR;
    SimpleUIWidget* child = check_instance<SimpleUIWidget>(v, 2);
    if (!child) return SQ_ERROR;
    // add_child_widget refuses a child whose own subtree contains w, and that refusal is raised to
    // script as an error.
    if (!w->add_child_widget(child)) return script_error(v, "A widget can't be added inside its own subtree.");
    return 0;
}

// These accessors read or write one component of frame_size, so setting the width leaves the
// height as it was.
float get_frame_width(SimpleUIWidget& w) { return w.frame_size.x; }
void set_frame_width(SimpleUIWidget& w, float width) { w.frame_size.x = width; }
float get_frame_height(SimpleUIWidget& w) { return w.frame_size.y; }
void set_frame_height(SimpleUIWidget& w, float height) { w.frame_size.y = height; }

// A widget must be self, yet the result depends only on the key: mouse left gives 0, right gives
// 1, touches 0 to 3 give 2 to 5, and any other key gives -1.
SQInteger widget_mouse_index_from_key(HSQUIRRELVM v) {
    if (!check_self<SimpleUIWidget>(v)) return SQ_ERROR;
    int32_t key = 0;
    if (!read_int(v, 2, &key)) return script_error(v, k_expecting_integer);
    return push_int(v, SimpleUI::pointer_from_key(key));
}

SQInteger widget_is_mouse_hovering(HSQUIRRELVM v) {
    SimpleUIWidget* w = check_self<SimpleUIWidget>(v);
    if (!w) return SQ_ERROR;
    int32_t pointer = 0;
    if (!read_int(v, 2, &pointer)) return script_error(v, k_expecting_integer);
    // A widget outside any UI is never hovering. A pointer out of 0 to 5 gives false through
    // is_hovering's range check.
    SimpleUI* ui = w->ui();
    return push_bool(v, ui && ui->is_hovering(w, pointer));
}

// This is true when any of the six pointers hovers w. get_bool exposes it as a getter without
// arguments.
bool is_any_mouse_hovering(SimpleUIWidget& w) {
    SimpleUI* ui = w.ui();
    return ui && ui->is_any_hovering(&w);
}

SQInteger widget_capture_mouse(HSQUIRRELVM v) {
    SimpleUIWidget* w = check_self<SimpleUIWidget>(v);
    if (!w) return SQ_ERROR;
    int32_t pointer = 0;
    if (!read_int(v, 2, &pointer)) return script_error(v, k_expecting_integer);
    SimpleUI* ui = w->ui();
    // This gives false when the widget has no UI or the pointer is out of range. A capture
    // replaces any other widget's capture of that pointer.
    return push_bool(v, ui && ui->capture(w, pointer));
}

SQInteger widget_release_mouse(HSQUIRRELVM v) {
    SimpleUIWidget* w = check_self<SimpleUIWidget>(v);
    if (!w) return SQ_ERROR;
    int32_t pointer = 0;
    if (!read_int(v, 2, &pointer)) return script_error(v, k_expecting_integer);
    // Nothing is returned to script, and release only clears the slot when this widget holds the
    // capture.
    if (SimpleUI* ui = w->ui()) ui->release(w, pointer);
    return 0;
}

SQInteger widget_mouse_to_local(HSQUIRRELVM v) {
    SimpleUIWidget* w = check_self<SimpleUIWidget>(v);
    if (!w) return SQ_ERROR;
    int32_t pointer = 0;
    if (!read_int(v, 2, &pointer)) return script_error(v, k_expecting_integer);
    // The pointer index is passed on unchecked, so range handling is left to mouse_to_local.
    return push_vec2(v, w->mouse_to_local(pointer));
}

// Boolean arguments are read by truth; a missing one reads as false.
const NativeDef k_widget_natives[] = {
    {"constructor", construct_in_place<SimpleUIWidget>, 1, "x"},
    {"add_child_widget", widget_add_child_widget, 0, nullptr},
    {"remove_from_parent_widget", call_method<SimpleUIWidget, &SimpleUIWidget::remove_from_parent_widget>, 0, nullptr},
    {"get_frame_position", get_vec2<SimpleUIWidget, &SimpleUIWidget::frame_position>, 0, nullptr},
    {"set_frame_position", set_vec2<SimpleUIWidget, &SimpleUIWidget::frame_position>, 0, nullptr},
    {"get_frame_size", get_vec2<SimpleUIWidget, &SimpleUIWidget::frame_size>, 0, nullptr},
    {"set_frame_size", set_vec2<SimpleUIWidget, &SimpleUIWidget::frame_size>, 0, nullptr},
    {"get_frame_width", get_float<SimpleUIWidget, &get_frame_width>, 0, nullptr},
    {"set_frame_width", set_float<SimpleUIWidget, &set_frame_width>, 0, nullptr},
    {"get_frame_height", get_float<SimpleUIWidget, &get_frame_height>, 0, nullptr},
    {"set_frame_height", set_float<SimpleUIWidget, &set_frame_height>, 0, nullptr},
    {"get_local_frame_position", get_vec2<SimpleUIWidget, &SimpleUIWidget::local_frame_position>, 0, nullptr},
    {"set_local_frame_position", set_vec2<SimpleUIWidget, &SimpleUIWidget::local_frame_position>, 0, nullptr},
    {"init", call_method<SimpleUIWidget, &SimpleUIWidget::init>, 0, nullptr},
    {"is_hidden", get_bool<SimpleUIWidget, &SimpleUIWidget::is_hidden>, 0, nullptr},
    {"set_hidden", set_bool<SimpleUIWidget, &SimpleUIWidget::hidden>, 0, nullptr},
    {"is_disabled", get_bool<SimpleUIWidget, &SimpleUIWidget::is_disabled>, 0, nullptr},
    {"set_disabled", set_bool<SimpleUIWidget, &SimpleUIWidget::disabled>, 0, nullptr},
    {"is_void", get_bool<SimpleUIWidget, &SimpleUIWidget::is_void>, 0, nullptr},
    {"set_void", set_bool<SimpleUIWidget, &SimpleUIWidget::void_>, 0, nullptr},
    {"get_color", get_color<SimpleUIWidget, &SimpleUIWidget::color>, 0, nullptr},
    {"set_color", set_color<SimpleUIWidget, &SimpleUIWidget::color>, 0, nullptr},
    {"mouse_index_from_key", widget_mouse_index_from_key, 0, nullptr},
    {"is_mouse_hovering", widget_is_mouse_hovering, 0, nullptr},
    {"is_any_mouse_hovering", get_bool<SimpleUIWidget, &is_any_mouse_hovering>, 0, nullptr},
    {"capture_mouse", widget_capture_mouse, 0, nullptr},
    {"release_mouse", widget_release_mouse, 0, nullptr},
    {"mouse_to_local", widget_mouse_to_local, 0, nullptr},
};

}  // namespace

void register_simpleui_widget_class() {
    // Registering with sizeof(SimpleUIWidget) matches the size that push_new_widget_instance
    // relies on when it builds a root widget in place.
    register_natives(register_engine_class(SimpleUIWidget::class_record, sizeof(SimpleUIWidget)), k_widget_natives);
}

}  // namespace me
