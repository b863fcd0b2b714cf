// The game of docs/guide/09-two-nodes.md ("Two nodes with save and
// rollback") as a host, taken from the document itself, facing raw TCP peers
// of the test's own that follow the wire layout.
//
// Node 2 joins and is taken; node 3 then comes and is refused with code 1.
// Node 2 sends a mark, then what the game must not take (a mark off the
// canvas on each side, a short mark, a type the game does not know), then
// more marks than the game's limit of 100, then "SAVE" and "BACK". The host
// adds the marks it may ("<n> marks"), warns "ignored a message from node 2"
// once for each message it does not take, rolls back ("back to 100 marks"),
// and ends with exit code 0 and no error line.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "net/net_fixture.h"
#include "support/doc_blocks.h"
#include "support/game_process.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace me::test {
namespace {

const char k_document[] = "docs/guide/09-two-nodes.md";
const char k_heading[] = "## Two nodes with save and rollback";

// Reads what has come on a raw peer until `done` holds for it.
Bytes read_until(RawPeer& peer, const std::function<bool(const Bytes&)>& done) {
    Bytes got;
    wait_until(
        [&] {
            const Bytes more = peer.take();
            got.insert(got.end(), more.begin(), more.end());
            return done(got) || peer.closed;
        },
        30);
    return got;
}

// The last "<n> marks" or "back to <n> marks" line of a log, "" without one.
std::string last_marks_line(const std::string& log) {
    std::string last;
    for (const std::string& line : split_lines(log))
        if (line.size() > 6 && line.compare(line.size() - 6, 6, " marks") == 0) last = line;
    return last;
}

TEST(DocTwoNodes, AHostTakesFromItsPeerOnlyWhatTheGameSends) {
    if (engine_binary().empty()) GTEST_SKIP() << "TESSAVEL_BINARY is not set";
    if (!display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)";
    const std::string document = read_file(std::string(TESSAVEL_SOURCE_ROOT) + "/" + k_document);
    const std::map<std::string, std::string> game = game_under_heading(document, k_document, k_heading);
    ASSERT_EQ(game.count("scripts/main.nut"), 1u) << k_document << " has no whole game under \"" << k_heading << "\"";

    TempDir dir;
    for (const auto& f : game)
        if (f.first != "boot.config") dir.write(f.first, f.second);
    if (!game.count("scripts/constants.nut")) dir.write("scripts/constants.nut", "");
    const uint16_t port = free_port();
    dir.write("boot.config", "system::save_dir = \"root:save\"\nnetwork::mode = 1\nnetwork::node_id = 1\n"
                             "network::port = " + std::to_string(port) + "\n");
    const auto log = [&] { return read_file(dir.file("save/game_log.txt")); };
    Process host(engine_binary(), dir.path(), game_env());
    ASSERT_TRUE(wait_for_file_text(dir.file("save/game_log.txt"), "listening: true", 60)) << host.err() << log();

    // The host's answer: a whole frame, with the host's node id when it
    // accepts.
    const auto helo_answer = [](const Bytes& got) {
        return got.size() >= 6 && got.size() >= size_t(((got[4] << 8) | got[5]) & 0x3FFF);
    };
    RawPeer peer(port);
    ASSERT_TRUE(peer.send_bytes(helo_request(2, 1, 1)));
    EXPECT_EQ(read_until(peer, helo_answer), raw_frame(0x4F4C4548u, 2, {0, 0, 0, 1}, 1, 0)) << log();
    RawPeer third(port);
    ASSERT_TRUE(third.send_bytes(helo_request(3, 1, 1)));
    EXPECT_EQ(read_until(third, helo_answer), raw_frame(0x4F4C4548u, 2, {}, 1, 1)) << log();

    const std::vector<Bytes> refused = {
        raw_oneshot("MARK", int32_payload({640, 10})), raw_oneshot("MARK", int32_payload({10, -1})),
        raw_oneshot("MARK", int32_payload({10})), raw_oneshot("JUNK", int32_payload({10, 10}))};
    Bytes all = raw_oneshot("MARK", int32_payload({10, 20}));
    for (const Bytes& m : refused) all.insert(all.end(), m.begin(), m.end());
    // One mark is there: 99 more fit, the rest do not.
    const int flood = 120;
    for (int i = 0; i < flood; ++i) {
        const Bytes m = raw_oneshot("MARK", int32_payload({i, 479 - i}));
        all.insert(all.end(), m.begin(), m.end());
    }
    for (const char* type : {"SAVE", "BACK"}) {
        const Bytes m = raw_oneshot(type, int32_payload({0, 0}));
        all.insert(all.end(), m.begin(), m.end());
    }
    ASSERT_TRUE(peer.send_bytes(all));

    const std::string ignored = "warning: ignored a message from node 2";
    const size_t expected = refused.size() + (flood - 99);
    EXPECT_TRUE(wait_for_file_text(dir.file("save/game_log.txt"), "back to ", 60)) << log();
    EXPECT_EQ(count_lines(log(), ignored), expected) << log();
    EXPECT_EQ(count_lines(log(), "1 marks"), 1u) << log();
    EXPECT_EQ(last_marks_line(log()), "back to 100 marks") << log();
    EXPECT_EQ(log().find("node 3 connected"), std::string::npos) << log();

    host.signal(SIGTERM);
    ASSERT_TRUE(host.wait(60)) << host.err();
    EXPECT_EQ(host.exit_code(), 0) << host.err() << log();
    EXPECT_EQ(error_lines(log()), "") << log();
}

}  // namespace
}  // namespace me::test
