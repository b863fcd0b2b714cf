/*
 * Drives two ConnectionManager nodes, the host and the joiner, over loopback sockets, plus raw
 * peers and listeners that exchange bytes directly. The tests pump the nodes until a condition
 * holds. They then compare what the attached RecordingHandler saw as event strings ("connect N",
 * "message N kind K type T size S", "disconnect N", "failure") and what the log gained since
 * mark_log. Cases cover handshake bytes and refusal codes, payload limits per kind, script misuse
 * warnings, simulated latency on a fake clock, handshake timeouts, send queue caps per connection
 * and per node, flooding, and the sixty socket registrations.
 */
#include "net/connection_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "net_fixture.h"

namespace me {
namespace {

using test::Bytes;
using test::RawPeer;
using test::RecordingHandler;

class ConnectionManagerTest : public test::NetFixture {
protected:
    // Composes and sends one message through the script-facing operations.
    bool send_payload(ConnectionManager& m, int32_t node, int kind, size_t size, uint32_t type = 0x41424344u) {
        // Kind 0 creates a oneshot, and a request must return an id above 0. Any other kind
        // creates a response with code 0 to the request being handled. The default type shows up
        // as DCBA in the events.
        bool created = false;
        if (kind == KIND_ONESHOT) created = m.create_oneshot(node, type);
        else if (kind == KIND_REQUEST) created = m.create_request(node, type) > 0;
        else created = m.create_response(node, 0);
        if (!created) return false;
        NetworkMessage* out = m.outgoing_message(node);
        const Bytes data(size, 0x5A);
        const bool fits = out->write_bytes(data.data(), data.size());
        // send_message runs even when the write did not fit, so the overfull message still reaches
        // the manager and is refused there. The result is false if either step failed.
        return m.send_message(node) && fits;
    }
    // Reads whatever the raw peer gets until `count` bytes arrived.
    Bytes raw_read(RawPeer& peer, size_t count) {
        Bytes got;
        // Pumps both nodes, appending every byte the peer took, until count bytes have arrived or
        // the peer saw the close. Callers pass 1 << 20 to read until the close.
        test::pump_until({host.get(), joiner.get()}, [&] {
            Bytes more = peer.take();
            got.insert(got.end(), more.begin(), more.end());
            return got.size() >= count || peer.closed;
        });
        return got;
    }
};

TEST_F(ConnectionManagerTest, HandshakeBytesMatchTheWireLayout) {
    {
        // The joiner's request, seen by a raw listener.
        test::RawListener listener;
        ASSERT_TRUE(listener.listening);
        // The listener never answers, so the first 16 bytes from the joiner are its whole
        // handshake request with game version 3.
        ASSERT_TRUE(joiner->connect("127.0.0.1", listener.port, 3));
        const int cfd = listener.accept();
        uint8_t buf[64];
        size_t got = 0;
        // TCP may deliver the request in pieces, so recv loops until all 16 bytes are in.
        while (got < 16) {
            const ssize_t n = recv(cfd, buf + got, sizeof buf - got, 0);
            ASSERT_GT(n, 0);
            got += static_cast<size_t>(n);
        }
        EXPECT_EQ(Bytes(buf, buf + got), (Bytes{0x4F, 0x4C, 0x45, 0x48, 0x40, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                                                0x00, 0x01, 0x00, 0x03}));
    }

    // The host's acceptance, seen by a raw joiner.
    RawPeer peer(start_host());
    ASSERT_TRUE(peer.send_bytes(test::helo_request(1, 1, 3)));
    // The host's acceptance is 14 bytes long. Afterwards node 1 is recorded with version 3 and
    // counts as an incoming link.
    EXPECT_EQ(raw_read(peer, 14),
              (Bytes{0x4F, 0x4C, 0x45, 0x48, 0x80, 0x0E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}));
    EXPECT_EQ(host->connection_version(1), 3);
    EXPECT_FALSE(host->is_outgoing(1));
}

TEST_F(ConnectionManagerTest, HandshakeNamesBothSidesAndTellsTheHandlers) {
    RecordingHandler& hh = test::attach(host.get());
    RecordingHandler& jh = test::attach(joiner.get());
    start_host();
    // Game version 7 is recorded on both sides, and each side names the other: the host sees node
    // 1 and the joiner sees node 2. A node with no connection gives version -1.
    ASSERT_TRUE(join(7));
    ASSERT_TRUE(established());
    EXPECT_EQ(hh.events, (std::vector<std::string>{"connect 1"}));
    EXPECT_EQ(jh.events, (std::vector<std::string>{"connect 2"}));
    EXPECT_EQ(host->connection_version(1), 7);
    EXPECT_EQ(joiner->connection_version(2), 7);
    EXPECT_TRUE(joiner->is_outgoing(2));
    EXPECT_FALSE(host->is_outgoing(1));
    EXPECT_EQ(host->connection_version(5), -1);
    EXPECT_NE(log_text().find("Got initial HELO request from node 1, internal protocol 1, game protocol 7"),
              std::string::npos);
    EXPECT_NE(log_text().find("Got initial HELO response from node 2"), std::string::npos);
}

TEST_F(ConnectionManagerTest, MessagesOfEveryKindAtTheLimitsInBothDirections) {
    RecordingHandler& hh = test::attach(host.get());
    RecordingHandler& jh = test::attach(joiner.get());
    start_host();
    ASSERT_TRUE(join());
    ASSERT_TRUE(established());
    // The host answers every request with a response of the same size.
    hh.on_message = [&](int32_t node, NetworkMessage* m) {
        // Only requests are answered. The answer is 1014 bytes when more than 1014 arrived and
        // empty otherwise, which matches the expectation built from c.size further down.
        if (m && m->kind == KIND_REQUEST) send_payload(*host, node, KIND_RESPONSE, m->remaining() > 1014 ? 1014 : 0);
    };
    struct Case {
        int kind;
        size_t size;
        bool ok;
    } cases[] = {
        {KIND_ONESHOT, 0, true},    {KIND_ONESHOT, 1018, true},  {KIND_ONESHOT, 1019, false},
        {KIND_REQUEST, 0, true},    {KIND_REQUEST, 1016, true},  {KIND_REQUEST, 1017, false},
    };
    // A oneshot holds up to 1018 payload bytes and a request two fewer; one byte past either limit
    // fails.
    for (const Case& c : cases) {
        hh.events.clear();
        jh.events.clear();
        mark_log();
        EXPECT_EQ(send_payload(*joiner, 2, c.kind, c.size), c.ok) << c.kind << "/" << c.size;
        if (!c.ok) {
            // An overfull message is refused and the link dropped, as any
            // other fault of the sender's own making.
            EXPECT_NE(new_log().find("Failed to finish a message of kind " + std::to_string(c.kind)),
                      std::string::npos);
            // The failed send drops the joiner's link, and its handler hears only the disconnect,
            // so a fresh join restores the pair for the next case.
            pump();
            EXPECT_EQ(jh.events, (std::vector<std::string>{"disconnect 2"}));
            // Reconnect for the next case.
            ASSERT_TRUE(join());
            ASSERT_TRUE(established());
            continue;
        }
        // A request expects exactly one answer back at the joiner; a oneshot expects none.
        const size_t want = c.kind == KIND_REQUEST ? 1 : 0;
        ASSERT_TRUE(test::pump_until({host.get(), joiner.get()},
                                     [&] { return hh.events.size() == 1 && jh.events.size() == want; }));
        EXPECT_EQ(hh.events[0], "message 1 kind " + std::to_string(c.kind) + " type DCBA size " +
                                    std::to_string(c.size));
        EXPECT_EQ(hh.payloads.back(), Bytes(c.size, 0x5A));
        if (want) {
            const size_t back = c.size > 1014 ? 1014 : 0;
            EXPECT_EQ(jh.events[0], "message 2 kind 2 type DCBA size " + std::to_string(back));
        }
    }
    // Oneshots from the host to the joiner.
    jh.events.clear();
    // Oneshots from the host arrive in order: the full one first, then the empty one.
    ASSERT_TRUE(send_payload(*host, 1, KIND_ONESHOT, 1018));
    ASSERT_TRUE(send_payload(*host, 1, KIND_ONESHOT, 0));
    ASSERT_TRUE(test::pump_until({host.get(), joiner.get()}, [&] { return jh.events.size() == 2; }));
    EXPECT_EQ(jh.events, (std::vector<std::string>{"message 2 kind 0 type DCBA size 1018",
                                                   "message 2 kind 0 type DCBA size 0"}));
}

TEST_F(ConnectionManagerTest, ConnectToAClosedPortFailsAtOnce) {
    RecordingHandler& jh = test::attach(joiner.get());
    start_host();
    const uint16_t port = host->listen_port();
    // The port is already closed, so connect fails at once; the joiner keeps no connection and
    // tells its handler nothing.
    host->stop_listening();
    EXPECT_FALSE(joiner->connect("127.0.0.1", port, 1));
    EXPECT_NE(new_log().find("Unable to connect socket"), std::string::npos);
    EXPECT_NE(new_log().find("Connect to host at 127.0.0.1:" + std::to_string(port) + " failed"), std::string::npos);
    EXPECT_TRUE(joiner->connections().empty());
    EXPECT_TRUE(jh.events.empty());
}

TEST_F(ConnectionManagerTest, RangeChecksBeforeAnySocket) {
    struct Case {
        int64_t port, version;
        const char* error;
    } cases[] = {
        {65536, 1, "Port 65536 is out of range"},
        {-1, 1, "Port -1 is out of range"},
        {1234, 65536, "Game protocol version 65536 is out of range"},
        {1234, -1, "Game protocol version -1 is out of range"},
    };
    for (const Case& c : cases) {
        mark_log();
        // The port and the game version must each fit in 16 bits, and each has its own error
        // message.
        EXPECT_FALSE(joiner->connect("127.0.0.1", c.port, c.version));
        EXPECT_NE(new_log().find(c.error), std::string::npos) << new_log();
    }
    EXPECT_FALSE(host->listen(70000));
    EXPECT_NE(new_log().find("Failed to bind listent socket to port 70000"), std::string::npos);
    mark_log();
    // Names under the .invalid domain never resolve, so this exercises the failed lookup.
    EXPECT_FALSE(joiner->connect("no-such-host.invalid", 1234, 1));
    EXPECT_NE(new_log().find("Unable to resolve host name no-such-host.invalid"), std::string::npos);
}

TEST_F(ConnectionManagerTest, ListeningTwiceOrOnABusyPortFails) {
    const uint16_t port = start_host();
    // A node that is already listening refuses a second listen, and another node cannot bind the
    // same busy port.
    EXPECT_FALSE(host->listen(port));
    ConnectionManager other;
    EXPECT_FALSE(other.listen(port));
    EXPECT_NE(new_log().find("Unable to bind listen socket"), std::string::npos);
    // After the first host stops, the port is free again at once.
    host->stop_listening();
    // stop_listening frees the port right away, so the other manager can bind it.
    EXPECT_TRUE(other.listen(port));
    g_connections = host.get();
}

TEST_F(ConnectionManagerTest, ARestartedHostListensAgainAtOnce) {
    const uint16_t port = start_host();
    ASSERT_TRUE(join());
    ASSERT_TRUE(established());
    // The host closes first, so its side of the link lingers in TIME_WAIT.
    host->shutdown();
    pump();
    auto restarted = std::make_unique<ConnectionManager>();
    // The bind succeeds even though the old link is still in TIME_WAIT.
    EXPECT_TRUE(restarted->listen(port));
    restarted.reset();
    g_connections = host.get();
}

TEST_F(ConnectionManagerTest, RefusalsReachTheJoinerAsConnectFailure) {
    struct Case {
        const char* name;
        int64_t script_answer;
        int joiner_id;
        uint16_t expected_code;
    } cases[] = {
        {"script refusal", 7, 1, 7},
        {"same id as the host", 0, 2, 3},
        {"answer above 16 bits", 65536, 1, 1},
        {"negative answer", -1, 1, 1},
        {"answer 2^32", int64_t(1) << 32, 1, 1},
    };
    for (const Case& c : cases) {
        // Each case gets fresh managers. The host is node 2 and the joiner takes the id under
        // test, so a joiner id of 2 triggers the same-id refusal with code 3.
        host = std::make_unique<ConnectionManager>();
        joiner = std::make_unique<ConnectionManager>();
        host->node_id = 2;
        joiner->node_id = c.joiner_id;
        RecordingHandler& hh = test::attach(host.get());
    RecordingHandler& jh = test::attach(joiner.get());
        // answer is what the host's handler returns for the connect. A 16-bit answer such as 7
        // reaches the joiner as the error code, while answers that are negative, above 16 bits or
        // equal to 2^32 arrive as code 1.
        hh.answer = c.script_answer;
        start_host();
        mark_log();
        ASSERT_TRUE(join());
        // Waits until the joiner has reported the failure and the host has also dropped its side
        // of the link.
        ASSERT_TRUE(test::pump_until({host.get(), joiner.get()},
                                     [&] { return !jh.events.empty() && host->connections().empty(); }))
            << c.name;
        EXPECT_EQ(jh.events, (std::vector<std::string>{"failure"})) << c.name;
        EXPECT_NE(new_log().find("Host node returned error response " + std::to_string(c.expected_code) +
                                 " to the initial HELO request"),
                  std::string::npos)
            << c.name << new_log();
        // The host's handler heard only the question (if it was asked).
        for (const std::string& e : hh.events) EXPECT_EQ(e.rfind("connect", 0), 0u) << c.name;
        host.reset();
        joiner.reset();
    }
    // The loop left both pointers reset, so the fixture's host and joiner are recreated here.
    host = std::make_unique<ConnectionManager>();
    joiner = std::make_unique<ConnectionManager>();
}

TEST_F(ConnectionManagerTest, RawHandshakeFaultsAreAnsweredOrDropped) {
    RecordingHandler& hh = test::attach(host.get());
    struct Case {
        const char* name;
        Bytes send;
        Bytes expect;  // what the raw peer should get before the close
        const char* log;
    } cases[] = {
        {"internal version 2", test::helo_request(9, 2, 1),
         test::raw_frame(0x4F4C4548u, 2, {}, 1, 2),
         "Internal protocol version mismatch on connection from node 9, expected 1, got 2"},
        {"negative node id", test::helo_request(0xFFFFFFFFu, 1, 1, 4), test::raw_frame(0x4F4C4548u, 2, {}, 4, 3),
         "Connected node reports an invalid node id (-1), disconnecting it"},
        {"host's own id", test::helo_request(2, 1, 1), test::raw_frame(0x4F4C4548u, 2, {}, 1, 3),
         "Connected node reports it has the same node id as this node (2)"},
        {"a response on an incoming link", test::raw_frame(0x4F4C4548u, 2, {0, 0, 0, 5}, 1, 0), {},
         "First message received on a new connection must be request or response of type HELO, got kind = 2, "
         "type = HELO instead"},
        {"a oneshot first", test::raw_frame(0x54415453u, 0, {1, 2}), {},
         "got kind = 0, type = STAT instead"},
        {"truncated HELO payload", test::raw_frame(0x4F4C4548u, 1, {0, 0, 0}, 1), {}, "Scheduling connection"},
        {"garbage header", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {}, "Error on socket or socket closed, node id = -1"},
    };
    // Each case opens a new raw peer on the same host and reads until the host closes. It then
    // checks the exact bytes received, which are empty where the host drops the peer without
    // answering, and the logged reason. The handler never hears a connect.
    const uint16_t port = start_host();
    for (const Case& c : cases) {
        mark_log();
        RawPeer peer(port);
        ASSERT_TRUE(peer.send_bytes(c.send));
        const Bytes got = raw_read(peer, 1 << 20);
        EXPECT_TRUE(peer.closed) << c.name;
        EXPECT_EQ(got, c.expect) << c.name;
        EXPECT_NE(new_log().find(c.log), std::string::npos) << c.name << "\n" << new_log();
        pump();
        EXPECT_TRUE(host->connections().empty()) << c.name;
    }
    EXPECT_TRUE(hh.events.empty());
}

TEST_F(ConnectionManagerTest, HostDropsDuplicateIdsAndJoinerRefusesBadHosts) {
    RecordingHandler& hh = test::attach(host.get());
    const uint16_t port = start_host();
    ASSERT_TRUE(join());
    ASSERT_TRUE(established());
    RawPeer second(port);
    ASSERT_TRUE(second.send_bytes(test::helo_request(1, 1, 3)));
    // A second peer that claims id 1 gets the same refusal frame as a peer reusing the host's own
    // id. The first link stays up, so the handler still holds a single connect.
    EXPECT_EQ(raw_read(second, 1 << 20), test::raw_frame(0x4F4C4548u, 2, {}, 1, 3));
    EXPECT_NE(log_text().find("same node id as another connected node (1)"), std::string::npos);
    EXPECT_EQ(hh.events, (std::vector<std::string>{"connect 1"}));

    // A host that answers with a negative id is dropped by the joiner.
    RecordingHandler& jh = test::attach(joiner.get());
    test::RawListener listener;
    ASSERT_TRUE(listener.listening);
    // The listener answers the joiner with a request instead of a response, and the joiner reports
    // this as a failed connect.
    ASSERT_TRUE(joiner->connect("127.0.0.1", listener.port, 3));
    const int cfd = listener.accept();
    // A request going the wrong way is refused too.
    const Bytes wrong = test::helo_request(5, 1, 3);
    ASSERT_EQ(::send(cfd, wrong.data(), wrong.size(), 0), static_cast<ssize_t>(wrong.size()));
    ASSERT_TRUE(test::pump_until({joiner.get()}, [&] { return jh.events.size() == 1; }));
    EXPECT_EQ(jh.events, (std::vector<std::string>{"failure"}));
}

TEST_F(ConnectionManagerTest, APeerThatClosesGivesDisconnect) {
    RecordingHandler& hh = test::attach(host.get());
    RecordingHandler& jh = test::attach(joiner.get());
    start_host();
    ASSERT_TRUE(join());
    ASSERT_TRUE(established());
    joiner->shutdown();  // notifies nobody
    EXPECT_TRUE(jh.events == (std::vector<std::string>{"connect 2"}));
    // The host notices the closed socket on a later pump, tells its handler, and removes the link.
    ASSERT_TRUE(test::pump_until({host.get()}, [&] { return host->connections().empty(); }));
    EXPECT_EQ(hh.events, (std::vector<std::string>{"connect 1", "disconnect 1"}));
    EXPECT_NE(log_text().find("Error on socket or socket closed, node id = 1"), std::string::npos);
}

TEST_F(ConnectionManagerTest, MessagesSentFromHandleConnectFollowTheAnswer) {
    RecordingHandler& hh = test::attach(host.get());
    RecordingHandler& jh = test::attach(joiner.get());
    // Messages that the host sends while handling the connect go out after the handshake answer,
    // so the joiner sees its connect first and then both messages in order.
    hh.on_connect = [&](int32_t node) {
        ASSERT_TRUE(host->create_oneshot(node, pack_type_code("WELC")));
        host->outgoing_message(node)->write_u8(42);
        ASSERT_TRUE(host->send_message(node));
        ASSERT_TRUE(host->create_oneshot(node, pack_type_code("MORE")));
        ASSERT_TRUE(host->send_message(node));
    };
    start_host();
    ASSERT_TRUE(join());
    ASSERT_TRUE(test::pump_until({host.get(), joiner.get()}, [&] { return jh.events.size() == 3; }));
    EXPECT_EQ(jh.events, (std::vector<std::string>{"connect 2", "message 2 kind 0 type WELC size 1",
                                                   "message 2 kind 0 type MORE size 0"}));
}

TEST_F(ConnectionManagerTest, MessagesSentBeforeARefusalNeverLeave) {
    RecordingHandler& hh = test::attach(host.get());
    // The handler queues a message and then refuses with code 9. The peer receives only the
    // refusal frame before the close, and the queued message never leaves.
    hh.answer = 9;
    hh.on_connect = [&](int32_t node) {
        ASSERT_TRUE(host->create_oneshot(node, pack_type_code("SECR")));
        ASSERT_TRUE(host->send_message(node));
    };
    RawPeer peer(start_host());
    ASSERT_TRUE(peer.send_bytes(test::helo_request(1, 1, 3)));
    EXPECT_EQ(raw_read(peer, 1 << 20), test::raw_frame(0x4F4C4548u, 2, {}, 1, 9));
    EXPECT_TRUE(peer.closed);
}

TEST_F(ConnectionManagerTest, LatencyHoldsEachMessageForTheDelayInCreationOrder) {
    test::FakeClock clock;
    test::FakeClock::now = 50000;
    RecordingHandler& hh = test::attach(host.get());
    test::attach(joiner.get());
    start_host();
    ASSERT_TRUE(join());
    ASSERT_TRUE(established());
    // With both bounds at 100 ms, every message is held at least 100 ms past the moment it was
    // sent.
    ASSERT_TRUE(joiner->set_latency_simulation(100, 100));
    joiner->update();  // the delay is drawn once per pump
    const uint32_t t0 = test::FakeClock::now;
    const char* types[] = {"AAAA", "BBBB", "CCCC"};
    for (int i = 0; i < 3; ++i) {
        test::FakeClock::now = t0 + 10 * i;
        ASSERT_TRUE(joiner->create_oneshot(2, pack_type_code(types[i])));
        ASSERT_TRUE(joiner->send_message(2));
    }
    std::vector<std::pair<uint32_t, std::string>> arrivals;
    hh.on_message = [&](int32_t, NetworkMessage* m) { arrivals.emplace_back(test::FakeClock::now, m->type_text().c_str()); };
    // Time advances 1 ms per step with three pumps each. Arrivals keep creation order, and none
    // arrives before its send time plus 100.
    for (uint32_t t = t0 + 20; t <= t0 + 140; ++t) {
        test::FakeClock::now = t;
        pump(3);
    }
    ASSERT_EQ(arrivals.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(arrivals[i].second, types[i]);
        EXPECT_GE(arrivals[i].first, t0 + 10 * i + 100);
    }
    EXPECT_EQ(joiner->current_delay(), 100u);
    // Switching off flushes what is left on the next pump.
    ASSERT_TRUE(joiner->create_oneshot(2, pack_type_code("LAST")));
    ASSERT_TRUE(joiner->send_message(2));
    ASSERT_TRUE(joiner->set_latency_simulation(0, 0));
    pump(20);
    ASSERT_EQ(arrivals.size(), 4u);
    EXPECT_EQ(arrivals[3].second, "LAST");
}

TEST_F(ConnectionManagerTest, LatencyRangesAreChecked) {
    struct Case {
        int64_t min, max;
        bool ok;
    } cases[] = {{5, 10, true}, {10, 5, false}, {-1, 10, false}, {0, -5, false},
                 {0, int64_t(1) << 32, false}, {7, 0, true}};
    // Both bounds must be non-negative and must fit in 32 bits, and a max below a non-zero min is
    // refused. A max of 0 passes even with a min of 7.
    for (const Case& c : cases) EXPECT_EQ(host->set_latency_simulation(c.min, c.max), c.ok) << c.min << " " << c.max;
}

TEST_F(ConnectionManagerTest, RefusalLeavesEvenUnderLatency) {
    RecordingHandler& hh = test::attach(host.get());
    RecordingHandler& jh = test::attach(joiner.get());
    hh.answer = 7;
    // Every host message is held 500 ms, and the joiner must still receive the refusal and report
    // failure.
    ASSERT_TRUE(host->set_latency_simulation(500, 500));
    test::FakeClock clock;
    start_host();
    ASSERT_TRUE(join());
    ASSERT_TRUE(test::pump_until({host.get(), joiner.get()}, [&] { return !jh.events.empty(); }));
    EXPECT_EQ(jh.events, (std::vector<std::string>{"failure"}));
    EXPECT_NE(log_text().find("Host node returned error response 7"), std::string::npos);
}

TEST_F(ConnectionManagerTest, UnfinishedHandshakesAreDroppedAfterTwentySeconds) {
    test::FakeClock clock;
    test::FakeClock::now = 1000;
    RecordingHandler& jh = test::attach(joiner.get());
    const uint16_t port = start_host();
    RawPeer silent(port);  // connects, never speaks
    // A raw listener that never answers the joiner.
    test::RawListener listener;
    ASSERT_TRUE(listener.listening);
    ASSERT_TRUE(joiner->connect("127.0.0.1", listener.port, 3));
    ASSERT_TRUE(test::pump_until({host.get()}, [&] { return host->connections().size() == 1; }));
    // At 20000 ms after the start both half-made links survive, and one millisecond later both are
    // dropped, so the limit is strictly greater than 20000 ms.
    test::FakeClock::now = 21000;
    pump(2);
    EXPECT_EQ(host->connections().size(), 1u);
    EXPECT_EQ(joiner->connections().size(), 1u);
    test::FakeClock::now = 21001;
    pump(2);
    EXPECT_TRUE(host->connections().empty());
    EXPECT_TRUE(joiner->connections().empty());
    EXPECT_NE(log_text().find("Incoming connection not established within 20000 ms, dropping"), std::string::npos);
    EXPECT_NE(log_text().find("Outgoing connection not established within 20000 ms, dropping"), std::string::npos);
    EXPECT_EQ(jh.events, (std::vector<std::string>{"failure"}));
}

TEST_F(ConnectionManagerTest, RequestIdsWrapToOne) {
    start_host();
    ASSERT_TRUE(join());
    ASSERT_TRUE(established());
    Connection* c = joiner->find(2);
    EXPECT_EQ(c->next_request_id, 2u);  // 1 went to the HELO request
    // Starting the counter near the top shows the ids run 65534, then 65535, then skip 0 and go to
    // 1.
    c->next_request_id = 65534;
    std::vector<int64_t> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(joiner->create_request(2, 1));
        ASSERT_TRUE(joiner->send_message(2));
    }
    EXPECT_EQ(ids, (std::vector<int64_t>{65534, 65535, 1}));
}

TEST_F(ConnectionManagerTest, ScriptMisuseIsRefusedWithItsWarning) {
    start_host();
    ASSERT_TRUE(join());
    ASSERT_TRUE(established());
    struct Case {
        std::function<bool()> call;
        const char* warning;
    } cases[] = {
        {[&] { return joiner->create_oneshot(9, 1); },
         "Script tried to create oneshot message on connection to node 9 but there is no such connection"},
        {[&] { return joiner->create_request(-1, 1) >= 0; },
         "Script tried to create request message on connection to node -1 but there is no such connection"},
        {[&] { return joiner->create_response(2, 4096); },
         "Script tried to create response message on connection to node 2 with code 4096, code out of range"},
        {[&] { return joiner->create_response(2, -3); },
         "Script tried to create response message on connection to node 2 with code -3, code out of range"},
        {[&] { return joiner->create_response(2, 5); },
         "Script tried to create response message on connection to node 2 but the incoming message is not a request"},
        {[&] { return joiner->incoming_message(2) != nullptr; },
         "Script tried to access incoming message on connection to node 2 but there is no message received"},
        {[&] { return joiner->outgoing_message(2) != nullptr; },
         "Script tried to access outgoing message on connection to node 2 but there is no message created"},
        {[&] { return joiner->send_message(4); },
         "Script tried to access outgoing message on connection to node 4 but there is no such connection"},
        {[&] { return joiner->incoming_message(int64_t(1) << 33) != nullptr; },
         "incoming message on connection to node 8589934592 but there is no such connection"},
        {[&] { return joiner->create_response(7, 0); },
         "Script tried to create response message on connection to node 7 but there is no such connection"},
    };
    for (const Case& c : cases) {
        mark_log();
        // Each misuse fails, meaning false, a negative id or null, and logs its own warning naming
        // the node and the reason.
        EXPECT_FALSE(c.call()) << c.warning;
        EXPECT_NE(new_log().find(c.warning), std::string::npos) << c.warning << "\n" << new_log();
    }
    ASSERT_TRUE(joiner->create_oneshot(2, 1));
    mark_log();
    // While a oneshot is open on node 2, a new request is refused with -1.
    EXPECT_EQ(joiner->create_request(2, 1), -1);
    EXPECT_NE(new_log().find("there is already another message being written to that node"), std::string::npos);
    // Every kind is refused with its own name while a message is open.
    const struct {
        std::function<bool()> call;
        const char* warning;
    } busy[] = {
        {[&] { return joiner->create_request(2, 1) >= 0; },
         "Script tried to create request message on connection to node 2 but there is already another message being "
         "written to that node"},
        {[&] { return joiner->create_oneshot(2, 1); },
         "Script tried to create oneshot message on connection to node 2 but there is already another message being "
         "written to that node"},
        {[&] { return joiner->create_response(2, 1); },
         "Script tried to create response message on connection to node 2 but there is already another message being "
         "written to that node"},
    };
    for (const auto& c : busy) {
        mark_log();
        EXPECT_FALSE(c.call()) << c.warning;
        EXPECT_NE(new_log().find(c.warning), std::string::npos) << c.warning << "\n" << new_log();
    }
    // Sends the oneshot that stayed open through all the refused calls.
    ASSERT_TRUE(joiner->send_message(2));
}

TEST_F(ConnectionManagerTest, AFloodingPeerCannotHoldThePump) {
    RecordingHandler& hh = test::attach(host.get());
    RawPeer peer(start_host());
    ASSERT_TRUE(peer.send_bytes(test::helo_request(1, 1, 3)));
    ASSERT_TRUE(test::pump_until({host.get()}, [&] { return host->find(1) != nullptr; }));
    // Far more frames than one pump may take, all in the socket at once.
    const Bytes frame = test::raw_frame(pack_type_code("FLOD"), 0, {});
    Bytes burst;
    // Three pumps' worth of empty oneshots are written to the socket in a single burst.
    const int total = ConnectionManager::k_max_frames_per_pump * 3;
    for (int i = 0; i < total; ++i) burst.insert(burst.end(), frame.begin(), frame.end());
    ASSERT_TRUE(peer.send_bytes(burst));
    hh.events.clear();
    ASSERT_TRUE(test::pump_until({host.get()}, [&] { return !hh.events.empty(); }));
    // The first pump that delivers anything delivers at most k_max_frames_per_pump frames, and
    // later pumps deliver the rest.
    EXPECT_LE(hh.events.size(), static_cast<size_t>(ConnectionManager::k_max_frames_per_pump));
    ASSERT_TRUE(test::pump_until({host.get()}, [&] { return hh.events.size() == static_cast<size_t>(total); }));
}

TEST_F(ConnectionManagerTest, APeerThatNeverReadsIsDroppedOnceItsQueueIsFull) {
    RecordingHandler& hh = test::attach(host.get());
    RawPeer peer(start_host());
    ASSERT_TRUE(peer.send_bytes(test::helo_request(1, 1, 3)));
    ASSERT_TRUE(test::pump_until({host.get()}, [&] { return host->find(1) != nullptr; }));
    const Bytes data(1018, 1);
    size_t sent = 0;
    bool ok = true;
    // The peer never reads, so the host's socket buffer fills and its queue grows until
    // send_message fails. The loop stops at 64 MiB in any case, counting 1024 per message.
    while (ok && sent < 64u << 20) {
        ok = host->create_oneshot(1, 1);
        if (!ok) break;
        host->outgoing_message(1)->write_bytes(data.data(), data.size());
        ok = host->send_message(1);
        sent += 1024;
    }
    EXPECT_FALSE(ok);
    // The overflow is logged, the handler hears the disconnect straight away, and the next update
    // removes the connection.
    EXPECT_NE(log_text().find("Send queue on connection to node id 1 is over"), std::string::npos);
    EXPECT_EQ(hh.events.back(), "disconnect 1");
    host->update();
    EXPECT_TRUE(host->connections().empty());
}

// The cap counts what queued messages hold, not the bytes they carry: a
// queue of replies of a few bytes each is dropped as soon as one of large
// replies would be.
TEST_F(ConnectionManagerTest, QueuesAreCappedByTheMemoryTheyHold) {
    RecordingHandler& hh = test::attach(host.get());
    RawPeer peer(start_host(), 4096);
    ASSERT_TRUE(peer.send_bytes(test::helo_request(1, 1, 3)));
    ASSERT_TRUE(test::pump_until({host.get()}, [&] { return host->find(1) != nullptr; }));
    // queued_memory stays 0 while the socket takes everything, so large messages are sent until
    // something remains queued.
    const Connection* c = host->find(1);
    // Large messages until the socket takes no more, then empty ones.
    while (c->queued_memory == 0) ASSERT_TRUE(send_payload(*host, 1, KIND_ONESHOT, 1018, 1));
    size_t most = 0;
    bool ok = true;
    for (int i = 0; ok && i < 100000; ++i) {
        ok = send_payload(*host, 1, KIND_ONESHOT, 0, 1);
        most = std::max(most, host->queued_memory());
        if (ok) {
            // With a single connection, the node's total equals this connection's count.
            EXPECT_EQ(host->queued_memory(), c->queued_memory);
        }
    }
    EXPECT_FALSE(ok) << "empty messages never filled the queue";
    EXPECT_LE(most, ConnectionManager::k_max_queued_memory);
    // The peak lies below the cap but within two message objects plus 64 bytes of it, so empty
    // messages are counted by what they hold in memory.
    EXPECT_GT(most, ConnectionManager::k_max_queued_memory - 2 * sizeof(NetworkMessage) - 64);
    EXPECT_NE(log_text().find("Send queue on connection to node id 1 is over 4194304 bytes"), std::string::npos);
    EXPECT_EQ(hh.events.back(), "disconnect 1");
    // The dropped queue is released at once, not at the end of the pump.
    EXPECT_EQ(host->queued_memory(), 0u);
    host->update();
    EXPECT_TRUE(host->connections().empty());
}

// Connections each below their own cap can hold too much together: past the
// node's cap the connection with the largest queue goes, and the others,
// the sending one included, carry on.
TEST_F(ConnectionManagerTest, TheNodeCapDropsTheLargestQueue) {
    RecordingHandler& hh = test::attach(host.get());
    const uint16_t port = start_host();
    // full is how many per-connection caps fit into the node cap. One more connection than that is
    // opened, so together they can exceed the node cap.
    const int full =
        static_cast<int>(ConnectionManager::k_max_node_queued_memory / ConnectionManager::k_max_queued_memory);
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i <= full; ++i) {
        peers.push_back(std::make_unique<RawPeer>(port, 4096));
        ASSERT_TRUE(peers.back()->send_bytes(test::helo_request(static_cast<uint32_t>(10 + i), 1, 3)));
        ASSERT_TRUE(test::pump_until({host.get()}, [&] { return host->find(10 + i) != nullptr; }));
    }
    // Each of the first ones a little below its own cap, the first the
    // fullest; then the last one sends until the node's cap is reached.
    const size_t cost = sizeof(NetworkMessage) + sizeof(NetworkMessage*);
    for (int i = 0; i < full; ++i) {
        const Connection* c = host->find(10 + i);
        // The first connection stops 2 costs below its cap and the others 40 below theirs, so the
        // first holds the largest queue.
        const size_t level = ConnectionManager::k_max_queued_memory - (i == 0 ? 2 : 40) * cost;
        while (c->queued_memory < level) ASSERT_TRUE(send_payload(*host, 10 + i, KIND_ONESHOT, 1018));
    }
    hh.events.clear();
    mark_log();
    // The last connection sends until a disconnect is heard. The node cap drops connection 10, the
    // one with the largest queue, and not the connection that is sending.
    for (int i = 0; i < 20000 && hh.events.empty(); ++i) ASSERT_TRUE(send_payload(*host, 10 + full, KIND_ONESHOT, 1018));
    EXPECT_EQ(hh.events, (std::vector<std::string>{"disconnect 10"}));
    EXPECT_NE(new_log().find("Send queues hold over 67108864 bytes, dropping the connection to node id 10 whose "
                             "queue holds"),
              std::string::npos)
        << new_log();
    EXPECT_LE(host->queued_memory(), ConnectionManager::k_max_node_queued_memory);
    // The sending connection carries on, and after the update exactly full connections remain.
    EXPECT_TRUE(send_payload(*host, 10 + full, KIND_ONESHOT, 1018));
    host->update();
    EXPECT_EQ(host->connections().size(), static_cast<size_t>(full));
    EXPECT_EQ(host->find(10), nullptr);
}

TEST_F(ConnectionManagerTest, HostilePeersLeaveTheHostServingGoodOnes) {
    test::attach(host.get());
    RecordingHandler& jh = test::attach(joiner.get());
    const uint16_t port = start_host();
    std::vector<std::unique_ptr<RawPeer>> peers;
    const Bytes garbage = {0x13, 0x37, 0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x11, 0x22};
    Bytes truncated = test::helo_request(3, 1, 1);
    truncated.resize(9);
    // Four peers connect: one sends garbage, one sends a request cut after 9 bytes, one sends a
    // oneshot before any handshake, and one sends a well-formed handshake from node 4.
    for (const Bytes& b : {garbage, truncated, test::raw_frame(1, 0, {1}), test::helo_request(4, 1, 1)}) {
        peers.push_back(std::make_unique<RawPeer>(port));
        peers.back()->send_bytes(b);
    }
    peers[1]->close();  // truncated, then gone
    // After 200 pumps with those peers around, the host still accepts and completes a normal join.
    pump(200);
    ASSERT_TRUE(join());
    ASSERT_TRUE(established());
    EXPECT_EQ(jh.events, (std::vector<std::string>{"connect 2"}));
}

TEST_F(ConnectionManagerTest, HandlerShutdownInsideItsCallbackWaitsForTheCallback) {
    start_host();
    RecordingHandler* hh = &test::attach(host.get());
    bool ran_after = false;
    // The callback destroys its own handler and then keeps using it, so the handler must be
    // destroyed only after the callback returns; afterwards the host reports no handler.
    hh->on_connect = [&](int32_t) {
        host->destroy_handler();
        // Still alive here: this runs inside the handler.
        hh->events.push_back("after");
        ran_after = true;
    };
    ASSERT_TRUE(join());
    ASSERT_TRUE(established());
    EXPECT_TRUE(ran_after);
    EXPECT_EQ(host->handler(), nullptr);
}

TEST_F(ConnectionManagerTest, WithoutAHandlerEveryNodeIsAcceptedAndMessagesDropped) {
    start_host();
    ASSERT_TRUE(join());
    ASSERT_TRUE(established());
    ASSERT_TRUE(joiner->create_oneshot(2, 1));
    // With no handler attached, the join is accepted and the oneshot is discarded, while the link
    // stays up.
    ASSERT_TRUE(joiner->send_message(2));
    pump();
    EXPECT_TRUE(host->find(1));
}

TEST_F(ConnectionManagerTest, StateChunksGoToTheStateReceiverOnly) {
    RecordingHandler& hh = test::attach(host.get());
    static int stat_count;
    stat_count = 0;
    // Only the oneshot of the state type reaches the receiver. The request of the same type goes
    // to the handler as usual, so the handler holds the connect plus that one message.
    host->set_state_receiver([](ConnectionManager&, Connection&, NetworkMessage& m) { ++stat_count; });
    start_host();
    ASSERT_TRUE(join());
    ASSERT_TRUE(established());
    ASSERT_TRUE(joiner->create_oneshot(2, k_type_stat));
    ASSERT_TRUE(joiner->send_message(2));
    ASSERT_TRUE(joiner->create_request(2, k_type_stat) > 0);
    ASSERT_TRUE(joiner->send_message(2));
    ASSERT_TRUE(test::pump_until({host.get(), joiner.get()}, [&] { return hh.events.size() == 2; }));
    EXPECT_EQ(stat_count, 1);
    EXPECT_EQ(hh.events[1], "message 1 kind 1 type STAT size 0");
}

}  // namespace
}  // namespace me

namespace me {
namespace {

// LSan reports any message left behind by these paths.
TEST_F(ConnectionManagerTest, HeapMessagesAreFreedOnEveryPath) {
    start_host();
    ASSERT_TRUE(join());
    ASSERT_TRUE(established());
    // A delay of 100 s keeps the three messages queued until the end of the test.
    ASSERT_TRUE(joiner->set_latency_simulation(100000, 100000));
    joiner->update();
    Connection* c = joiner->find(2);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(joiner->create_oneshot(2, 1));
        ASSERT_TRUE(joiner->send_message(2));
    }
    EXPECT_EQ(c->embedded_state, 2);
    EXPECT_EQ(c->send_queue.size(), 3u);
    // A heap message that overflows fails at send and is freed there.
    ASSERT_TRUE(joiner->create_oneshot(2, 1));
    // While the embedded message is queued, the next one created comes from the heap and is not
    // c->embedded.
    EXPECT_NE(joiner->outgoing_message(2), &c->embedded);
    const Bytes big(1019, 1);
    EXPECT_FALSE(joiner->outgoing_message(2)->write_bytes(big.data(), big.size()));
    EXPECT_FALSE(joiner->send_message(2));
    // The failed send schedules the connection for removal.
    EXPECT_TRUE(c->scheduled);
    // One still being composed when the connection goes.
    ASSERT_TRUE(joiner->create_oneshot(2, 1));
    // This update removes the scheduled connection while it holds three queued messages and one
    // open one.
    joiner->update();
    EXPECT_TRUE(joiner->connections().empty());
}

// The listening socket and 59 connections fill the 60 registrations: the next
// peer is accepted and closed again, its joiner hears of the failure, and a
// connect from the full node fails after its TCP connection was made.
TEST_F(ConnectionManagerTest, PastSixtyRegistrationsPeersAreClosedAndConnectFails) {
    start_host();
    std::vector<std::unique_ptr<RawPeer>> peers;
    // One at a time: the listen backlog is short.
    for (size_t i = 1; i < size_t(SocketEventSet::k_capacity); ++i) {
        // Each peer is waited for before the next one connects, so the host counts up from 1 to
        // 59.
        peers.push_back(std::make_unique<RawPeer>(host->listen_port()));
        ASSERT_TRUE(test::pump_until({host.get()}, [&] { return host->connections().size() == i; })) << i;
    }
    mark_log();
    RecordingHandler& jh = test::attach(joiner.get());
    ASSERT_TRUE(join());
    // The 60th peer is accepted but cannot be registered, so the host closes it and the joiner
    // reports failure.
    ASSERT_TRUE(test::pump_until({host.get(), joiner.get()}, [&] { return !jh.events.empty(); }));
    EXPECT_EQ(jh.events, (std::vector<std::string>{"failure"}));
    EXPECT_EQ(host->connections().size(), 59u);
    EXPECT_NE(new_log().find("error: Failed to create READ event for data socket"), std::string::npos) << new_log();

    // The full node's own connect.
    ASSERT_TRUE(joiner->listen(0));
    mark_log();
    // The host's TCP connect succeeds but registration fails, so connect returns false and the
    // count stays at 59.
    EXPECT_FALSE(host->connect("127.0.0.1", joiner->listen_port(), 1));
    EXPECT_NE(new_log().find("error: Failed to create READ event for data socket"), std::string::npos) << new_log();
    EXPECT_EQ(host->connections().size(), 59u);
}

}  // namespace
}  // namespace me
