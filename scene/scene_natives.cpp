// Script class "Scene".
#include "render/camera.h"
#include "render/view2d.h"
#include "scene/natives.h"
#include "scene/scene.h"
#include "core/binding.h"

namespace me {

namespace {

SQInteger scene_render(HSQUIRRELVM v) {
    if (!check_self<Scene>(v) || !check_instance<Camera>(v, 2)) return SQ_ERROR;
    return 0;
}

// Self must be a Scene and argument 2 a View2d; either check failing returns SQ_ERROR before the
// scene's view is touched.
SQInteger scene_set_view(HSQUIRRELVM v) {
    Scene* scene = check_self<Scene>(v);
    if (!scene) return SQ_ERROR;
    View2d* view = check_instance<View2d>(v, 2);
    if (!view) return SQ_ERROR;
    scene->set_view(view);
    return 0;
}

// A non-integer argument and a layer the scene refuses each raise a script error, and nothing is
// sorted.
SQInteger scene_sort_layer(HSQUIRRELVM v) {
    Scene* scene = check_self<Scene>(v);
    if (!scene) return SQ_ERROR;
    int32_t layer;
    if (!read_int(v, 2, &layer)) return script_error(v, k_expecting_integer);
    // A layer outside the table addresses no list.
    if (!scene->sort_layer(layer)) return script_error(v, "Layer out of range (-16 to 16).");
    return 0;
}

// Each entry gives the script name, the native, the argument count (self included) and a Squirrel
// type mask; "update" takes its step as a float or an integer.
const NativeDef k_scene_natives[] = {
    {"constructor", construct_on_heap<Scene>, 1, "x"},
    {"render", scene_render, 2, "xx"},
    {"render_2d", call_method<Scene, &Scene::render_2d>, 0, "."},
    {"update", set_float<Scene, &Scene::update>, 2, "xf|i"},
    {"set_view", scene_set_view, 2, "xx"},
    {"sort_layer", scene_sort_layer, 2, "xi"},
};

}  // namespace

// Registers the engine's Scene class, then attaches every entry of the table above to it as a
// script method.
void register_scene_class() {
    register_natives(register_engine_class(Scene::class_record, 0), k_scene_natives);
}

}  // namespace me
