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

}  // namespace me
