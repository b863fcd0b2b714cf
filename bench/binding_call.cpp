// The cost of one script-to-native call through the binding layer: a
// trivial "System" native (System.is_key_down, which checks its argument with
// the shared readers and pushes a bool) called in a Squirrel loop, beside a
// bare Squirrel native that does nothing (and one that only returns a bool),
// called the same way; and an engine-object method
// (View2d.set_camera_position) beside a do-nothing method of a class, called
// the same way. The ratio benchmarks report both per-call times and their
// ratio; tools/bench-instructions counts instructions per call instead, a
// figure a loaded machine does not disturb.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "app/dispatcher.h"
#include "app/engine.h"
#include "app/natives.h"
#include "app/services.h"
#include "core/resource.h"
#include "core/app_state.h"
#include "core/cvar.h"
#include "core/paths.h"
#include "core/log.h"
#include "core/binding.h"
#include "script/script_host.h"

namespace {

constexpr int k_calls = 1000;

SQInteger bare_nothing(HSQUIRRELVM) { return 0; }
// A bare native that returns a bool without reading anything: the VM's own
// cost of handing a result back, which every value-returning native pays.
SQInteger bare_false(HSQUIRRELVM v) {
    sq_pushbool(v, SQFalse);
    return 1;
}

// A method of a class that does nothing: the floor of a method call.
const me::NativeDef k_nothing_methods[] = {
    {"set_camera_position", bare_nothing, 0, nullptr},
};

// The engine singletons a script call needs, and the two loops.
struct Engine {
    me::ScriptObject system_loop;
    me::ScriptObject bare_loop;
    me::ScriptObject bare_result_loop;
    me::ScriptObject method_loop;
    me::ScriptObject nothing_method_loop;

    Engine() {
        me::create_services(me::ServiceSet::SCRIPTING);
        me::g_log->console = false;
        me::start_scripting(true);

        // Tables holding one bare native each, registered straight through
        // the VM.
        add_bare_table("Bare", bare_nothing);
        add_bare_table("BareResult", bare_false);

        system_loop = compile("local s = ::System; for (local i = 0; i < vargv[0]; ++i) s.is_key_down(5);");
        bare_loop = compile("local s = ::Bare; for (local i = 0; i < vargv[0]; ++i) s.is_key_down(5);");
        bare_result_loop = compile("local s = ::BareResult; for (local i = 0; i < vargv[0]; ++i) s.is_key_down(5);");

        // Engine-object methods: View2d.set_camera_position on a View2d,
        // beside the same call on a class whose method does nothing.
        me::ScriptObject nothing = me::register_script_class(me::root_table(), "Nothing", nullptr, nullptr, 0);
        me::register_natives(nothing, k_nothing_methods);
        method_loop = compile(
            "local o = ::View2d(); for (local i = 0; i < vargv[0]; ++i) o.set_camera_position(1.0, 2.0);");
        nothing_method_loop = compile(
            "local o = ::Nothing(); for (local i = 0; i < vargv[0]; ++i) o.set_camera_position(1.0, 2.0);");
    }

    static void add_bare_table(const char* name, SQFUNCTION function) {
        HSQUIRRELVM v = me::g_vm;
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        sq_newtable(v);
        sq_pushstring(v, "is_key_down", -1);
        sq_newclosure(v, function, 0);
        sq_newslot(v, -3, SQFalse);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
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

void BM_BareResultNativeCall(benchmark::State& state) {
    Engine& e = engine();
    for (auto _ : state) Engine::run(e.bare_result_loop, k_calls);
    state.SetItemsProcessed(state.iterations() * k_calls);
}
BENCHMARK(BM_BareResultNativeCall);

void BM_EngineMethodCall(benchmark::State& state) {
    Engine& e = engine();
    for (auto _ : state) Engine::run(e.method_loop, k_calls);
    state.SetItemsProcessed(state.iterations() * k_calls);
}
BENCHMARK(BM_EngineMethodCall);

void BM_NothingMethodCall(benchmark::State& state) {
    Engine& e = engine();
    for (auto _ : state) Engine::run(e.nothing_method_loop, k_calls);
    state.SetItemsProcessed(state.iterations() * k_calls);
}
BENCHMARK(BM_NothingMethodCall);

// Two loops timed back to back in each iteration: per-call nanoseconds of
// each and the ratio of the engine's call to its floor.
void time_pair(benchmark::State& state, const me::ScriptObject& engine_loop, const me::ScriptObject& floor_loop) {
    using clock = std::chrono::steady_clock;
    double engine_ns = 0.0, floor_ns = 0.0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        Engine::run(engine_loop, k_calls);
        const auto t1 = clock::now();
        Engine::run(floor_loop, k_calls);
        const auto t2 = clock::now();
        engine_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        floor_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double calls = static_cast<double>(state.iterations()) * k_calls;
    state.counters["engine_ns_per_call"] = engine_ns / calls;
    state.counters["floor_ns_per_call"] = floor_ns / calls;
    state.counters["ratio"] = floor_ns > 0.0 ? engine_ns / floor_ns : 0.0;
}

// System.is_key_down against a bare native (target: 1.2 or below).
void BM_BindingCallRatio(benchmark::State& state) {
    Engine& e = engine();
    time_pair(state, e.system_loop, e.bare_loop);
}
BENCHMARK(BM_BindingCallRatio)->UseManualTime();

// System.is_key_down against a bare native that also returns a bool: the
// binding layer's own share, without the VM's cost of returning a value.
void BM_BindingCallRatioSameResult(benchmark::State& state) {
    Engine& e = engine();
    time_pair(state, e.system_loop, e.bare_result_loop);
}
BENCHMARK(BM_BindingCallRatioSameResult)->UseManualTime();

// View2d.set_camera_position against a do-nothing method (target: 1.3 or below).
void BM_MethodCallRatio(benchmark::State& state) {
    Engine& e = engine();
    time_pair(state, e.method_loop, e.nothing_method_loop);
}
BENCHMARK(BM_MethodCallRatio)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
