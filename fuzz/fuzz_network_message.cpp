// Arbitrary bytes, split into pieces, through the frame receiver; every
// received frame is then read to its end with the script read primitives.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "net/network_message.h"
#include "net/socket.h"

namespace {

// Reads a frame the way scripts do, choosing the reads from the payload.
void read_all(me::NetworkMessage& m) {
    for (int guard = 0; guard < 2048 && m.state == me::MSG_RECEIVED && m.remaining() > 0; ++guard) {
        uint8_t selector = 0;
        if (!m.read_u8(&selector)) break;
        uint8_t b;
        uint16_t s;
        uint32_t w;
        me::String text;
        switch (selector % 5) {
            case 0: m.read_u16(&s); break;
            case 1: m.read_u32(&w); break;
            case 2: m.read_varint(&w); break;
            case 3: m.read_string(&text); break;
            default: m.read_u8(&b); break;
        }
    }
    // Once a read has failed, nothing more can be read from the frame.
    if (m.state == me::MSG_READ_OVERFLOW) {
        uint8_t b;
        if (m.read_u8(&b)) __builtin_trap();
    }
    if (m.position > m.limit || m.limit > me::k_max_frame_size) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = 1 + data[0] % 64;
    ++data;
    --size;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    me::Socket* socket = me::Socket::adopt(fds[0]);
    me::NetworkMessage m;
    m.reset_incoming();
    size_t sent = 0;
    bool failed = false;
    while (!failed) {
        if (sent < size) {
            const size_t n = size - sent < piece ? size - sent : piece;
            if (::send(fds[1], data + sent, n, 0) != static_cast<ssize_t>(n)) break;
            sent += n;
        } else if (fds[1] >= 0) {
            ::close(fds[1]);
            fds[1] = -1;
        }
        for (;;) {
            const int r = m.receive_step(*socket);
            if (r < 0) {
                failed = true;
                break;
            }
            if (m.state == me::MSG_RECEIVED) {
                if (m.length < me::header_size(m.kind) || m.length > me::k_max_frame_size) __builtin_trap();
                read_all(m);
                m.reset_incoming();
                continue;
            }
            if (r == 0) break;
        }
        if (sent >= size && fds[1] < 0 && !failed) {
            // The stream has ended: the next step must report it.
            if (m.receive_step(*socket) >= 0) __builtin_trap();
            break;
        }
    }
    if (fds[1] >= 0) ::close(fds[1]);
    me::Socket::close(socket);
    return 0;
}
