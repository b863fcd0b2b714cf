// Debug dumps beside a save: their names, their lines and their levels.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/atomic_file.h"
#include "state/state_dump.h"
#include "state/world_state.h"
#include "state_fixture.h"
#include "support/process.h"

namespace me::test {
namespace {

// Fixes the dump clock so every file name carries the same second, and sends saves to a "saves"
// folder under the test directory, where save_files and saved_file look.
class StateDumpTest : public StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        // The clock returns one fixed time: tm_year counts from 1900 and tm_mon from 0, so month
        // index 2 with day 4 at 05:06:07 yields the "20260304_050607" seen in every expected name.
        set_state_dump_clock([] {
            std::tm tm{};
            tm.tm_year = 2026 - 1900;
            tm.tm_mon = 2;
            tm.tm_mday = 4;
            tm.tm_hour = 5;
            tm.tm_min = 6;
            tm.tm_sec = 7;
            return tm;
        });
        ok("System.set_cvar(\"system::save_dir\", \"saves\");");
    }
    void TearDown() override {
        // Hands the clock back with nullptr before the base teardown, so the fixed time stays
        // within this fixture.
        set_state_dump_clock(nullptr);
        StateFixture::TearDown();
    }
    // Dot entries are skipped, and a missing folder gives an empty set, which is how a save with
    // no files is detected.
    std::set<std::string> save_files() { return file_names_in(dir().path() + "/saves"); }
    // A world of one object without members, in the game state.
    void create_empty_world() {
        ok(R"(
            class World extends StateObject </ world_seed = true /> {}
            Network.register_state_class("World");
            Network.creating_map(); ::world <- World(); Network.map_created();
        )");
    }
    std::string saved_file(const char* name) { return read_file(dir().path() + "/saves/" + name); }
};

TEST_F(StateDumpTest, SevenLinesForTheSmallestWorld) {
    ok(R"(
        class World extends StateObject </ world_seed = true /> {
            </ type = "uint8" /> hp = 3
            </ type = "bool" /> alive = true
        }
        Network.register_state_class("World");
        Network.creating_map(); ::world <- World(); Network.map_created();
    )");
    // Member order in the dump follows the class's member table rather than the declaration order,
    // so the expected text is chosen from whichever member comes first in that table.
    const bool hp_first = g_world_state->classes()[0]->members[0].name == "hp";
    // The first argument is the slot, which ends the file names as "_0"; level 2 writes both the
    // binary save and the text dump.
    ok("Network.save_state(0, 2);");
    EXPECT_EQ(save_files(), (std::set<std::string>{"save_20260304_050607_0.bin", "save_debug_20260304_050607_0.txt"}));
    const std::string members = hp_first ? "  hp = 3\n  alive = true\n" : "  alive = true\n  hp = 3\n";
    // The dump lists static_count, count and one count per class, then each object as its index
    // and class name, with one member per line indented by two spaces.
    EXPECT_EQ(saved_file("save_debug_20260304_050607_0.txt"),
              "static_count = 1\ncount = 1\nWorld = 1\nWorld 0 {\n" + members + "}\n");
    // The binary file is exactly the slot's buffer, CRC trailer included.
    EXPECT_EQ(saved_file("save_20260304_050607_0.bin"), slot_bytes(0));
}

TEST_F(StateDumpTest, ValueTexts) {
    struct Case {
        const char* member;
        const char* line;
    };
    // Arrays print their length before the brackets, and fixed values print as floor and remainder
    // of 65536. For example, -98304 gives -2:32768 because -2 * 65536 + 32768 = -98304. A sint8 of
    // -7.9 is cut to -7, and references print the object index with its class.
    const Case cases[] = {
        {"</ type = \"sint16[]\" /> list = [1, -2, 3]", "  list = 3[ 1 -2 3 ]\n"},
        {"</ type = \"sint16[]\" /> list = []", "  list = 0[ ]\n"},
        {"</ type = \"fixed\" /> f = 98304", "  f = 1:32768\n"},
        {"</ type = \"fixed\" /> f = -98304", "  f = -2:32768\n"},
        {"</ type = \"fixed[]\" /> f = [65536, -98304]", "  f = 2[ 1:0 -2:32768 ]\n"},
        {"</ type = \"uint32\" /> u = 4000000000", "  u = 4000000000\n"},
        {"</ type = \"sint8\" /> s = -7.9", "  s = -7\n"},
        {"</ type = \"string\" /> t = \"some text\"", "  t = some text\n"},
        {"</ type = \"string\" /> t = null", "  t = null\n"},
        {"</ type = \"ref\", nullable = true /> r = null", "  r = null\n"},
        {"</ type = \"uint8[]\", nullable = true /> r = null", "  r = null\n"},
        {"</ type = \"ref\" /> r = null\n function constructor() { base.constructor(); r = this; }", "  r = 0(World)\n"},
        {"</ type = \"weakref\" /> r = null\n function constructor() { base.constructor(); r = this.weakref(); }",
         "  r = 0(World)\n"},
        {"</ type = \"bool[]\" /> b = [true, false]", "  b = 2[ true false ]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        // Each case needs a fresh VM and world state. TearDown then SetUp rebuilds the fixture,
        // including the fixed clock and the save folder.
        TearDown();
        SetUp();
        // Slot 2 at level 2, so the dump to read is the file ending in "_2.txt".
        ok(world_with(c.member) +
           "Network.creating_map(); ::world <- World(); Network.map_created(); Network.save_state(2, 2);");
        EXPECT_EQ(saved_file("save_debug_20260304_050607_2.txt"),
                  std::string("static_count = 1\ncount = 1\nWorld = 1\nWorld 0 {\n") + c.line + "}\n");
    }
}

// The dump is built before the buffer, so a value that fits no type ends the
// process with the dump's texts: the writer's, but for a string's, and
// "instance" for either kind of reference. It checks no ranges.
TEST_F(StateDumpTest, DumpRefusesValuesOutsideTheirType) {
    struct Case {
        const char* member;
        const char* message;
    };
    const Case cases[] = {
        {"</ type = \"uint8\" /> v = \"x\"", "Failed to get integer v of class World"},
        {"</ type = \"fixed[]\" /> v = [1, true]", "Failed to get integer v of class World"},
        {"</ type = \"bool\" /> v = 1", "Failed to get boolean v of class World"},
        {"</ type = \"string\" /> v = 5", "Failed to get string v of class World"},
        {"</ type = \"ref\" /> v = 5", "Type of v of class World is integer, not instance"},
        {"</ type = \"weakref\" /> v = \"s\"", "Type of v of class World is string, not instance"},
        {"</ type = \"ref\" /> v = null\n function constructor() { base.constructor(); v = View2d(); }",
         "Can't find object referenced by v of class World"},
        {"</ type = \"uint8[]\" /> v = null", "Tried to save member v of class World as an array, but its type is null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        // The save runs in a death-test child, which must exit with code 1 and print the message
        // after the "Error: " caption; fatal_text escapes the message's regular-expression
        // characters.
        EXPECT_EXIT(run(world_with(c.member) +
                        "Network.creating_map(); ::world <- World(); Network.map_created(); Network.save_state(0, 2);"),
                    ::testing::ExitedWithCode(1), fatal_text(c.message));
    }
    // Out of its range, a value is shown as it is (the writer then refuses it).
    ok(world_with(" </ type = \"uint8\" /> v = 300") +
       "Network.creating_map(); ::world <- World(); Network.map_created();");
    // The dump is built directly, without saving, because the writer would refuse 300 in a uint8.
    const std::string text = g_world_state->write_state_dump()->text.c_str();
    EXPECT_NE(text.find("  v = 300\n"), std::string::npos) << text;
}

TEST_F(StateDumpTest, EmptyObjectsAndRuns) {
    ok(R"(
        class World extends StateObject </ world_seed = true /> {}
        class Tile extends StateObject </ static_class = true /> {}
        class Unit extends StateObject { </ type = "ref" /> home = null }
        Network.register_state_class("World");
        Network.register_state_class("Tile");
        Network.register_state_class("Unit");
        Network.creating_map(); ::world <- World(); ::tiles <- [Tile(), Tile()]; Network.map_created();
        ::u <- Unit(); u.home = tiles[1];
        Network.save_state(1, 2);
    )");
    // static_count 3 covers the World and both Tiles made between creating_map and map_created,
    // while count 4 adds the Unit made afterwards. Objects without members print as "{}" on one
    // line, and home = tiles[1] is object 2.
    EXPECT_EQ(saved_file("save_debug_20260304_050607_1.txt"),
              "static_count = 3\ncount = 4\nWorld = 1\nTile = 2\nUnit = 1\n"
              "World 0 {}\nTile 1 {}\nTile 2 {}\nUnit 3 {\n  home = 2(Tile)\n}\n");
}

TEST_F(StateDumpTest, LevelsDecideTheFiles) {
    create_empty_world();
    // Level 0 writes no file and logs no "State saved" line.
    ok("Network.save_state(0, 0);");
    EXPECT_TRUE(save_files().empty());
    EXPECT_EQ(new_log().find("State saved"), std::string::npos);
    // Level 1 writes only the binary save.
    ok("Network.save_state(1, 1);");
    EXPECT_EQ(save_files(), (std::set<std::string>{"save_20260304_050607_1.bin"}));
    // A second save in the same second replaces the file.
    ok("Network.save_state(1, 2);");
    EXPECT_EQ(save_files(),
              (std::set<std::string>{"save_20260304_050607_1.bin", "save_debug_20260304_050607_1.txt"}));
    // The replaced binary holds the slot's current bytes.
    EXPECT_EQ(saved_file("save_20260304_050607_1.bin"), slot_bytes(1));
}

TEST_F(StateDumpTest, UnwritableFolderLeavesTheSave) {
    create_empty_world();
    // A plain file stands where the save folder would be, so no file can be written there.
    dir().write("blocked", "a file where the folder should be");
    ok("System.set_cvar(\"system::save_dir\", \"blocked\");");
    ok("Network.save_state(0, 2);");
    // The slot is still filled, and ok() shows the script went on, even though the files could not
    // be written.
    EXPECT_TRUE(run_bool("return Network.is_state(0)"));
}

TEST_F(StateDumpTest, FailedWriteKeepsThePreviousDump) {
    create_empty_world();
    ok("Network.save_state(1, 1);");
    const std::string name = "save_20260304_050607_1.bin";
    ASSERT_EQ(save_files(), (std::set<std::string>{name}));
    // Every fault the atomic writer can inject must leave the old file in place and no temporary
    // behind.
    for (AtomicFileWriter::Fault fault :
         {AtomicFileWriter::Fault::WRITE, AtomicFileWriter::Fault::SYNC, AtomicFileWriter::Fault::RENAME}) {
        SCOPED_TRACE(static_cast<int>(fault));
        // The file is reset to a marker before each round, so a surviving marker proves that this
        // round's write changed nothing.
        dir().write("saves/" + name, "previous dump");
        mark_log();
        AtomicFileWriter::set_fault(fault);
        ok("Network.save_state(1, 1);");
        // The fault is cleared before the checks and before the next round, so the later saves
        // write normally.
        AtomicFileWriter::set_fault(AtomicFileWriter::Fault::NONE);
        EXPECT_NE(new_log().find("Failed to write"), std::string::npos);
        EXPECT_EQ(saved_file(name.c_str()), "previous dump");
        EXPECT_EQ(save_files(), (std::set<std::string>{name}));  // no temporary file left
    }
    // With no fault, the same name again takes the slot's bytes.
    ok("Network.save_state(1, 1);");
    EXPECT_EQ(saved_file(name.c_str()), slot_bytes(1));
}

// A kill during a dump leaves its temporary file under a name that no later
// dump has (the names carry the second). The next dump removes the dump
// temporaries of processes that are gone, and nothing else: the game's own
// files use the same suffix.
TEST_F(StateDumpTest, DumpTemporariesOfEndedProcessesGoAtTheNextDump) {
    create_empty_world();
    // 999999999 is above any process id; process 1 always runs.
    const std::set<std::string> stale = {
        "save_20200101_000000_3.bin.999999999.tmp",
        "save_debug_20200101_000000_3.txt.999999999.tmp",
        "save_20260304_050607_12.bin.999999999.tmp",
    };
    // Each kept name differs from the stale pattern in one way: a live process id, a non-dump
    // name, no process id, a short date, a non-digit slot, a wrong extension, a debug name with
    // .bin, an extra suffix or a leading character.
    const std::set<std::string> kept = {
        "save_20200101_000000_3.bin.1.tmp",
        "save_debug_20200101_000000_3.txt.1.tmp",
        "game.sav.999999999.tmp",
        "save_20200101_000000_3.bin.tmp",
        "save_2020_000000_3.bin.999999999.tmp",
        "save_20200101_000000_x.bin.999999999.tmp",
        "save_20200101_000000_3.dat.999999999.tmp",
        "save_debug_20200101_000000_3.bin.999999999.tmp",
        "save_20200101_000000_3.bin.999999999.tmp.bak",
        "xsave_20200101_000000_3.bin.999999999.tmp",
    };
    for (const std::string& name : stale) dir().write("saves/" + name, "half");
    for (const std::string& name : kept) dir().write("saves/" + name, "other");
    ok("Network.save_state(1, 1);");
    // Even the stale file with the current second is gone. Only the kept names and the new save
    // remain.
    std::set<std::string> expected = kept;
    expected.insert("save_20260304_050607_1.bin");
    EXPECT_EQ(save_files(), expected);
}

}  // namespace
}  // namespace me::test
