// The late joiners of docs/guide/10-world-state.md, run as the document
// writes them, on two engine nodes on 127.0.0.1: the world with dynamic
// objects under "A node that joins a game in progress" and the world of
// static objects only under "A world made only at the start".
//
// Each game is taken from the document itself (the file blocks of the whole
// game under its heading: the blocks since the previous "// scripts/main.nut"
// block up to its own), so the text and this test can't drift apart. It is written into two folders; each
// gets the game's boot.config (if it has one) followed by its role: the host
// `network::mode = 1`, node 1; the joiner `network::mode = 2`, node 2,
// `network::host = "127.0.0.1"`; both on a free port. The host starts and
// plays; once it has printed its third world the joiner starts.
//
// The game prints "<n> <things>, world CRC <crc>" ("3 squares, world CRC
// 123") after every change of its world. The joiner's first such line after
// it joined must be a line the host printed (the world it was sent) after two
// others (the host had played before the joiner came), and once the host has
// stopped changing its world both nodes' last lines must be the same; the
// joiner must log no warning before it joined. Each node runs on an X
// server of its own, and then both windows must show the same pixels, and
// more than one colour.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/doc_blocks.h"
#include "support/game_process.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/x_display.h"

namespace me::test {
namespace {

const char k_document[] = "docs/guide/10-world-state.md";
struct DocGame {
    const char* name;
    const char* heading;
};
void PrintTo(const DocGame& game, std::ostream* out) { *out << game.name; }

const DocGame k_games[] = {{"WithDynamicObjects", "## A node that joins a game in progress"},
                           {"StaticObjectsOnly", "## A world made only at the start"}};

struct World {
    int count = -1;
    std::string things;  // "squares"
    std::string crc;
    bool operator==(const World& o) const { return count == o.count && things == o.things && crc == o.crc; }
};

std::ostream& operator<<(std::ostream& out, const World& w) {
    return out << w.count << " " << w.things << ", world CRC " << w.crc;
}

// The worlds a node printed, in order; `after` keeps only those printed after
// the first line that equals it.
std::vector<World> worlds_printed(const std::string& log, const std::string& after = "") {
    const std::string middle = ", world CRC ";
    std::vector<World> out;
    bool on = after.empty();
    for (const std::string& line : split_lines(log)) {
        if (!on) {
            on = line == after;
            continue;
        }
        const size_t at = line.find(middle);
        const size_t space = line.find(' ');
        if (at == std::string::npos || space == 0 || space >= at || line.find_first_not_of("0123456789") != space)
            continue;
        const std::string crc = line.substr(at + middle.size());
        if (crc.empty() || crc.find_first_not_of("-0123456789") != std::string::npos) continue;
        out.push_back({std::stoi(line.substr(0, space)), line.substr(space + 1, at - space - 1), crc});
    }
    return out;
}

std::string log_of(const TempDir& dir) { return read_file(dir.file("save/game_log.txt")); }

class DocLateJoiner : public ::testing::TestWithParam<DocGame> {};

TEST_P(DocLateJoiner, AJoinerEndsWithTheHostsWorldAndShowsIt) {
    if (engine_binary().empty()) GTEST_SKIP() << "TESSAVEL_BINARY is not set";
    if (!display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)";
    const std::string heading = GetParam().heading;
    const std::string document = read_file(std::string(TESSAVEL_SOURCE_ROOT) + "/" + k_document);
    const std::map<std::string, std::string> game = game_under_heading(document, k_document, heading);
    ASSERT_EQ(game.count("scripts/main.nut"), 1u) << k_document << " has no whole game under \"" << heading << "\"";

    // A server for each node, so that neither window covers the other.
    PrivateXServer host_server, join_server;
    const bool look = PrivateXServer::installed();
    const std::string host_display = look ? host_server.start() : "";
    const std::string join_display = look ? join_server.start() : "";
    if (look) {
        ASSERT_FALSE(host_display.empty());
        ASSERT_FALSE(join_display.empty());
    }

    const std::string port = std::to_string(free_port());
    TempDir host_dir, join_dir;
    const auto write = [&](const TempDir& dir, const std::string& role) {
        for (const auto& f : game)
            if (f.first != "boot.config") dir.write(f.first, f.second);
        if (!game.count("scripts/constants.nut")) dir.write("scripts/constants.nut", "");
        const std::string boot = game.count("boot.config") ? game.at("boot.config") : "";
        dir.write("boot.config", boot + "\nsystem::save_dir = \"root:save\"\nsystem::inactive_fps = 60\n" +
                                     "system::window_title = \"late joiner\"\nnetwork::port = " + port + "\n" + role);
    };
    write(host_dir, "network::mode = 1\nnetwork::node_id = 1\n");
    write(join_dir, "network::mode = 2\nnetwork::node_id = 2\nnetwork::host = \"127.0.0.1\"\n");

    const auto env = [](const std::string& display) {
        return display.empty() ? game_env() : game_env({{"DISPLAY", display}});
    };
    Process host(engine_binary(), host_dir.path(), env(host_display));
    // The host plays a while before the joiner comes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (worlds_printed(log_of(host_dir)).size() < 3 && !host.wait(0.05, false) &&
           std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_GE(worlds_printed(log_of(host_dir)).size(), 3u) << host.err() << log_of(host_dir);
    Process joiner(engine_binary(), join_dir.path(), env(join_display));

    // Until the host's world has not changed for two seconds and the joiner
    // has printed the same.
    std::vector<World> h = worlds_printed(log_of(host_dir)), j;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    auto host_changed = std::chrono::steady_clock::now();
    size_t host_count = 0;
    while (std::chrono::steady_clock::now() < end && !host.wait(0, false) && !joiner.wait(0, false)) {
        h = worlds_printed(log_of(host_dir));
        j = worlds_printed(log_of(join_dir), "joined");
        if (h.size() != host_count) host_count = h.size(), host_changed = std::chrono::steady_clock::now();
        if (!h.empty() && !j.empty() && h.back() == j.back() && std::chrono::steady_clock::now() - host_changed > std::chrono::seconds(2))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(h.empty());
    ASSERT_FALSE(j.empty()) << "the joiner never joined\n" << joiner.err() << log_of(join_dir);
    // It was sent a world the host had, after the host had played.
    const auto sent = std::find(h.begin(), h.end(), j.front());
    EXPECT_TRUE(sent != h.end()) << "the joiner's first world, " << j.front() << ", is none the host printed\n"
                                 << log_of(host_dir) << log_of(join_dir);
    if (sent != h.end()) {
        EXPECT_GE(sent - h.begin(), 2) << "the joiner came before the host had played";
    }
    EXPECT_EQ(h.back(), j.back()) << log_of(host_dir) << log_of(join_dir);
    // Nothing went wrong on the way in ("Failed to load the world object",
    // a mismatching world).
    std::string warnings;
    for (const std::string& line : split_lines(log_of(join_dir))) {
        if (line == "joined") break;
        if (line.rfind("warning", 0) == 0) warnings += line + "\n";
    }
    EXPECT_EQ(warnings, "") << "the joiner's warnings before it joined";

    if (look) {
        // Both windows show the same picture (rendering catches up within a
        // few frames).
        WindowPixels a, b;
        const auto look_until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            a = capture_window(host_display, "late joiner");
            b = capture_window(join_display, "late joiner");
            if (!a.empty() && a.width == b.width && a.height == b.height && a.rgb == b.rgb) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (std::chrono::steady_clock::now() < look_until);
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        EXPECT_TRUE(a.rgb == b.rgb) << "the two windows show different pixels";
        size_t unlike_first = 0;
        for (size_t i = 0; i + 2 < a.rgb.size(); i += 3)
            unlike_first += a.rgb[i] != a.rgb[0] || a.rgb[i + 1] != a.rgb[1] || a.rgb[i + 2] != a.rgb[2];
        EXPECT_GT(unlike_first, 0u) << "the host's window shows one colour only";
    }

    joiner.signal(SIGTERM);
    ASSERT_TRUE(joiner.wait(60)) << joiner.err();
    host.signal(SIGTERM);
    ASSERT_TRUE(host.wait(60)) << host.err();
    EXPECT_EQ(host.exit_code(), 0) << host.err();
    EXPECT_EQ(joiner.exit_code(), 0) << joiner.err();
    EXPECT_EQ(error_lines(log_of(host_dir)), "") << log_of(host_dir);
    EXPECT_EQ(error_lines(log_of(join_dir)), "") << log_of(join_dir);
}

INSTANTIATE_TEST_SUITE_P(Worlds, DocLateJoiner, ::testing::ValuesIn(k_games),
                         [](const ::testing::TestParamInfo<DocGame>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace me::test
