// Shared pieces of the network tests: a handler that records what it hears,
// a raw TCP peer and listener written from the wire layout, and pumping
// helpers.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "net/connection_manager.h"
#include "net/event_handler.h"
#include "support/script_fixture.h"

namespace me::test {

using Bytes = std::vector<uint8_t>;

// Records every callback as a line; answers handle_connect with `answer`.
class RecordingHandler : public ConnectionEventHandler {
public:
    explicit RecordingHandler(ConnectionManager* m) : ConnectionEventHandler(m) { m->set_handler(this); }
    int64_t handle_connect(int32_t node) override {
        events.push_back("connect " + std::to_string(node));
        if (on_connect) on_connect(node);
        return answer;
    }
    void handle_connect_failure() override { events.push_back("failure"); }
    void handle_disconnect(int32_t node) override { events.push_back("disconnect " + std::to_string(node)); }
    void handle_message(int32_t node) override {
        NetworkMessage* m = manager->incoming_message(node);
        std::string line = "message " + std::to_string(node);
        if (m) {
            line += " kind " + std::to_string(m->kind) + " type " + std::string(m->type_text().c_str()) + " size " +
                    std::to_string(m->remaining());
            payloads.emplace_back(m->buffer + m->position, m->buffer + m->limit);
        }
        events.push_back(line);
        if (on_message) on_message(node, m);
    }
    int64_t answer = 0;
    std::vector<std::string> events;
    std::vector<Bytes> payloads;
    std::function<void(int32_t)> on_connect;
    std::function<void(int32_t, NetworkMessage*)> on_message;
};

// A recording handler owned by the manager (which deletes its handler).
inline RecordingHandler& attach(ConnectionManager* m) { return *new RecordingHandler(m); }

// A plain non-blocking TCP client, for peers that follow only the wire layout.
class RawPeer {
public:
    // A small `receive_buffer` (bytes) makes a peer that does not read fill
    // the other side's queue sooner.
    explicit RawPeer(uint16_t port, int receive_buffer = 0) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    }
    ~RawPeer() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    // Sends everything (the socket buffer is large enough for test frames).
    bool send_bytes(const Bytes& b) {
        size_t done = 0;
        while (done < b.size()) {
            const ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Whatever has arrived, without waiting. Sets `closed` on end of stream.
    Bytes take() {
        Bytes out;
        uint8_t buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) {
                out.insert(out.end(), buf, buf + n);
                continue;
            }
            if (n == 0) closed = true;
            break;
        }
        return out;
    }
    int fd = -1;
    bool connected = false;
    bool closed = false;
};

// A plain blocking TCP listener on a free loopback port, for tests that play
// the host by the wire layout. Closes its sockets at the end.
class RawListener {
public:
    RawListener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        listening = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
        port = ntohs(a.sin_port);
    }
    ~RawListener() {
        if (accepted >= 0) ::close(accepted);
        if (fd >= 0) ::close(fd);
    }
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;
    // Waits for the next connection; it is kept as `accepted`.
    int accept() {
        accepted = ::accept(fd, nullptr, nullptr);
        return accepted;
    }
    int fd = -1;
    int accepted = -1;
    bool listening = false;
    uint16_t port = 0;
};

// Pumps the managers until `done` holds, at most `rounds` times. Loopback
// traffic needs a handful of rounds; the bound only stops a broken test.
inline bool pump_until(std::initializer_list<ConnectionManager*> managers, const std::function<bool()>& done,
                       int rounds = 20000) {
    for (int i = 0; i < rounds; ++i) {
        if (done()) return true;
        for (ConnectionManager* m : managers) m->update();
        sched_yield();
    }
    return done();
}

inline void pump_rounds(std::initializer_list<ConnectionManager*> managers, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        for (ConnectionManager* m : managers) m->update();
        sched_yield();
    }
}

// Frame builders that follow the wire layout directly.
inline void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void put32(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// "HELO" as it travels: the code 0x4F4C4548, most significant byte first.
inline Bytes raw_frame(uint32_t type, int kind, const Bytes& payload, uint16_t id = 0, uint16_t code = 0) {
    Bytes b;
    put32(b, type);
    const int header = kind == 0 ? 6 : kind == 1 ? 8 : 10;
    put16(b, static_cast<uint16_t>((kind << 14) | (header + payload.size())));
    if (kind >= 1) put16(b, id);
    if (kind == 2) put16(b, code);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}
// A oneshot of a four-character type as it travels.
inline Bytes raw_oneshot(const char* type, const Bytes& payload) { return raw_frame(pack_type_code(type), 0, payload); }
// Signed 32-bit values one after the other, as write_int32 puts them.
inline Bytes int32_payload(std::initializer_list<int32_t> values) {
    Bytes b;
    for (int32_t v : values) put32(b, static_cast<uint32_t>(v));
    return b;
}
inline Bytes helo_request(uint32_t node, uint16_t internal, uint16_t game, uint16_t id = 1) {
    Bytes p;
    put32(p, node);
    put16(p, internal);
    put16(p, game);
    return raw_frame(0x4F4C4548u, 1, p, id);
}

// A manually driven millisecond clock.
struct FakeClock {
    static uint32_t now;
    static uint32_t read() { return now; }
    FakeClock() { set_clock(&FakeClock::read); }
    ~FakeClock() { set_clock(nullptr); }
};

// Two managers over a fixture with the engine singletons and a log: `host`
// listens on a port the system picks, `joiner` connects to it.
template <class Base>
class TwoManagersFixture : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        joiner = std::make_unique<ConnectionManager>();
        host = std::make_unique<ConnectionManager>();  // the natives' manager
        host->node_id = 2;
        joiner->node_id = 1;
    }
    void TearDown() override {
        // Both managers run on this thread, so neither answers the other's
        // orderly close while it waits for one: no waiting here.
        joiner->close_timeout_ms = 0;
        host->close_timeout_ms = 0;
        joiner.reset();
        host.reset();
        Base::TearDown();
    }
    uint16_t start_host() {
        EXPECT_TRUE(host->listen(0));
        return host->listen_port();
    }
    bool join(int version = 3) { return joiner->connect("127.0.0.1", host->listen_port(), version); }
    bool established() {
        return pump_until({host.get(), joiner.get()}, [&] { return joiner->find(2) && host->find(1); });
    }
    void pump(int rounds = 50) { pump_rounds({host.get(), joiner.get()}, rounds); }

    std::unique_ptr<ConnectionManager> host;
    std::unique_ptr<ConnectionManager> joiner;
};

using NetFixture = TwoManagersFixture<ScriptFixture>;

}  // namespace me::test
