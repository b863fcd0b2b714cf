// State classes, object registration and the world's phases, driven by scripts.
#include <gtest/gtest.h>

#include <string>

#include "state/world_state.h"
#include "state_fixture.h"

namespace me::test {
namespace {

using WorldPhaseTest = StateFixture;

// World is the seed and the first object of any map, Tile is static and only made while creating
// the map, and Unit is dynamic and only made during the game.
const char k_classes[] = R"(
    class World extends StateObject </ world_seed = true /> {}
    class Tile extends StateObject </ static_class = true /> {}
    class Unit extends StateObject {}
    Network.register_state_class("World");
    Network.register_state_class("Tile");
    Network.register_state_class("Unit");
)";

// Every type a member may declare, by its name: the bytes it saves and the
// value a rollback brings back.
TEST_F(WorldPhaseTest, EveryTypeNameSavesAndRestoresItsValue) {
    // One registered member per case. `value` is a script expression and `bytes` is the expected
    // hex of that member in the saved slot.
    struct Case {
        const char* type;
        const char* value;  // set by the constructor
        const char* bytes;  // the world object's section after its class byte
    };
    // Signed types and fixed are written as big-endian two's complement: -98304 becomes ff fe 80
    // 00. Arrays start with a 2-byte count, and a string is a 01 marker, a length byte and its
    // bytes, while a null string element is a single 00.
    const Case cases[] = {
        {"uint8", "200", "c8"},
        {"uint16", "0x1234", "12 34"},
        {"uint32", "0x01020304", "01 02 03 04"},
        {"sint8", "-2", "fe"},
        {"sint16", "-2", "ff fe"},
        {"sint32", "-2", "ff ff ff fe"},
        {"fixed", "-98304", "ff fe 80 00"},
        {"bool", "true", "01"},
        {"string", "\"ab\"", "01 02 61 62"},
        {"ref", "this", "00 01"},
        {"weakref", "this.weakref()", "00 01"},
        {"uint8[]", "[1, 200]", "00 02 01 c8"},
        {"uint16[]", "[0x1234]", "00 01 12 34"},
        {"uint32[]", "[0x01020304]", "00 01 01 02 03 04"},
        {"sint8[]", "[-1]", "00 01 ff"},
        {"sint16[]", "[-1]", "00 01 ff ff"},
        {"sint32[]", "[-1]", "00 01 ff ff ff ff"},
        {"fixed[]", "[65536]", "00 01 00 01 00 00"},
        {"bool[]", "[true, false]", "00 02 01 00"},
        {"string[]", "[\"ab\", null]", "00 02 01 02 61 62 00"},
        {"ref[]", "[this]", "00 01 00 01"},
        {"weakref[]", "[this.weakref()]", "00 01 00 01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Restarting the fixture clears class registration and the world, so the same class names
        // can be registered again with another member type.
        TearDown();
        SetUp();
        // The constructor sets the member, the map is saved to slot 0, the member is cleared, and
        // the rollback must bring it back from the saved bytes.
        ok(world_with(std::string("</ type = \"") + c.type + "\" /> v = null\n" +
                      "function constructor() { base.constructor(); v = " + c.value + "; }") +
           R"(
            ::text <- function(x) {
                if (typeof x == "array") { local s = "["; foreach (e in x) s += ::text(e) + ","; return s + "]"; }
                if (typeof x == "weakref") return "weak " + ::text(x.ref());
                if (x == ::world) return "world";
                return typeof x + " " + x;
            }
            Network.creating_map(); ::world <- World(); Network.map_created(); Network.save_state(0, 0);
            ::before <- ::text(world.v);
            world.v = null;
            Network.rollback(0);)");
        // The prefix equals the whole save of a World with no member, as checked in
        // SecondConstructorCallRegistersOnce; the member's bytes follow it.
        EXPECT_EQ(slot_hex(0), std::string("00 01 00 01 01 00 00 ") + c.bytes);
        EXPECT_EQ(run_string("return ::text(world.v)"), run_string("return ::before"));
    }
}

TEST_F(WorldPhaseTest, ClassRecordsReadAttributes) {
    // Only members with a `type` attribute are recorded, so `untyped` and `plain` are left out; a
    // non-string `fn_post_rollback` is read as empty.
    ok(R"(
        class Seed extends StateObject </ world_seed = 1, fn_destroy_dynamic_objects = "drop", fn_post_rollback = 5 /> {
            </ type = "sint32[]", nullable = true /> list = null
            </ type = "uint8" /> hp = 0
            </ nullable = true /> untyped = 0
            plain = 0
            function drop() {}
        }
        class Mover extends StateObject { </ type = "ref" /> target = null }
        Network.register_state_class("Seed");
        Network.register_state_class("Mover");
    )");
    ASSERT_EQ(g_world_state->classes().count(), 2);
    const StateClassRecord& seed = *g_world_state->classes()[0];
    // Codes follow registration order, starting at 0.
    EXPECT_EQ(seed.code, 0);
    EXPECT_TRUE(seed.world_seed);
    // Seed is recorded as static though it never declares `static_class`; `world_seed = 1` counts
    // as true.
    EXPECT_TRUE(seed.static_class);
    EXPECT_TRUE(seed.fn_destroy_dynamic_objects == "drop");
    EXPECT_TRUE(seed.fn_post_rollback.empty());
    ASSERT_EQ(seed.members.count(), 2);
    for (const StateMemberRecord& m : seed.members) {
        if (m.name == "list") {
            EXPECT_EQ(m.type, 17);
            EXPECT_TRUE(m.nullable);
        } else {
            EXPECT_TRUE(m.name == "hp");
            EXPECT_EQ(m.type, STATE_UINT8);
            EXPECT_FALSE(m.nullable);
        }
    }
    const StateClassRecord& mover = *g_world_state->classes()[1];
    EXPECT_EQ(mover.code, 1);
    EXPECT_FALSE(mover.static_class);
    EXPECT_FALSE(mover.world_seed);
}

// Class codes run from 0 to 255, so 256 registrations fill the table exactly.
TEST_F(WorldPhaseTest, TwoHundredFiftySixClassesFit) {
    ok(R"(
        for (local i = 0; i < 256; i++) {
            getroottable()["C" + i] <- class extends StateObject {};
            Network.register_state_class("C" + i);
        })");
    EXPECT_EQ(g_world_state->classes().count(), 256);
    EXPECT_EQ(g_world_state->classes()[255]->code, 255);
}

// A fatal error exits with code 1, so each case runs in a death-test child process.
TEST_F(WorldPhaseTest, RegistrationFaultsAreFatal) {
    struct Case {
        const char* script;
        const char* message;
    };
    // Type names must match exactly: a different case or a trailing space is unknown.
    const Case cases[] = {
        {"for (local i = 0; i < 257; i++) { getroottable()[\"C\" + i] <- class extends StateObject {};"
         " Network.register_state_class(\"C\" + i); }",
         "Too many serializable classes registered."},
        {"class A extends StateObject {} Network.register_state_class(\"A\"); Network.register_state_class(\"A\");",
         "Class A registered multiple times."},
        {"class A extends StateObject { </ type = \"int\" /> hp = 0 } Network.register_state_class(\"A\");",
         "Unknown type 'int' of hp"},
        {"class A extends StateObject { </ type = \"UINT8\" /> hp = 0 } Network.register_state_class(\"A\");",
         "Unknown type 'UINT8' of hp"},
        {"class A extends StateObject { </ type = \"uint8 \" /> hp = 0 } Network.register_state_class(\"A\");",
         "Unknown type 'uint8 ' of hp"},
        {"Network.register_state_class(\"Missing\");", "Failed to register class Missing as serializable state class type."},
        {"::NotAClass <- 5; Network.register_state_class(\"NotAClass\");",
         "Failed to register class NotAClass as serializable state class type."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EXIT(run(c.script), ::testing::ExitedWithCode(1), fatal_text(c.message));
    }
}

TEST_F(WorldPhaseTest, RegisterStateClassWantsAString) {
    EXPECT_EQ(run_error("Network.register_state_class(5)"), "Expecting string.");
    EXPECT_EQ(run_error("Network.is_state(\"x\")"), "Expecting integer.");
    EXPECT_EQ(run_error("Network.save_state(1)"), "Expecting integer.");
}

TEST_F(WorldPhaseTest, AMapsWholeLife) {
    ok(k_classes);
    // The objects table holds the world and both tiles in creation order, so it has 3 entries.
    ok("Network.creating_map(); ::world <- World(); ::tiles <- [Tile(), Tile()];");
    EXPECT_EQ(g_world_state->state(), WORLD_CREATING_MAP);
    EXPECT_EQ(g_world_state->objects().count(), 3);
    EXPECT_TRUE(run_bool("return world.is_static() && tiles[1].is_static()"));
    ok("Network.map_created();");
    EXPECT_NE(new_log().find("3 static objects created during map creation, advancing to game"), std::string::npos);
    EXPECT_EQ(g_world_state->state(), WORLD_GAME);
    EXPECT_EQ(g_world_state->static_count(), 3);
    ok("::units <- [Unit(), Unit(), Unit()];");
    EXPECT_FALSE(run_bool("return units[0].is_static()"));
    // Holes until the tick ends; then the last object moves into each hole.
    StateObject* last = g_world_state->objects()[5];
    ok("Network.tick_pregame(); units.remove(0);");
    EXPECT_TRUE(g_world_state->in_tick());
    // Inside a tick a destroyed object only leaves a null hole, so the indexes of other objects do
    // not change mid-tick.
    EXPECT_EQ(g_world_state->objects()[3], nullptr);
    ok("Network.tick_postgame();");
    EXPECT_FALSE(g_world_state->in_tick());
    ASSERT_EQ(g_world_state->objects().count(), 5);
    // When the tick ends the last object moves into the hole at 3 and its `index` is updated to
    // match.
    EXPECT_EQ(g_world_state->objects()[3], last);
    EXPECT_EQ(last->index, 3);
    // Every state object must be released while the map is being destroyed, or `map_destroyed`
    // stops the process.
    ok("Network.destroying_map(); ::units = null; ::tiles = null; ::world = null;");
    ok("Network.map_destroyed();");
    EXPECT_EQ(g_world_state->state(), WORLD_MENU);
    EXPECT_EQ(g_world_state->objects().count(), 0);
    // A new map may start again.
    ok("Network.creating_map(); ::world <- World(); Network.destroying_map(); ::world = null;");
    ok("Network.map_destroyed();");
}

TEST_F(WorldPhaseTest, CompactionFillsHolesFromTheEnd) {
    ok(k_classes);
    ok("Network.creating_map(); ::world <- World(); Network.map_created();"
       "::u <- []; for (local i = 0; i < 6; i++) u.append(Unit());");
    // Table: W u0 u1 u2 u3 u4 u5. Remove u0, u2, u5.
    StateObject* u3 = g_world_state->objects()[4];
    StateObject* u4 = g_world_state->objects()[5];
    // Removing u5, u2 and u0 leaves holes at indexes 6, 3 and 1; compaction drops the trailing
    // hole and moves u4 into 1 and u3 into 3, giving W u4 u1 u3.
    ok("u.remove(5); u.remove(2); u.remove(0);");
    g_world_state->compact_objects();
    ASSERT_EQ(g_world_state->objects().count(), 4);
    EXPECT_EQ(g_world_state->objects()[1], u4);
    EXPECT_EQ(g_world_state->objects()[3], u3);
    // After compaction every object's stored index equals its slot in the table.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g_world_state->objects()[i]->index, i);
    ok("u.clear();");
    g_world_state->compact_objects();
    EXPECT_EQ(g_world_state->objects().count(), 1);
}

TEST_F(WorldPhaseTest, DynamicObjectsMayDieInGameAndMapDestruction) {
    ok(k_classes);
    // Releasing `u` during the game, outside a tick, leaves a hole that stays until compaction.
    ok("Network.creating_map(); ::world <- World(); Network.map_created(); ::u <- Unit(); ::v <- Unit(); ::u = null;");
    EXPECT_TRUE(g_world_state->has_holes());
    ok("Network.destroying_map(); ::v = null; ::world = null;");
    ok("Network.map_destroyed();");
}

TEST_F(WorldPhaseTest, SecondConstructorCallRegistersOnce) {
    ok(k_classes);
    // Calling the constructor again must not add a second table entry for the same object.
    ok("Network.creating_map(); ::world <- World(); world.constructor(); Network.map_created();");
    EXPECT_EQ(g_world_state->objects().count(), 1);
    // The save walks the table: a second entry for the same object would be
    // read after the object is gone.
    ok("Network.save_state(0, 0);");
    // The save holds exactly one World and nothing else.
    EXPECT_EQ(slot_hex(0), "00 01 00 01 01 00 00");
}

TEST_F(WorldPhaseTest, IsStaticWantsAStateObject) {
    EXPECT_EQ(run_error("return StateObject.is_static.call({})"), "Expecting StateObject");
}

// Transitions and object lifetimes in the wrong phase end the process.
TEST_F(WorldPhaseTest, WrongPhaseIsFatal) {
    struct Case {
        const char* script;
        const char* message;
    };
    // Each case starts from `k_classes`, so World, Tile and Unit are registered before the script
    // runs.
    const Case cases[] = {
        {"Network.creating_map(); Network.creating_map();", "Can't start creating map in state creating_map"},
        {"Network.map_created();", "Called map_created while in state menu"},
        {"Network.creating_map(); Network.map_created();", "No static objects created during map creation"},
        {"Network.destroying_map();", "Can't destroy map in state menu"},
        {"Network.map_destroyed();", "Can't finish destroying map in state menu"},
        {"Network.creating_map(); ::w <- World(); Network.destroying_map(); Network.map_destroyed();",
         "1 state object(s) still alive in end_destroy_map(), one of them of type World"},
        {"World();", "Tried to create state object in state menu"},
        {"Network.creating_map(); ::w <- World(); Unit();",
         "Tried to create state object of dynamic type Unit while creating the map."},
        {"Network.creating_map(); ::w <- World(); Network.map_created(); Tile();",
         "Tried to create state object of static type Tile during gameplay."},
        {"Network.creating_map(); ::w <- World(); World();",
         "Tried to create multiple world seeds (object with index 1 of type World."},
        {"Network.creating_map(); Tile();",
         "Tried to create instance of Tile as the first object, but the class is not a world seed."},
        {"class Stray extends StateObject {} Network.creating_map(); Stray();",
         "Tried to create state object of unregistered type Stray."},
        {"Network.creating_map(); ::w <- World(); ::t <- Tile(); | ::t = null; | Network.map_created();",
         "Tried to start gameplay after at least one object of static type Tile has been destroyed while creating map"},
        {"Network.creating_map(); ::w <- World(); Network.map_created(); | ::w = null;",
         "Tried to destroy state object of static type World in invalid state game"},
        {"Network.creating_map(); ::w <- World(); Network.map_created(); Network.load_world_object(0);",
         "Can load world object only in creating map state, not in game"},
        {"Network.rollback(0);", "Can rollback only in game state, not in menu"},
        {"Network.creating_map(); Network.rollback(0);", "Can rollback only in game state, not in creating_map"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EXIT(run_steps(std::string(k_classes) + c.script), ::testing::ExitedWithCode(1), fatal_text(c.message));
    }
}

// Objects created by the script methods a rollback calls meet the rollback's
// own phases.
TEST_F(WorldPhaseTest, RollbackPhasesRefuseObjects) {
    struct Case {
        const char* world_attributes;
        const char* method;
        const char* message;
    };
    // The hook runs inside a rollback, during the phase named by its attribute: rollback_destroy
    // or rollback_finalize.
    const Case cases[] = {
        {"fn_destroy_dynamic_objects = \"hook\"", "::made <- Unit();",
         "Tried to create state object in state rollback_destroy"},
        {"fn_post_rollback = \"hook\"", "::made <- Unit();", "Tried to create state object in state rollback_finalize"},
        {"fn_post_rollback = \"hook\"", "Network.map_created();", "Called map_created while in state rollback_finalize"},
        {"fn_destroy_dynamic_objects = \"hook\"", "Network.destroying_map();",
         "Can't destroy map in state rollback_destroy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // The save happens before the rollback, so slot 0 exists and the rollback reaches the
        // hook.
        const std::string script = std::string("class World extends StateObject </ world_seed = true, ") +
                                   c.world_attributes + " /> { function hook() { " + c.method + " } }\n" +
                                   "class Unit extends StateObject {}\n"
                                   "Network.register_state_class(\"World\"); Network.register_state_class(\"Unit\");\n"
                                   "Network.creating_map(); ::world <- World(); Network.map_created();"
                                   "Network.save_state(0, 0); | Network.rollback(0);";
        EXPECT_EXIT(run_steps(script), ::testing::ExitedWithCode(1), fatal_text(c.message));
    }
    // In rollback_create only dynamic objects may be made: a constructor that
    // makes a static one stops the game.
    EXPECT_EXIT(run_steps(R"(
        class World extends StateObject </ world_seed = true /> { </ type = "ref[]" /> units = null
            constructor() { base.constructor(); units = []; } }
        class Tile extends StateObject </ static_class = true /> {}
        class Unit extends StateObject { constructor() { base.constructor(); if (::armed) ::t <- Tile(); } }
        Network.register_state_class("World"); Network.register_state_class("Tile"); Network.register_state_class("Unit");
        ::armed <- false;
        Network.creating_map(); ::world <- World(); Network.map_created();
        world.units = [Unit()]; Network.save_state(0, 0); ::armed = true; | world.units = []; | Network.rollback(0);)"),
                ::testing::ExitedWithCode(1), fatal_text("Tried to create state object of static type Tile during gameplay."));
}

// A Tile lost during one map's creation does not stop `map_created` on the next map.
TEST_F(WorldPhaseTest, StaticLossIsForgottenByTheNextMap) {
    ok(k_classes);
    ok("Network.creating_map(); ::w <- World(); ::t <- Tile();");
    ok("::t = null;");
    ok("Network.destroying_map(); ::w = null;");
    ok("Network.map_destroyed();");
    ok("Network.creating_map(); ::w <- World(); Network.map_created();");
    EXPECT_EQ(g_world_state->state(), WORLD_GAME);
}

TEST_F(WorldPhaseTest, StateNames) {
    const char* const names[] = {"menu", "creating_map", "game", "rollback_destroy", "rollback_create",
                                 "rollback_load", "rollback_finalize", "destroying_map"};
    // Names follow the phase numbers 0 to 7 in this order; any value outside that range, below or
    // above, gives "unknown_state".
    for (int s = 0; s < 8; ++s) EXPECT_STREQ(WorldStateManager::state_name(s), names[s]);
    EXPECT_STREQ(WorldStateManager::state_name(8), "unknown_state");
    EXPECT_STREQ(WorldStateManager::state_name(-1), "unknown_state");
}

}  // namespace
}  // namespace me::test
