// A host engine under a flood: peers that send small messages without end
// and never read the replies. The host answers every message, so their
// replies pile up in its send queues. What those queues hold must stay
// bounded, go back to the system once the peers are gone, and leave the
// host serving a well-behaved peer throughout.
//
// The kernel takes about 3 MB of replies on a connection before anything
// is queued, however short they are: each flooder first asks for large
// replies to fill that, so the short ones reach the queue within seconds.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net_fixture.h"
#include "support/game_process.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace me::test {
namespace {

using Clock = std::chrono::steady_clock;

const char k_host[] = R"(class Game {
    large = "";
    function init() {
        while (large.len() < 1000) large += "0123456789";
        Network.init_default_handler();
        print("cb listen " + Network.listen(PORT));
    }
    function handle_connect(node) { return 0; }
    function handle_message(node) {
        // A short reply to every empty message, a large one to the others.
        local asked_large = Network.get_read_remaining(node) > 0;
        Network.create_oneshot_message(node, Network.type_from_string("PONG"));
        if (asked_large) Network.write_string(node, large);
        else Network.write_uint8(node, 1);
        Network.send_message(node);
    }
}
return Game();
)";

// Resident memory of a process in bytes (0 once it is gone).
size_t resident_bytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}

// A peer that floods the host with empty oneshots and never reads. When the
// host drops it, it connects again under a new node id.
class Flooder {
public:
    Flooder(uint16_t port, uint32_t* next_id) : port_(port), next_id_(next_id) {
        const Bytes small = raw_frame(pack_type_code("FLOD"), 0, {});
        const Bytes large = raw_frame(pack_type_code("FLOD"), 0, Bytes(1000, 1));
        for (int i = 0; i < 1024; ++i) small_.insert(small_.end(), small.begin(), small.end());
        for (int i = 0; i < k_large_per_burst; ++i) large_.insert(large_.end(), large.begin(), large.end());
        reconnect();
    }
    void step() {
        if (!peer_ || peer_->fd < 0) return reconnect();
        // About 5 MB of large replies first: more than the kernel takes,
        // less than a queue may hold.
        const Bytes& burst = large_sent_ < 5000 ? large_ : small_;
        const ssize_t n = ::send(peer_->fd, burst.data() + offset_, burst.size() - offset_, MSG_NOSIGNAL);
        if (n > 0) {
            offset_ += static_cast<size_t>(n);
            if (offset_ == burst.size()) {
                offset_ = 0;
                if (&burst == &large_) large_sent_ += k_large_per_burst;
            }
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            ++drops;
            reconnect();
        }
    }
    int drops = 0;

private:
    void reconnect() {
        // A new connection starts on a frame boundary: whatever is left of
        // the burst is dropped with the old one.
        offset_ = 0;
        large_sent_ = 0;
        peer_ = std::make_unique<RawPeer>(port_, 4096);
        if (!peer_->connected) return peer_.reset();
        const Bytes helo = helo_request((*next_id_)++, 1, 1);
        if (!peer_->send_bytes(helo)) peer_.reset();
    }
    uint16_t port_;
    uint32_t* next_id_;
    static constexpr int k_large_per_burst = 50;
    std::unique_ptr<RawPeer> peer_;
    Bytes small_, large_;
    size_t offset_ = 0;
    int large_sent_ = 0;
};

// A peer that sends one message at a time and waits for the reply.
class GoodPeer {
public:
    explicit GoodPeer(uint16_t port) : peer_(port) {
        if (peer_.connected) peer_.send_bytes(helo_request(1, 1, 1));
    }
    // Sends the next ping once the last was answered; true when a reply came.
    bool step() {
        if (!asked_) {
            asked_ = peer_.send_bytes(raw_frame(pack_type_code("PING"), 0, {7}));
            return false;
        }
        const Bytes more = peer_.take();
        in_.insert(in_.end(), more.begin(), more.end());
        bool answered = false;
        while (in_.size() >= 6) {
            const size_t length = ((in_[4] << 8) | in_[5]) & 0x3FFF;
            if (length < 6 || in_.size() < length) break;
            const uint32_t type = (uint32_t(in_[0]) << 24) | (uint32_t(in_[1]) << 16) | (uint32_t(in_[2]) << 8) | in_[3];
            if (type == pack_type_code("PONG")) answered = true;
            in_.erase(in_.begin(), in_.begin() + static_cast<long>(length));
        }
        if (answered) asked_ = false;
        return answered;
    }
    bool closed() const { return peer_.closed; }

private:
    RawPeer peer_;
    Bytes in_;
    bool asked_ = false;
};

constexpr size_t k_mb = 1000 * 1000;

TEST(HostUnderFlood, QueuedMemoryStaysBoundedAndIsGivenBack) {
    if (!display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)";
    TempDir dir;
    const uint16_t port = free_port();
    write_game(dir, "const PORT = " + std::to_string(port) + ";\n", k_host, 1000);
    // A sanitizer build keeps freed memory in quarantine for a while; that
    // is the sanitizer's, not the engine's.
    const char* asan = std::getenv("ASAN_OPTIONS");
    Process host(engine_binary(), dir.path(),
                 {{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":quarantine_size_mb=0"}});
    ASSERT_TRUE(wait_for_file_text(dir.file("save/game_log.txt"), "cb listen true", 60)) << host.err();

    GoodPeer good(port);
    int replies = 0;
    const auto exchange_for = [&](double seconds, const std::function<void()>& each) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        auto last_reply = Clock::now();
        double longest_wait = 0;
        while (Clock::now() < end) {
            if (good.step()) {
                ++replies;
                last_reply = Clock::now();
            }
            longest_wait = std::max(longest_wait, std::chrono::duration<double>(Clock::now() - last_reply).count());
            each();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return longest_wait;
    };
    // Idle: the good peer alone.
    exchange_for(3, [] {});
    ASSERT_GT(replies, 0) << host.err();
    const size_t idle = resident_bytes(host.pid());
    ASSERT_GT(idle, 0u);

    uint32_t next_id = 10000;
    std::vector<std::unique_ptr<Flooder>> flooders;
    for (int i = 0; i < 6; ++i) flooders.push_back(std::make_unique<Flooder>(port, &next_id));
    size_t peak = idle;
    auto next_sample = Clock::now();
    const int replies_before = replies;
    const double longest_wait = exchange_for(25, [&] {
        // Far past the bound the test has failed: stop before the host
        // takes the machine's memory.
        if (peak > idle + 512 * k_mb) return;
        for (auto& f : flooders) f->step();
        if (Clock::now() >= next_sample) {
            peak = std::max(peak, resident_bytes(host.pid()));
            next_sample += std::chrono::milliseconds(100);
        }
    });
    int drops = 0;
    for (auto& f : flooders) drops += f->drops;
    flooders.clear();
    EXPECT_LE(peak, idle + 64 * k_mb) << "idle " << idle << ", peak " << peak;
    // The queues did fill: the host dropped flooders for it.
    EXPECT_GT(drops, 0);
    EXPECT_GT(replies - replies_before, 25) << "the well-behaved peer was starved";
    EXPECT_LT(longest_wait, 5.0) << "the well-behaved peer waited " << longest_wait << " s for a reply";

    // Once the flooders are gone the memory goes back.
    size_t after = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < deadline) {
        after = resident_bytes(host.pid());
        if (after <= idle + 16 * k_mb) break;
        exchange_for(0.1, [] {});
    }
    EXPECT_LE(after, idle + 16 * k_mb) << "idle " << idle << ", 3 s after the flood " << after;
    EXPECT_FALSE(good.closed());
    const std::string log = read_file(dir.file("save/game_log.txt"));
    EXPECT_NE(log.find("Send queue on connection to node id"), std::string::npos);

    host.signal(SIGTERM);
    ASSERT_TRUE(host.wait(30)) << host.err();
    // A clean end, leak check included.
    EXPECT_EQ(host.exit_code(), 0) << host.err();
}

}  // namespace
}  // namespace me::test
