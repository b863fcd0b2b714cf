// Script class "View2d".
#include "render/view2d.h"
#include "render/natives.h"
#include "core/binding.h"

namespace me {

namespace {

// The conversions between screen and canvas: one Vec2 in, one out.
template <Vec2 (View2d::*Convert)(const Vec2&)>
SQInteger view2d_convert(HSQUIRRELVM v) {
    // Stack index 1 holds the instance, so the Vec2 argument is read from index 2 onwards.
    View2d* view = check_self<View2d>(v);
    if (!view) return SQ_ERROR;
    Vec2 p;
    SQInteger position = 2;
    if (read_vec2_argument(v, &p, &position) < 0) return SQ_ERROR;
    // The member pointer chosen in the template picks which direction of conversion runs.
    return push_vec2(v, (view->*Convert)(p));
}

// set_virtual_resolution is a second script name for set_canvas_size; both route to the same
// setter.
const NativeDef k_view2d_natives[] = {
    {"constructor", construct_on_heap<View2d>, 1, "x"},
    {"fit_viewport_to_screen", call_method<View2d, &View2d::fit_viewport_to_screen>, 1, "x"},
    {"center_viewport_on_screen", call_method<View2d, &View2d::center_viewport_on_screen>, 1, "x"},
    {"set_viewport_size", set_vec2<View2d, &View2d::set_viewport_size>, -1, "x"},
    {"set_viewport_position", set_vec2<View2d, &View2d::set_viewport_position>, -1, "x"},
    {"set_canvas_size", set_vec2<View2d, &View2d::set_canvas_size>, -1, "x"},
    {"set_virtual_resolution", set_vec2<View2d, &View2d::set_canvas_size>, -1, "x"},
    {"set_camera_position", set_vec2<View2d, &View2d::set_camera_position>, -1, "x"},
    {"set_camera_zoom", set_vec2<View2d, &View2d::set_zoom>, -1, "x"},
    {"screen_to_canvas", view2d_convert<&View2d::screen_to_canvas>, -1, "x"},
    {"canvas_to_screen", view2d_convert<&View2d::canvas_to_screen>, -1, "x"},
};

}  // namespace

void register_view2d_class() {
    // Registers the View2d class record and attaches every entry of the table above to it.
    register_natives(register_engine_class(View2d::class_record, 0), k_view2d_natives);
}

}  // namespace me
