// Saving and rolling back a world of 1,000 state objects of about ten members
// each, held by a world seed's reference array: once with every object
// static, once with half of them dynamic. The baseline is plain Squirrel
// doing the same member reads, member writes and (for the dynamic half)
// instance creations.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "app/services.h"
#include "core/log.h"
#include "script/script_host.h"
#include "state/world_state.h"

namespace {

using namespace me;

// Must match the literal 1000 in the script below, which sizes the world, the ring of targets and
// the baseline array.
constexpr int k_objects = 1000;

// World is the seed whose ref array keeps every object; its drop clears every thing's target and
// cuts the array back to the static count unless it already has that length. build makes the
// statics between creating_map and map_created and the Movers after it, then links each object's
// target to the next so the 1000 form one ring; teardown clears those targets before releasing the
// world.
const char k_classes[] = R"(
    class World extends StateObject </ world_seed = true, fn_destroy_dynamic_objects = "drop" /> {
        </ type = "ref[]" /> things = null
        constructor() { base.constructor(); things = []; }
        function drop() {
            if (::static_things == things.len()) return;
            foreach (t in things) t.target = null;
            things = things.slice(0, ::static_things);
        }
    }
    class Thing extends StateObject </ static_class = true /> {
        </ type = "fixed" /> x = 0
        </ type = "fixed" /> y = 0
        </ type = "sint32" /> vx = 3
        </ type = "sint32" /> vy = -3
        </ type = "sint16" /> hp = 100
        </ type = "uint8" /> kind = 2
        </ type = "bool" /> alive = true
        </ type = "string" /> name = "thing"
        </ type = "ref", nullable = true /> target = null
        </ type = "uint32" /> score = 0
    }
    class Mover extends StateObject {
        </ type = "fixed" /> x = 0
        </ type = "fixed" /> y = 0
        </ type = "sint32" /> vx = 3
        </ type = "sint32" /> vy = -3
        </ type = "sint16" /> hp = 100
        </ type = "uint8" /> kind = 2
        </ type = "bool" /> alive = true
        </ type = "string" /> name = "mover"
        </ type = "ref", nullable = true /> target = null
        </ type = "uint32" /> score = 0
    }
    class Plain {
        x = 0; y = 0; vx = 3; vy = -3; hp = 100; kind = 2; alive = true; name = "plain"; target = null; score = 0;
    }
    Network.register_state_class("World");
    Network.register_state_class("Thing");
    Network.register_state_class("Mover");

    function build(statics) {
        ::static_things <- statics;
        Network.creating_map();
        ::world <- World();
        for (local i = 0; i < statics; i++) world.things.append(Thing());
        Network.map_created();
        for (local i = statics; i < 1000; i++) world.things.append(Mover());
        foreach (i, t in world.things) { t.x = i * 65536; t.score = i; t.target = world.things[(i + 1) % 1000]; }
    }
    function teardown() {
        Network.destroying_map();
        foreach (t in world.things) t.target = null;
        ::world = null;
    }
    // What a rollback does to the same number of values, in plain Squirrel:
    // read ten members of every object, write ten back, and create the
    // dynamic ones anew.
    ::plain <- [];
    for (local i = 0; i < 1000; i++) plain.append(Plain());
    function baseline(dynamic) {
        local sum = 0;
        foreach (p in plain) {
            sum += p.x + p.y + p.vx + p.vy + p.hp + p.kind + (p.alive ? 1 : 0) + p.name.len() + p.score;
            if (p.target != null) sum++;
        }
        for (local i = 0; i < 1000; i++) {
            local p = i < 1000 - dynamic ? plain[i] : (plain[i] = Plain());
            p.x = i; p.y = i; p.vx = 3; p.vy = -3; p.hp = 100; p.kind = 2; p.alive = true; p.name = "plain";
            p.target = plain[(i + 1) % 1000]; p.score = i;
        }
        return sum;
    }
)";

// Brings up the state services and the script VM with console logging off, then loads the classes
// and functions once.
struct Engine {
    Engine() {
        create_services(ServiceSet::STATE);
        g_log->console = false;
        start_scripting(true);
        run(k_classes);
    }
    // Compiles the source into a closure, calls it with the root table as its this, and restores
    // the stack top so repeated runs leave nothing on the VM stack; a compile or runtime error
    // aborts the process.
    static void run(const char* source) {
        HSQUIRRELVM v = g_vm;
        const SQInteger top = sq_gettop(v);
        if (SQ_FAILED(sq_compilebuffer(v, source, static_cast<SQInteger>(std::strlen(source)), "bench", SQTrue)))
            std::abort();
        sq_pushroottable(v);
        if (SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue))) std::abort();
        sq_settop(v, top);
    }
    void build(int statics) {
        char call[64];
        std::snprintf(call, sizeof call, "build(%d);", statics);
        run(call);
    }
    // Network.map_destroyed runs as a separate call, after the script's teardown has returned.
    void teardown() {
        run("teardown();");
        run("Network.map_destroyed();");
    }
};

// Created on first use and never deleted, so the VM, the registered classes and the script's plain
// array persist across every benchmark of the run.
Engine& engine() {
    static Engine* e = new Engine();
    return *e;
}

// The rate counter multiplies 1000 by the iterations and divides by elapsed time, and inverting it
// gives time per object: 500 microseconds per iteration shows as 0.5 microseconds.
void per_object(benchmark::State& state) {
    state.counters["per_object"] =
        benchmark::Counter(k_objects, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Save(benchmark::State& state) {
    Engine& e = engine();
    e.build(static_cast<int>(state.range(0)));
    for (auto _ : state) g_world_state->save_state(0, 0);
    per_object(state);
    e.teardown();
}

void BM_Rollback(benchmark::State& state) {
    Engine& e = engine();
    e.build(static_cast<int>(state.range(0)));
    // A saved state must exist before the loop, so rollback(0) has one to return to; each
    // iteration rolls back to that same save.
    g_world_state->save_state(0, 0);
    for (auto _ : state)
        if (!g_world_state->rollback(0)) state.SkipWithError("rollback refused");
    per_object(state);
    e.teardown();
}

void BM_SaveAndRollback(benchmark::State& state) {
    Engine& e = engine();
    e.build(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        g_world_state->save_state(0, 0);
        // A refused rollback marks the benchmark as errored, but the loop still runs to its end.
        if (!g_world_state->rollback(0)) state.SkipWithError("rollback refused");
    }
    per_object(state);
    e.teardown();
}

void BM_PlainSquirrelBaseline(benchmark::State& state) {
    Engine& e = engine();
    char call[64];
    // The baseline takes the dynamic count: argument 1000 gives baseline(0), which replaces no
    // Plain, and 500 gives baseline(500), which replaces the last 500 each iteration.
    std::snprintf(call, sizeof call, "baseline(%d);", static_cast<int>(k_objects - state.range(0)));
    // No world is built here; only the script's plain array is used.
    for (auto _ : state) e.run(call);
    per_object(state);
}

// The argument is the number of static objects (the rest are dynamic).
BENCHMARK(BM_Save)->Arg(k_objects)->Arg(k_objects / 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rollback)->Arg(k_objects)->Arg(k_objects / 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveAndRollback)->Arg(k_objects)->Arg(k_objects / 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSquirrelBaseline)->Arg(k_objects)->Arg(k_objects / 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
