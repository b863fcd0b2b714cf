// Script class "Camera".
#include "render/camera.h"
#include "render/natives.h"
#include "core/binding.h"

namespace me {

namespace {

const char k_expecting[] = "Expecting Camera";

template <void (Camera::*Set)(float, float)>
SQInteger camera_set_vec2(HSQUIRRELVM v) {
    Camera* camera = get_instance<Camera>(v, 1);
    if (!camera) return script_error(v, k_expecting);
    Vec2 p;
    SQInteger position = 2;
    if (read_vec2_argument(v, &p, &position) < 0) return SQ_ERROR;
    (camera->*Set)(p.x, p.y);
    return 0;
}

template <void (Camera::*Set)(float)>
SQInteger camera_set_float(HSQUIRRELVM v) {
    Camera* camera = get_instance<Camera>(v, 1);
    if (!camera) return script_error(v, k_expecting);
    float value = 0.0f;
    if (!read_float(v, 2, &value)) return script_error(v, "Expecting float.");
    (camera->*Set)(value);
    return 0;
}

template <float Camera::*Field>
SQInteger camera_get_float(HSQUIRRELVM v) {
    Camera* camera = get_instance<Camera>(v, 1);
    if (!camera) return script_error(v, k_expecting);
    sq_pushfloat(v, camera->*Field);
    return 1;
}

SQInteger camera_fit_viewport_to_screen(HSQUIRRELVM v) {
    Camera* camera = get_instance<Camera>(v, 1);
    if (!camera) return script_error(v, k_expecting);
    camera->fit_viewport_to_screen();
    return 0;
}

SQInteger camera_set_position(HSQUIRRELVM v) {
    Camera* camera = get_instance<Camera>(v, 1);
    if (!camera) return script_error(v, k_expecting);
    Vec3 p;
    SQInteger position = 2;
    if (read_vec3_argument(v, &p, &position) < 0) return SQ_ERROR;
    camera->set_position(p);
    return 0;
}

SQInteger camera_set_orientation(HSQUIRRELVM v) {
    Camera* camera = get_instance<Camera>(v, 1);
    if (!camera) return script_error(v, k_expecting);
    Quaternion q;
    SQInteger position = 2;
    if (read_vec4_argument(v, &q, &position) < 0) return SQ_ERROR;
    camera->set_orientation(q);
    return 0;
}

SQInteger camera_get_orientation(HSQUIRRELVM v) {
    Camera* camera = get_instance<Camera>(v, 1);
    if (!camera) return script_error(v, k_expecting);
    push_quaternion(v, camera->orientation);
    return 1;
}

SQInteger camera_get_position(HSQUIRRELVM v) {
    Camera* camera = get_instance<Camera>(v, 1);
    if (!camera) return script_error(v, k_expecting);
    push_vec3(v, camera->position);
    return 1;
}

SQInteger camera_screen_to_eye(HSQUIRRELVM v) {
    Camera* camera = get_instance<Camera>(v, 1);
    if (!camera) return script_error(v, k_expecting);
    Vec2 p;
    SQInteger position = 2;
    if (read_vec2_argument(v, &p, &position) < 0) return SQ_ERROR;
    const SQObjectType t = position <= sq_gettop(v) ? sq_gettype(v, position) : OT_NULL;
    float depth = 0.0f;
    if ((t != OT_INTEGER && t != OT_FLOAT) || !read_float(v, position, &depth))
        return script_error(v, "Expecting float.");
    push_vec3(v, camera->screen_to_eye(p, depth));
    return 1;
}

const NativeDef k_camera_natives[] = {
    {"constructor", construct_on_heap<Camera>, 1, "x"},
    {"set_viewport_position", camera_set_vec2<&Camera::set_viewport_position>, -2, "xf|i|x"},
    {"set_viewport_size", camera_set_vec2<&Camera::set_viewport_size>, -2, "xf|i|x|a"},
    {"fit_viewport_to_screen", camera_fit_viewport_to_screen, 1, "x"},
    {"set_canvas_size", camera_set_vec2<&Camera::set_canvas_size>, -1, "x"},
    {"set_fov_angles", camera_set_vec2<&Camera::set_fov_angles>, -2, "xf|i|x"},
    {"set_near_plane", camera_set_float<&Camera::set_near_plane>, 2, "xf|i"},
    {"set_far_plane", camera_set_float<&Camera::set_far_plane>, 2, "xf|i"},
    {"get_near_plane", camera_get_float<&Camera::near_plane>, 1, "x"},
    {"get_far_plane", camera_get_float<&Camera::far_plane>, 1, "x"},
    {"set_position", camera_set_position, -1, "x"},
    {"set_orientation", camera_set_orientation, -1, "x"},
    {"get_orientation", camera_get_orientation, 1, "x"},
    {"get_position", camera_get_position, 1, "x"},
    {"screen_to_eye", camera_screen_to_eye, -1, "x"},
};

}  // namespace

void register_camera_class() {
    register_natives(register_engine_class(Camera::class_record, 0), k_camera_natives);
}

}  // namespace me
