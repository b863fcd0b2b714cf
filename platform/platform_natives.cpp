// "System" rows of the window: activation and the video mode.
#include "platform/natives.h"
#include "platform/platform.h"
#include "core/binding.h"

namespace me {

namespace {

// True only when a platform exists, is active and is not minimised, so a focused but minimised
// window still counts as inactive.
SQInteger system_is_application_active(HSQUIRRELVM v) {
    return push_bool(v, g_platform && g_platform->is_active() && !g_platform->is_minimized());
}

// Applies the video settings only when a platform exists; it pushes no value, so the script gets
// nothing back.
SQInteger system_change_video_mode(HSQUIRRELVM) {
    if (g_platform) g_platform->apply_video_settings();
    return 0;
}

const NativeDef k_platform_system_rows[] = {
    {"is_application_active", system_is_application_active, 0, nullptr},
    {"change_video_mode", system_change_video_mode, 0, nullptr},
};

}  // namespace

void register_platform_system_rows(const ScriptObject& system) { register_natives(system, k_platform_system_rows); }

}  // namespace me
