// "System" rows of input polling: key states, pointers and the joystick.
#include "core/app_state.h"
#include "platform/natives.h"
#include "core/binding.h"

namespace me {

namespace {

// The key code argument tested against `k_bits` of its state byte (any state
// when k_bits is 0); the integer error when it is not a number. Codes outside
// the table have no state.
template <uint8_t k_bits>
SQInteger system_key_state(HSQUIRRELVM v) {
    int64_t code = 0;
    if (!read_number_as_int64(v, 2, &code)) return script_error(v, k_expecting_integer);
    const uint8_t state = code >= 0 && code < k_key_state_count ? g_app->key_states[code] : 0;
    return push_bool(v, k_bits ? (state & k_bits) != 0 : state != 0);
}

SQInteger system_get_mouse_position(HSQUIRRELVM v) { return push_pair(v, g_app->mouse_x, g_app->mouse_y); }

SQInteger system_get_mouse_delta(HSQUIRRELVM v) { return push_pair(v, g_app->mouse_dx, g_app->mouse_dy); }

SQInteger system_get_touch_position(HSQUIRRELVM v) {
    int64_t index = 0;
    if (!read_number_as_int64(v, 2, &index)) return script_error(v, k_expecting_integer);
    if (index < 0 || index > 3) return push_pair(v, 0.0f, 0.0f);
    const Pointer& p = g_app->touches[index];
    return push_pair(v, p.x, p.y);
}

SQInteger system_iphone_override_mouse_position(HSQUIRRELVM v) {
    float p[2];
    SQInteger position = 2;
    if (read_vec2_argument(v, p, &position) < 0) return SQ_ERROR;
    g_app->mouse_x = p[0];
    g_app->mouse_y = p[1];
    return 0;
}

SQInteger system_get_joystick_direction(HSQUIRRELVM v) { return push_pair(v, 0.0f, 0.0f); }

const NativeDef k_input_system_rows[] = {
    {"is_key_down", system_key_state<KEY_HELD>, 0, nullptr},
    {"was_key_pressed", system_key_state<KEY_PRESSED>, 0, nullptr},
    {"was_key_released", system_key_state<KEY_RELEASED>, 0, nullptr},
    {"was_key_down", system_key_state<0>, 0, nullptr},
    {"get_mouse_position", system_get_mouse_position, 0, nullptr},
    {"get_mouse_delta", system_get_mouse_delta, 0, nullptr},
    {"get_touch_position", system_get_touch_position, 0, nullptr},
    {"iphone_override_mouse_position", system_iphone_override_mouse_position, 0, nullptr},
    {"get_joystick_direction", system_get_joystick_direction, 0, nullptr},
};

}  // namespace

void register_input_system_rows(const ScriptObject& system) { register_natives(system, k_input_system_rows); }

}  // namespace me
