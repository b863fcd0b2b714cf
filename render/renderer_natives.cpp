// "System" rows of the renderer: clearing the screen and the triangle count.
#include "render/natives.h"
#include "render/renderer.h"
#include "core/binding.h"

namespace me {

namespace {

SQInteger system_set_clear_screen(HSQUIRRELVM v) {
    // Read by truth value: null, false, 0 and 0.0 turn clearing off.
    const bool on = arg_type(v, 2) != OT_NULL && read_truth(v, 2);
    if (g_renderer) g_renderer->clear_screen = on;
    return 0;
}

SQInteger system_set_clear_color(HSQUIRRELVM v) {
    float color[4];
    SQInteger position = 2;
    if (read_vec4_argument(v, color, &position) < 0) return SQ_ERROR;
    if (g_renderer)
        for (int i = 0; i < 4; ++i) g_renderer->clear_color[i] = color[i];
    return 0;
}

SQInteger system_get_rendered_triangle_count(HSQUIRRELVM v) {
    return push_int(v, g_renderer ? g_renderer->triangles_last_frame : 0);
}

const NativeDef k_renderer_system_rows[] = {
    {"set_clear_screen", system_set_clear_screen, 0, nullptr},
    {"set_clear_color", system_set_clear_color, 0, nullptr},
    {"get_rendered_triangle_count", system_get_rendered_triangle_count, 0, nullptr},
};

}  // namespace

void register_renderer_system_rows(const ScriptObject& system) { register_natives(system, k_renderer_system_rows); }

}  // namespace me
