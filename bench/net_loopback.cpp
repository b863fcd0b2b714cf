// Node-to-node traffic over loopback: two connection managers with C++
// handlers, pumped in a busy loop (no latency simulation, no logging), beside
// a raw TCP socket pair with TCP_NODELAY that sends each 1,000-byte frame with
// one send and reads its 6-byte header and its body separately.
//   throughput: 1,000 frames of 1,000 bytes from one side to the other (the
//               sender composes them all, as a script would in one frame,
//               then both pumps run until the last one has arrived; the raw
//               sender likewise sends until the socket is full, then drains);
//   ping-pong:  one request and its response (a raw frame each way).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "net/connection_manager.h"
#include "net/event_handler.h"

namespace {

constexpr int k_frames = 1000;
constexpr int k_frame_size = 1000;
constexpr int k_payload = k_frame_size - 6;

// ---------------------------------------------------------------------------
// Raw pair

struct RawPair {
    int a = -1, b = -1;
    RawPair() {
        const int l = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(l, 1);
        socklen_t len = sizeof addr;
        getsockname(l, reinterpret_cast<sockaddr*>(&addr), &len);
        a = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(a, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        b = accept(l, nullptr, nullptr);
        ::close(l);
        const int one = 1;
        for (int fd : {a, b}) {
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
        }
    }
    ~RawPair() {
        ::close(a);
        ::close(b);
    }
};

// Receives one frame, header then body, as the frame receiver does.
struct RawReader {
    uint8_t buf[1024];
    int have = 0, want = 6;
    bool header = true;
    // True when a whole frame is in.
    bool step(int fd) {
        const ssize_t n = recv(fd, buf + have, want - have, 0);
        if (n <= 0) return false;
        have += static_cast<int>(n);
        if (have < want) return false;
        if (header) {
            want = ((buf[4] << 8) | buf[5]) & 0x3FFF;
            header = false;
            if (have < want) return false;
        }
        have = 0;
        want = 6;
        header = true;
        return true;
    }
};

void frame(uint8_t* out, int kind) {
    std::memset(out, 0x5A, k_frame_size);
    out[0] = 'T';
    out[1] = 'S';
    out[2] = 'E';
    out[3] = 'B';
    out[4] = static_cast<uint8_t>((kind << 6) | (k_frame_size >> 8));
    out[5] = static_cast<uint8_t>(k_frame_size & 0xFF);
}

void BM_RawThroughput(benchmark::State& state) {
    RawPair p;
    uint8_t out[k_frame_size];
    frame(out, 0);
    RawReader r;
    for (auto _ : state) {
        int sent = 0, got = 0, offset = 0;
        while (got < k_frames) {
            while (sent < k_frames) {
                const ssize_t n = send(p.a, out + offset, k_frame_size - offset, MSG_NOSIGNAL);
                if (n <= 0) break;
                offset += static_cast<int>(n);
                if (offset == k_frame_size) {
                    offset = 0;
                    ++sent;
                }
            }
            while (r.step(p.b)) ++got;
        }
    }
    state.SetBytesProcessed(state.iterations() * k_frames * k_frame_size);
}
BENCHMARK(BM_RawThroughput)->UseRealTime();

void BM_RawPingPong(benchmark::State& state) {
    RawPair p;
    uint8_t out[k_frame_size];
    frame(out, 1);
    RawReader ra, rb;
    for (auto _ : state) {
        send(p.a, out, k_frame_size, MSG_NOSIGNAL);
        while (!rb.step(p.b)) {
        }
        send(p.b, out, k_frame_size, MSG_NOSIGNAL);
        while (!ra.step(p.a)) {
        }
    }
}
BENCHMARK(BM_RawPingPong)->UseRealTime();

// ---------------------------------------------------------------------------
// Connection managers

struct CountingHandler : me::ConnectionEventHandler {
    using ConnectionEventHandler::ConnectionEventHandler;
    int64_t handle_connect(int32_t) override { return 0; }
    void handle_connect_failure() override {}
    void handle_disconnect(int32_t) override {}
    void handle_message(int32_t node) override {
        ++messages;
        me::NetworkMessage* m = manager->incoming_message(node);
        if (answer && m && m->kind == me::KIND_REQUEST && manager->create_response(node, 0)) {
            manager->outgoing_message(node)->write_bytes(payload, k_payload - 4);
            manager->send_message(node);
        }
    }
    int messages = 0;
    bool answer = false;
    uint8_t payload[k_payload] = {};
};

struct Pair {
    std::unique_ptr<me::ConnectionManager> host, joiner;
    CountingHandler* host_handler;
    CountingHandler* joiner_handler;
    Pair() {
        joiner = std::make_unique<me::ConnectionManager>();
        host = std::make_unique<me::ConnectionManager>();
        host->node_id = 2;
        joiner->node_id = 1;
        host_handler = new CountingHandler(host.get());
        joiner_handler = new CountingHandler(joiner.get());
        host->set_handler(host_handler);
        joiner->set_handler(joiner_handler);
        host->listen(0);
        joiner->connect("127.0.0.1", host->listen_port(), 1);
        while (!host->find(1) || !joiner->find(2)) pump();
    }
    ~Pair() {
        // Both run on this thread, so neither answers the other's orderly
        // close while it waits for one: no waiting here.
        host->close_timeout_ms = 0;
        joiner->close_timeout_ms = 0;
    }
    void pump() {
        host->update();
        joiner->update();
    }
};

void BM_ManagerThroughput(benchmark::State& state) {
    Pair p;
    uint8_t payload[k_payload];
    std::memset(payload, 0x5A, sizeof payload);
    for (auto _ : state) {
        const int target = p.host_handler->messages + k_frames;
        for (int i = 0; i < k_frames; ++i) {
            p.joiner->create_oneshot(2, 0x42455354u);
            p.joiner->outgoing_message(2)->write_bytes(payload, k_payload);
            p.joiner->send_message(2);
        }
        while (p.host_handler->messages < target) p.pump();
    }
    state.SetBytesProcessed(state.iterations() * k_frames * k_frame_size);
}
BENCHMARK(BM_ManagerThroughput)->UseRealTime();

void BM_ManagerPingPong(benchmark::State& state) {
    Pair p;
    p.host_handler->answer = true;
    uint8_t payload[k_payload];
    std::memset(payload, 0x5A, sizeof payload);
    for (auto _ : state) {
        const int target = p.joiner_handler->messages + 1;
        p.joiner->create_request(2, 0x42455354u);
        p.joiner->outgoing_message(2)->write_bytes(payload, k_payload - 2);
        p.joiner->send_message(2);
        while (p.joiner_handler->messages < target) p.pump();
    }
}
BENCHMARK(BM_ManagerPingPong)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
