// The registrars of the network layer's script natives, called in the
// engine's one ordered registration list (app/script_api.cpp).
#pragma once
#include "core/script_object.h"

namespace me {

// Rows of the "Network" table: init_default_handler ... send_message.
void register_connection_network_rows(const ScriptObject& network);
// Rows of the "Network" table: log, log_discard_all_frames,
// log_discard_frames, log_ack_frames.
void register_network_log_rows(const ScriptObject& network);

// Rows whose behaviour belongs to modules that are not part of the build
// yet. Each native is registered under its own name, in its place, and fails
// with the script error "Network.<name> is not available in this build.".
// A module that brings the real rows replaces its group in the list.
void register_unavailable_state_network_rows(const ScriptObject& network);       // register_state_class ... rollback
void register_unavailable_send_state_network_row(const ScriptObject& network);   // send_state
void register_unavailable_tick_network_rows(const ScriptObject& network);        // tick_pregame, tick_postgame

}  // namespace me
