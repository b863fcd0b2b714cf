// The "System" natives of the device services this platform does not have
// (vibration, game centre, gamepads), which always report absence, and the
// XBUTTON_* constants.
#include "platform/natives.h"
#include "core/binding.h"

namespace me {

namespace {

// Each query native pushes one value and returns 1, the number of results handed back to the
// script; this one always answers false.
SQInteger system_is_vibration_available(HSQUIRRELVM v) {
    sq_pushbool(v, SQFalse);
    return 1;
}

SQInteger system_is_game_center_available(HSQUIRRELVM v) {
    sq_pushbool(v, SQFalse);
    return 1;
}

// The id is read only to check that argument 2 is a string. A wrong type returns the script error;
// otherwise the answer is false whatever the id.
SQInteger system_is_game_center_achievement_completed(HSQUIRRELVM v) {
    const char* id = nullptr;
    if (!read_string(v, 2, &id)) return script_error(v, k_expecting_string);
    sq_pushbool(v, SQFalse);
    return 1;
}

// Uses the same argument check as above, and the progress reported is always 0.0.
SQInteger system_get_game_center_achievement_progress(HSQUIRRELVM v) {
    const char* id = nullptr;
    if (!read_string(v, 2, &id)) return script_error(v, k_expecting_string);
    sq_pushfloat(v, 0.0f);
    return 1;
}

// Both arguments are checked in order, id first and then progress, so the first wrong one decides
// the error. Nothing is stored, and returning 0 gives the script no value.
SQInteger system_submit_game_center_achievement_progress(HSQUIRRELVM v) {
    const char* id = nullptr;
    float progress = 0.0f;
    if (!read_string(v, 2, &id)) return script_error(v, k_expecting_string);
    if (!read_float(v, 3, &progress)) return script_error(v, k_expecting_float);
    return 0;
}

// The pad index must be an integer, but no index is ever reported as connected.
SQInteger system_is_xinput_controller_connected(HSQUIRRELVM v) {
    int32_t pad = 0;
    if (!read_int(v, 2, &pad)) return script_error(v, k_expecting_integer);
    sq_pushbool(v, SQFalse);
    return 1;
}

// is_xbutton_down, was_xbutton_pressed, was_xbutton_released: no pad is ever
// connected.
SQInteger system_xbutton_state(HSQUIRRELVM v) {
    // Pad and button are both checked, and a failure on either gives the same integer error.
    int32_t pad = 0, button = 0;
    if (!read_int(v, 2, &pad) || !read_int(v, 3, &button)) return script_error(v, k_expecting_integer);
    sq_pushbool(v, SQFalse);
    return 1;
}

// Each name becomes a constant equal to its index in this array: XBUTTON_A is 0 and
// XBUTTON_DPAD_UP is 10. Inserting or reordering entries changes the values scripts see.
const char* const k_xbutton_names[] = {
    "XBUTTON_A",
    "XBUTTON_B",
    "XBUTTON_X",
    "XBUTTON_Y",
    "XBUTTON_START",
    "XBUTTON_BACK",
    "XBUTTON_LEFT_THUMB",
    "XBUTTON_RIGHT_THUMB",
    "XBUTTON_LEFT_SHOULDER",
    "XBUTTON_RIGHT_SHOULDER",
    "XBUTTON_DPAD_UP",
    "XBUTTON_DPAD_DOWN",
    "XBUTTON_DPAD_LEFT",
    "XBUTTON_DPAD_RIGHT",
    "XBUTTON_LEFT_TRIGGER",
    "XBUTTON_RIGHT_TRIGGER",
    "XBUTTON_LEFT_THUMB_UP",
    "XBUTTON_LEFT_THUMB_DOWN",
    "XBUTTON_LEFT_THUMB_LEFT",
    "XBUTTON_LEFT_THUMB_RIGHT",
    "XBUTTON_RIGHT_THUMB_UP",
    "XBUTTON_RIGHT_THUMB_DOWN",
    "XBUTTON_RIGHT_THUMB_LEFT",
    "XBUTTON_RIGHT_THUMB_RIGHT",
};

// The natives check their own arguments (count 0, no mask), so that a wrong
// type gets the engine's error text rather than the VM's.
const NativeDef k_device_service_natives[] = {
    {"is_vibration_available", system_is_vibration_available, 0, nullptr},
    {"vibrate", native_do_nothing, 0, nullptr},
    {"is_game_center_available", system_is_game_center_available, 0, nullptr},
    {"is_game_center_achievement_completed", system_is_game_center_achievement_completed, 0, nullptr},
    {"get_game_center_achievement_progress", system_get_game_center_achievement_progress, 0, nullptr},
    {"submit_game_center_achievement_progress", system_submit_game_center_achievement_progress, 0, nullptr},
    {"show_game_center_achievements", native_do_nothing, 0, nullptr},
    {"is_xinput_controller_connected", system_is_xinput_controller_connected, 0, nullptr},
    {"is_xbutton_down", system_xbutton_state, 0, nullptr},
    {"was_xbutton_pressed", system_xbutton_state, 0, nullptr},
    {"was_xbutton_released", system_xbutton_state, 0, nullptr},
};

}  // namespace

void register_device_service_natives() {
    register_natives(get_or_create_root_table("System"), k_device_service_natives);
    // The count comes from the array size, so added names are registered with no other change.
    for (int i = 0; i < static_cast<int>(sizeof k_xbutton_names / sizeof k_xbutton_names[0]); ++i)
        set_constant(k_xbutton_names[i], i);
}

}  // namespace me
