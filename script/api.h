// The script API: everything scripts see, registered once in a fixed order
// when the VM starts (init_script_api in script/script_host.h).
#pragma once
#include <cstdint>

namespace me {

// The engine's natives, classes and constants in their order (System table,
// key constants, EngineObject and the small engine classes, then the module
// registrars of every subsystem).
void register_engine_api();

// The KEY_*, MOUSE_*, JOY_* and TOUCH_* constants.
void register_key_constants();
struct KeyConstant {
    const char* name;
    int32_t value;
};
// The published key constants, in registration order.
const KeyConstant* key_constants(int* count);

// The "System" table (script/system_natives.cpp).
void register_system_table();
// EngineObject (set_owner, get_owner) and ResourceObject
// (script/engine_object_natives.cpp).
void register_engine_object_class();
void register_resource_object_class();
// SoundChannel, View2d, Camera (beside their objects).
void register_sound_channel_class();
void register_view2d_class();
void register_camera_class();

}  // namespace me
