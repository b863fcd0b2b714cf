// The engine executable in subprocesses: a save slot sent from a game to a
// node in the menu, and the replay saved at exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_process.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using me::test::callbacks;
using me::test::free_port;
using me::test::Process;
using me::test::TempDir;
using me::test::write_game;

// The host builds a world of several kilobytes, saves it in slot 1 and sends
// it when the joiner asks; the joiner waits in the menu until slot 0 is
// complete, then loads the world object from it.
const char k_game[] = R"(
class World extends StateObject </ world_seed = true /> {
    </ type = "uint32[]" /> data = null
    </ type = "string" /> name = ""
    constructor() { base.constructor(); data = []; }
}
Network.register_state_class("World");
class Game {
    done = false;
    function init() {
        Network.init_default_handler();
        if (ROLE == "host") {
            Network.creating_map();
            ::world <- World();
            for (local i = 0; i < 1500; ++i) world.data.append((i * 2654435761) & 0xFFFFFFFF);
            world.name = "sent world";
            Network.map_created();
            Network.save_state(1, 0);
            print("cb saved crc " + Network.get_state_crc(1));
            print("cb listen " + Network.listen(PORT));
        } else {
            print("cb connect " + Network.connect("127.0.0.1", PORT, 1));
        }
    }
    function handle_connect(node) {
        if (ROLE == "join") {
            Network.create_oneshot_message(node, Network.type_from_string("WANT"));
            Network.send_message(node);
        }
        return 0;
    }
    function handle_message(node) {
        if (Network.get_read_type(node) == Network.type_from_string("WANT"))
            print("cb send " + Network.send_state(node, 1));
    }
    function update(step) {
        if (ROLE != "join" || done || !Network.is_state(0)) return;
        done = true;
        print("cb received crc " + Network.get_state_crc(0));
        Network.creating_map();
        ::world <- World();
        print("cb load " + Network.load_world_object(0));
        local sum = 0;
        foreach (v in world.data) sum = (sum + v) & 0xFFFFFFFF;
        print("cb world " + world.name + " " + world.data.len() + " " + sum);
        leave();
    }
    function leave() {
        if (Network.is_state(0) || ROLE == "host") {
            Network.destroying_map();
            ::world = null;
            Network.map_destroyed();
        }
        ::System.request_quit();
    }
    function handle_disconnect(node) { leave(); }
    function handle_connect_failure() { print("cb connect failure"); ::System.request_quit(); }
}
return Game();
)";

// Returns the rest of the first line that starts with the prefix (rfind at position 0 tests the
// start). "<missing>" makes a failed comparison show what was absent.
std::string value_after(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
    return "<missing>";
}

TEST(StateProcesses, ASaveSlotTravelsFromAGameToANodeInTheMenu) {
    // The engine needs an X display, so without one the test is skipped rather than failed.
    if (!me::test::display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)";
    const std::string binary = me::test::engine_binary();
    ASSERT_FALSE(binary.empty());
    TempDir host_dir, join_dir;
    // One free port is written into both scripts as PORT, so the joiner connects where the host
    // listens.
    const uint16_t port = free_port();
    const std::string port_line = "const PORT = " + std::to_string(port) + ";\n";
    write_game(host_dir, "const ROLE = \"host\";\n" + port_line, k_game, 2);
    write_game(join_dir, "const ROLE = \"join\";\n" + port_line, k_game, 1);
    Process host(binary, host_dir.path());
    // The joiner starts only once the host logs that it listens, waiting at most 30 for that line,
    // so its connect cannot come too early.
    ASSERT_TRUE(me::test::wait_for_file_text(host_dir.file("save/game_log.txt"), "cb listen true", 30)) << host.err();
    Process joiner(binary, join_dir.path());
    // The joiner is awaited first. The host quits through handle_disconnect once the joiner
    // leaves.
    ASSERT_TRUE(joiner.wait(60)) << joiner.err();
    ASSERT_TRUE(host.wait(60)) << host.err();
    EXPECT_EQ(joiner.exit_code(), 0);
    EXPECT_EQ(host.exit_code(), 0);
    const std::string host_log = me::test::read_file(host_dir.file("save/game_log.txt"));
    const std::string join_log = me::test::read_file(join_dir.file("save/game_log.txt"));
    const std::vector<std::string> h = callbacks(host_log), j = callbacks(join_log);
    EXPECT_EQ(value_after(h, "send "), "true") << host_log;
    // Slot 1's CRC on the host must be nonzero and equal to the CRC of slot 0 on the joiner, so
    // the bytes arrived unchanged.
    const std::string crc = value_after(h, "saved crc ");
    EXPECT_NE(crc, "0");
    EXPECT_EQ(value_after(j, "received crc "), crc) << join_log;
    EXPECT_EQ(value_after(j, "load "), "true") << join_log;
    uint64_t sum = 0;
    // The script's checksum is recomputed in 64 bits with each step masked to 32, matching the
    // script's & 0xFFFFFFFF on every term and sum.
    for (uint64_t i = 0; i < 1500; ++i) sum = (sum + ((i * 2654435761u) & 0xFFFFFFFFu)) & 0xFFFFFFFFu;
    EXPECT_EQ(value_after(j, "world "), "sent world 1500 " + std::to_string(sum)) << join_log;
    // The joiner's log must not contain "initial state", the receiver's warning text.
    EXPECT_EQ(join_log.find("initial state"), std::string::npos) << join_log;  // no receiver warning
}

// The recording is saved after application_will_terminate, which may still add to it.
TEST(StateProcesses, AnUnsavedReplayIsSavedAtExit) {
    if (!me::test::display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)";
    const std::string binary = me::test::engine_binary();
    ASSERT_FALSE(binary.empty());
    TempDir dir;
    write_game(dir, "", R"(
class Game {
    function init() { Network.replay_create("replays/exit.rpl", 1, 2); }
    function update(step) { ::System.request_quit(); }
    function application_will_terminate() {
        Network.replay_create_element(3);
        Network.replay_write_uint8(7);
        Network.replay_finish_element();
    }
}
return Game();
)", 1);
    Process p(binary, dir.path());
    ASSERT_TRUE(p.wait(60)) << p.err();
    EXPECT_EQ(p.exit_code(), 0) << p.err();
    const std::string bytes = me::test::read_file(dir.file("save/replays/exit.rpl"));
    // The log is shown on failure, since a wrong size gives no other clue.
    ASSERT_EQ(bytes.size(), 25u) << me::test::read_file(dir.file("save/game_log.txt"));
    // The first 21 bytes are little-endian 32-bit words 1, 2, 1, 3 and 5, then the byte 7. The 1
    // and 2 match replay_create's last two arguments, 3 is the element, and 7 is the byte written
    // during application_will_terminate. The last four bytes are not compared.
    EXPECT_EQ(bytes.substr(0, 21), std::string("\x01\0\0\0\x02\0\0\0\x01\0\0\0\x03\0\0\0\x05\0\0\0\x07", 21));
}

}  // namespace
