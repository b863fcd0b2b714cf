// The registrars of core's script natives, called in the engine's one
// ordered registration list (app/script_api.cpp).
#pragma once
#include <cstdint>

#include "core/script_object.h"

namespace me {

// Classes.
void register_engine_object_class();    // EngineObject: set_owner, get_owner
void register_resource_object_class();  // ResourceObject
void register_http_post_class();        // HTTPPost
void register_file_class();             // File
void register_game_object_class();      // GameObject
void register_random_classes();         // RandomGenerator, PerlinNoise
void register_curve_class();            // Curve (after ResourceObject)
// The global math functions (vec2, fixed_mul, quaternion_*, ...).
void register_math_natives();

// The KEY_*, MOUSE_*, JOY_* and TOUCH_* constants.
void register_key_constants();
struct KeyConstant {
    const char* name;
    int32_t value;
};
// The published key constants, in registration order.
const KeyConstant* key_constants(int* count);

// Rows of the "System" table.
void register_log_system_rows(const ScriptObject& system);
void register_text_system_rows(const ScriptObject& system);
void register_cvar_system_rows(const ScriptObject& system);
void register_clock_system_rows(const ScriptObject& system);
void register_app_state_system_rows(const ScriptObject& system);
void register_rotation_system_rows(const ScriptObject& system);
void register_resource_cache_system_rows(const ScriptObject& system);

}  // namespace me
