// "System" rows of the application state: the screen size and the engine's
// own random generator.
#include "core/app_state.h"
#include "core/natives.h"
#include "core/binding.h"

namespace me {

namespace {

SQInteger system_get_screen_size(HSQUIRRELVM v) {
    return push_pair(v, static_cast<float>(g_app->screen_width), static_cast<float>(g_app->screen_height));
}

SQInteger system_get_random_int(HSQUIRRELVM v) {
    int32_t min = 0, max = 0;
    // Floats are truncated toward zero and saturated to 32 bits; a missing or non-numeric bound
    // raises the integer error.
    if (!read_number_as_int(v, 2, &min) || !read_number_as_int(v, 3, &max)) return script_error(v, k_expecting_integer);
    return push_int(v, random_int_in_range(min, max));
}

SQInteger system_get_random_float(HSQUIRRELVM v) {
    // With nothing after `this`, it returns the generator's unit float instead of reading a range.
    if (sq_gettop(v) < 2) return push_float(v, g_app->random.unit_float());
    float min = 0.0f, max = 0.0f;
    if (!read_float(v, 2, &min) || !read_float(v, 3, &max)) return script_error(v, k_expecting_float);
    // Equal bounds pass; only min above max is refused.
    if (min > max) return script_error(v, k_expecting_ordered_range);
    return push_float(v, random_float_in_range(min, max));
}

// Every row has param_count 0 and no type mask, so each native checks its own arguments.
const NativeDef k_app_state_system_rows[] = {
    {"get_screen_size", system_get_screen_size, 0, nullptr},
    {"get_random_int", system_get_random_int, 0, nullptr},
    {"get_random_float", system_get_random_float, 0, nullptr},
};

}  // namespace

// A TableRowsRegistrar: adds these rows to whatever table it is given.
void register_app_state_system_rows(const ScriptObject& system) { register_natives(system, k_app_state_system_rows); }

}  // namespace me
