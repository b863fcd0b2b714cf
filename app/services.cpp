#include "app/services.h"

#include <cstddef>

#include "app/dispatcher.h"
#include "app/engine.h"
#include "app/natives.h"
#include "app/platform_events.h"
#include "core/app_state.h"
#include "core/cvar.h"
#include "core/log.h"
#include "core/name.h"
#include "core/paths.h"
#include "core/resource.h"
#include "net/connection_manager.h"
#include "net/network_log.h"
#include "platform/platform.h"
#include "platform/platform_events.h"
#include "platform/sound_system.h"
#include "render/quad_batch.h"
#include "render/renderer.h"
#include "script/script_host.h"
#include "state/replay.h"
#include "state/state_transfer.h"
#include "state/world_state.h"

namespace me {

namespace {

// Makes a fresh T for `global`, or deletes it and clears the pointer.
template <typename T, T*& global>
void make() {
    global = new T();
}
template <typename T, T*& global>
void unmake() {
    delete global;
    global = nullptr;
}

struct Service {
    void (*create)();
    void (*destroy)();
    bool scripting;  // part of ServiceSet::SCRIPTING
};

// The construction order of the engine.
const Service k_services[] = {
    {make<Log, g_log>, unmake<Log, g_log>, true},
    {[] { g_timer_period_set = false; }, [] { g_timer_period_set = false; }, true},
    {make<AppState, g_app>, unmake<AppState, g_app>, true},
    {make<Platform, g_platform>, unmake<Platform, g_platform>, false},
    {[] { g_platform_events = engine_platform_events(); }, [] { g_platform_events = nullptr; }, true},
    {[] { g_data_root = new String("data"); }, unmake<String, g_data_root>, true},
    {make<Renderer, g_renderer>, unmake<Renderer, g_renderer>, false},
    {make<QuadBatch, g_quad_batch>, unmake<QuadBatch, g_quad_batch>, false},
    {make<SoundSystem, g_sound>, unmake<SoundSystem, g_sound>, false},
    {make<ScriptHost, g_script_host>,
     [] {
         g_script_host->close_vm();
         unmake<ScriptHost, g_script_host>();
     },
     true},
    {make<NameRegistry, g_names>, unmake<NameRegistry, g_names>, true},
    {make<CVarRegistry, g_cvars>, unmake<CVarRegistry, g_cvars>, true},
    {make<ScriptEventDispatcher, g_dispatcher>, unmake<ScriptEventDispatcher, g_dispatcher>, true},
    {make<Array<Ref<EngineObject>>, g_resource_cache>,
     [] {
         // Resources die with the cache while the VM still runs.
         g_resource_cache->clear();
         unmake<Array<Ref<EngineObject>>, g_resource_cache>();
     },
     true},
    {make<NetworkLog, g_network_log>, unmake<NetworkLog, g_network_log>, false},
    {[] {
         make<ConnectionManager, g_connections>();
         g_connections->set_state_receiver(receive_initial_state);
     },
     unmake<ConnectionManager, g_connections>, false},
    {make<WorldStateManager, g_world_state>, unmake<WorldStateManager, g_world_state>, false},
    {make<Replay, g_replay>, unmake<Replay, g_replay>, false},
};
constexpr size_t k_service_count = sizeof k_services / sizeof k_services[0];

bool g_created[k_service_count] = {};

}  // namespace

void create_services(ServiceSet set) {
    for (size_t i = 0; i < k_service_count; ++i) {
        if (set == ServiceSet::SCRIPTING && !k_services[i].scripting) continue;
        k_services[i].create();
        g_created[i] = true;
    }
}

void start_scripting(bool register_api) {
    if (register_api) g_script_host->start_vm(register_engine_api);
    else g_script_host->open_vm();
    g_cvars->register_all();
}

void destroy_services() {
    for (size_t i = k_service_count; i-- > 0;) {
        if (!g_created[i]) continue;
        g_created[i] = false;
        k_services[i].destroy();
    }
}

}  // namespace me
