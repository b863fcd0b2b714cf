// The cost of one script-to-native call through the binding layer: a
// trivial "System" native (System.is_key_down, which checks its argument with
// the shared readers and pushes a bool) called in a Squirrel loop, beside a
// bare Squirrel native that does nothing, called the same way. The ratio
// benchmark reports both per-call times and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "app/dispatcher.h"
#include "app/engine.h"
#include "app/natives.h"
#include "core/resource.h"
#include "core/app_state.h"
#include "core/cvar.h"
#include "core/file.h"
#include "core/log.h"
#include "script/binding.h"
#include "script/script_host.h"

namespace {

constexpr int k_calls = 1000;

SQInteger bare_nothing(HSQUIRRELVM) { return 0; }

// The engine singletons a script call needs, and the two loops.
struct Engine {
    me::ScriptObject system_loop;
    me::ScriptObject bare_loop;

    Engine() {
        me::g_log = new me::Log();
        me::g_log->console = false;
        me::g_app = new me::AppState();
        me::g_data_root = new me::String("data");
        me::g_script_host = new me::ScriptHost();
        me::g_script_host->start_vm(me::register_engine_api);
        me::g_cvars = new me::CVarRegistry();
        me::g_cvars->register_all();
        me::g_dispatcher = new me::ScriptEventDispatcher();
        me::g_resource_cache = new me::Array<me::Ref<me::EngineObject>>();

        // A table holding one bare native, registered straight through the VM.
        HSQUIRRELVM v = me::g_vm;
        sq_pushroottable(v);
        sq_pushstring(v, "Bare", -1);
        sq_newtable(v);
        sq_pushstring(v, "is_key_down", -1);
        sq_newclosure(v, bare_nothing, 0);
        sq_newslot(v, -3, SQFalse);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);

        system_loop = compile("local s = ::System; for (local i = 0; i < vargv[0]; ++i) s.is_key_down(5);");
        bare_loop = compile("local s = ::Bare; for (local i = 0; i < vargv[0]; ++i) s.is_key_down(5);");
    }

    static me::ScriptObject compile(const char* source) {
        me::ScriptObject closure = me::g_script_host->compile_buffer(me::String(source), "bench.nut");
        if (closure.is_null()) std::abort();
        return closure;
    }

    static void run(const me::ScriptObject& loop, int calls) {
        const me::ScriptObject n = me::make_script_int(calls);
        if (!me::g_script_host->call_script_closure(nullptr, nullptr, loop, &n)) std::abort();
    }
};

Engine& engine() {
    static Engine* e = new Engine();  // lives for the whole process, like the engine's singletons
    return *e;
}

void BM_SystemNativeCall(benchmark::State& state) {
    Engine& e = engine();
    for (auto _ : state) Engine::run(e.system_loop, k_calls);
    state.SetItemsProcessed(state.iterations() * k_calls);
}
BENCHMARK(BM_SystemNativeCall);

void BM_BareNativeCall(benchmark::State& state) {
    Engine& e = engine();
    for (auto _ : state) Engine::run(e.bare_loop, k_calls);
    state.SetItemsProcessed(state.iterations() * k_calls);
}
BENCHMARK(BM_BareNativeCall);

// Both loops timed back to back in each iteration: per-call nanoseconds of
// each and the ratio System / bare.
void BM_BindingCallRatio(benchmark::State& state) {
    Engine& e = engine();
    using clock = std::chrono::steady_clock;
    double system_ns = 0.0, bare_ns = 0.0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        Engine::run(e.system_loop, k_calls);
        const auto t1 = clock::now();
        Engine::run(e.bare_loop, k_calls);
        const auto t2 = clock::now();
        system_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        bare_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double calls = static_cast<double>(state.iterations()) * k_calls;
    state.counters["system_ns_per_call"] = system_ns / calls;
    state.counters["bare_ns_per_call"] = bare_ns / calls;
    state.counters["ratio"] = bare_ns > 0.0 ? system_ns / bare_ns : 0.0;
}
BENCHMARK(BM_BindingCallRatio)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
