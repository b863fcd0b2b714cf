#include "app/engine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/dispatcher.h"
#include "app/natives.h"
#include "app/window_events.h"
#include "app/services.h"
#include "core/app_state.h"
#include "core/clock.h"
#include "core/cvar.h"
#include "core/file_read.h"
#include "core/file_status.h"
#include "core/free_memory.h"
#include "core/log.h"
#include "core/name.h"
#include "core/paths.h"
#include "core/resource.h"
#include "net/connection_manager.h"
#include "net/network_log.h"
#include "platform/os_services.h"
#include "platform/platform.h"
#include "platform/sound_system.h"
#include "render/quad_batch.h"
#include "render/renderer.h"
#include "script/script_host.h"
#include "state/replay.h"
#include "state/world_state.h"

namespace me {

bool g_timer_period_set = false;

// The millisecond timer period is a no-op here; the flag and its exit hook
// keep the start-up and fatal paths in step.
static void restore_timer_period() {
    if (g_timer_period_set) g_timer_period_set = false;
}

bool startup() {
    create_services(ServiceSet::ALL);
    start_scripting(true);
    if (!g_cvars->load_boot_config()) {
        // A file that is there but unreadable gets its reason after the text.
        String text("Can't load boot config.");
        const String reason = unreadable_file_reason(String("boot.config"), k_max_file_text);
        if (!reason.empty()) text.append(" ").append(reason);
        log_error(text);
        // Most often the engine was started outside a game folder.
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::current_path(error);
        if (!std::filesystem::exists("boot.config", error)) {
            String where("There is no 'boot.config' in '%1': the engine runs the game in the working directory, so "
                         "start it from the game's folder.");
            where.arg(folder.string().c_str());
            fatal_exit(text.c_str(), where.c_str());
        }
        fatal_exit(text.c_str());
    }
    g_cvars->load_game_config();
    g_log->open_log();
    g_network_log->open();
    g_timer_period_set = true;
    g_restore_timer_period = restore_timer_period;
    std::atexit(restore_timer_period);
    g_names->publish();
    g_app->clock_ms = clock_ms();
    g_app->running = 1;
    g_platform->init();
    g_app->screen_width = g_platform->client_width();
    g_app->screen_height = g_platform->client_height();
    g_connections->node_id = cvars::network_node_id.get_int();
    g_sound->init();
    g_renderer->init();
    g_quad_batch->init();
    g_resource_cache->reserve(1000);
    g_dispatcher->run_boot_script();
    g_dispatcher->preinit();
    render_pass(true);
    g_dispatcher->init();
    g_app->clock_ms = clock_ms();
    return true;
}

// The longest one frame waits for its cap. The wait pumps no events, so a
// cap far below one frame a second (a typing slip in "boot.config", a
// script's 0.00001) would keep the window from closing and the process from
// quitting; such caps give one frame a second instead.
constexpr float k_max_frame_wait_seconds = 1.0f;

// A cap of 0, below 0 or not finite means no cap.
static float frame_target_seconds() {
    const bool active = g_platform->is_active() && !g_platform->is_minimized();
    const float cap = active ? cvars::system_maximum_fps.get_float() : cvars::system_inactive_fps.get_float();
    if (!(cap > 0.0f) || !std::isfinite(cap)) return 0.0f;
    const float target = 1.0f / cap;
    return target < k_max_frame_wait_seconds ? target : k_max_frame_wait_seconds;
}

// The step clamp; a value that is not a number or is negative would hand
// update() such a step every frame, and text that is no number ("abc", "")
// would parse as 0 and freeze every update, so each counts as the default.
static float maximum_frame_duration() {
    const float value = cvars::system_maximum_frame_duration.get_float();
    if (cvars::system_maximum_frame_duration.is_number() && value >= 0.0f) return value;
    return static_cast<float>(std::strtod(cvars::system_maximum_frame_duration.default_text, nullptr));
}

void update_frame_timing() {
    // The frame's milliseconds are summed as an integer: a float sum of
    // 0.001 steps stops growing near 32768 s, and the wait would never end.
    uint32_t now = clock_ms();
    uint64_t elapsed_ms = static_cast<uint32_t>(now - g_app->clock_ms);
    g_app->clock_ms = now;
    const float target = frame_target_seconds();
    while (static_cast<float>(elapsed_ms) * 0.001f < target) {
        now = clock_ms();
        elapsed_ms += static_cast<uint32_t>(now - g_app->clock_ms);
        g_app->clock_ms = now;
    }
    const float dt = static_cast<float>(elapsed_ms) * 0.001f;
    const float max_step = maximum_frame_duration();
    g_dispatcher->step = dt < max_step ? dt : max_step;
    g_dispatcher->seconds += dt;
    g_dispatcher->frames += 1.0f;
    if (g_dispatcher->seconds > 0.5f) {
        g_dispatcher->fps = g_dispatcher->frames / g_dispatcher->seconds;
        g_dispatcher->frames = 0.0f;
        g_dispatcher->seconds = 0.0f;
    }
}

void release_held_keys() {
    if (g_platform->is_active() && !g_platform->is_minimized()) return;
    for (int code = 0; code < k_key_state_count; ++code) {
        uint8_t& s = g_app->key_states[code];
        if (!(s & KEY_HELD)) continue;
        s = static_cast<uint8_t>((s & ~KEY_HELD) | KEY_RELEASED);
        g_dispatcher->send_key_event(code, false);
    }
}

void render_pass(bool preinit) {
    if (g_platform->is_minimized()) return;
    g_renderer->begin_frame();
    g_dispatcher->render(preinit);
    g_renderer->end_frame();
    g_platform->swap_buffers();
    g_app->end_frame_input();
}

void handle_mouse_wheel(int delta) {
    if (delta == 0) return;
    const int code = delta > 0 ? MOUSE_WHEEL_UP : MOUSE_WHEEL_DOWN;
    uint8_t& s = g_app->key_states[code];
    s |= KEY_HELD | KEY_PRESSED;
    g_dispatcher->send_key_event(code, true);
    s = static_cast<uint8_t>((s & ~KEY_HELD) | KEY_RELEASED);
    g_dispatcher->send_key_event(code, false);
}

void run_frame() {
    update_frame_timing();
    g_platform->check_video_mode();
    g_platform->pump_messages();
    g_sound->update();
    g_connections->update();
    release_held_keys();
    g_dispatcher->update();
    render_pass(false);
}

void shutdown() {
    if (g_replay->should_save()) g_replay->save();
    const bool wait_on_exit = cvars::system_console_wait_on_exit.get_bool();
    g_sound->shutdown();
    g_quad_batch->shutdown();
    g_renderer->shutdown();
    g_platform->destroy_window();
    g_connections->shutdown();
    if (g_timer_period_set) g_timer_period_set = false;
    if (wait_on_exit) wait_for_key_on_exit();
}

int run() {
    // A frame frees and allocates the same buffers again every frame: keep
    // them mapped rather than faulting them in anew each time.
    keep_frame_memory();
    if (startup()) {
        do {
            run_frame();
        } while (!g_app->quit_requested);
    }
    g_dispatcher->application_will_terminate();
    shutdown();
    return 0;
}

}  // namespace me
