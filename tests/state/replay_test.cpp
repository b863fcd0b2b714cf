// Replays driven by scripts: the exact file bytes, recording and playing
// back, damaged files, failing saves, and every refusal.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/atomic_file.h"
#include "core/file.h"
#include "state/replay.h"
#include "state/world_state.h"
#include "state_fixture.h"

namespace me::test {
namespace {

// Turns bytes into lowercase hex pairs separated by single spaces, for example "\x01\xff" becomes
// "01 ff" and an empty input becomes "". Readable diffs of file contents come from this.
std::string hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", c);
        if (!out.empty()) out += ' ';
        out += b;
    }
    return out;
}

// zlib's CRC-32 of the payload as four bytes, most significant first, which is how each element's
// trailer is stored.
std::string crc_be(const std::string& payload) {
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(crc >> shift & 0xFF);
    return out;
}

// Least significant byte first, so le32(5) is 05 00 00 00. The file header, element tags and
// element lengths use this order.
std::string le32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
    return out;
}

class ReplayTest : public StateFixture {
protected:
    // Each test gets a fresh global replay. It is created after the fixture's own setup and
    // deleted before the fixture's teardown.
    void SetUp() override {
        StateFixture::SetUp();
        g_replay = new Replay();
    }
    void TearDown() override {
        delete g_replay;
        g_replay = nullptr;
        StateFixture::TearDown();
    }
    static std::string path_of(const char* name) { return save_path(name).c_str(); }
    // The file's bytes, or "<none>".
    static std::string file(const char* name) {
        std::ifstream in(path_of(name), std::ios::binary);
        if (!in) return "<none>";
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void put_file(const char* name, const std::string& bytes) {
        // Parent folders are created so that nested names such as sub/dir/deep.rpl can be written.
        create_parent_directories(save_path(name));
        std::ofstream out(path_of(name), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    bool load(const char* name) { return run_bool(std::string("return Network.replay_load(\"") + name + "\")"); }
    // The names in the save folder.
    static std::set<std::string> save_files() {
        // Dropping the final "x" from a path inside the save folder leaves the folder path itself.
        std::string folder = path_of("x");
        folder.resize(folder.size() - 1);
        return file_names_in(folder);
    }

    // A replay of two custom elements and nothing else.
    void record_two_elements(const char* name) {
        // Tag 1, version 2. Element 10 holds a uint16 (2 bytes plus a 4-byte CRC, 6 bytes) and
        // element 11 holds "hi" (1 length byte, 2 characters and a CRC, 7 bytes).
        ok(std::string("Network.replay_create(\"") + name + "\", 1, 2)");
        ok("Network.replay_create_element(10); Network.replay_write_uint16(0x1234); Network.replay_finish_element();");
        ok("Network.replay_create_element(11); Network.replay_write_string(\"hi\"); Network.replay_finish_element();");
        ASSERT_TRUE(run_bool("return Network.replay_save()"));
    }
};

TEST_F(ReplayTest, ExactBytesMixLittleEndianStructureWithBigEndianContents) {
    // The header is tag, version and element count, each little-endian. So 0x01020304 is written
    // as 04 03 02 01, followed by a count of 0.
    ok("Network.replay_create(\"empty.rpl\", 0x01020304, 0x0A0B0C0D)");
    EXPECT_TRUE(run_bool("return Network.replay_should_save()"));  // even while empty
    EXPECT_TRUE(run_bool("return Network.replay_save()"));
    EXPECT_EQ(hex(file("empty.rpl")), "04 03 02 01 0d 0c 0b 0a 00 00 00 00");

    ok("Network.replay_create(\"one.rpl\", 1, 2)");
    EXPECT_TRUE(run_bool("return Network.replay_create_element(0x11223344)"));
    EXPECT_TRUE(run_bool("return Network.replay_write_uint8(7)"));
    EXPECT_TRUE(run_bool("return Network.replay_finish_element()"));
    EXPECT_TRUE(run_bool("return Network.replay_save()"));
    const std::string element = std::string("\x07") + crc_be("\x07");
    // For one element the header is followed by the element tag and a length of 5, which is one
    // payload byte plus the four-byte big-endian CRC of that payload.
    EXPECT_EQ(hex(file("one.rpl")), hex(le32(1) + le32(2) + le32(1) + le32(0x11223344) + le32(5) + element));

    // Contents are big-endian: uint16, uint32 and a string with its short length.
    ok("Network.replay_create(\"values.rpl\", 0, 0)");
    ok("Network.replay_create_element(0); Network.replay_write_uint16(0x0102); Network.replay_write_uint32(0x03040506);"
       "Network.replay_write_fixed(-2); Network.replay_write_string(\"ab\"); Network.replay_finish_element();");
    ASSERT_TRUE(run_bool("return Network.replay_save()"));
    // The payload is the uint16 01 02, the uint32 03 04 05 06, the fixed -2 as ff ff ff fe, and
    // the string's length byte 02 followed by "ab", 13 bytes in all. substr(20) skips the 12-byte
    // header and the element's tag and length.
    const std::string payload("\x01\x02\x03\x04\x05\x06\xff\xff\xff\xfe\x02" "ab", 13);
    EXPECT_EQ(hex(file("values.rpl").substr(20)), hex(payload + crc_be(payload)));
}

TEST_F(ReplayTest, LongStringsTakeTwoLengthBytesAndTheLimitIs32767) {
    ok("Network.replay_create(\"s.rpl\", 0, 0); Network.replay_create_element(0);");
    // Strings of 300 and 32767 characters are written, while one of 32768 is refused and logged.
    EXPECT_TRUE(run_bool("local s = \"\"; for (local i = 0; i < 300; ++i) s += \"x\"; "
                         "return Network.replay_write_string(s)"));
    EXPECT_TRUE(run_bool("local s = \"\"; for (local i = 0; i < 32767; ++i) s += \"y\"; "
                         "return Network.replay_write_string(s)"));
    mark_log();
    EXPECT_FALSE(run_bool("local s = \"\"; for (local i = 0; i < 32768; ++i) s += \"z\"; "
                          "return Network.replay_write_string(s)"));
    EXPECT_NE(new_log().find("the limit is 32767"), std::string::npos);
    ok("Network.replay_finish_element(); Network.replay_save();");
    const std::string f = file("s.rpl");
    ASSERT_GT(f.size(), 22u);
    // 300 is 0x12c, so its length is stored in two bytes: 0x80 | 0x01 = 0x81, then 0x2c.
    EXPECT_EQ(hex(f.substr(20, 2)), "81 2c");  // 300 with the top bit of the first byte set
    ASSERT_TRUE(load("s.rpl"));
    ok("Network.replay_open_element(0)");
    EXPECT_EQ(run_int("return Network.replay_read_string().len()"), 300);
    EXPECT_EQ(run_int("return Network.replay_read_string().len()"), 32767);
    // Only two strings were written because the 32768-character one was refused, so a third read
    // runs into the trailer and returns null.
    EXPECT_TRUE(run_bool("return Network.replay_read_string() == null"));
}

TEST_F(ReplayTest, RecordedElementsAndStatesPlayBack) {
    // Element 0 is the world saved at tick 41 with tag 100, element 1 is the custom element 200,
    // and element 2 is the world at tick 42 with tag 101. save_state puts that same second world
    // into slot 5.
    ok(R"(
        class World extends StateObject </ world_seed = true /> {
            </ type = "sint32" /> tick = 0
            </ type = "string" /> name = ""
        }
        Network.register_state_class("World");
        Network.creating_map(); ::world <- World(); world.tick = 41; world.name = "first"; Network.map_created();
        Network.replay_create("games/round.rpl", 77, 3);
        Network.replay_add_save(100);
        Network.replay_create_element(200);
        Network.replay_write_uint8(255); Network.replay_write_uint16(65535);
        Network.replay_write_uint32(4294967295); Network.replay_write_fixed(-65536);
        Network.replay_write_string("frame input");
        Network.replay_finish_element();
        world.tick = 42; world.name = "second";
        Network.replay_add_save(101);
        Network.save_state(5, 0);
    )");
    ASSERT_TRUE(run_bool("return Network.replay_save()"));
    // A successful save clears the unsaved state.
    EXPECT_FALSE(run_bool("return Network.replay_should_save()"));
    // Starting a new replay drops the recording, so everything read below must come from the file.
    ok("Network.replay_create(\"other.rpl\", 0, 0)");  // forget the recording

    ASSERT_TRUE(load("games/round.rpl"));
    EXPECT_FALSE(run_bool("return Network.replay_should_save()"));
    EXPECT_EQ(run_int("return Network.replay_tag()"), 77);
    EXPECT_EQ(run_int("return Network.replay_version()"), 3);
    EXPECT_EQ(run_int("return Network.replay_element_count()"), 3);
    ok("Network.replay_open_element(1)");
    EXPECT_EQ(run_int("return Network.replay_read_element_tag()"), 200);
    // uint32 4294967295 reads back as -1, so uint32 values come back as signed 32-bit numbers. The
    // fixed value -65536 survives the round trip unchanged.
    EXPECT_EQ(run_string("local r = Network; return r.replay_read_uint8() + \" \" + r.replay_read_uint16() + \" \" + "
                         "r.replay_read_uint32() + \" \" + r.replay_read_fixed() + \" \" + r.replay_read_string();"),
              "255 65535 -1 -65536 frame input");
    EXPECT_TRUE(run_bool("return Network.replay_close_element()"));

    // The second saved state is the world as it was saved in slot 5.
    ok("Network.replay_open_element(2)");
    EXPECT_EQ(run_int("return Network.replay_read_element_tag()"), 101);
    EXPECT_TRUE(run_bool("return Network.replay_copy_to_save_slot(1)"));
    // Slot indices go through the world state's checks.
    for (const char* slot : {"-1", "65536", "0x100000001"}) {
        mark_log();
        EXPECT_FALSE(run_bool(std::string("return Network.replay_copy_to_save_slot(") + slot + ")")) << slot;
        EXPECT_NE(new_log().find("is outside 0 to 65535"), std::string::npos) << slot << new_log();
    }
    ok("Network.replay_close_element()");
    // Slot 1 was filled from element 2, so it must match slot 5 byte for byte and have the same
    // CRC.
    EXPECT_EQ(slot_bytes(1), slot_bytes(5));
    EXPECT_EQ(run_int("return Network.get_state_crc(1)"), run_int("return Network.get_state_crc(5)"));

    // The first one loads back into the world.
    ok("Network.replay_open_element(0); Network.replay_copy_to_save_slot(0); Network.replay_close_element();");
    // The map is torn down and rebuilt so that the World read from slot 0 can only get its values
    // from element 0.
    ok("Network.destroying_map(); ::world = null; Network.map_destroyed(); Network.creating_map();");
    ASSERT_TRUE(run_bool("::world <- World(); return Network.load_world_object(0)"));
    EXPECT_EQ(run_string("return world.tick + \" \" + world.name"), "41 first");
}

TEST_F(ReplayTest, ReadsStopAtTheTrailerAndFailuresStick) {
    ok("Network.replay_create(\"r.rpl\", 0, 0); Network.replay_create_element(3);"
       "Network.replay_write_uint8(1); Network.replay_write_uint16(0x0203); Network.replay_finish_element();"
       "Network.replay_save();");
    ASSERT_TRUE(load("r.rpl"));
    ok("Network.replay_open_element(0)");
    // The payload is 01 02 03, so the first uint16 reads 0x0102.
    EXPECT_EQ(run_int("return Network.replay_read_uint16()"), 0x0102);
    mark_log();
    // Only one payload byte is left, and a two-byte read would run into the CRC trailer, so it
    // returns 0 and logs.
    EXPECT_EQ(run_int("return Network.replay_read_uint16()"), 0);  // one byte left, then the trailer
    EXPECT_NE(new_log().find("Failed to read a uint16 from replay element - tried to read past the element's size?"),
              std::string::npos);
    // After a failed read every later read returns 0, even one that would fit in the remaining
    // byte.
    EXPECT_EQ(run_int("return Network.replay_read_uint8()"), 0);  // the failure sticks
    // Reopening puts the position back but the element stays failed.
    ok("Network.replay_close_element(); Network.replay_open_element(0);");
    // Reopening moves the position back to the start, but the first byte still reads 0 because the
    // failure is kept with the element.
    EXPECT_EQ(run_int("return Network.replay_read_uint8()"), 0);
}

TEST_F(ReplayTest, RangeChecksSeeTheWholeScriptInteger) {
    ok("Network.replay_create(\"r.rpl\", 0, 0); Network.replay_create_element(0);");
    // Range checks use the full 64-bit script integer. 0x100000007 would become 7 if truncated,
    // yet it is refused. uint32 accepts -2147483648 through 4294967295, and a float such as 7.9 is
    // written as 7.
    struct Case {
        const char* call;
        bool written;
    } cases[] = {
        {"replay_write_uint8(255)", true},          {"replay_write_uint8(256)", false},
        {"replay_write_uint8(-1)", false},          {"replay_write_uint8(0x100000007)", false},
        {"replay_write_uint16(65535)", true},       {"replay_write_uint16(65536)", false},
        {"replay_write_uint16(-1)", false},         {"replay_write_uint32(4294967295)", true},
        {"replay_write_uint32(4294967296)", false}, {"replay_write_uint32(-2147483648)", true},
        {"replay_write_uint32(-2147483649)", false}, {"replay_write_fixed(0x1FFFFFFFF)", false},
        {"replay_write_uint8(7.9)", true},
    };
    for (const Case& c : cases) {
        mark_log();
        EXPECT_EQ(run_bool(std::string("return Network.") + c.call), c.written) << c.call;
        EXPECT_EQ(new_log().find("Tried to write out of range value") != std::string::npos, !c.written) << c.call;
    }
    ok("Network.replay_finish_element(); Network.replay_save();");
    ASSERT_TRUE(load("r.rpl"));
    ok("Network.replay_open_element(0)");
    // Only the accepted rows were written, in order: 255, 65535, 4294967295 (which reads back as
    // -1), -2147483648 and 7.
    EXPECT_EQ(run_string("local r = Network; return r.replay_read_uint8() + \" \" + r.replay_read_uint16() + \" \" + "
                         "r.replay_read_uint32() + \" \" + r.replay_read_uint32() + \" \" + r.replay_read_uint8()"),
              "255 65535 -1 -2147483648 7");
}

TEST_F(ReplayTest, SavingAgainWithoutChangesWritesNothing) {
    record_two_elements("r.rpl");
    // The file is deleted, and a save with no changes since the last one still returns true
    // without writing anything.
    std::remove(path_of("r.rpl").c_str());
    EXPECT_TRUE(run_bool("return Network.replay_save()"));
    EXPECT_EQ(file("r.rpl"), "<none>");
    // Any change makes it dirty again.
    ok("Network.replay_create_element(12); Network.replay_finish_element();");
    EXPECT_TRUE(run_bool("return Network.replay_should_save()"));
    EXPECT_TRUE(run_bool("return Network.replay_save()"));
    // Offset 8 holds the element count, which the added element raises to 3.
    EXPECT_EQ(file("r.rpl").substr(8, 4), le32(3));
}

TEST_F(ReplayTest, AnUnfinishedElementIsSavedFinishedAndStaysOpen) {
    ok("Network.replay_create(\"r.rpl\", 0, 0); Network.replay_create_element(9); Network.replay_write_uint8(1);");
    ASSERT_TRUE(run_bool("return Network.replay_save()"));
    // The unfinished element 9 is written as if finished: a length of 5, its one byte and the CRC.
    // substr(12) skips the header.
    EXPECT_EQ(file("r.rpl").substr(12), le32(9) + le32(5) + "\x01" + crc_be("\x01"));
    // Still active in memory: more writes go into it, and finishing works.
    EXPECT_TRUE(run_bool("return Network.replay_write_uint8(2)"));
    EXPECT_TRUE(run_bool("return Network.replay_finish_element()"));
    ASSERT_TRUE(run_bool("return Network.replay_save()"));
    // The same element stays open after the save, so the second byte lengthens it to 6 when it is
    // saved again.
    EXPECT_EQ(file("r.rpl").substr(12), le32(9) + le32(6) + "\x01\x02" + crc_be("\x01\x02"));
    ASSERT_TRUE(load("r.rpl"));
    EXPECT_EQ(run_int("return Network.replay_element_count()"), 1);
}

TEST_F(ReplayTest, DamagedFilesKeepTheElementsBeforeTheDamage) {
    record_two_elements("good.rpl");
    const std::string good = file("good.rpl");
    // header 12, element 0 at 12 (8 + 6), element 1 at 26 (8 + 7), 41 bytes.
    ASSERT_EQ(good.size(), 41u);
    for (size_t i = 0; i < good.size(); ++i) {
        SCOPED_TRACE(i);
        std::string bad = good;
        // Flipping bit 0x40 damages exactly one byte at a time, at every position in turn.
        bad[i] = static_cast<char>(bad[i] ^ 0x40);
        put_file("bad.rpl", bad);
        const bool loaded = load("bad.rpl");
        if (i < 12) {
            // Tag and version carry no check; a damaged count fails.
            EXPECT_EQ(loaded, i < 8);
            continue;
        }
        if ((i >= 12 && i < 16) || (i >= 26 && i < 30)) {  // element tags carry no check either
            EXPECT_TRUE(loaded);
            continue;
        }
        EXPECT_FALSE(loaded);
        // Damage at byte 26 or later lies in element 1, so element 0 stays readable. Damage in
        // element 0's length, payload or CRC (bytes 16 to 25) leaves neither element readable,
        // though the count still reads 2.
        const bool first_kept = i >= 26;
        EXPECT_EQ(run_int("return Network.replay_element_count()"), 2);
        EXPECT_EQ(run_bool("return Network.replay_open_element(0)"), first_kept);
        if (first_kept) {
            EXPECT_EQ(run_int("return Network.replay_read_uint16()"), 0x1234);
            ok("Network.replay_close_element()");
        }
        mark_log();
        EXPECT_FALSE(run_bool("return Network.replay_open_element(1)"));
        EXPECT_NE(new_log().find("Tried to get replay element at index 1 which has not been properly loaded"),
                  std::string::npos);
    }
    // Every truncated copy fails to load, from the empty file up to 40 bytes.
    for (size_t n = 0; n < good.size(); ++n) {
        put_file("short.rpl", good.substr(0, n));
        EXPECT_FALSE(load("short.rpl")) << n;
    }
    // The untouched bytes load again, showing the failures above came from the damage.
    put_file("good.rpl", good);
    EXPECT_TRUE(load("good.rpl"));
}

TEST_F(ReplayTest, HugeCountsAndLengthsFailWithoutAllocating) {
    record_two_elements("good.rpl");
    const std::string good = file("good.rpl");
    struct Case {
        const char* name;
        std::string bytes;
        int64_t kept;  // elements readable after the failed load
    } cases[] = {
        {"count 2^31-1", good.substr(0, 8) + le32(0x7FFFFFFF) + good.substr(12), 2},
        {"count 3", good.substr(0, 8) + le32(3) + good.substr(12), 2},
        {"negative count", good.substr(0, 8) + le32(0xFFFFFFFF) + good.substr(12), 0},
        {"length 2^31-1", good.substr(0, 16) + le32(0x7FFFFFFF) + good.substr(20), 0},
        {"negative length", good.substr(0, 16) + le32(0x80000000) + good.substr(20), 0},
        {"length below the trailer", good.substr(0, 16) + le32(3) + good.substr(20), 0},
    };
    for (const Case& c : cases) {
        put_file("bad.rpl", c.bytes);
        EXPECT_FALSE(load("bad.rpl")) << c.name;
        int64_t kept = 0;
        const int64_t count = run_int("return Network.replay_element_count()");
        for (int64_t i = 0; i < count; ++i) {
            // Each index is opened and then closed, so the next index can be opened and only
            // readable elements are counted.
            if (run_bool("local ok = Network.replay_open_element(" + std::to_string(i) + "); "
                         "Network.replay_close_element(); return ok;")) {
                ++kept;
            }
        }
        EXPECT_EQ(kept, c.kept) << c.name;
        // The reported count stays small even when the header claims 2^31-1 elements.
        EXPECT_LE(count, 4) << c.name;
    }
}

// Failures injected at each step of a save (the writer's own seam): reported,
// the replay stays unsaved, the previous file is intact and no temporary
// file is left. A save is synced to the disk before it replaces the old file.
TEST_F(ReplayTest, FailedSavesAreReportedAndKeepThePreviousFile) {
    record_two_elements("r.rpl");
    const std::string previous = file("r.rpl");
    ok("Network.replay_create_element(12); Network.replay_finish_element();");
    using Fault = AtomicFileWriter::Fault;
    struct Case {
        Fault fault;
        const char* writer_line;  // the atomic writer's own
        const char* replay_line;
    } cases[] = {
        {Fault::OPEN, "Can't open file '", "Failed to create replay file"},
        {Fault::WRITE, "Error writing ", "Failed to write replay file"},
        {Fault::SYNC, "Error closing file. Disk full?", "Failed to replace replay file"},
        {Fault::RENAME, "Can't replace file '", "Failed to replace replay file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replay_line);
        mark_log();
        // The fault is cleared right after the save so that later steps, including the final real
        // save, run normally.
        AtomicFileWriter::set_fault(c.fault);
        const bool saved = run_bool("return Network.replay_save()");
        AtomicFileWriter::set_fault(Fault::NONE);
        EXPECT_FALSE(saved);
        // Both the atomic writer's own message and the replay's message must appear. A sync fault
        // is reported as a failure to replace the file.
        EXPECT_NE(new_log().find(c.writer_line), std::string::npos) << new_log();
        EXPECT_NE(new_log().find(c.replay_line), std::string::npos) << new_log();
        EXPECT_TRUE(run_bool("return Network.replay_should_save()"));
        EXPECT_EQ(file("r.rpl"), previous);
        // Only r.rpl remains in the folder, so no temporary file is left behind by any failed
        // step.
        EXPECT_EQ(save_files(), (std::set<std::string>{"r.rpl"}));
    }
    EXPECT_TRUE(run_bool("return Network.replay_save()"));
    // The last, unfaulted save writes the third element's count, which shows the replay stayed
    // unsaved through each failure.
    EXPECT_EQ(file("r.rpl").substr(8, 4), le32(3));
    EXPECT_EQ(save_files(), (std::set<std::string>{"r.rpl"}));
}

TEST_F(ReplayTest, NamesStayInsideTheSaveFolder) {
    struct Case {
        const char* name;
        bool accepted;
    } cases[] = {
        {"plain.rpl", true},       {"sub/dir/deep.rpl", true}, {"a..b.rpl", true},
        {"../out.rpl", false},     {"sub/../../out.rpl", false}, {"sub\\\\..\\\\out.rpl", false},
        {"/tmp/abs.rpl", false},   {"\\\\abs.rpl", false},         {"", false},
        {"sub/..", false},
    };
    for (const Case& c : cases) {
        mark_log();
        ok(std::string("Network.replay_create(\"") + c.name + "\", 0, 0)");
        EXPECT_EQ(run_bool("return Network.replay_save()"), c.accepted) << c.name;
        EXPECT_EQ(new_log().find("Refused replay file name") == std::string::npos, c.accepted) << c.name;
        if (c.accepted) {
            // An accepted name gets only the 12-byte header, because the replay has no elements.
            EXPECT_EQ(file(c.name).size(), 12u) << c.name;
        }
        EXPECT_EQ(load(c.name), c.accepted) << c.name;
    }
    // Nothing was written above the save folder.
    EXPECT_EQ(file("../out.rpl"), "<none>");
}

TEST_F(ReplayTest, RefusalsLogTheirWarnings) {
    struct Case {
        const char* setup;
        const char* call;
        const char* result;
        const char* warning;
    } cases[] = {
        // A new replay is reading, without elements.
        {"", "replay_add_save(1)", "false", "Tried to save state to replay while not writing a replay"},
        {"", "replay_create_element(1)", "false", "Tried to add custom replay element while not writing a replay"},
        {"", "replay_write_uint8(1)", "false", "Tried to write to a replay element while no element is active"},
        {"", "replay_finish_element()", "false", "Tried to finish a replay element while not writing a replay"},
        {"", "replay_save()", "false", "Tried to save replay while not writing a replay"},
        {"", "replay_should_save()", "false", nullptr},
        {"", "replay_open_element(0)", "false",
         "Tried to get replay element at index 0 while there are 0 elements in the replay"},
        {"", "replay_read_element_tag()", "0", "Tried to get replay element tag while there is no element active"},
        {"", "replay_copy_to_save_slot(0)", "false",
         "Tried to copy replay element into a save slot while there is no element active"},
        {"", "replay_read_uint8()", "0", "Tried to read a uint8 from replay element while there is no element active"},
        {"", "replay_read_fixed()", "0",
         "Tried to read a fixed point from replay element while there is no element active"},
        {"", "replay_read_string()", "null",
         "Tried to read a string from replay element while there is no element active"},
        {"", "replay_close_element()", "false", "Tried to close replay element while there is no element active"},
        {"", "replay_load(\"missing.rpl\")", "false", "Failed to open replay file"},
        // Writing.
        {"Network.replay_create(\"w.rpl\", 5, 6);", "replay_tag()", "0",
         "Tried to get replay tag while not reading a replay"},
        {"Network.replay_create(\"w.rpl\", 5, 6);", "replay_version()", "0",
         "Tried to get replay version while not reading a replay"},
        {"Network.replay_create(\"w.rpl\", 5, 6);", "replay_element_count()", "0",
         "Tried to get element count while not reading a replay"},
        {"Network.replay_create(\"w.rpl\", 5, 6);", "replay_open_element(0)", "false",
         "Tried to open replay element while not reading a replay"},
        {"Network.replay_create(\"w.rpl\", 5, 6);", "replay_read_element_tag()", "0",
         "Tried to get replay element tag while not reading a replay"},
        {"Network.replay_create(\"w.rpl\", 5, 6);", "replay_copy_to_save_slot(0)", "false",
         "Tried to copy replay element into a save slot while not reading a replay"},
        {"Network.replay_create(\"w.rpl\", 5, 6);", "replay_read_uint16()", "0",
         "Tried to read a uint16 from replay element while not reading a replay"},
        {"Network.replay_create(\"w.rpl\", 5, 6);", "replay_read_uint32()", "0",
         "Tried to read a uint32 from replay element while not reading a replay"},
        {"Network.replay_create(\"w.rpl\", 5, 6);", "replay_close_element()", "false",
         "Tried to close replay element while not reading a replay"},
        {"Network.replay_create(\"w.rpl\", 5, 6);", "replay_finish_element()", "false",
         "Tried to finish a replay element while no element is active"},
        {"Network.replay_create(\"w.rpl\", 5, 6); Network.replay_create_element(1);", "replay_create_element(2)",
         "false", "Tried to create new replay element while another element is already active"},
        {"Network.replay_create(\"w.rpl\", 5, 6);", "replay_write_uint16(70000)", "false",
         "Tried to write out of range value 70000 as uint16 to replay element"},
        // Reading a loaded replay with an element open.
        {"Network.replay_create(\"e.rpl\", 5, 6); Network.replay_create_element(1); Network.replay_finish_element();"
         "Network.replay_save(); Network.replay_load(\"e.rpl\"); Network.replay_open_element(0);",
         "replay_write_uint8(1)", "false", "Tried to write to a replay element while not writing a replay"},
        {"Network.replay_load(\"e.rpl\"); Network.replay_open_element(0);", "replay_open_element(0)", "false",
         "Tried to open replay element while another element is already active"},
        {"Network.replay_load(\"e.rpl\"); Network.replay_open_element(0);", "replay_create_element(2)", "false",
         "Tried to create new replay element while another element is already active"},
        {"Network.replay_load(\"e.rpl\");", "replay_open_element(1)", "false",
         "Tried to get replay element at index 1 while there are 1 elements in the replay"},
        {"Network.replay_load(\"e.rpl\");", "replay_open_element(-1)", "false",
         "Tried to get replay element at index -1 while there are 1 elements in the replay"},
        {"Network.replay_load(\"e.rpl\");", "replay_tag() + \" \" + Network.replay_version()", "5 6", nullptr},
    };
    for (const Case& c : cases) {
        // Every row starts from a reset replay. Reset does not delete files, so the later rows
        // still find e.rpl, which an earlier row saved. The rows therefore depend on their order.
        g_replay->reset();
        ok(c.setup);
        mark_log();
        // Any result is turned into text: null becomes "null" and everything else is concatenated
        // with "", so booleans read as "true" or "false".
        EXPECT_EQ(run_string(std::string("local r = Network.") + c.call + "; return r == null ? \"null\" : \"\" + r;"),
                  c.result)
            << c.call;
        // A row without a warning must log nothing at all.
        if (c.warning) EXPECT_NE(new_log().find(c.warning), std::string::npos) << c.call << "\n" << new_log();
        else EXPECT_EQ(new_log(), "") << c.call;
    }
}

TEST_F(ReplayTest, ArgumentErrors) {
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"Network.replay_create(1, 2, 3)", "Expecting string."},
        {"Network.replay_create(\"x\", \"2\", 3)", "Expecting integer."},
        {"Network.replay_create(\"x\", 2)", "Expecting integer."},
        {"Network.replay_create_element(null)", "Expecting integer."},
        {"Network.replay_write_uint8(\"1\")", "Expecting integer."},
        {"Network.replay_write_fixed([])", "Expecting integer."},
        {"Network.replay_write_string(5)", "Expecting string."},
        {"Network.replay_load(5)", "Expecting string."},
        {"Network.replay_open_element(\"0\")", "Expecting integer."},
        {"Network.replay_copy_to_save_slot(null)", "Expecting integer."},
    };
    // "return " is prefixed so that each call runs as a full statement, and replay_create with
    // only two arguments fails on the missing integer.
    for (const Case& c : cases) EXPECT_EQ(run_error(std::string("return ") + c.call), c.error) << c.call;
}

}  // namespace
}  // namespace me::test
