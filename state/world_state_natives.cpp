// "Network" rows of the world state: thin adapters onto the world-state
// manager. Slot indices and levels are integers, or floats truncated toward
// zero, read at 64 bits so that range checks see the value the script passed.
#include "core/binding.h"
#include "state/natives.h"
#include "state/world_state.h"

namespace me {

namespace {

// Argument 2 is the first script argument, since Squirrel passes the receiver at index 1; a
// non-string is a script error before the manager is touched, and without a manager the call does
// nothing.
SQInteger native_register_state_class(HSQUIRRELVM v) {
    const char* name = nullptr;
    if (!read_string(v, 2, &name)) return script_error(v, k_expecting_string);
    if (g_world_state) g_world_state->register_state_class(name);
    return 0;
}

// Both arguments are read before anything runs, so a bad level refuses the save even when the slot
// is good; bounds on the slot are left to the manager.
SQInteger native_save_state(HSQUIRRELVM v) {
    int64_t slot = 0, level = 0;
    if (!read_number_as_int64(v, 2, &slot) || !read_number_as_int64(v, 3, &level))
        return script_error(v, k_expecting_integer);
    if (g_world_state) g_world_state->save_state(slot, level);
    return 0;
}

// With no manager every slot reads as absent (false) rather than raising an error.
SQInteger native_is_state(HSQUIRRELVM v) {
    int64_t slot = 0;
    if (!read_number_as_int64(v, 2, &slot)) return script_error(v, k_expecting_integer);
    return push_bool(v, g_world_state && g_world_state->is_state(slot));
}

// 0 stands for the CRC when there is no manager.
SQInteger native_get_state_crc(HSQUIRRELVM v) {
    int64_t slot = 0;
    if (!read_number_as_int64(v, 2, &slot)) return script_error(v, k_expecting_integer);
    return push_int(v, g_world_state ? g_world_state->get_state_crc(slot) : 0);
}

SQInteger native_delete_state(HSQUIRRELVM v) {
    int64_t slot = 0;
    if (!read_number_as_int64(v, 2, &slot)) return script_error(v, k_expecting_integer);
    if (g_world_state) g_world_state->delete_state(slot);
    return 0;
}

// Pushes the manager's result, so a script sees false both for a refused slot and when no manager
// exists.
SQInteger native_load_world_object(HSQUIRRELVM v) {
    int64_t slot = 0;
    if (!read_number_as_int64(v, 2, &slot)) return script_error(v, k_expecting_integer);
    return push_bool(v, g_world_state && g_world_state->load_world_object(slot));
}

// The manager's success flag is not pushed; the native returns 0, so the script call yields no
// value.
SQInteger native_rollback(HSQUIRRELVM v) {
    int64_t slot = 0;
    if (!read_number_as_int64(v, 2, &slot)) return script_error(v, k_expecting_integer);
    if (g_world_state) g_world_state->rollback(slot);
    return 0;
}

// Transition and delete_all_states rows take no arguments and go through service_call on
// g_world_state; the others parse their arguments in the natives above.
const NativeDef k_world_state_rows[] = {
    {"register_state_class", native_register_state_class, 0, nullptr},
    {"creating_map", service_call<g_world_state, &WorldStateManager::creating_map>, 0, nullptr},
    {"map_created", service_call<g_world_state, &WorldStateManager::map_created>, 0, nullptr},
    {"destroying_map", service_call<g_world_state, &WorldStateManager::destroying_map>, 0, nullptr},
    {"map_destroyed", service_call<g_world_state, &WorldStateManager::map_destroyed>, 0, nullptr},
    {"save_state", native_save_state, 0, nullptr},
    {"is_state", native_is_state, 0, nullptr},
    {"get_state_crc", native_get_state_crc, 0, nullptr},
    {"delete_state", native_delete_state, 0, nullptr},
    {"delete_all_states", service_call<g_world_state, &WorldStateManager::delete_all_states>, 0, nullptr},
    {"load_world_object", native_load_world_object, 0, nullptr},
    {"rollback", native_rollback, 0, nullptr},
};

// Kept apart from the other rows so that the tick pair is registered by its own call.
const NativeDef k_world_state_tick_rows[] = {
    {"tick_pregame", service_call<g_world_state, &WorldStateManager::tick_pregame>, 0, nullptr},
    {"tick_postgame", service_call<g_world_state, &WorldStateManager::tick_postgame>, 0, nullptr},
};

}  // namespace

void register_world_state_network_rows(const ScriptObject& network) { register_natives(network, k_world_state_rows); }

void register_world_state_tick_rows(const ScriptObject& network) { register_natives(network, k_world_state_tick_rows); }

}  // namespace me
