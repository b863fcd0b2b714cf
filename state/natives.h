// The registrars of the world state's script natives, called in the engine's
// one ordered registration list (app/script_api.cpp).
#pragma once
#include "core/script_object.h"

namespace me {

// Classes.
void register_state_object_class();  // StateObject (constructor, is_static)

// Rows of the "Network" table, in this order: register_state_class,
// creating_map, map_created, destroying_map, map_destroyed, save_state,
// is_state, get_state_crc, delete_state, delete_all_states,
// load_world_object, rollback.
void register_world_state_network_rows(const ScriptObject& network);
// Rows of the "Network" table: tick_pregame, tick_postgame.
void register_world_state_tick_rows(const ScriptObject& network);
// Row of the "Network" table: send_state.
void register_state_transfer_network_rows(const ScriptObject& network);
// Rows of the "Network" table: replay_create ... replay_close_element.
void register_replay_network_rows(const ScriptObject& network);

}  // namespace me
