// The registrars of the platform's script natives, called in the engine's
// one ordered registration list (app/script_api.cpp).
#pragma once
#include "core/script_object.h"

namespace me {

// Classes.
void register_sound_channel_class();  // SoundChannel

// Rows of the "System" table.
void register_platform_system_rows(const ScriptObject& system);     // window activation, video mode
void register_input_system_rows(const ScriptObject& system);        // key states, pointers, joystick
void register_sound_system_rows(const ScriptObject& system);        // sound categories, music
void register_os_services_system_rows(const ScriptObject& system);  // open_url, clipboard

// The device-service and gamepad natives of the "System" table and the
// XBUTTON_* constants (registered after the other modules).
void register_device_service_natives();

}  // namespace me
