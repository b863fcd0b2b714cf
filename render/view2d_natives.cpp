// Script class "View2d".
#include "render/view2d.h"
#include "render/natives.h"
#include "core/binding.h"

namespace me {

namespace {

const char k_expecting[] = "Expecting View2d";

// `this` and one Vec2 argument (two numbers or one two-element array).
template <void (View2d::*Set)(float, float)>
SQInteger view2d_set_vec2(HSQUIRRELVM v) {
    View2d* view = get_instance<View2d>(v, 1);
    if (!view) return script_error(v, k_expecting);
    Vec2 p;
    SQInteger position = 2;
    if (read_vec2_argument(v, &p, &position) < 0) return SQ_ERROR;
    (view->*Set)(p.x, p.y);
    return 0;
}

SQInteger view2d_fit_viewport_to_screen(HSQUIRRELVM v) {
    View2d* view = get_instance<View2d>(v, 1);
    if (!view) return script_error(v, k_expecting);
    view->fit_viewport_to_screen();
    return 0;
}

SQInteger view2d_center_viewport_on_screen(HSQUIRRELVM v) {
    View2d* view = get_instance<View2d>(v, 1);
    if (!view) return script_error(v, k_expecting);
    view->center_viewport_on_screen();
    return 0;
}

template <Vec2 (View2d::*Convert)(const Vec2&)>
SQInteger view2d_convert(HSQUIRRELVM v) {
    View2d* view = get_instance<View2d>(v, 1);
    if (!view) return script_error(v, k_expecting);
    Vec2 p;
    SQInteger position = 2;
    if (read_vec2_argument(v, &p, &position) < 0) return SQ_ERROR;
    push_vec2(v, (view->*Convert)(p));
    return 1;
}

const NativeDef k_view2d_natives[] = {
    {"constructor", construct_on_heap<View2d>, 1, "x"},
    {"fit_viewport_to_screen", view2d_fit_viewport_to_screen, 1, "x"},
    {"center_viewport_on_screen", view2d_center_viewport_on_screen, 1, "x"},
    {"set_viewport_size", view2d_set_vec2<&View2d::set_viewport_size>, -1, "x"},
    {"set_viewport_position", view2d_set_vec2<&View2d::set_viewport_position>, -1, "x"},
    {"set_canvas_size", view2d_set_vec2<&View2d::set_canvas_size>, -1, "x"},
    {"set_virtual_resolution", view2d_set_vec2<&View2d::set_canvas_size>, -1, "x"},
    {"set_camera_position", view2d_set_vec2<&View2d::set_camera_position>, -1, "x"},
    {"set_camera_zoom", view2d_set_vec2<&View2d::set_zoom>, -1, "x"},
    {"screen_to_canvas", view2d_convert<&View2d::screen_to_canvas>, -1, "x"},
    {"canvas_to_screen", view2d_convert<&View2d::canvas_to_screen>, -1, "x"},
};

}  // namespace

void register_view2d_class() {
    register_natives(register_engine_class(View2d::class_record, 0), k_view2d_natives);
}

}  // namespace me
