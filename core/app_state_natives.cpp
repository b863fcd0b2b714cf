// "System" rows of the application state: text colours, the screen size
// and the engine's own random generator.
#include "core/app_state.h"
#include "core/natives.h"
#include "core/binding.h"

namespace me {

namespace {

SQInteger system_set_text_color(HSQUIRRELVM v) {
    int32_t index = 0;
    if (!read_number_as_int(v, 2, &index)) return script_error(v, k_expecting_integer);
    if (index < 0 || index > 9) {
        String text("Invalid text color index %1.");
        text.arg_int(index);
        return script_error(v, text);
    }
    float color[4];
    SQInteger position = 3;
    if (read_vec4_argument(v, color, &position) < 0) return SQ_ERROR;
    for (int i = 0; i < 4; ++i) g_app->text_colors[index][i] = color[i] * (1.0f / 255.0f);
    return 0;
}

SQInteger system_get_screen_size(HSQUIRRELVM v) {
    return push_pair(v, static_cast<float>(g_app->screen_width), static_cast<float>(g_app->screen_height));
}

SQInteger system_get_random_int(HSQUIRRELVM v) {
    int32_t min = 0, max = 0;
    if (!read_number_as_int(v, 2, &min) || !read_number_as_int(v, 3, &max)) return script_error(v, k_expecting_integer);
    return push_int(v, random_output_to_int(g_app->random.next(), min, max));
}

SQInteger system_get_random_float(HSQUIRRELVM v) {
    if (sq_gettop(v) < 2) return push_float(v, random_output_to_unit_float(g_app->random.next()));
    float min = 0.0f, max = 0.0f;
    if (!read_float(v, 2, &min) || !read_float(v, 3, &max)) return script_error(v, k_expecting_float);
    if (min > max) return script_error(v, k_expecting_ordered_range);
    return push_float(v, min + random_output_to_unit_float(g_app->random.next()) * (max - min));
}

const NativeDef k_app_state_system_rows[] = {
    {"set_text_color", system_set_text_color, 0, nullptr},
    {"get_screen_size", system_get_screen_size, 0, nullptr},
    {"get_random_int", system_get_random_int, 0, nullptr},
    {"get_random_float", system_get_random_float, 0, nullptr},
};

}  // namespace

void register_app_state_system_rows(const ScriptObject& system) { register_natives(system, k_app_state_system_rows); }

}  // namespace me
