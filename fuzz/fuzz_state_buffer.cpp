// State buffers from outside (save slots, peers): arbitrary bytes with a
// valid CRC-32 appended, rolled back into and loaded by a fixed world. A
// fatal exit is a finding; a refused buffer must leave the world as it was.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/services.h"
#include "core/log.h"
#include "core/name.h"
#include "script/script_host.h"
#include "state/world_state.h"

namespace {

using namespace me;

// Every unit registers itself in ::units, so that each object a buffer
// creates is held by the game; the world's destroy method lets them all go.
const char k_world[] = R"(
    ::units <- [];
    class World extends StateObject </ world_seed = true, fn_destroy_dynamic_objects = "drop", fn_post_rollback = "after" /> {
        </ type = "sint32" /> tick = 0
        </ type = "string", nullable = true /> name = null
        </ type = "ref[]" /> refs = null
        </ type = "weakref", nullable = true /> focus = null
        </ type = "uint16[]" /> numbers = null
        constructor() { base.constructor(); refs = []; numbers = [1, 2]; }
        // Buffers may link units in cycles: break every link before letting go.
        function drop() { foreach (u in ::units) u.target = null; ::units.clear(); refs = []; focus = null; }
        function after() {}
    }
    class Tile extends StateObject </ static_class = true /> {
        </ type = "fixed" /> height = 0
        </ type = "string[]" /> names = null
        constructor() { base.constructor(); names = ["a", "b"]; }
    }
    class Unit extends StateObject {
        </ type = "sint8" /> hp = 1
        </ type = "bool", nullable = true /> flag = null
        </ type = "ref", nullable = true /> target = null
        </ type = "weakref[]" /> seen = null
        </ type = "uint32" /> big = 0
        </ type = "string" /> label = "unit"
        constructor() { base.constructor(); seen = []; ::units.append(this); }
    }
    Network.register_state_class("World");
    Network.register_state_class("Tile");
    Network.register_state_class("Unit");
    // The map around the world seed, with two units.
    function finish_map() {
        ::tiles <- [Tile(), Tile(), Tile()];
        Network.map_created();
        local a = Unit(), b = Unit();
        b.target = a; a.seen = [b.weakref()];
        world.refs = [a, tiles[1], null];
        world.focus = b.weakref();
        world.name = "fuzz";
    }
    function leave_map() {
        Network.destroying_map();
        foreach (u in ::units) u.target = null;
        ::units.clear();
        ::world = null;
        ::tiles = null;
    }
    Network.creating_map();
    ::world <- World();
    finish_map();
)";

const int k_reference_slot = 0;
const int k_input_slot = 1;

void run_script(const char* source) {
    HSQUIRRELVM v = g_vm;
    const SQInteger top = sq_gettop(v);
    if (SQ_FAILED(sq_compilebuffer(v, source, static_cast<SQInteger>(std::strlen(source)), "fuzz", SQTrue)))
        std::abort();
    sq_pushroottable(v);
    if (SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue))) std::abort();
    sq_settop(v, top);
}

std::string world_bytes() {
    std::unique_ptr<ByteBuffer> b = g_world_state->write_state_buffer();
    return std::string(reinterpret_cast<const char*>(b->data.data()), b->length());
}

std::string* g_reference = nullptr;

void set_up() {
    set_message_box_sink([](const char*, const char*) { __builtin_trap(); });
    create_services(ServiceSet::STATE);
    g_log->console = false;
    start_scripting(true);
    g_names->publish();
    run_script(k_world);
    g_world_state->save_state(k_reference_slot, 0);
    g_reference = new std::string(world_bytes());
    // Seeds for the corpus, without their CRC trailers (the target appends
    // one): the reference world, one with a third unit, and one whose world
    // seed loads alone.
    if (const char* out = std::getenv("TESSAVEL_STATE_SEED_DIR")) {
        auto write_seed = [&](const char* name, const std::string& bytes) {
            const std::string path = std::string(out) + "/" + name;
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(bytes.data(), 1, bytes.size() - 4, f);
                std::fclose(f);
            }
        };
        write_seed("reference_world", *g_reference);
        run_script("world.refs.append(Unit()); world.refs[3].label = \"third\"; world.refs[3].flag = true;");
        write_seed("three_units", world_bytes());
        g_world_state->rollback(k_reference_slot);
        // A seed that refers to nothing beyond itself loads as a world object.
        run_script("world.refs = [world]; world.focus = null; world.tick = -5;");
        write_seed("loadable_seed", world_bytes());
        g_world_state->rollback(k_reference_slot);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_reference) set_up();
    if (size > 65536) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    const uint32_t crc = static_cast<uint32_t>(crc32(0L, data, static_cast<uInt>(size)));
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(crc >> shift & 0xFF);
    if (!g_world_state->copy_to_slot(k_input_slot, reinterpret_cast<const uint8_t*>(bytes.data()),
                                     static_cast<int>(bytes.size())))
        __builtin_trap();
    if (g_world_state->rollback(k_input_slot)) {
        // Accepted: the world is back to the reference after the next rollback.
        if (!g_world_state->rollback(k_reference_slot)) __builtin_trap();
    }
    if (world_bytes() != *g_reference) __builtin_trap();

    // The same bytes loaded as a world object into a new map's world seed.
    run_script("leave_map();");
    run_script("Network.map_destroyed();");
    run_script("Network.creating_map(); ::world <- World();");
    const std::string seed_before = world_bytes();
    if (!g_world_state->load_world_object(k_input_slot) && world_bytes() != seed_before) __builtin_trap();
    run_script("finish_map();");
    if (!g_world_state->rollback(k_reference_slot)) __builtin_trap();
    if (world_bytes() != *g_reference) __builtin_trap();
    return 0;
}
