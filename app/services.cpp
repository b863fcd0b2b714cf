/*
 * Keeps one table of create/destroy pairs in the engine's construction order, each row tagged with
 * the subsets it belongs to. create_services walks the table forwards, runs the rows whose tags
 * match the set, and marks them in g_created. destroy_services walks it backwards and tears down
 * only the marked rows, so dependents go before what they depend on. start_scripting needs the
 * script host and configuration registry that creation makes.
 */
#include "app/services.h"

#include <cstddef>

#include "app/dispatcher.h"
#include "app/engine.h"
#include "app/natives.h"
#include "app/window_events.h"
#include "core/app_state.h"
#include "core/cvar.h"
#include "core/log.h"
#include "core/name.h"
#include "core/paths.h"
#include "core/resource.h"
#include "net/connection_manager.h"
#include "net/event_handler.h"
#include "net/network_log.h"
#include "platform/platform.h"
#include "platform/platform_events.h"
#include "platform/sound_system.h"
#include "render/font.h"
#include "render/quad_batch.h"
#include "render/renderer.h"
#include "script/script_host.h"
#include "state/replay.h"
#include "state/state_transfer.h"
#include "state/world_state.h"

namespace me {

namespace {

// Makes a fresh T for `Global`, or deletes it and clears the pointer.
template <typename T, T*& Global>
void make() {
    Global = new T();
}
template <typename T, T*& Global>
void unmake() {
    delete Global;
    Global = nullptr;
}

// Which subsets a service belongs to (every service is in ServiceSet::ALL).
enum SetBits : unsigned {
    // With no bits set, such a row matches only ServiceSet::ALL.
    ENGINE_ONLY = 0,
    SCRIPTING = 1u << 0,  // in ServiceSet::SCRIPTING and ServiceSet::STATE
    STATE = 1u << 1,      // in ServiceSet::STATE
};

struct Service {
    void (*create)();
    void (*destroy)();
    unsigned sets;
};

// STATE accepts either bit. For example, the world-state row (STATE) is in STATE but not
// SCRIPTING, while the log row (SCRIPTING) is in both.
bool in_set(const Service& service, ServiceSet set) {
    switch (set) {
        case ServiceSet::ALL: return true;
        case ServiceSet::SCRIPTING: return (service.sets & SCRIPTING) != 0;
        case ServiceSet::STATE: return (service.sets & (SCRIPTING | STATE)) != 0;
    }
    return false;
}

// The construction order of the engine.
const Service k_services[] = {
    {make<Log, g_log>, unmake<Log, g_log>, SCRIPTING},
    {[] { g_timer_period_set = false; }, [] { g_timer_period_set = false; }, SCRIPTING},
    {make<AppState, g_app>, unmake<AppState, g_app>, SCRIPTING},
    {make<TextColors, g_text_colors>, unmake<TextColors, g_text_colors>, SCRIPTING},
    {make<Platform, g_platform>, unmake<Platform, g_platform>, ENGINE_ONLY},
    {[] { g_platform_events = engine_platform_events(); }, [] { g_platform_events = nullptr; }, SCRIPTING},
    {[] { g_data_root = new String("data"); }, unmake<String, g_data_root>, SCRIPTING},
    {make<Renderer, g_renderer>, unmake<Renderer, g_renderer>, ENGINE_ONLY},
    {make<QuadBatch, g_quad_batch>, unmake<QuadBatch, g_quad_batch>, ENGINE_ONLY},
    {make<SoundSystem, g_sound>, unmake<SoundSystem, g_sound>, ENGINE_ONLY},
    {make<ScriptHost, g_script_host>,
     [] {
         // The VM is closed before its host is deleted.
         g_script_host->close_vm();
         unmake<ScriptHost, g_script_host>();
     },
     SCRIPTING},
    {make<NameRegistry, g_names>, unmake<NameRegistry, g_names>, SCRIPTING},
    {make<CVarRegistry, g_cvars>, unmake<CVarRegistry, g_cvars>, SCRIPTING},
    {make<ScriptEventDispatcher, g_dispatcher>, unmake<ScriptEventDispatcher, g_dispatcher>, SCRIPTING},
    {[] { g_network_events = g_dispatcher; }, [] { g_network_events = nullptr; }, SCRIPTING},
    {make<Array<Ref<EngineObject>>, g_resource_cache>,
     [] {
         // Resources die with the cache while the VM still runs.
         g_resource_cache->clear();
         unmake<Array<Ref<EngineObject>>, g_resource_cache>();
     },
     SCRIPTING},
    {make<NetworkLog, g_network_log>, unmake<NetworkLog, g_network_log>, ENGINE_ONLY},
    {[] {
         // The initial-state hooks are attached as soon as the manager exists, before anything
         // else can use it.
         make<ConnectionManager, g_connections>();
         g_connections->set_state_receiver(receive_initial_state);
         g_connections->set_connection_gone(abandon_initial_state);
     },
     unmake<ConnectionManager, g_connections>, ENGINE_ONLY},
    {make<WorldStateManager, g_world_state>, unmake<WorldStateManager, g_world_state>, STATE},
    {make<Replay, g_replay>, unmake<Replay, g_replay>, ENGINE_ONLY},
};
constexpr size_t k_service_count = sizeof k_services / sizeof k_services[0];

// Records which rows actually ran, so tearing down after a subset skips the rest; clearing a flag
// makes a second destroy do nothing for that row.
bool g_created[k_service_count] = {};

}  // namespace

void create_services(ServiceSet set) {
    for (size_t i = 0; i < k_service_count; ++i) {
        if (!in_set(k_services[i], set)) continue;
        k_services[i].create();
        g_created[i] = true;
    }
}

void start_scripting(bool register_api) {
    // Both paths register the configuration variables; only start_vm is handed the full API
    // registrar.
    if (register_api) g_script_host->start_vm(register_engine_api);
    else g_script_host->open_vm();
    g_cvars->register_all();
}

void destroy_services() {
    // The i-- > 0 test visits k_service_count-1 down to 0 without the unsigned index wrapping
    // below zero.
    for (size_t i = k_service_count; i-- > 0;) {
        if (!g_created[i]) continue;
        g_created[i] = false;
        k_services[i].destroy();
    }
}

}  // namespace me
