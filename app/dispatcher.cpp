/*
 * Relays engine events to the script object that the boot chunk returns. Each callback looks up a
 * function of that object by name and calls it with at most one argument, and it does nothing
 * while the object is null. Frame callbacks switch to interned names once the name registry is
 * published. handle_connect is the only callback that reads back a result, which it uses as the
 * connection verdict.
 */
#include "app/dispatcher.h"

#include "core/cvar.h"
#include "core/log.h"
#include "core/name.h"
#include "core/binding.h"
#include "script/script_host.h"

namespace me {

ScriptEventDispatcher* g_dispatcher = nullptr;

// Runs scripts/constants.nut, then returns whatever scripts/main.nut returns; run_boot_script
// stores that value as script_object.
static const char k_boot_chunk[] =
    "::System.run_script( \"scripts/constants.nut\" ) ; return ::System.run_script( \"scripts/main.nut\" ) ;";

void ScriptEventDispatcher::run_boot_script() {
    // Any object left from an earlier boot is released before the chunk is compiled and run.
    script_object.release();
    ScriptObject closure = g_script_host->compile_buffer(String(k_boot_chunk), "boot.nut");
    ScriptObject result;
    if (!g_script_host->call_script_closure(&result, nullptr, closure)) {
        log_error("Error running boot script.");
        abort_with_message(g_script_host->get_script_error_text().c_str());
    }
    script_object = result;
}

// Calls a callback of the game object when it has one.
static void call(const ScriptObject& object, const char* name, const ScriptObject* arg = nullptr) {
    if (object.is_null()) return;
    g_script_host->try_call_script_function(&object, name, arg);
}

// The frame callbacks go by their interned names.
static void call(const ScriptObject& object, int32_t name_id, const char* name, const ScriptObject* arg = nullptr) {
    if (object.is_null()) return;
    // Startup publishes the names before the boot script runs; until then, or when there is no
    // registry, the plain string names the function.
    if (g_names && g_names->published())
        g_script_host->try_call_script_function(&object, g_names->to_script_string(name_id), arg);
    else
        g_script_host->try_call_script_function(&object, name, arg);
}

void ScriptEventDispatcher::preinit() { call(script_object, NAME_PREINIT, "preinit"); }
void ScriptEventDispatcher::init() { call(script_object, NAME_INIT, "init"); }

void ScriptEventDispatcher::update() {
    // step is the frame time that update_frame_timing has already clamped to the maximum frame
    // duration.
    const ScriptObject arg = make_script_float(step);
    call(script_object, NAME_UPDATE, "update", &arg);
}

void ScriptEventDispatcher::render(bool preinit) {
    if (preinit) call(script_object, NAME_PREINIT_RENDER, "preinit_render");
    else call(script_object, NAME_RENDER, "render");
}

void ScriptEventDispatcher::send_key_event(int code, bool down) {
    const ScriptObject arg = make_script_int(code);
    if (down) call(script_object, NAME_KEY_DOWN, "key_down", &arg);
    else call(script_object, NAME_KEY_UP, "key_up", &arg);
}

void ScriptEventDispatcher::screen_resolution_changed() { call(script_object, "screen_resolution_changed"); }

void ScriptEventDispatcher::application_will_terminate() {
    call(script_object, "application_will_terminate");
    // The config is saved after the script's own callback, so settings the script changes while
    // terminating are kept.
    if (g_cvars) g_cvars->save_game_config();
}

// A connection is refused with 1 when there is no object or the call fails. An integer result
// passes through unchanged, a float is saturated to int32, and any other type, such as null, gives
// 0.
int64_t ScriptEventDispatcher::handle_connect(int32_t node) {
    if (script_object.is_null()) return 1;
    ScriptObject result;
    if (!g_script_host->call_handle_connect(&result, script_object, make_script_int(node))) {
        log_warning(String("Failed to call script function handle_connect, rejecting connection from node %1").arg_int(node));
        return 1;
    }
    if (result.type() == OT_INTEGER) return result.to_int();
    if (result.type() == OT_FLOAT) return saturate_float_to_int32(result.to_float());
    return 0;
}

void ScriptEventDispatcher::handle_connect_failure() { call(script_object, "handle_connect_failure"); }

void ScriptEventDispatcher::handle_disconnect(int32_t node) {
    const ScriptObject arg = make_script_int(node);
    call(script_object, "handle_disconnect", &arg);
}

void ScriptEventDispatcher::handle_message(int32_t node) {
    const ScriptObject arg = make_script_int(node);
    call(script_object, "handle_message", &arg);
}

}  // namespace me
