// The state-buffer format, byte by byte, and the writer's refusals.
#include <gtest/gtest.h>

#include <string>

#include "state/state_dump.h"
#include "state/state_value.h"
#include "state/world_state.h"
#include "state_fixture.h"

namespace me::test {
namespace {

using StateBufferTest = StateFixture;

// Values 0 to 127 take one byte; larger ones take two big-endian bytes with the top bit of the
// first set as a flag, so 300 = 0x12C becomes 0x81 0x2C and 32767 fills both bytes.
TEST(Varint15, EncodesOneOrTwoBytes) {
    struct Case {
        int value;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {{0, {0x00}}, {127, {0x7F}}, {128, {0x80, 0x80}}, {300, {0x81, 0x2C}}, {32767, {0xFF, 0xFF}}};
    for (const Case& c : cases) {
        ByteBuffer b;
        write_varint15(b, c.value);
        ASSERT_EQ(b.length(), static_cast<int>(c.bytes.size())) << c.value;
        for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(b.data[static_cast<int>(i)], c.bytes[i]) << c.value;
        // Reading from the same buffer must return the value and leave read_failed clear.
        EXPECT_EQ(read_varint15(b), c.value);
        EXPECT_FALSE(b.read_failed);
    }
}

// 0x85 has the two-byte flag set, but no second byte follows.
TEST(Varint15, MissingSecondByteFailsAndKeepsPosition) {
    ByteBuffer b;
    b.write_u8(0x85);
    EXPECT_EQ(read_varint15(b), -1);
    EXPECT_TRUE(b.read_failed);
    // The failed read returns -1, marks the buffer and leaves read_position where it was.
    EXPECT_EQ(b.read_position, 0);
}

// finish_crc appends a 4-byte CRC and marks it as the read tail; check_crc on a copy must match it
// and fail once any content byte changes.
TEST(StateCrc, CheckFindsAnyChangedByte) {
    ByteBuffer b;
    for (int i = 0; i < 10; ++i) b.write_u8(static_cast<uint8_t>(i * 7));
    finish_crc(b);
    EXPECT_EQ(b.read_tail, 4);
    ByteBuffer copy;
    copy.write_bytes(b.data.data(), b.length());
    EXPECT_TRUE(check_crc(copy));
    EXPECT_EQ(copy.crc, b.crc);
    // The four trailer bytes are left out of what remains to be read.
    EXPECT_EQ(copy.remaining(), 10);
    copy.data[3] ^= 1;
    EXPECT_FALSE(check_crc(copy));
    EXPECT_TRUE(copy.read_failed);
    ByteBuffer tiny;
    tiny.write_u16(1);
    // Two bytes are too few to hold a 4-byte trailer.
    EXPECT_FALSE(check_crc(tiny));
}

// Smallest buffer: static count 1, total 1, one run of one World (class 0), then the world's class
// byte and no members.
TEST_F(StateBufferTest, WorldObjectAlone) {
    ok(world_with("") + "Network.creating_map(); ::world <- World(); Network.map_created(); Network.save_state(0, 0);");
    EXPECT_EQ(slot_hex(0), "00 01 00 01 01 00 00");
    EXPECT_TRUE(trailer_is_crc(0));
    EXPECT_TRUE(run_bool("return Network.is_state(0)"));
    // get_state_crc hands the CRC to scripts as a signed 32-bit value.
    EXPECT_EQ(run_int("return Network.get_state_crc(0)"), static_cast<int32_t>(g_world_state->slot_at(0)->buffer.crc));
}

// A run's count is a single byte, so 300 tiles of one class split into runs of 255 and 45.
TEST_F(StateBufferTest, LongRunsSplitAt255) {
    ok(world_with("") + R"(
        class Tile extends StateObject </ static_class = true /> {}
        Network.register_state_class("Tile");
        Network.creating_map();
        ::world <- World();
        ::tiles <- [];
        for (local i = 0; i < 300; i++) tiles.append(Tile());
        Network.map_created();
        Network.save_state(0, 0);)");
    // static 301, count 301, runs (1, World) (255, Tile) (45, Tile), then the class byte of each object.
    std::string expected = "01 2d 01 2d 01 00 ff 01 2d 01 00";
    // After the world's 00, one class byte follows for each tile.
    for (int i = 0; i < 300; ++i) expected += " 01";
    EXPECT_EQ(slot_hex(0), expected);
}

// The framing of a whole buffer, trailer included: the counts, runs that end
// at each change of class (the static ones before the dynamic ones), each
// object's class byte and the CRC-32 of everything before it.
TEST_F(StateBufferTest, FramingOfAWholeBuffer) {
    ok(world_with("") + R"(
        class Tile extends StateObject </ static_class = true /> {}
        class Unit extends StateObject {}
        class Bird extends StateObject {}
        Network.register_state_class("Tile");
        Network.register_state_class("Unit");
        Network.register_state_class("Bird");
        Network.creating_map();
        ::world <- World();
        ::tiles <- [Tile(), Tile()];
        Network.map_created();
        ::units <- [Unit(), Bird(), Bird(), Unit()];
        Network.save_state(0, 0);)");
    // static 3, count 7, runs (1, World) (2, Tile) (1, Unit) (2, Bird) (1, Unit),
    // the seven class bytes, then the CRC-32 f154f14f.
    const std::string whole =
        "00 03 00 07 01 00 02 01 01 02 02 03 01 02 00 01 01 02 03 03 02 f1 54 f1 4f";
    // Formats the whole slot, trailer included, as lowercase hex pairs separated by spaces.
    std::string hex;
    for (unsigned char b : slot_bytes(0)) {
        char text[4];
        std::snprintf(text, sizeof text, "%s%02x", hex.empty() ? "" : " ", b);
        hex += text;
    }
    EXPECT_EQ(hex, whole);
    EXPECT_TRUE(run_bool("return Network.is_state(0)"));
    // The script gets the same trailer value in its signed 32-bit form.
    EXPECT_EQ(run_int("return Network.get_state_crc(0)"), static_cast<int32_t>(0xf154f14fu));
    // The dump names the same runs.
    const std::string dump = g_world_state->write_state_dump()->text.c_str();
    EXPECT_EQ(dump.substr(0, dump.find("World 0")),
              "static_count = 3\ncount = 7\nWorld = 1\nTile = 2\nUnit = 1\nBird = 2\nUnit = 1\n");
}

// The world's "abc" is written once as index 1, length 3 and its bytes; Holder's equal string is
// written as index 1 alone, and Empty's null as index 0.
TEST_F(StateBufferTest, StringsAreWrittenOnceThenByIndex) {
    ok(world_with("</ type = \"string\" /> s = \"abc\"") + R"(
        class Holder extends StateObject </ static_class = true /> { </ type = "string" /> s = "abc" }
        class Empty extends StateObject </ static_class = true /> { </ type = "string" /> s = null }
        Network.register_state_class("Holder");
        Network.register_state_class("Empty");
        Network.creating_map();
        ::world <- World(); ::h <- Holder(); ::e <- Empty();
        Network.map_created();
        Network.save_state(0, 0);)");
    EXPECT_EQ(slot_hex(0), "00 03 00 03 01 00 01 01 01 02 00 01 03 61 62 63 01 01 02 00");
}

// Each case gives the world one member and compares the bytes of its section; integers are written
// big-endian.
TEST_F(StateBufferTest, ValueEncodings) {
    struct Case {
        const char* member;
        const char* section;  // the world object's section after its class byte
    };
    // A non-nullable null ref is 00 00 and a nullable one is a single 00; sint16 3.9 and -3.9
    // truncate toward zero to 3 and -3 (ff fd); nullable uint16 258 is the flag 01 then 01 02;
    // arrays start with a 16-bit length; a self reference is index 0 plus 1; members without a
    // type write nothing.
    const Case cases[] = {
        {"</ type = \"ref\", nullable = true /> r = null", "00"},
        {"</ type = \"ref\" /> r = null", "00 00"},
        {"</ type = \"sint16\" /> v = 3.9", "00 03"},
        {"</ type = \"sint16\" /> v = -3.9", "ff fd"},
        {"</ type = \"sint8\" /> v = -1", "ff"},
        {"</ type = \"uint32\" /> v = 4294967295", "ff ff ff ff"},
        {"</ type = \"fixed\" /> v = -98304", "ff fe 80 00"},
        {"</ type = \"bool\" /> v = true", "01"},
        {"</ type = \"uint16\", nullable = true /> v = 258", "01 01 02"},
        {"</ type = \"sint16[]\" /> v = [1, -2]", "00 02 00 01 ff fe"},
        {"</ type = \"bool[]\" /> v = []", "00 00"},
        {"</ type = \"string[]\" /> v = [\"x\", null, \"x\"]", "00 03 01 01 78 00 01"},
        {"</ type = \"ref\" /> r = null\n function constructor() { base.constructor(); r = this; }", "00 01"},
        {"no_type = 5\n </ nullable = true /> also_none = 6", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        // A fresh fixture for each case, so class World can be declared again with another member.
        TearDown();
        SetUp();
        ok(world_with(c.member) + "Network.creating_map(); ::world <- World(); Network.map_created(); "
                                  "Network.save_state(0, 0);");
        // The world-only header comes first; a case with an empty section adds no separating
        // space.
        EXPECT_EQ(slot_hex(0), std::string("00 01 00 01 01 00 00") + (*c.section ? " " : "") + c.section);
    }
}

// A weak reference to a collected object is written as 0, like null, while one to the world itself
// is written as 1.
TEST_F(StateBufferTest, WeakReferenceToADeadObjectIsNull) {
    ok(world_with("</ type = \"weakref\" /> w = null\n </ type = \"weakref\" /> self_w = null") + R"(
        class Unit extends StateObject {}
        Network.register_state_class("Unit");
        Network.creating_map(); ::world <- World(); Network.map_created();
        ::u <- Unit();
        world.w = u.weakref();
        world.self_w = world.weakref();
        ::u = null;
        Network.save_state(0, 0);)");
    // The dead target writes 0; the live one (the world itself) index + 1.
    const std::string hex = slot_hex(0);
    // The VM decides the member order, so either weakref may be written first.
    EXPECT_TRUE(hex == "00 01 00 01 01 00 00 00 00 00 01" || hex == "00 01 00 01 01 00 00 00 01 00 00") << hex;
    EXPECT_EQ(hex.size(), std::string("00 01 00 01 01 00 00 00 00 00 01").size());
}

// The same script run in two fresh fixtures must give identical bytes, strings and integers
// included.
TEST_F(StateBufferTest, SameWorldSameBytes) {
    const std::string script = world_with("</ type = \"string\" /> a = \"one\"\n </ type = \"uint8\" /> b = 2") + R"(
        class Unit extends StateObject { </ type = "sint32" /> x = 7 </ type = "string" /> t = "one" }
        Network.register_state_class("Unit");
        Network.creating_map(); ::world <- World(); Network.map_created();
        ::units <- [Unit(), Unit()];
        Network.save_state(3, 0);)";
    ok(script);
    const std::string first = slot_bytes(3);
    TearDown();
    SetUp();
    ok(script);
    EXPECT_EQ(slot_bytes(3), first);
}

// At dump level 1 save_state logs the slot, the content size (7 here, without the trailer) and the
// CRC in hex.
TEST_F(StateBufferTest, SaveLogsSizeAndCrcAtDumpLevelOne) {
    ok(world_with("") + "Network.creating_map(); ::world <- World(); Network.map_created(); Network.save_state(5, 1);");
    char expected[96];
    std::snprintf(expected, sizeof expected, "State saved to slot index 5, size 7, CRC 0x%x",
                  g_world_state->slot_at(5)->buffer.crc);
    EXPECT_NE(new_log().find(expected), std::string::npos) << new_log();
    // Slots below are left empty.
    EXPECT_FALSE(run_bool("return Network.is_state(3)"));
    EXPECT_EQ(run_int("return Network.get_state_crc(3)"), 0);
}

// Saving the same world again over slot 0 keeps its CRC; once tick changes, the section becomes 00
// 00 00 01 and there is still only one slot.
TEST_F(StateBufferTest, SavingOverASlotReplacesIt) {
    ok(world_with("</ type = \"sint32\" /> tick = 0") +
       "Network.creating_map(); ::world <- World(); Network.map_created(); Network.save_state(0, 0);");
    const int64_t first = run_int("return Network.get_state_crc(0)");
    ok("Network.save_state(0, 0);");
    EXPECT_EQ(run_int("return Network.get_state_crc(0)"), first);
    ok("world.tick = 1; Network.save_state(0, 0);");
    EXPECT_NE(run_int("return Network.get_state_crc(0)"), first);
    EXPECT_EQ(slot_hex(0), "00 01 00 01 01 00 00 00 00 00 01");
    EXPECT_EQ(g_world_state->slot_count(), 1);
}

// Values the buffer cannot hold end the process with the writer's texts.
TEST_F(StateBufferTest, WriterRefusesValuesOutsideTheirType) {
    struct Case {
        const char* member;
        const char* message;
    };
    // Ranges follow the declared type: uint8 is 0 to 255, sint8 reaches 127 and fixed holds 32-bit
    // signed values, so -2147483649 is refused.
    const Case cases[] = {
        {"</ type = \"uint8\" /> v = 256", "Value 256 of integer v of class World is out of UINT8 range"},
        {"</ type = \"uint8\" /> v = -1", "Value -1 of integer v of class World is out of UINT8 range"},
        {"</ type = \"sint8\" /> v = 128", "Value 128 of integer v of class World is out of SINT8 range"},
        {"</ type = \"uint16\" /> v = 65536", "Value 65536 of integer v of class World is out of UINT16 range"},
        {"</ type = \"sint16\" /> v = -32769", "Value -32769 of integer v of class World is out of SINT16 range"},
        {"</ type = \"uint32\" /> v = 4294967296", "Value 4294967296 of integer v of class World is out of UINT32 range"},
        {"</ type = \"sint32\" /> v = 2147483648", "Value 2147483648 of integer v of class World is out of SINT32 range"},
        {"</ type = \"fixed[]\" /> v = [-2147483649]",
         "Value -2147483649 of integer v of class World is out of FIXED range"},
        {"</ type = \"uint8\" /> v = \"x\"", "Failed to get integer v of class World"},
        {"</ type = \"bool\" /> v = 1", "Failed to get boolean v of class World"},
        {"</ type = \"string\" /> v = 5", "Value of v in class World is neither string nor null"},
        {"</ type = \"ref\" /> v = 5", "Type of v of class World is integer, not instance"},
        {"</ type = \"weakref\" /> v = \"s\"", "Type of v of class World is string, not weakref"},
        {"</ type = \"ref\" /> v = {}", "Type of v of class World is table, not instance"},
        {"</ type = \"ref\" /> v = null\n function constructor() { base.constructor(); v = View2d(); }",
         "Can't find object referenced by v of class World"},
        {"</ type = \"uint8[]\" /> v = null", "Tried to save member v of class World as an array, but its type is null"},
        // Functions go by the names scripts know them by.
        {"</ type = \"ref\" /> v = null\n function constructor() { base.constructor(); v = function() {}; }",
         "Type of v of class World is function, not instance"},
        {"</ type = \"weakref\" /> v = null\n function constructor() { base.constructor(); v = ::print; }",
         "Type of v of class World is native function, not weakref"},
        {"</ type = \"uint8[]\" /> v = null\n function constructor() { base.constructor(); v = World; }",
         "Tried to save member v of class World as an array, but its type is class"},
        {"</ type = \"uint8[]\" /> v = [1, 300]", "Value 300 of integer v of class World is out of UINT8 range"},
        {"</ type = \"uint8[]\" /> v = array(65536, 0)", "Invalid size 65536 of array v of class World"},
    };
    // Each case runs in its own child process, so a fatal exit does not stop the loop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_EXIT(run(world_with(c.member) +
                        "Network.creating_map(); ::world <- World(); Network.map_created(); Network.save_state(0, 0);"),
                    ::testing::ExitedWithCode(1), fatal_text(c.message));
    }
}

}  // namespace
}  // namespace me::test
