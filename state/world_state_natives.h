// The world-state rows of the "Network" script table and the script class
// StateObject.
#pragma once
#include <cstddef>

#include "script/binding.h"

namespace me {

// register_state_class, creating_map, map_created, destroying_map,
// map_destroyed, save_state, is_state, get_state_crc, delete_state,
// delete_all_states, load_world_object, rollback (in this order).
const NativeDef* world_state_native_rows(size_t* count);
// tick_pregame, tick_postgame.
const NativeDef* world_state_tick_native_rows(size_t* count);
// The script class StateObject: constructor and is_static.
void register_state_object_class();

}  // namespace me
