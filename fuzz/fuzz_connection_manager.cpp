// Arbitrary bytes from a peer, split into pieces, through the connection
// manager's receive path (handshake, dispatch, send queue). The handler reads
// every message through the script read primitives and answers requests.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "net/connection_manager.h"
#include "net/event_handler.h"

namespace {

class ReadingHandler : public me::ConnectionEventHandler {
public:
    using ConnectionEventHandler::ConnectionEventHandler;
    int64_t handle_connect(int32_t node) override { return node % 3 == 0 ? node : 0; }
    void handle_connect_failure() override {}
    void handle_disconnect(int32_t) override {}
    void handle_message(int32_t node) override {
        me::NetworkMessage* m = manager->incoming_message(node);
        if (!m) __builtin_trap();  // dispatched messages are readable
        const bool request = m->kind == me::KIND_REQUEST;
        for (int guard = 0; guard < 2048 && m->state == me::MSG_RECEIVED && m->remaining() > 0; ++guard) {
            uint8_t selector = 0;
            if (!m->read_u8(&selector)) break;
            uint32_t w;
            me::String text;
            if (selector & 1) m->read_varint(&w);
            else m->read_string(&text);
        }
        if (request && manager->create_response(node, 1)) {
            manager->outgoing_message(node)->write_u32(0xABCDEF01u);
            manager->send_message(node);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] % 97;
    ++data;
    --size;
    me::ConnectionManager manager;
    manager.node_id = 2;
    manager.set_handler(new ReadingHandler(&manager));
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    if (!manager.adopt_incoming(me::Socket::adopt(fds[1]))) {
        ::close(fds[0]);
        return 0;
    }
    size_t sent = 0;
    while (sent < size && !manager.connections().empty()) {
        const size_t n = size - sent < piece ? size - sent : piece;
        if (::send(fds[0], data + sent, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
        sent += n;
        manager.update();
        // Drain what the manager answered so its queue stays short.
        char sink[4096];
        while (::recv(fds[0], sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    }
    ::close(fds[0]);
    // A closed peer ends the connection within a few pumps.
    for (int i = 0; i < 8 && !manager.connections().empty(); ++i) manager.update();
    if (!manager.connections().empty()) __builtin_trap();
    return 0;
}
