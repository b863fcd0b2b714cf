// "Network" natives of the world state, and the script class StateObject.
#include "state/world_state_natives.h"

#include "state/state_object.h"
#include "state/world_state.h"

namespace me {

namespace {

const char k_expecting_integer[] = "Expecting integer.";

// A slot index or level: an integer, or a float truncated toward zero. Kept
// at 64 bits so that range checks see the value the script passed.
bool read_slot_argument(HSQUIRRELVM v, SQInteger index, int64_t* out) {
    if (read_int64(v, index, out)) return true;
    int32_t narrowed = 0;
    if (!read_number_as_int(v, index, &narrowed)) return false;
    *out = narrowed;
    return true;
}

// Without a manager (it is created at start-up) the natives do nothing.
#define REQUIRE_MANAGER() \
    if (!g_world_state) return 0

SQInteger native_register_state_class(HSQUIRRELVM v) {
    const char* name = nullptr;
    if (!read_string(v, 2, &name)) return script_error(v, "Expecting string.");
    REQUIRE_MANAGER();
    g_world_state->register_state_class(name);
    return 0;
}

template <void (WorldStateManager::*Operation)()>
SQInteger native_transition(HSQUIRRELVM v) {
    REQUIRE_MANAGER();
    (g_world_state->*Operation)();
    return 0;
}

SQInteger native_save_state(HSQUIRRELVM v) {
    int64_t slot = 0, level = 0;
    if (!read_slot_argument(v, 2, &slot) || !read_slot_argument(v, 3, &level))
        return script_error(v, k_expecting_integer);
    REQUIRE_MANAGER();
    g_world_state->save_state(slot, level);
    return 0;
}

SQInteger native_is_state(HSQUIRRELVM v) {
    int64_t slot = 0;
    if (!read_slot_argument(v, 2, &slot)) return script_error(v, k_expecting_integer);
    sq_pushbool(v, g_world_state && g_world_state->is_state(slot));
    return 1;
}

SQInteger native_get_state_crc(HSQUIRRELVM v) {
    int64_t slot = 0;
    if (!read_slot_argument(v, 2, &slot)) return script_error(v, k_expecting_integer);
    sq_pushinteger(v, g_world_state ? static_cast<SQInteger>(g_world_state->get_state_crc(slot)) : 0);
    return 1;
}

SQInteger native_delete_state(HSQUIRRELVM v) {
    int64_t slot = 0;
    if (!read_slot_argument(v, 2, &slot)) return script_error(v, k_expecting_integer);
    REQUIRE_MANAGER();
    g_world_state->delete_state(slot);
    return 0;
}

SQInteger native_load_world_object(HSQUIRRELVM v) {
    int64_t slot = 0;
    if (!read_slot_argument(v, 2, &slot)) return script_error(v, k_expecting_integer);
    sq_pushbool(v, g_world_state && g_world_state->load_world_object(slot));
    return 1;
}

SQInteger native_rollback(HSQUIRRELVM v) {
    int64_t slot = 0;
    if (!read_slot_argument(v, 2, &slot)) return script_error(v, k_expecting_integer);
    REQUIRE_MANAGER();
    g_world_state->rollback(slot);
    return 0;
}

const NativeDef k_state_rows[] = {
    {"register_state_class", native_register_state_class, 0, nullptr},
    {"creating_map", native_transition<&WorldStateManager::creating_map>, 0, nullptr},
    {"map_created", native_transition<&WorldStateManager::map_created>, 0, nullptr},
    {"destroying_map", native_transition<&WorldStateManager::destroying_map>, 0, nullptr},
    {"map_destroyed", native_transition<&WorldStateManager::map_destroyed>, 0, nullptr},
    {"save_state", native_save_state, 0, nullptr},
    {"is_state", native_is_state, 0, nullptr},
    {"get_state_crc", native_get_state_crc, 0, nullptr},
    {"delete_state", native_delete_state, 0, nullptr},
    {"delete_all_states", native_transition<&WorldStateManager::delete_all_states>, 0, nullptr},
    {"load_world_object", native_load_world_object, 0, nullptr},
    {"rollback", native_rollback, 0, nullptr},
};

const NativeDef k_tick_rows[] = {
    {"tick_pregame", native_transition<&WorldStateManager::tick_pregame>, 0, nullptr},
    {"tick_postgame", native_transition<&WorldStateManager::tick_postgame>, 0, nullptr},
};

SQInteger state_object_constructor(HSQUIRRELVM v) {
    // A second call on a built instance changes nothing (no second registration).
    return construct_in_place<StateObject>(v);
}

SQInteger state_object_is_static(HSQUIRRELVM v) {
    StateObject* self = get_instance<StateObject>(v, 1);
    const StateClassRecord* record = self && g_world_state ? g_world_state->class_of(self) : nullptr;
    if (!self) return script_error(v, "Expecting StateObject");
    sq_pushbool(v, record && record->static_class);
    return 1;
}

const NativeDef k_state_object_natives[] = {
    {"constructor", state_object_constructor, 1, "x"},
    {"is_static", state_object_is_static, 0, nullptr},
};

}  // namespace

const NativeDef* world_state_native_rows(size_t* count) {
    *count = sizeof k_state_rows / sizeof k_state_rows[0];
    return k_state_rows;
}

const NativeDef* world_state_tick_native_rows(size_t* count) {
    *count = sizeof k_tick_rows / sizeof k_tick_rows[0];
    return k_tick_rows;
}

void register_state_object_class() {
    register_natives(register_engine_class(StateObject::class_record, sizeof(StateObject)), k_state_object_natives);
}

}  // namespace me
