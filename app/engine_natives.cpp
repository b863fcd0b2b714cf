// "System" rows of the frame loop: the frame-rate average and the quit request.
#include "app/dispatcher.h"
#include "app/natives.h"
#include "core/app_state.h"
#include "core/binding.h"

namespace me {

namespace {

SQInteger system_get_fps(HSQUIRRELVM v) { return push_float(v, g_dispatcher ? g_dispatcher->fps : 0.0f); }

SQInteger system_request_quit(HSQUIRRELVM) {
    g_app->quit_requested = 1;
    return 0;
}

const NativeDef k_engine_system_rows[] = {
    {"get_fps", system_get_fps, 0, nullptr},
    {"request_quit", system_request_quit, 0, nullptr},
};

}  // namespace

void register_engine_system_rows(const ScriptObject& system) { register_natives(system, k_engine_system_rows); }

}  // namespace me
