// Script class "Camera".
#include "render/camera.h"
#include "render/natives.h"
#include "core/binding.h"

namespace me {

namespace {

SQInteger camera_screen_to_eye(HSQUIRRELVM v) {
    Camera* camera = check_self<Camera>(v);
    if (!camera) return SQ_ERROR;
    Vec2 p;
    SQInteger position = 2;
    // The point may fill one or more slots. position comes back at the slot after it, which is
    // where depth is read.
    if (read_vec2_argument(v, &p, &position) < 0) return SQ_ERROR;
    float depth = 0.0f;
    if (!read_float(v, position, &depth)) return script_error(v, k_expecting_float);
    // The result is in eye space, with y equal to depth. The view matrix is not applied, so no
    // world position comes out of this call.
    return push_vec3(v, camera->screen_to_eye(p, depth));
}

// The setters go through the Camera methods rather than the fields, so a script write also clears
// the matching matrix cache. The getters read the fields directly.
const NativeDef k_camera_natives[] = {
    {"constructor", construct_on_heap<Camera>, 1, "x"},
    {"set_viewport_position", set_vec2<Camera, &Camera::set_viewport_position>, -2, "xf|i|x"},
    {"set_viewport_size", set_vec2<Camera, &Camera::set_viewport_size>, -2, "xf|i|x|a"},
    {"fit_viewport_to_screen", call_method<Camera, &Camera::fit_viewport_to_screen>, 1, "x"},
    {"set_canvas_size", set_vec2<Camera, &Camera::set_canvas_size>, -1, "x"},
    {"set_fov_angles", set_vec2<Camera, &Camera::set_fov_angles>, -2, "xf|i|x"},
    {"set_near_plane", set_float<Camera, &Camera::set_near_plane>, 2, "xf|i"},
    {"set_far_plane", set_float<Camera, &Camera::set_far_plane>, 2, "xf|i"},
    {"get_near_plane", get_float<Camera, &Camera::near_plane>, 1, "x"},
    {"get_far_plane", get_float<Camera, &Camera::far_plane>, 1, "x"},
    {"set_position", set_vec3<Camera, &Camera::set_position>, -1, "x"},
    {"set_orientation", set_quaternion<Camera, &Camera::set_orientation>, -1, "x"},
    {"get_orientation", get_quaternion<Camera, &Camera::orientation>, 1, "x"},
    {"get_position", get_vec3<Camera, &Camera::position>, 1, "x"},
    {"screen_to_eye", camera_screen_to_eye, -1, "x"},
};

}  // namespace

void register_camera_class() {
    // Registers Camera as an engine script class and attaches these natives to it.
    register_natives(register_engine_class(Camera::class_record, 0), k_camera_natives);
}

}  // namespace me
