// The registrars of the application layer's script natives, and the one
// ordered list that registers the whole engine API.
#pragma once
#include "core/script_object.h"

namespace me {

// Every module's natives, classes and constants in their fixed order (the
// "System" table, the key constants, EngineObject and the small engine
// classes, then the module registrars). Handed to ScriptHost::start_vm.
void register_engine_api();

// Rows of the "System" table: get_fps, request_quit.
void register_engine_system_rows(const ScriptObject& system);

}  // namespace me
