// How a node's connections end when it quits: in order, so that a peer that
// is still sending sees the end of the stream and not a reset, with what was
// queued delivered first, and within a bounded time whatever the peer does.
// The peers are raw sockets on a thread of their own, so they go on sending
// while the manager shuts down.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "net_fixture.h"

namespace me {
namespace {

using test::Bytes;
using test::RawPeer;
using test::RecordingHandler;
using Clock = std::chrono::steady_clock;

// A peer that sends a small frame every millisecond and reads what comes,
// until it reads the end of the stream (then it closes, unless told to go
// on), its socket fails, or it is stopped.
class SendingPeer {
public:
    SendingPeer(RawPeer& peer, bool close_at_end, bool reads = true)
        : peer_(peer), close_at_end_(close_at_end), reads_(reads) {}
    ~SendingPeer() { stop(); }
    void start() {
        thread_ = std::thread([this] {
            run();
            ended_ = true;
        });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Gives the peer up to 10 s to end by itself (it read the end of the
    // stream, or its socket failed), then stops it.
    void finish() {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!ended_ && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop();
    }
    // "end" (the end of the stream), "reset: <error>", or "" (stopped).
    std::string outcome;
    Bytes received;

private:
    void run() {
        const Bytes frame = test::raw_frame(pack_type_code("MOVE"), 0, Bytes(8, 1));
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        bool ended = false;
        while (!stop_ && Clock::now() < deadline) {
            const ssize_t n = ::send(peer_.fd, frame.data(), frame.size(), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && outcome.empty()) {
                outcome = std::string("reset: ") + std::strerror(errno);
                return;
            }
            while (reads_ && !ended) {
                uint8_t buf[4096];
                const ssize_t r = ::recv(peer_.fd, buf, sizeof buf, MSG_DONTWAIT);
                if (r > 0) {
                    received.insert(received.end(), buf, buf + r);
                } else if (r == 0) {
                    outcome = "end";
                    ended = true;
                    if (close_at_end_) {
                        peer_.close();
                        return;
                    }
                } else {
                    if (errno != EAGAIN && errno != EWOULDBLOCK) {
                        outcome = std::string("reset: ") + std::strerror(errno);
                        return;
                    }
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    RawPeer& peer_;
    bool close_at_end_, reads_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

class ShutdownTest : public test::NetFixture {
protected:
    // A raw peer with node id 1, identified by the host.
    void identify(RawPeer& peer) {
        ASSERT_TRUE(peer.connected);
        ASSERT_TRUE(peer.send_bytes(test::helo_request(1, 1, 3)));
        ASSERT_TRUE(test::pump_until({host.get()}, [&] { return host->find(1) != nullptr; }));
    }
    // Queues a oneshot of `size` bytes to node 1 behind a simulated latency
    // of 10 s (so only the shutdown sends it).
    void queue_message(uint32_t type, size_t size) {
        ASSERT_TRUE(host->create_oneshot(1, type));
        const Bytes data(size, 0x5A);
        ASSERT_TRUE(host->outgoing_message(1)->write_bytes(data.data(), data.size()));
        ASSERT_TRUE(host->send_message(1));
    }
    void hold_messages() {
        ASSERT_TRUE(host->set_latency_simulation(10000, 10000));
        host->update();  // the delay of this frame
    }
    // Milliseconds the host's shutdown took.
    long timed_shutdown() {
        const auto start = Clock::now();
        host->shutdown();
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    }
};

// The peer keeps sending while the host quits; bytes it sent are still
// unread on the host. The peer reads what the host had queued, then the end
// of the stream, and closes; the host does not wait out its bound for that.
TEST_F(ShutdownTest, APeerThatIsSendingSeesAnOrderlyEndAfterTheQueuedMessages) {
    test::attach(host.get());
    RawPeer raw(start_host());
    ASSERT_NO_FATAL_FAILURE(identify(raw));
    ASSERT_NO_FATAL_FAILURE(hold_messages());
    ASSERT_NO_FATAL_FAILURE(queue_message(pack_type_code("BYE!"), 3));

    SendingPeer peer(raw, true);
    peer.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its frames pile up unread
    mark_log();
    const long took = timed_shutdown();
    peer.finish();

    EXPECT_EQ(peer.outcome, "end");
    Bytes node_id;
    test::put32(node_id, 2);
    Bytes expected = test::raw_frame(0x4F4C4548u, 2, node_id, 1, 0);
    const Bytes bye = test::raw_frame(pack_type_code("BYE!"), 0, Bytes(3, 0x5A));
    expected.insert(expected.end(), bye.begin(), bye.end());
    EXPECT_EQ(peer.received, expected);
    EXPECT_LT(took, static_cast<long>(ConnectionManager::k_close_timeout_ms));
    EXPECT_TRUE(host->connections().empty());
    EXPECT_EQ(new_log().find("error"), std::string::npos) << new_log();
}

// A peer that never reads and never closes, and sends all the while, holds
// the quit no longer than the bound: the queue it does not take and its
// stream that does not end are both given up on.
TEST_F(ShutdownTest, APeerThatNeverReadsNorClosesHoldsTheQuitOnlyUpToTheBound) {
    test::attach(host.get());
    RawPeer raw(start_host(), 4096);
    ASSERT_NO_FATAL_FAILURE(identify(raw));
    ASSERT_NO_FATAL_FAILURE(hold_messages());
    // Far more than the socket buffers on both sides take.
    const int small = 4096;
    ASSERT_EQ(setsockopt(host->find(1)->socket->handle, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    for (int i = 0; i < 1000; ++i) ASSERT_NO_FATAL_FAILURE(queue_message(pack_type_code("FILL"), 1000));

    SendingPeer peer(raw, false, false);
    peer.start();
    host->close_timeout_ms = 300;
    const long took = timed_shutdown();
    peer.stop();
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 300 + 3000);  // a generous margin for a loaded machine
    EXPECT_TRUE(host->connections().empty());
}

// A peer whose stream ends with a reset (it crashed, or closed with bytes
// unread) is still a failure: the error line stays, then the disconnect.
TEST_F(ShutdownTest, AResetFromThePeerIsStillLoggedAsAnError) {
    RecordingHandler& hh = test::attach(host.get());
    RawPeer raw(start_host());
    ASSERT_NO_FATAL_FAILURE(identify(raw));
    const linger abort_on_close{1, 0};
    ASSERT_EQ(setsockopt(raw.fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close), 0);
    const int fd = host->find(1)->socket->handle;
    raw.close();
    ASSERT_TRUE(test::pump_until({host.get()}, [&] { return host->connections().empty(); }));
    EXPECT_TRUE(log_has("Read operation on socket " + std::to_string(fd) + " failed: Connection reset by peer"))
        << log_text();
    EXPECT_EQ(hh.events, (std::vector<std::string>{"connect 1", "disconnect 1"}));
}

}  // namespace
}  // namespace me
