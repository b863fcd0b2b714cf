// Two engine processes over 127.0.0.1, each with its own folder and node id:
// handshake, then messages of every kind at size 0, at the limit and past it,
// in both directions, with the script callbacks in order; and a node that
// quits while the other is sending.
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

// What every game here does: the host listens, the joiner connects, and
// the end of the connection ends the game.
const char k_node[] = R"(class Node {
    function init() {
        Network.init_default_handler();
        if (ROLE == "host") print("cb listen " + Network.listen(PORT));
        else print("cb connect " + Network.connect("127.0.0.1", PORT, 5));
    }
    function handle_disconnect(node) {
        print("cb handle_disconnect " + node);
        ::System.request_quit();
    }
    function handle_connect_failure() {
        print("cb handle_connect_failure");
        ::System.request_quit();
    }
}
)";

const char k_game[] = R"(class Game extends Node {
    peer = null;
    got = 0;
    function send(kind, size) {
        if (kind == 0) Network.create_oneshot_message(peer, Network.type_from_string("DATA"));
        else if (kind == 1) Network.create_request_message(peer, Network.type_from_string("DATA"));
        else Network.create_response_message(peer, 0);
        local ok = true;
        for (local i = 0; ok && i < size; ++i) ok = Network.write_uint8(peer, i & 255);
        if (!ok) { print("cb refused kind " + kind + " size " + size); return; }
        print("cb sent kind " + kind + " size " + size + " " + Network.send_message(peer));
    }
    function exchange() { send(0, 0); send(0, 1018); send(1, 0); send(1, 1016); }
    function handle_connect(node) {
        peer = node;
        print("cb handle_connect " + node + " version " + Network.get_connection_version(node));
        if (ROLE == "join") exchange();
        return 0;
    }
    function handle_message(node) {
        local kind = Network.get_read_kind(node), size = Network.get_read_remaining(node);
        print("cb handle_message " + node + " kind " + kind + " size " + size);
        if (kind == 1) send(2, size > 1014 ? 1014 : 0);
        got++;
        if (ROLE == "host" && got == 4) exchange();
        if (got == 6) {
            send(0, 1019);
            if (ROLE == "join") ::System.request_quit();
        }
    }
}
return Game();
)";

void write_node(const TempDir& dir, const char* role, int node, uint16_t port, const char* game = k_game) {
    write_game(dir, std::string("const ROLE = \"") + role + "\";\nconst PORT = " + std::to_string(port) + ";\n",
               std::string(k_node) + game, node);
}

// Starts the host, then once it listens the joiner; both must end by
// themselves with status 0. Gives their game logs.
void run_pair(const TempDir& host_dir, const TempDir& join_dir, std::string* host_log, std::string* join_log) {
    const std::string binary = me::test::engine_binary();
    ASSERT_FALSE(binary.empty());
    Process host(binary, host_dir.path());
    ASSERT_TRUE(me::test::wait_for_file_text(host_dir.file("save/game_log.txt"), "cb listen true", 30))
        << host.err();
    Process joiner(binary, join_dir.path());
    ASSERT_TRUE(joiner.wait(60)) << joiner.err();
    ASSERT_TRUE(host.wait(60)) << host.err();
    EXPECT_EQ(joiner.exit_code(), 0);
    EXPECT_EQ(host.exit_code(), 0);
    *join_log = me::test::read_file(join_dir.file("save/game_log.txt"));
    *host_log = me::test::read_file(host_dir.file("save/game_log.txt"));
}

TEST(TwoProcesses, HandshakeAndEveryKindAtItsLimitsBothWays) {
    if (!me::test::display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)";
    TempDir host_dir, join_dir;
    const uint16_t port = free_port();
    write_node(host_dir, "host", 2, port);
    write_node(join_dir, "join", 1, port);
    std::string host_log, join_log;
    ASSERT_NO_FATAL_FAILURE(run_pair(host_dir, join_dir, &host_log, &join_log));
    const std::vector<std::string> joiner_expected = {
        "connect true",
        "handle_connect 2 version 5",
        "sent kind 0 size 0 true",
        "sent kind 0 size 1018 true",
        "sent kind 1 size 0 true",
        "sent kind 1 size 1016 true",
        "handle_message 2 kind 2 size 0",
        "handle_message 2 kind 2 size 1014",
        "handle_message 2 kind 0 size 0",
        "handle_message 2 kind 0 size 1018",
        "handle_message 2 kind 1 size 0",
        "sent kind 2 size 0 true",
        "handle_message 2 kind 1 size 1016",
        "sent kind 2 size 1014 true",
        "refused kind 0 size 1019",
    };
    const std::vector<std::string> host_expected = {
        "listen true",
        "handle_connect 1 version 5",
        "handle_message 1 kind 0 size 0",
        "handle_message 1 kind 0 size 1018",
        "handle_message 1 kind 1 size 0",
        "sent kind 2 size 0 true",
        "handle_message 1 kind 1 size 1016",
        "sent kind 2 size 1014 true",
        "sent kind 0 size 0 true",
        "sent kind 0 size 1018 true",
        "sent kind 1 size 0 true",
        "sent kind 1 size 1016 true",
        "handle_message 1 kind 2 size 0",
        "handle_message 1 kind 2 size 1014",
        "refused kind 0 size 1019",
        "handle_disconnect 1",
    };
    EXPECT_EQ(callbacks(join_log), joiner_expected) << join_log;
    EXPECT_EQ(callbacks(host_log), host_expected) << host_log;
    EXPECT_NE(join_log.find("Buffer overflow while writing uint8 to message of kind 0 and type DATA"),
              std::string::npos);
}

// Each node sends every frame, as a game sends its player's moves. The
// joiner quits, taking a while about it, so the host's messages are still
// unread when its connection closes. The host sees the end of the stream
// and tells its script; no error is logged on either side.
const char k_chatty_game[] = R"(class Game extends Node {
    peer = null;
    sent = 0;
    got = 0;
    function update(step) {
        if (peer == null || Network.get_connection_version(peer) < 0) return;
        Network.create_oneshot_message(peer, Network.type_from_string("MOVE"));
        Network.write_int32(peer, sent++);
        Network.send_message(peer);
    }
    function handle_connect(node) { peer = node; print("cb handle_connect " + node); return 0; }
    function handle_message(node) {
        if (++got == 30 && ROLE == "join") { print("cb quitting"); ::System.request_quit(); }
    }
    function application_will_terminate() {
        local start = ::System.get_system_milliseconds();
        while (::System.get_system_milliseconds() - start < 200) {}
    }
}
return Game();
)";

TEST(TwoProcesses, ANodeThatQuitsWhileThePeerSendsClosesInOrder) {
    if (!me::test::display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)";
    TempDir host_dir, join_dir;
    const uint16_t port = free_port();
    write_node(host_dir, "host", 2, port, k_chatty_game);
    write_node(join_dir, "join", 1, port, k_chatty_game);
    // Both send every frame, also while their windows are inactive.
    for (const TempDir* dir : {&host_dir, &join_dir})
        dir->write("boot.config", "system::save_dir = \"root:save\"\nsystem::maximum_fps = 200\n"
                                  "system::inactive_fps = 200\nnetwork::node_id = " +
                                      std::string(dir == &host_dir ? "2" : "1") + "\n");
    std::string host_log, join_log;
    ASSERT_NO_FATAL_FAILURE(run_pair(host_dir, join_dir, &host_log, &join_log));
    EXPECT_EQ(callbacks(join_log), (std::vector<std::string>{"connect true", "handle_connect 2", "quitting"}))
        << join_log;
    EXPECT_EQ(callbacks(host_log), (std::vector<std::string>{"listen true", "handle_connect 1", "handle_disconnect 1"}))
        << host_log;
    EXPECT_EQ(me::test::error_lines(host_log), "") << host_log;
    EXPECT_EQ(me::test::error_lines(join_log), "") << join_log;
}

}  // namespace
