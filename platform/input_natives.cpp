// "System" rows of input polling: key states, pointers and the joystick.
#include "core/app_state.h"
#include "platform/natives.h"
#include "script/binding.h"

namespace me {

namespace {

// The state byte of the key code argument; false (after raising the error)
// when it is not a number. Codes outside the table have no state.
bool key_state_argument(HSQUIRRELVM v, uint8_t* state) {
    int64_t code = 0;
    if (!read_number_as_int64(v, 2, &code)) return false;
    *state = code >= 0 && code < KEY_STATE_COUNT ? g_app->key_states[static_cast<int>(code)] : 0;
    return true;
}

SQInteger system_is_key_down(HSQUIRRELVM v) {
    uint8_t s = 0;
    if (!key_state_argument(v, &s)) return script_error(v, k_expecting_integer);
    return push_bool(v, s & KEY_HELD);
}

SQInteger system_was_key_pressed(HSQUIRRELVM v) {
    uint8_t s = 0;
    if (!key_state_argument(v, &s)) return script_error(v, k_expecting_integer);
    return push_bool(v, s & KEY_PRESSED);
}

SQInteger system_was_key_released(HSQUIRRELVM v) {
    uint8_t s = 0;
    if (!key_state_argument(v, &s)) return script_error(v, k_expecting_integer);
    return push_bool(v, s & KEY_RELEASED);
}

SQInteger system_was_key_down(HSQUIRRELVM v) {
    uint8_t s = 0;
    if (!key_state_argument(v, &s)) return script_error(v, k_expecting_integer);
    return push_bool(v, s != 0);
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
    {"is_key_down", system_is_key_down, 0, nullptr},
    {"was_key_pressed", system_was_key_pressed, 0, nullptr},
    {"was_key_released", system_was_key_released, 0, nullptr},
    {"was_key_down", system_was_key_down, 0, nullptr},
    {"get_mouse_position", system_get_mouse_position, 0, nullptr},
    {"get_mouse_delta", system_get_mouse_delta, 0, nullptr},
    {"get_touch_position", system_get_touch_position, 0, nullptr},
    {"iphone_override_mouse_position", system_iphone_override_mouse_position, 0, nullptr},
    {"get_joystick_direction", system_get_joystick_direction, 0, nullptr},
};

}  // namespace

void register_input_system_rows(const ScriptObject& system) { register_natives(system, k_input_system_rows); }

}  // namespace me
