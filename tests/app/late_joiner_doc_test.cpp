// The late joiners of docs/guide/10-world-state.md, run as the document
// writes them, on two engine nodes on 127.0.0.1: the world with dynamic
// objects under "A node that joins a game in progress" and the world of
// static objects only under "A world made only at the start".
//
// Each game is taken from the document itself (the file blocks of the whole
// game under its heading: the blocks since the previous "// scripts/main.nut"
// block up to its own), so the text and this test can't drift apart. It is
// written into two folders; each gets the game's boot.config (if it has one)
// followed by its role: the host `network::mode = 1`, node 1; the joiner
// `network::mode = 2`, node 2, `network::host = "127.0.0.1"`. The host starts
// and plays; once it has printed its third world the joiner starts.
//
// The game prints "<n> <things>, world CRC <crc>" ("3 squares, world CRC
// 123") after every change of its world, the host "sent the world to node
// <n>" each time it sent it, and the joiner "joined" once it has made its
// world. The joiner's first world after it joined must be one the host
// printed after two others (the world it was sent, after the host had
// played), and once the host has stopped changing its world both nodes' last
// lines must be the same. Both end with exit code 0 and no error line. When
// nothing goes wrong, each node runs on an X server of its own, and then both
// windows must show the same pixels, and more than one colour.
//
// The games must also stand what a network may bring. Each message a game
// does not take it ignores with a warning of its own naming the sender,
// "ignored a message from node <n>":
// - A node of the test's own (a raw TCP peer, node 3) sends the host messages
//   of the game's types with values out of range or of the wrong size, a
//   type the game does not know, a "WANT" with bytes in it and a "SENT": the
//   host plays on and warns of each.
// - A relay between the joiner and the host slips the same messages into
//   what the host sends the joiner, once the joiner has joined (and, to the
//   squares game, a square on the canvas when the host has dropped all 20):
//   the joiner plays on, warns of each and keeps the host's world.
// - The relay flips a byte of the first chunk of the world the host sends,
//   or a byte of its CRC trailer only (the joiner then has the host's CRC,
//   but a slot the engine refuses to load): the joiner finds the world
//   damaged, asks again and ends with the host's world.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/net_fixture.h"
#include "net/network_message.h"
#include "support/doc_blocks.h"
#include "support/game_process.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/x_display.h"

namespace me::test {
namespace {

using Clock = std::chrono::steady_clock;

const char k_document[] = "docs/guide/10-world-state.md";

// Messages that no node of either game takes: a type the games do not know,
// a request for the world with bytes in it, and a world's CRC that nobody
// asked for.
std::vector<Bytes> messages_no_game_takes() {
    return {raw_oneshot("JUNK", int32_payload({1, 2})), raw_oneshot("WANT", {1, 2, 3}),
            raw_oneshot("SENT", int32_payload({0}))};
}

struct DocGame {
    const char* name;
    const char* heading;
    // The game's own messages with what it must not take in them.
    std::vector<Bytes> bad_messages;
    // When the host's world is complete: the count of its last world, or -1
    // when the test can't know it (the host then settles by staying
    // unchanged), and a message the joiner may not take once it is.
    int final_count;
    Bytes one_too_many;

    std::vector<Bytes> hostile_messages() const {
        std::vector<Bytes> all = bad_messages;
        for (const Bytes& m : messages_no_game_takes()) all.push_back(m);
        return all;
    }
};

const DocGame& squares_game() {
    // A square with y = 40000, past its "sint16" member, and a short one; the
    // host drops 20 (the document says both nodes end with "20 squares").
    static const DocGame game{"WithDynamicObjects", "## A node that joins a game in progress",
                              {raw_oneshot("SQRE", int32_payload({100, 40000})),
                               raw_oneshot("SQRE", int32_payload({100}))},
                              20, raw_oneshot("SQRE", int32_payload({100, 100}))};
    return game;
}

const DocGame& coins_game() {
    // A coin the map does not have, a coin without its index and one with a
    // byte too many.
    static const DocGame game{"StaticObjectsOnly", "## A world made only at the start",
                              {raw_oneshot("TAKE", {255}), raw_oneshot("TAKE", {}), raw_oneshot("TAKE", {0, 0})},
                              -1, {}};
    return game;
}

enum Trouble { NONE = 0, DAMAGED_WORLD = 1, HOSTILE_MESSAGES = 2, DAMAGED_TRAILER = 4 };

struct Case {
    const DocGame* game;
    Trouble trouble;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.game->name << " " << c.trouble; }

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

std::string ignored_from(int node) { return "warning: ignored a message from node " + std::to_string(node); }

// A TCP relay for one connection at a time, from the joiner to the host: it
// passes the bytes on both ways, whole frames at a time towards the joiner,
// and the end of each way's stream as that way's end; it can flip the first
// byte of the world in the next "STAT" chunk that starts a world, or the last
// byte of the CRC trailer in the next chunk that ends one, and slip frames of
// its own in between the host's.
class Relay {
public:
    explicit Relay(uint16_t host_port) : host_port_(host_port) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener_, 1) == 0) {
            socklen_t len = sizeof a;
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
            port_ = ntohs(a.sin_port);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Relay() {
        stop_ = true;
        thread_.join();
        hang_up();
        if (listener_ >= 0) ::close(listener_);
    }
    uint16_t port() const { return port_; }
    enum Damage { NO_DAMAGE, FIRST_BYTE, TRAILER };
    void damage_next_world(Damage where) { damage_ = where; }
    int worlds_damaged() const { return damaged_; }
    void send_to_joiner(const Bytes& frame) {
        std::lock_guard<std::mutex> lock(mutex_);
        slipped_.insert(slipped_.end(), frame.begin(), frame.end());
    }

private:
    static bool send_all(int fd, const uint8_t* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    void hang_up() {
        for (int* fd : {&joiner_, &host_})
            if (*fd >= 0) ::close(*fd), *fd = -1;
        joiner_ended_ = host_ended_ = false;
    }
    bool accept_joiner() {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) return false;
        joiner_ = ::accept(listener_, nullptr, nullptr);
        host_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(host_port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (joiner_ < 0 || ::connect(host_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) hang_up();
        return joiner_ >= 0;
    }
    static uint32_t u32_at(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
    // The host's bytes on to the joiner, whole frames only until the host's
    // stream ends. A "STAT" payload is the chunk's offset, its length and the
    // world's total, then the chunk: the first chunk has offset 0, the last
    // ends at the total (and ends with the trailer).
    bool pass_frames(Bytes& from_host, bool all) {
        static const Bytes stat = raw_oneshot("STAT", {});
        size_t at = 0;
        while (from_host.size() - at >= 6) {
            uint8_t* frame = from_host.data() + at;
            const size_t length = ((frame[4] << 8) | frame[5]) & 0x3FFF;
            if (length < 6 || from_host.size() - at < length) break;
            if (damage_ != NO_DAMAGE && length > 6 + 12 && std::equal(stat.begin(), stat.begin() + 4, frame)) {
                const uint32_t offset = u32_at(frame + 6), chunk = u32_at(frame + 10), total = u32_at(frame + 14);
                uint8_t* target = nullptr;
                if (damage_ == FIRST_BYTE && offset == 0) target = frame + 6 + 12;
                if (damage_ == TRAILER && uint64_t(offset) + chunk == total) target = frame + length - 1;
                if (target) {
                    *target ^= 0xFF;
                    damage_ = NO_DAMAGE;
                    ++damaged_;
                }
            }
            at += length;
        }
        if (all) at = from_host.size();
        const bool sent = at == 0 || send_all(joiner_, from_host.data(), at);
        from_host.erase(from_host.begin(), from_host.begin() + static_cast<std::ptrdiff_t>(at));
        return sent;
    }
    void run() {
        Bytes from_host;
        uint8_t buffer[4096];
        while (!stop_) {
            if (joiner_ < 0) {
                if (accept_joiner()) from_host.clear();
                continue;
            }
            if (!host_ended_) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!slipped_.empty() && !send_all(joiner_, slipped_.data(), slipped_.size())) hang_up();
                slipped_.clear();
            }
            if (joiner_ < 0) continue;
            pollfd p[2] = {{joiner_ended_ ? -1 : joiner_, POLLIN, 0}, {host_ended_ ? -1 : host_, POLLIN, 0}};
            if (::poll(p, 2, 10) <= 0) continue;
            if (p[0].revents) {
                const ssize_t n = ::recv(joiner_, buffer, sizeof buffer, 0);
                if (n < 0 || (n > 0 && !send_all(host_, buffer, static_cast<size_t>(n)))) {
                    hang_up();
                    continue;
                }
                if (n == 0) ::shutdown(host_, SHUT_WR), joiner_ended_ = true;
            }
            if (p[1].revents) {
                const ssize_t n = ::recv(host_, buffer, sizeof buffer, 0);
                if (n > 0) from_host.insert(from_host.end(), buffer, buffer + n);
                if (n < 0 || !pass_frames(from_host, n == 0)) {
                    hang_up();
                    continue;
                }
                if (n == 0) ::shutdown(joiner_, SHUT_WR), host_ended_ = true;
            }
            if (joiner_ended_ && host_ended_) hang_up();
        }
    }

    uint16_t host_port_;
    uint16_t port_ = 0;
    int listener_ = -1, joiner_ = -1, host_ = -1;
    bool joiner_ended_ = false, host_ended_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<Damage> damage_{NO_DAMAGE};
    std::atomic<int> damaged_{0};
    std::mutex mutex_;
    Bytes slipped_;
    std::thread thread_;
};

// Two nodes of a game of the document. The joiner goes through a relay unless
// nothing is to go wrong.
class DocLateJoiner : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (engine_binary().empty()) GTEST_SKIP() << "TESSAVEL_BINARY is not set";
        if (!display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)";
    }
    std::string host_log() const { return read_file(host_dir_.file("save/game_log.txt")); }
    std::string join_log() const { return read_file(join_dir_.file("save/game_log.txt")); }

    TempDir host_dir_, join_dir_;
};

TEST_P(DocLateJoiner, AJoinerEndsWithTheHostsWorld) {
    const DocGame& doc_game = *GetParam().game;
    const int trouble = GetParam().trouble;
    const std::string heading = doc_game.heading;
    const std::string document = read_file(std::string(TESSAVEL_SOURCE_ROOT) + "/" + k_document);
    const std::map<std::string, std::string> game = game_under_heading(document, k_document, heading);
    ASSERT_EQ(game.count("scripts/main.nut"), 1u) << k_document << " has no whole game under \"" << heading << "\"";

    // When the nodes are looked at, a server for each, so that neither
    // window covers the other.
    PrivateXServer host_server, join_server;
    const bool look = trouble == NONE && PrivateXServer::installed();
    const std::string host_display = look ? host_server.start() : "";
    const std::string join_display = look ? join_server.start() : "";
    if (look) {
        ASSERT_FALSE(host_display.empty());
        ASSERT_FALSE(join_display.empty());
    }

    const uint16_t port = free_port();
    std::unique_ptr<Relay> relay;
    if (trouble != NONE) {
        relay = std::make_unique<Relay>(port);
        ASSERT_NE(relay->port(), 0);
        if (trouble & DAMAGED_WORLD) relay->damage_next_world(Relay::FIRST_BYTE);
        if (trouble & DAMAGED_TRAILER) relay->damage_next_world(Relay::TRAILER);
    }
    const auto write = [&](const TempDir& dir, uint16_t to_port, const std::string& role) {
        for (const auto& f : game)
            if (f.first != "boot.config") dir.write(f.first, f.second);
        if (!game.count("scripts/constants.nut")) dir.write("scripts/constants.nut", "");
        const std::string boot = game.count("boot.config") ? game.at("boot.config") : "";
        dir.write("boot.config", boot + "\nsystem::save_dir = \"root:save\"\nsystem::inactive_fps = 60\n" +
                                     "system::window_title = \"late joiner\"\nnetwork::port = " +
                                     std::to_string(to_port) + "\n" + role);
    };
    write(host_dir_, port, "network::mode = 1\nnetwork::node_id = 1\n");
    write(join_dir_, relay ? relay->port() : port,
          "network::mode = 2\nnetwork::node_id = 2\nnetwork::host = \"127.0.0.1\"\n");

    const auto env = [](const std::string& display) {
        return display.empty() ? game_env() : game_env({{"DISPLAY", display}});
    };
    Process host(engine_binary(), host_dir_.path(), env(host_display));
    // The host plays a while before the joiner comes.
    wait_until([&] { return worlds_printed(host_log()).size() >= 3 || host.wait(0, false); }, 60);
    ASSERT_GE(worlds_printed(host_log()).size(), 3u) << host.err() << host_log();

    const std::vector<Bytes> hostile = doc_game.hostile_messages();
    if (trouble & HOSTILE_MESSAGES) {
        // Node 3 comes, says what the game does not take, and goes.
        RawPeer node3(port);
        ASSERT_TRUE(node3.connected);
        ASSERT_TRUE(node3.send_bytes(helo_request(3, 1, 1)));
        Bytes answer;
        wait_until([&] { return (answer = node3.take()).size() > 0 || node3.closed; }, 30);
        ASSERT_FALSE(answer.empty()) << "the host did not answer node 3\n" << host_log();
        for (const Bytes& m : hostile) ASSERT_TRUE(node3.send_bytes(m));
        wait_until([&] { return count_lines(host_log(), ignored_from(3)) >= hostile.size() || host.wait(0, false); },
                   30);
        EXPECT_EQ(count_lines(host_log(), ignored_from(3)), hostile.size()) << host_log();
    }
    Process joiner(engine_binary(), join_dir_.path(), env(join_display));

    // Until the host's world is complete and the joiner has printed the
    // same. Where the test can't know the host's last world, the host is
    // taken to be done when its world has not changed for two seconds.
    std::vector<World> h, j;
    auto host_changed = Clock::now();
    size_t host_count = 0;
    const auto settled = [&] {
        h = worlds_printed(host_log());
        j = worlds_printed(join_log(), "joined");
        if (h.size() != host_count) host_count = h.size(), host_changed = Clock::now();
        const bool complete = doc_game.final_count >= 0 ? !h.empty() && h.back().count == doc_game.final_count
                                                        : Clock::now() - host_changed > std::chrono::seconds(2);
        return host.wait(0, false) || joiner.wait(0, false) || (complete && !j.empty() && h.back() == j.back());
    };
    wait_until(settled, 90);
    ASSERT_FALSE(h.empty());
    ASSERT_FALSE(j.empty()) << "the joiner never joined\n" << joiner.err() << join_log();

    if (trouble & HOSTILE_MESSAGES) {
        // After the joiner joined: the same, and one thing too many.
        std::vector<Bytes> to_joiner = hostile;
        if (!doc_game.one_too_many.empty()) to_joiner.push_back(doc_game.one_too_many);
        for (const Bytes& m : to_joiner) relay->send_to_joiner(m);
        wait_until(
            [&] { return count_lines(join_log(), ignored_from(1)) >= to_joiner.size() || joiner.wait(0, false); }, 30);
        EXPECT_EQ(count_lines(join_log(), ignored_from(1)), to_joiner.size()) << join_log();
        wait_until(settled, 30);
    }

    // It was sent a world the host had, after the host had played.
    const auto sent = std::find(h.begin(), h.end(), j.front());
    EXPECT_TRUE(sent != h.end()) << "the joiner's first world, " << j.front() << ", is none the host printed\n"
                                 << host_log() << join_log();
    if (sent != h.end()) {
        EXPECT_GE(sent - h.begin(), 2) << "the joiner came before the host had played";
    }
    if (doc_game.final_count >= 0) {
        EXPECT_EQ(h.back().count, doc_game.final_count) << host_log();
    }
    EXPECT_EQ(h.back(), j.back()) << host_log() << join_log();

    // A damaged world is asked for again, once.
    const bool damaged = trouble & (DAMAGED_WORLD | DAMAGED_TRAILER);
    if (damaged) {
        EXPECT_EQ(relay->worlds_damaged(), 1);
    }
    EXPECT_EQ(count_lines(host_log(), "sent the world to node 2"), damaged ? 2u : 1u) << host_log();
    // Nothing went wrong on the way in ("Failed to load the world object",
    // a mismatching world) but the damage done on purpose.
    std::string warnings;
    for (const std::string& line : split_lines(join_log())) {
        if (line == "joined") break;
        if (line.rfind("warning", 0) == 0) warnings += line + "\n";
    }
    // A damaged trailer leaves the host's CRC in slot 0: the engine's refusal
    // to load the slot is what tells the joiner.
    std::string damage_seen;
    if (damaged) damage_seen = "warning: Failed to finish initial state message, probably crc mismatch\n";
    if (trouble & DAMAGED_TRAILER) damage_seen += "warning: Saved buffer at slot index 0 failed its CRC check\n";
    if (damaged) damage_seen += "warning: the world came damaged; asking again\n";
    EXPECT_EQ(warnings, damage_seen) << "the joiner's warnings before it joined";

    if (look) {
        // Both windows show the same picture (rendering catches up within a
        // few frames).
        WindowPixels a, b;
        const auto look_until = Clock::now() + std::chrono::seconds(10);
        do {
            a = capture_window(host_display, "late joiner");
            b = capture_window(join_display, "late joiner");
            if (!a.empty() && a.width == b.width && a.height == b.height && a.rgb == b.rgb) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (Clock::now() < look_until);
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
    EXPECT_EQ(error_lines(host_log()), "") << host_log();
    EXPECT_EQ(error_lines(join_log()), "") << join_log();
}

const Case k_cases[] = {{&squares_game(), NONE},           {&squares_game(), DAMAGED_WORLD},
                        {&squares_game(), DAMAGED_TRAILER}, {&squares_game(), HOSTILE_MESSAGES},
                        {&coins_game(), NONE},             {&coins_game(), DAMAGED_WORLD},
                        {&coins_game(), DAMAGED_TRAILER},  {&coins_game(), HOSTILE_MESSAGES}};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    const char* trouble = "";
    switch (info.param.trouble) {
        case NONE: break;
        case DAMAGED_WORLD: trouble = "DamagedWorld"; break;
        case HOSTILE_MESSAGES: trouble = "HostileMessages"; break;
        case DAMAGED_TRAILER: trouble = "DamagedTrailer"; break;
    }
    return std::string(info.param.game->name) + trouble;
}

INSTANTIATE_TEST_SUITE_P(Worlds, DocLateJoiner, ::testing::ValuesIn(k_cases), case_name);

}  // namespace
}  // namespace me::test
