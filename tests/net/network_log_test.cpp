// The frame logs driven through the "Network" natives: what each file holds
// after sequences of logs, acknowledgements and discards.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/file.h"
#include "net/network_log.h"
#include "support/process.h"
#include "support/script_fixture.h"
#include "support/temp_dir.h"

namespace me {
namespace {

class NetworkLogTest : public test::ScriptFixture {
protected:
    void SetUp() override {
        test::ScriptFixture::SetUp();
        // Each test gets a fresh log installed as the global. TearDown deletes it and clears the
        // pointer before the script fixture shuts down, so no open file or pending entry carries
        // into the next test.
        g_network_log = new NetworkLog();
    }
    void TearDown() override {
        delete g_network_log;
        g_network_log = nullptr;
        test::ScriptFixture::TearDown();
    }
    void open(int64_t bits) {
        // The setting is a bit mask. TheSettingChoosesTheFiles shows that 1 opens
        // network_log_all.txt, 2 opens network_log_acked.txt and 3 opens both. The cvar must be
        // set before open(), because open() reads it.
        ok("System.set_cvar(\"network::log\", \"" + std::to_string(bits) + "\")");
        g_network_log->open();
    }
    // The file's contents, or "<none>" when it does not exist.
    static std::string file(const char* name) {
        std::ifstream in(save_path(name).c_str(), std::ios::binary);
        if (!in) return "<none>";
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string all() { return file("network_log_all.txt"); }
    std::string acked() { return file("network_log_acked.txt"); }
};

TEST_F(NetworkLogTest, TheSettingChoosesTheFiles) {
    struct Case {
        int64_t bits;
        bool all;
        bool acked;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // Closing the log and deleting both files first means any file found afterwards was
        // created by this case's open call.
        g_network_log->close();
        std::remove(save_path("network_log_all.txt").c_str());
        std::remove(save_path("network_log_acked.txt").c_str());
        open(c.bits);
        EXPECT_EQ(g_network_log->all_open(), c.all);
        EXPECT_EQ(g_network_log->acked_open(), c.acked);
        // Frame 7 is logged and then acknowledged over the range 7..7, so it reaches the acked
        // file exactly when that file is open.
        ok("Network.log(7, \"x\"); Network.log_ack_frames(7, 7);");
        EXPECT_EQ(all(), c.all ? "7 : x\n" : "<none>");
        EXPECT_EQ(acked(), c.acked ? "7 : x\n" : "<none>");
        // Entries wait only while the acked log is open.
        ok("Network.log(8, \"y\")");
        EXPECT_EQ(g_network_log->pending_count(), c.acked ? 1 : 0);
    }
}

TEST_F(NetworkLogTest, LinesAreWrittenAtOnceAndJoinTheirValues) {
    open(1);
    ok("Network.log(5)");
    EXPECT_EQ(all(), "5 : \n");  // flushed after every line
    ok("Network.log(6, \"a\", 1, 2.5, true)");
    ok("Network.log(-1, \"top\")");
    ok("Network.log(7.9, \"float frame\")");
    // The frame number is printed as an unsigned 32-bit value, so -1 appears as 4294967295, and
    // 7.9 is written as 7. The values after the frame are joined with no separator: "a", 1, 2.5
    // and true give "a12.5true".
    EXPECT_EQ(all(), "5 : \n6 : a12.5true\n4294967295 : top\n7 : float frame\n");
}

TEST_F(NetworkLogTest, AcknowledgedFramesInLoggedOrder) {
    open(3);
    // Frames are logged as 10, 11, 13, 12. Acknowledging 10..12 writes 10, 11 and 12 to the acked
    // file and leaves 13 pending. The all file keeps the order in which frames were logged.
    ok("foreach (f in [10, 11, 13, 12]) Network.log(f, \"frame \", f)");
    ok("Network.log_ack_frames(10, 12)");
    EXPECT_EQ(acked(), "10 : frame 10\n11 : frame 11\n12 : frame 12\n");
    EXPECT_EQ(g_network_log->pending_count(), 1);
    ok("Network.log_ack_frames(13, 13)");
    EXPECT_EQ(acked(), "10 : frame 10\n11 : frame 11\n12 : frame 12\n13 : frame 13\n");
    EXPECT_EQ(all(), "10 : frame 10\n11 : frame 11\n13 : frame 13\n12 : frame 12\n");
}

TEST_F(NetworkLogTest, DiscardedFramesNeverReachTheAckedLog) {
    open(2);
    ok("Network.log(1, \"a\"); Network.log(2, \"b\"); Network.log(2, \"c\"); Network.log(3, \"d\");");
    // Frame 2 has two entries, "b" and "c", and the discard removes both. Acknowledging 1..3 then
    // writes only "a" and "d".
    ok("Network.log_discard_frames(2, 2); Network.log_ack_frames(1, 3);");
    EXPECT_EQ(acked(), "1 : a\n3 : d\n");
    // A discarded frame may be logged again and acknowledged then.
    ok("Network.log(2, \"again\"); Network.log_ack_frames(2, 2);");
    EXPECT_EQ(acked(), "1 : a\n3 : d\n2 : again\n");
    // Discard then acknowledge over the same range writes nothing.
    ok("Network.log(4, \"e\"); Network.log_discard_frames(4, 9); Network.log_ack_frames(4, 9);");
    // Discarding all frames drops the pending frame 5, so even the wide acknowledgement over
    // 0..100 adds nothing.
    ok("Network.log(5, \"f\"); Network.log_discard_all_frames(); Network.log_ack_frames(0, 100);");
    EXPECT_EQ(acked(), "1 : a\n3 : d\n2 : again\n");
}

TEST_F(NetworkLogTest, RangesCompareUnsigned) {
    open(2);
    ok("Network.log(-2, \"high\"); Network.log(1, \"low\");");
    // -3 .. -1 is 4294967293 .. 4294967295: the low frame is outside.
    ok("Network.log_ack_frames(-3, -1)");
    EXPECT_EQ(acked(), "4294967294 : high\n");
    // A range whose first is above its last matches nothing.
    ok("Network.log_ack_frames(5, 0)");
    // The frame 1 entry is still waiting, because neither acknowledgement covered it.
    EXPECT_EQ(g_network_log->pending_count(), 1);
}

TEST_F(NetworkLogTest, StartUpEmptiesTheFilesAndOpensOnce) {
    open(1);
    ok("Network.log(1, \"first run\")");
    g_network_log->close();
    open(1);
    // Reopening after close empties the all file, so the line from the first run is gone.
    EXPECT_EQ(all(), "");
    ok("Network.log(2, \"second run\")");
    open(3);  // already open: the acked log stays off
    EXPECT_FALSE(g_network_log->acked_open());
    EXPECT_EQ(all(), "2 : second run\n");
}

TEST_F(NetworkLogTest, ArgumentErrors) {
    open(3);
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"Network.log(\"5\", 1)", "Expecting integer."},
        {"Network.log()", "Expecting integer."},
        {"Network.log(1, (class { function _tostring() { throw \"no\"; } })())",
         "Network.log: a value could not be converted to text."},
        {"Network.log_discard_frames(1)", "Expecting integer."},
        {"Network.log_ack_frames(null, 2)", "Expecting integer."},
    };
    // Each call runs with "return " in front, and run_error yields the script error text, which is
    // compared exactly.
    for (const Case& c : cases) EXPECT_EQ(run_error(std::string("return ") + c.call), c.error) << c.call;
    // None of the failing calls leaves an entry pending or writes a line, even though both logs
    // are open.
    EXPECT_EQ(g_network_log->pending_count(), 0);
    EXPECT_EQ(all(), "");
}

// The engine opens the files at start-up from the setting in "boot.config".
TEST(NetworkLogProcess, StartUpOpensTheChosenFiles) {
    // The test runs the engine binary, which needs a display, so it is skipped when no display is
    // available.
    if (!test::display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)";
    const std::string binary = test::engine_binary();
    ASSERT_FALSE(binary.empty());
    test::TempDir dir;
    // Stale contents in the acked file show that start-up empties it: the expected result below
    // does not include this line.
    dir.write("save/network_log_acked.txt", "left from an earlier run\n");
    // The boot config points the save directory at "root:save" and sets the log setting to 3, so
    // both files are opened.
    dir.write("boot.config", "system::save_dir = \"root:save\"\nnetwork::log = 3\n");
    dir.write("scripts/constants.nut", "");
    dir.write("scripts/main.nut", R"(
class Game {
    function init() {
        Network.log(1, "one"); Network.log(2, "two"); Network.log(3, "three");
        Network.log_discard_frames(2, 2);
        Network.log_ack_frames(1, 3);
    }
    function update(step) { ::System.request_quit(); }
}
return Game();
)");
    test::Process p(binary, dir.path());
    // The wait is bounded, so a hung engine fails the test instead of blocking it, and stderr is
    // shown if it does.
    ASSERT_TRUE(p.wait(60)) << p.err();
    EXPECT_EQ(p.exit_code(), 0) << p.err();
    EXPECT_EQ(test::read_file(dir.file("save/network_log_all.txt")), "1 : one\n2 : two\n3 : three\n");
    // Frame 2 was discarded, so only frames 1 and 3 reach the acked file, while the all file keeps
    // all three frames.
    EXPECT_EQ(test::read_file(dir.file("save/network_log_acked.txt")), "1 : one\n3 : three\n");
}

}  // namespace
}  // namespace me
