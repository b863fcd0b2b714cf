// The registrars of the script host's natives, called in the engine's one
// ordered registration list (app/script_api.cpp).
#pragma once
#include "core/script_object.h"

namespace me {

// Rows of the "System" table: load_script, run_script, the last compile
// error, test and debug_point.
void register_script_host_system_rows(const ScriptObject& system);

}  // namespace me
