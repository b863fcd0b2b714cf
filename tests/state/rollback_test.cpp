// Rolling the world back to a saved slot, loading the world object, and the
// refusals of buffers that do not fit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/world_state.h"
#include "state_fixture.h"

namespace me::test {
namespace {

// A world seed holding dynamic units; static tiles; units referring to each other.
const char k_game[] = R"(
    ::calls <- [];
    ::fail_units <- false;
    class World extends StateObject </ world_seed = true, fn_destroy_dynamic_objects = "drop_units",
                                        fn_post_rollback = "after" /> {
        </ type = "sint32" /> tick = 0
        </ type = "string", nullable = true /> name = null
        </ type = "ref[]" /> units = null
        </ type = "weakref", nullable = true /> focus = null
        </ type = "uint32" /> big = 0
        </ type = "sint32" /> neg = 0
        constructor() { base.constructor(); units = []; }
        function drop_units() { ::calls.append("drop"); units = []; focus = null; }
        function after() { ::calls.append("after"); }
    }
    class Tile extends StateObject </ static_class = true, fn_post_rollback = "after" /> {
        </ type = "uint16" /> kind = 0
        </ type = "fixed[]" /> heights = null
        constructor() { base.constructor(); heights = []; }
        function after() { ::calls.append("tile"); }
    }
    class Unit extends StateObject {
        </ type = "sint16" /> hp = 0
        </ type = "ref", nullable = true /> target = null
        </ type = "string" /> label = ""
        </ type = "bool" /> alive = true
        </ type = "string[]", nullable = true /> tags = null
        constructor() { if (::fail_units) throw "no units today"; base.constructor(); }
    }
    Network.register_state_class("World");
    Network.register_state_class("Tile");
    Network.register_state_class("Unit");
)";

// Map script: between creating_map and map_created it makes the world seed and two tiles, which
// become the static objects at indices 0, 1 and 2; tile 0 gets kind 7 and tile 1 a heights array,
// both checked again after the rollback.
const char k_map[] = R"(
    Network.creating_map();
    ::world <- World();
    ::tiles <- [Tile(), Tile()];
    tiles[0].kind = 7;
    tiles[1].heights = [65536, -98304];
    Network.map_created();
)";

// Dynamic part: two units made after map_created, so they take indices 3 and 4; b refers to a
// strongly and the world's focus refers to b weakly, and big and neg sit near the ends of uint32
// and sint32 so that a lossy round trip would show.
const char k_units[] = R"(
    local a = Unit(); a.hp = -5; a.label = "alpha"; a.tags = ["x", "alpha"];
    local b = Unit(); b.target = a; b.label = "beta"; b.alive = false;
    world.units = [a, b];
    world.focus = b.weakref();
    world.name = "w";
    world.tick = 10;
    world.big = 4000000000;
    world.neg = -2000000000;
)";

// Fixture for the rollback tests; each test builds its world from script snippets run through
// ok().
class RollbackTest : public StateFixture {
protected:
    // Runs the scripts in the order the state code needs: classes registered first, static objects
    // inside the map phase, units after it, giving five objects in all.
    void build_world() {
        ok(k_game);
        ok(k_map);
        ok(k_units);
    }
};

// Saves slot 1, then changes a member of every kind, adds a third unit and moves the focus to it,
// rolls back, and checks each value one by one.
TEST_F(RollbackTest, WorldComesBackMemberByMember) {
    build_world();
    ok("Network.save_state(1, 0);");
    const int64_t saved_crc = run_int("return Network.get_state_crc(1)");
    ok(R"(
        world.tick = 11; world.name = null; world.big = 1; world.neg = 1;
        tiles[0].kind = 8; tiles[1].heights = [];
        world.units[0].hp = 99; world.units[1].target = null;
        world.units.append(Unit());
        world.focus = world.units[2].weakref();
    )");
    // Cleared just before the rollback, so ::calls records only the callbacks the rollback itself
    // makes.
    ok("::calls.clear();");
    ok("Network.rollback(1);");
    EXPECT_EQ(g_world_state->state(), WORLD_GAME);
    // Expected order: World's destroy method first, then the post-rollback method of the world,
    // then that of each of the two tiles; Unit declares no post-rollback method and adds nothing.
    EXPECT_EQ(run_string("local s = \"\"; foreach (c in ::calls) s += c + \" \"; return s;"), "drop after tile tile ");
    EXPECT_EQ(run_int("return world.tick"), 10);
    EXPECT_EQ(run_string("return world.name"), "w");
    // 4000000000 is above the sint32 maximum, so this checks that the uint32 member is read back
    // unsigned.
    EXPECT_EQ(run_int("return world.big"), 4000000000LL);
    EXPECT_EQ(run_int("return world.neg"), -2000000000LL);
    EXPECT_EQ(run_int("return tiles[0].kind"), 7);
    EXPECT_EQ(run_int("return tiles[1].heights[1]"), -98304);
    EXPECT_EQ(run_int("return world.units.len()"), 2);
    EXPECT_EQ(run_int("return world.units[0].hp"), -5);
    EXPECT_EQ(run_string("return world.units[0].tags[1]"), "alpha");
    // Unit a had no target and b targeted a; the restored references must point at the new
    // instances in the same places.
    EXPECT_TRUE(run_bool("return world.units[0].target == null && world.units[1].target == world.units[0]"));
    EXPECT_TRUE(run_bool("return world.units[1].label == \"beta\" && !world.units[1].alive"));
    EXPECT_TRUE(run_bool("return world.focus == world.units[1]"));
    // World, two tiles and two units: the third unit, added after the save, does not survive the
    // rollback.
    EXPECT_EQ(g_world_state->objects().count(), 5);
    // The rebuilt world saves to the same bytes.
    ok("Network.save_state(2, 0);");
    // Saving the restored world must reproduce slot 1 byte for byte, so nothing was lost or
    // reordered.
    EXPECT_EQ(slot_bytes(2), slot_bytes(1));
    EXPECT_EQ(run_int("return Network.get_state_crc(2)"), saved_crc);
    // The focus stays weak: dropping the units ends its target.
    ok("world.units = [];");
    // Had the restore made focus a strong reference, unit b would stay alive here and focus would
    // not turn null.
    EXPECT_TRUE(run_bool("return world.focus == null"));
}

TEST_F(RollbackTest, DynamicObjectsAreCreatedAgain) {
    build_world();
    ok("Network.save_state(1, 0);");
    StateObject* before = g_world_state->objects()[3];
    // Index 1 is the first tile, a static object, whose pointer is compared after the rollback.
    StateObject* tile = g_world_state->objects()[1];
    ok("::calls.clear();");
    ok("Network.rollback(1);");
    // Static objects are the same objects; dynamic ones are new instances.
    EXPECT_EQ(g_world_state->objects()[1], tile);
    // The unit at index 3 is a recreated instance, yet it keeps the index it was saved with.
    EXPECT_EQ(g_world_state->objects()[3]->index, 3);
    (void)before;
    // is_static() being false confirms the recreated object belongs to the dynamic part.
    EXPECT_TRUE(run_bool("return world.units[0] instanceof Unit && !world.units[0].is_static()"));
}

// No slot is saved in this test, so every rollback names a slot that is empty or out of range and
// must only log a warning.
TEST_F(RollbackTest, EmptyOrWrongSlotLeavesTheWorld) {
    build_world();
    struct Case {
        const char* call;
        const char* warning;
    };
    // 4294967296 is 2^32 and must not be cut down to slot 0; 2.9 becomes 2, as its warning text
    // shows, and slot 2 is empty as well.
    const Case cases[] = {
        {"Network.rollback(7)", "Invalid rollback slot index 7"},
        {"Network.rollback(-1)", "Invalid rollback slot index -1"},
        {"Network.rollback(4294967296)", "Invalid rollback slot index 4294967296"},
        {"Network.rollback(2.9)", "Invalid rollback slot index 2"},
    };
    for (const Case& c : cases) {
        mark_log();
        ok(c.call);
        EXPECT_NE(new_log().find(c.warning), std::string::npos) << c.call << "\n" << new_log();
        // The world keeps its five objects after each refused call.
        EXPECT_EQ(g_world_state->objects().count(), 5);
    }
}

// A buffer saved from a world with three static objects is offered to a world with four; its CRC
// is valid, so only the header check can refuse it.
TEST_F(RollbackTest, StaticCountMismatchIsRefused) {
    ok(k_game);
    ok(k_map);
    ok("Network.save_state(0, 0);");
    const std::string saved = slot_bytes(0);
    // TearDown then SetUp gives a fresh fixture, so the saved bytes come from a different world
    // than the one asked to load them.
    TearDown();
    SetUp();
    ok(k_game);
    // World plus three tiles: four static objects against the three in the saved buffer.
    ok("Network.creating_map(); ::world <- World(); ::tiles <- [Tile(), Tile(), Tile()]; Network.map_created();");
    // copy_to_slot accepts the bytes because their CRC matches; the mismatch only shows at
    // rollback.
    ASSERT_TRUE(g_world_state->copy_to_slot(0, reinterpret_cast<const uint8_t*>(saved.data()),
                                            static_cast<int>(saved.size())));
    mark_log();
    ok("::calls.clear(); Network.rollback(0);");
    EXPECT_NE(new_log().find("Mismatching world saved in state buffer, saved world has 3 static objects, current world "
                             "has 4 static objects"),
              std::string::npos);
    EXPECT_NE(new_log().find("Saved buffer at slot index 0 does not match current world seed"), std::string::npos);
    // Zero calls means neither drop_units nor any post-rollback method ran, so the check came
    // before anything was destroyed.
    EXPECT_EQ(run_int("return ::calls.len()"), 0);
}

// Buffers with a valid CRC whose content does not fit the world are refused
// before anything is destroyed.
TEST_F(RollbackTest, MalformedBuffersAreRefusedBeforeDestroying) {
    build_world();
    ok("Network.save_state(1, 0);");
    const std::string good = slot_bytes(1);
    // Drops the 4-byte CRC trailer; each edited copy is then stored with a valid CRC again by
    // store_with_crc.
    const std::string content = good.substr(0, good.size() - 4);
    // Offsets: 0 static count, 2 count, 4 runs (1,World) (2,Tile) (2,Unit), then 10 the world's class byte.
    struct Case {
        const char* what;
        std::string bytes;
        std::string warning;
    };
    std::string static_dynamic = content;
    static_dynamic[9] = 1;  // the dynamic run names the static class Tile
    std::string unknown_class = content;
    // Class 9 is not among the three registered classes.
    unknown_class[9] = 9;
    std::string long_run = content;
    // A dynamic run of 3 where the counts leave room for only 2 dynamic objects.
    long_run[8] = 3;
    std::string short_count = content;
    // Lowers the total count from 5 to 4, so the runs name one object more than the count.
    short_count[3] = 4;
    std::string long_static_run = content;
    // A Tile run of 3 where only two static objects follow the world.
    long_static_run[6] = 3;
    std::string other_static_type = content;
    other_static_type[7] = content[9];  // a Unit where the world has a Tile
    std::string empty_static_run = content;
    // A run of zero objects, which the static type reader refuses.
    empty_static_run[6] = 0;
    // Type sections broken twice over name the first fault their reader
    // meets: a dynamic run is taken whole, so its length is checked before
    // its class; static types are compared object by object before a run
    // that reaches past them.
    std::string long_static_dynamic = long_run;
    long_static_dynamic[9] = 1;
    std::string long_unknown_class = long_run;
    long_unknown_class[9] = 9;
    std::string long_static_run_other_type = long_static_run;
    long_static_run_other_type[7] = content[9];
    // Each case pairs a buffer with a fragment of its warning; the last three end in a newline, so
    // the whole message must end right there.
    const Case cases[] = {
        {"extra bytes", content + std::string(4, '\0'), "4 bytes of unused data still remaining"},
        {"truncated", content.substr(0, content.size() - 1), "cannot be read"},
        {"static class in the dynamic section", static_dynamic, "which the current world cannot hold there"},
        {"unknown class", unknown_class, "error while reading dynamic object types"},
        {"run too long", long_run, "RLE-compressed types left at the end of the type section"},
        {"one object fewer", short_count, "RLE-compressed types left at the end of the type section"},
        {"header only", content.substr(0, 3), "error while reading object counts"},
        {"static run too long", long_static_run, "RLE-compressed types left at the end of the static type section"},
        {"other static type", other_static_type,
         "saved object at index 1 has type " + std::to_string(content[9]) +
             ", while current world's object at that index has type " + std::to_string(content[7])},
        {"empty static run", empty_static_run, "error while reading static object types"},
        {"long dynamic run of a static class", long_static_dynamic,
         "Invalid state buffer, 1 RLE-compressed types left at the end of the type section\n"},
        {"long dynamic run of an unknown class", long_unknown_class,
         "Invalid state buffer, error while reading dynamic object types\n"},
        {"long static run of another type", long_static_run_other_type,
         "saved object at index 1 has type " + std::to_string(content[9]) +
             ", while current world's object at that index has type " + std::to_string(content[7]) + "\n"},
    };
    // Each case gets its own slot from 10 on, so a buffer stored by one case is never read by
    // another.
    int slot = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store_with_crc(slot, c.bytes);
        ok("::calls.clear();");
        mark_log();
        ok("Network.rollback(" + std::to_string(slot) + ");");
        EXPECT_NE(new_log().find(c.warning), std::string::npos) << new_log();
        // No callback ran, five objects remain and the world is still in the game state: each
        // refusal happens before destruction.
        EXPECT_EQ(run_int("return ::calls.len()"), 0);
        EXPECT_EQ(g_world_state->objects().count(), 5);
        EXPECT_EQ(g_world_state->state(), WORLD_GAME);
        ++slot;
    }
    ok("Network.save_state(2, 0);");
    // After all thirteen refused rollbacks the world still saves to the original bytes.
    EXPECT_EQ(slot_bytes(2), good);
}

// A one-object world whose only data are a reference and a string, so single bytes of its section
// can be bent to point past the string table or past the object list.
TEST_F(RollbackTest, BadIndicesInsideObjectsAreRefused) {
    const char* world = R"(
        class World extends StateObject </ world_seed = true /> {
            </ type = "ref" /> r = null
            </ type = "string" /> s = "abc"
        }
        Network.register_state_class("World");
    )";
    ok(world);
    // Saves the world with r null, written as 00 00, and s "abc", written as index 1, length 3 and
    // the three bytes.
    ok("Network.creating_map(); ::world <- World(); Network.map_created(); Network.save_state(0, 0);");
    // Member order is the VM's: find the string by its text. The world's
    // section starts at 7 with either the reference (2 bytes) or the string.
    const std::string good = slot_bytes(0);
    const std::string content = good.substr(0, good.size() - 4);
    const size_t text = content.find("abc");
    // Counts, run and class byte take 7 bytes. With the string first, the index is at 7, the
    // length at 8, the text at 9 and the reference at 12 to 13; with the reference first it takes
    // 7 to 8, the index is at 9, the length at 10 and the text at 11.
    ASSERT_TRUE(text == 9 || text == 11) << text;
    std::string bad_string = content;
    bad_string[text - 2] = 2;  // index 2 while the table holds only null
    std::string bad_ref = content;
    bad_ref[text == 11 ? 8 : 13] = 2;  // object 2 of a world of 1
    store_with_crc(1, bad_string);
    store_with_crc(2, bad_ref);
    // s is changed after the save, so a load that wrongly succeeded, even in part, would show.
    ok("world.s = \"now\";");
    for (int slot : {1, 2}) {
        mark_log();
        ok("Network.rollback(" + std::to_string(slot) + ");");
        EXPECT_NE(new_log().find("holds malformed state data"), std::string::npos) << new_log();
        // s is still "now": a malformed object section leaves the live world untouched.
        EXPECT_EQ(run_string("return world.s"), "now");
    }
    // The world-object load refuses them too.
    TearDown();
    SetUp();
    ok(world);
    store_with_crc(1, bad_string);
    store_with_crc(2, bad_ref);
    // map_created is not called, so the seed is the only object, as load_world_object requires.
    ok("Network.creating_map(); ::world <- World(); world.s = \"now\";");
    for (int slot : {1, 2}) {
        mark_log();
        EXPECT_FALSE(run_bool("return Network.load_world_object(" + std::to_string(slot) + ")"));
        EXPECT_NE(new_log().find("Failed to load the world object"), std::string::npos) << new_log();
        EXPECT_EQ(run_string("return world.s"), "now");
    }
    // The unedited content under a fresh CRC does load, so the refusals came from the edited
    // bytes.
    store_with_crc(3, content);
    EXPECT_TRUE(run_bool("return Network.load_world_object(3)"));
    EXPECT_EQ(run_string("return world.s"), "abc");
}

// A full save with the world and two tiles is offered to a world still in its map phase; only the
// seed's values are to be taken from it.
TEST_F(RollbackTest, LoadWorldObjectRestoresTheSeedOnly) {
    ok(k_game);
    ok(k_map);
    ok("world.tick = 42; world.name = \"seed\";");
    ok("Network.save_state(0, 0);");
    const std::string saved = slot_bytes(0);
    TearDown();
    SetUp();
    ok(k_game);
    ASSERT_TRUE(g_world_state->copy_to_slot(0, reinterpret_cast<const uint8_t*>(saved.data()),
                                            static_cast<int>(saved.size())));
    // Without map_created the world stays in WORLD_CREATING_MAP with the seed as its one object.
    ok("Network.creating_map(); ::world <- World();");
    EXPECT_TRUE(run_bool("return Network.load_world_object(0)"));
    EXPECT_EQ(run_int("return world.tick"), 42);
    EXPECT_EQ(run_string("return world.name"), "seed");
    // The tiles in the buffer are not created; only the world object's section is read.
    EXPECT_EQ(g_world_state->objects().count(), 1);
    EXPECT_EQ(g_world_state->state(), WORLD_CREATING_MAP);
    // With a second object present, or from a bad slot, nothing is loaded.
    ok("world.tick = 1; ::tiles <- [Tile()];");
    mark_log();
    EXPECT_FALSE(run_bool("return Network.load_world_object(0)"));
    EXPECT_NE(new_log().find("does not match current world type"), std::string::npos);
    // Slot 3 was never filled.
    EXPECT_FALSE(run_bool("return Network.load_world_object(3)"));
    EXPECT_FALSE(run_bool("return Network.load_world_object(-3)"));
    EXPECT_NE(new_log().find("Invalid slot index -3"), std::string::npos);
    // None of the failed loads touched the world: tick is still 1.
    EXPECT_EQ(run_int("return world.tick"), 1);
}

// The world-object load checks the counts and the type section against the
// world seed, with these texts.
TEST_F(RollbackTest, LoadWorldObjectRefusesOtherHeaders) {
    // Only the seed exists, with tick 3, so each case can check that nothing was written to it.
    ok(k_game);
    ok("Network.creating_map(); ::world <- World(); world.tick = 3;");
    struct Case {
        std::vector<uint8_t> content;
        const char* warning;
    };
    // Layout: a 16-bit static count, a 16-bit total count, then (count, class) runs; the seed is
    // class 0 here.
    const Case cases[] = {
        {{0, 1, 0}, "Invalid state buffer, error while reading object counts"},
        {{0, 2, 0, 1, 1, 0, 0}, "Invalid state buffer, total count 1 < static count 2"},
        {{0, 1, 0, 1}, "Invalid state buffer, error while reading static object types"},
        {{0, 1, 0, 1, 0, 0, 0}, "Invalid state buffer, error while reading static object types"},
        {{0, 1, 0, 1, 1, 1, 1},
         "Mismatching world saved in state buffer, saved world object has type 1, while current world object has "
         "type 0"},
        {{0, 1, 0, 1, 2, 0, 0}, "Invalid state buffer, 1 RLE-compressed types left at the end of the type section"},
        // The world object's type is compared before the run's length.
        {{0, 1, 0, 1, 2, 1, 1},
         "Mismatching world saved in state buffer, saved world object has type 1, while current world object has "
         "type 0"},
    };
    // Each case uses its own slot, starting at 0.
    int slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        store_with_crc(slot, std::string(c.content.begin(), c.content.end()));
        mark_log();
        EXPECT_FALSE(run_bool("return Network.load_world_object(" + std::to_string(slot) + ")"));
        // The newline after the header warning shows it is a whole line; the general mismatch
        // warning for the slot is checked next.
        EXPECT_NE(new_log().find(std::string(c.warning) + "\n"), std::string::npos) << new_log();
        EXPECT_NE(new_log().find("Saved buffer at slot index " + std::to_string(slot) +
                                 " does not match current world type"),
                  std::string::npos)
            << new_log();
        EXPECT_EQ(run_int("return world.tick"), 3);
        ++slot;
    }
    // No objects in the buffer: the header fits, the world object's section is missing.
    store_with_crc(slot, std::string(4, '\0'));
    mark_log();
    EXPECT_FALSE(run_bool("return Network.load_world_object(" + std::to_string(slot) + ")"));
    EXPECT_NE(new_log().find("Failed to load the world object"), std::string::npos) << new_log();
    // A second object besides the world seed.
    ok("::tiles <- [Tile()];");
    mark_log();
    EXPECT_FALSE(run_bool("return Network.load_world_object(0)"));
    EXPECT_NE(new_log().find("2 state objects exist, the world object should be the only one created at this point"),
              std::string::npos)
        << new_log();
}

// The saved world's units refer to objects 3 and 4, which do not exist in a world that holds only
// the seed.
TEST_F(RollbackTest, LoadWorldObjectRefusesReferencesBeyondTheSeed) {
    ok(k_game);
    ok(k_map);
    ok(k_units);
    ok("Network.save_state(0, 0);");
    const std::string saved = slot_bytes(0);
    TearDown();
    SetUp();
    ok(k_game);
    ASSERT_TRUE(g_world_state->copy_to_slot(0, reinterpret_cast<const uint8_t*>(saved.data()),
                                            static_cast<int>(saved.size())));
    ok("Network.creating_map(); ::world <- World();");
    // The seed refers to units that do not exist yet: the load fails and the
    // seed keeps its values.
    mark_log();
    EXPECT_FALSE(run_bool("return Network.load_world_object(0)"));
    EXPECT_NE(new_log().find("Failed to load the world object"), std::string::npos);
    // tick stays 0, the constructor's value, not the saved 10.
    EXPECT_EQ(run_int("return world.tick"), 0);
}

// A slot whose bytes fail their CRC still shows as present to scripts, but a rollback from it is
// refused.
TEST_F(RollbackTest, CrcFailedSlotIsReportedButNotLoaded) {
    build_world();
    ok("Network.save_state(1, 0);");
    std::string bytes = slot_bytes(1);
    // Flips one bit in the content, so the stored trailer no longer matches.
    bytes[5] ^= 0x40;
    // store_received_state returns false for the bad CRC, yet is_state still reports the slot.
    EXPECT_FALSE(g_world_state->store_received_state(3, reinterpret_cast<const uint8_t*>(bytes.data()),
                                                     static_cast<int>(bytes.size())));
    EXPECT_TRUE(run_bool("return Network.is_state(3)"));
    mark_log();
    ok("::calls.clear(); Network.rollback(3);");
    EXPECT_NE(new_log().find("Saved buffer at slot index 3 failed its CRC check"), std::string::npos);
    EXPECT_EQ(run_int("return ::calls.len()"), 0);
}

// A copy whose CRC fails must not replace the slot it was aimed at.
TEST_F(RollbackTest, BadCopyKeepsTheGoodSlot) {
    build_world();
    ok("Network.save_state(1, 0);");
    const int64_t crc = run_int("return Network.get_state_crc(1)");
    std::string bytes = slot_bytes(1);
    // Changes the last trailer byte: the content is intact, but the CRC check fails.
    bytes[bytes.size() - 1] ^= 1;
    EXPECT_FALSE(g_world_state->copy_to_slot(1, reinterpret_cast<const uint8_t*>(bytes.data()),
                                             static_cast<int>(bytes.size())));
    EXPECT_TRUE(run_bool("return Network.is_state(1)"));
    EXPECT_EQ(run_int("return Network.get_state_crc(1)"), crc);
}

// Script slot indices must lie in 0 to 65535; values outside are logged or ignored and never wrap.
TEST_F(RollbackTest, SlotIndicesFromScripts) {
    build_world();
    mark_log();
    ok("Network.save_state(-1, 0); Network.save_state(1000000000, 0); Network.save_state(4294967296, 0);");
    EXPECT_NE(new_log().find("save_state: save slot index -1 is outside 0 to 65535"), std::string::npos) << new_log();
    EXPECT_NE(new_log().find("save slot index 1000000000 is outside"), std::string::npos);
    // Neither refused save created a slot.
    EXPECT_EQ(g_world_state->slot_count(), 0);
    ok("Network.save_state(0, 0);");
    const int64_t crc0 = run_int("return Network.get_state_crc(0)");
    // 2^32 must not wrap around to slot 0.
    EXPECT_FALSE(run_bool("return Network.is_state(4294967296)"));
    EXPECT_EQ(run_int("return Network.get_state_crc(4294967296)"), 0);
    EXPECT_FALSE(run_bool("return Network.is_state(-4294967296)"));
    ok("Network.delete_state(4294967296); Network.delete_state(-1); Network.delete_state(99);");
    // 0.7 is truncated to 0, so this reads slot 0's CRC.
    EXPECT_EQ(run_int("return Network.get_state_crc(0.7)"), crc0);
    ok("Network.save_state(3, 0); Network.delete_state(0);");
    EXPECT_FALSE(run_bool("return Network.is_state(0)"));
    EXPECT_TRUE(run_bool("return Network.is_state(3)"));
    ok("Network.delete_all_states();");
    EXPECT_FALSE(run_bool("return Network.is_state(3)"));
    // slot_count still counts slots up to the highest saved index, 3, after delete_all_states
    // emptied them.
    EXPECT_EQ(g_world_state->slot_count(), 4);
    // A short world-only buffer; copy_to_slot must refuse it because of the 2^32 index.
    const uint8_t bytes[8] = {0, 1, 0, 1, 1, 0, 0, 0};
    EXPECT_FALSE(g_world_state->copy_to_slot(4294967296LL, bytes, 8));
}

// Script callbacks delete and rewrite slot 0 while the rollback reads from it; the restore must
// still finish from the bytes it started with.
TEST_F(RollbackTest, ScriptsMayFreeTheSlotWhileItIsRead) {
    ok(R"(
        class World extends StateObject </ world_seed = true, fn_destroy_dynamic_objects = "drop" /> {
            </ type = "ref[]" /> units = null
            constructor() { base.constructor(); units = []; }
            function drop() { units = []; Network.delete_all_states(); Network.save_state(0, 0); Network.delete_state(0); }
        }
        class Unit extends StateObject {
            </ type = "string" /> label = ""
            constructor() { base.constructor(); Network.delete_state(0); }
        }
        Network.register_state_class("World");
        Network.register_state_class("Unit");
        Network.creating_map(); ::world <- World(); Network.map_created();
    )");
    // Two units; the second one's label is what must come back.
    ok("world.units = [Unit(), Unit()]; world.units[1].label = \"kept\";");
    ok("Network.save_state(0, 0);");
    ok("Network.rollback(0);");
    // "kept" is read back although drop and each Unit constructor deleted slot 0 during the
    // rollback.
    EXPECT_EQ(run_string("return world.units[1].label"), "kept");
    // Slot 0 ends up deleted, since the last script action on it was delete_state.
    EXPECT_FALSE(run_bool("return Network.is_state(0)"));
}

// Each case must end the process with exit code 1 and the given fatal text; EXPECT_EXIT runs it in
// a child process.
TEST_F(RollbackTest, RollbackFaultsAreFatal) {
    struct Case {
        const char* steps;
        const char* message;
    };
    const Case cases[] = {
        // A unit that nothing refers to after the restore dies at the release.
        {"::loose <- Unit(); | Network.save_state(0, 0); | ::loose = null; | Network.rollback(0);",
         "Some dynamic objects created during rollback got never referenced from the game and died ; 6 total live "
         "after create, 5 after discarding temporary references"},
        // A constructor that fails leaves the restore without its object.
        {"Network.save_state(0, 0); | ::fail_units = true; | Network.rollback(0);", "Failed to load object state"},
        // A unit the destroy method does not release.
        {"::kept <- Unit(); | Network.save_state(0, 0); | Network.rollback(0);",
         "1 dynamic state object(s) still alive after destroy_dynamic_objects(), one of them of type Unit (more object "
         "types in log)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        // build_world runs inside the child as well, so every case starts from the same five
        // objects.
        EXPECT_EXIT(
            {
                build_world();
                run_steps(c.steps);
            },
            ::testing::ExitedWithCode(1), fatal_text(c.message));
    }
}

// A post-rollback name that matches no method of World is fatal once the rollback calls it.
TEST_F(RollbackTest, MissingPostRollbackMethodIsFatal) {
    EXPECT_EXIT(
        {
            run_steps(R"(
                class World extends StateObject </ world_seed = true, fn_post_rollback = "nope" /> {}
                Network.register_state_class("World");
                Network.creating_map(); ::world <- World(); Network.map_created(); Network.save_state(0, 0);
                | Network.rollback(0);)");
        },
        ::testing::ExitedWithCode(1), fatal_text("Post-rollback callback failed"));
}

}  // namespace
}  // namespace me::test

namespace me::test {
namespace {

// classes() follows registration order: World, Broken, Hollow, Fine.
TEST_F(RollbackTest, CreateInstanceReportsConstructorsThatFail) {
    ok(R"(
        class World extends StateObject </ world_seed = true /> {}
        class Broken extends StateObject { constructor() { throw "broken on purpose"; } }
        class Hollow extends StateObject { constructor() {} }
        class Fine extends StateObject {}
        Network.register_state_class("World");
        Network.register_state_class("Broken");
        Network.register_state_class("Hollow");
        Network.register_state_class("Fine");
        Network.creating_map(); ::world <- World(); Network.map_created();
    )");
    // Broken's constructor throws, so create_instance returns null and logs the script error after
    // the class name.
    EXPECT_EQ(g_world_state->create_instance(*g_world_state->classes()[1]), nullptr);
    EXPECT_NE(new_log().find("Failed to create instance of type Broken: "), std::string::npos) << new_log();
    EXPECT_NE(new_log().find("broken on purpose"), std::string::npos);
    // Hollow's constructor never calls base.constructor(), so no native object is attached and
    // create_instance returns null.
    EXPECT_EQ(g_world_state->create_instance(*g_world_state->classes()[2]), nullptr);
    EXPECT_NE(new_log().find("Failed to get C++ pointer to instance of type Hollow"), std::string::npos);
    // A good one is registered and held by one native reference.
    StateObject* fine = g_world_state->create_instance(*g_world_state->classes()[3]);
    ASSERT_NE(fine, nullptr);
    // Index 1 follows the world at 0; the two failed attempts took no index.
    EXPECT_EQ(fine->index, 1);
    EXPECT_EQ(fine->refcount(), 1);
    fine->release_ref();
    // Releasing the only reference destroys the object, leaving the world as the one live object.
    EXPECT_EQ(g_world_state->live_object_count(), 1);
}

}  // namespace
}  // namespace me::test
