// The whole script API in its one fixed order. Scripts compiled afterwards
// see the constants at compile time, and a class can only derive from a
// class registered before it. A new module adds its registrar here, in its
// place; everything else it registers stays in its own folder.
#include "app/natives.h"
#include "clip/natives.h"
#include "core/natives.h"
#include "net/natives.h"
#include "platform/natives.h"
#include "render/natives.h"
#include "scene/natives.h"
#include "core/binding.h"
#include "script/natives.h"
#include "simpleui/natives.h"
#include "state/natives.h"

namespace me {

// The StateObject class, then the "Network" table composed from the row
// groups of the modules that own them, in the table's fixed order.
static void register_network_api() {
    register_state_object_class();
    register_composed_table("Network", {
                                           register_connection_network_rows,              // init_default_handler ... send_message
                                           register_world_state_network_rows,             // register_state_class ... rollback
                                           register_state_transfer_network_rows,          // send_state
                                           register_world_state_tick_rows,                // tick_pregame, tick_postgame
                                           register_network_log_rows,                     // log ... log_ack_frames
                                           register_replay_network_rows,                  // replay_create ... replay_close_element
                                       });
}

void register_engine_api() {
    // 1. The "System" table, made of the rows every module contributes.
    register_composed_table("System", {
                                          register_log_system_rows,
                                          register_text_system_rows,
                                          register_script_host_system_rows,
                                          register_cvar_system_rows,
                                          register_clock_system_rows,
                                          register_engine_system_rows,
                                          register_platform_system_rows,
                                          register_font_system_rows,
                                          register_app_state_system_rows,
                                          register_input_system_rows,
                                          register_rotation_system_rows,
                                          register_sound_system_rows,
                                          register_renderer_system_rows,
                                          register_resource_cache_system_rows,
                                          register_os_services_system_rows,
                                      });
    // 2. The key-code constants.
    register_key_constants();
    // 3. The root of the engine classes, then the small engine classes.
    register_engine_object_class();
    register_resource_object_class();
    register_sound_channel_class();
    register_http_post_class();
    register_file_class();
    register_view2d_class();
    register_camera_class();
    // 4. The module registrars.
    register_math_natives();
    register_game_object_class();
    register_random_classes();
    register_curve_class();
    register_scene_class();
    register_scene_object_class();
    register_simpleui_class();
    register_simpleui_layer_class();
    register_simpleui_widget_class();
    register_simpleui_sprite_class();
    register_simpleui_label_class();
    register_clip_resource_class();
    register_clip_object_class();
    register_clip_text_object_class();
    register_clip_class();
    register_clip_controller_classes();
    register_clip_tick_constants();
    register_network_api();
    register_device_service_natives();
}

}  // namespace me
