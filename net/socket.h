// TCP sockets (IPv4, non-blocking after set-up) and the set of socket-event
// registrations that the network pump polls once per frame.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "core/string.h"

namespace me {

// The network layer's start flag. Nothing needs starting on this platform;
// the flag keeps the start/stop pairing of the handler natives.
bool network_startup();
void network_cleanup();
bool network_started();

// The text of the last socket error (errno).
String system_error_text(int error);

class Socket {
public:
    enum Outcome { OK = 0, WOULD_BLOCK, CLOSED, FAILED, ZERO_WRITTEN };

    String description;
    uint8_t listening = 0;
    int handle = -1;
    int last_error = 0;  // errno of the last failed call

    ~Socket();

    // Listening socket on every IPv4 address; null on failure (logged).
    static Socket* create_listening(uint16_t port);
    // Connected data socket; the connect waits at most `timeout_ms`.
    static Socket* connect_to(const char* host, uint16_t port, int timeout_ms = 20000);
    // One pending connection, or null (nothing pending, or an error, logged).
    static Socket* accept_from(Socket& listen);
    // Adopts a connected descriptor (socket pairs in tests and fuzzing).
    static Socket* adopt(int fd);
    static void close(Socket* socket);

    // One recv/send; EINTR is retried, SIGPIPE never raised.
    ssize_t receive(void* data, size_t count);
    ssize_t send(const void* data, size_t count);
    // For results of 0 or -1.
    Outcome classify_receive_result(ssize_t result);
    Outcome classify_send_result(ssize_t result);

    // Ends this side's sending: the peer reads the end of the stream once it
    // has read everything sent before. Receiving goes on.
    void finish_sending();
    // Waits until the socket takes more bytes, at most until `deadline_us`
    // on clock_us; false when the deadline came first (or the wait failed).
    bool wait_writable(uint64_t deadline_us);
    // Reads and throws away what arrives on each socket until its peer ends
    // its stream too (or the socket fails), at most until `deadline_us` on
    // clock_us. Closing a socket with unread bytes resets the connection, so
    // a socket drained this way closes in order.
    static void drain_until_peers_close(Socket* const* sockets, size_t count, uint64_t deadline_us);

    // The bound local port (0 when unknown).
    uint16_t local_port() const;
    void describe();

private:
    static Socket* create();
    bool set_nonblocking();
    void set_nodelay();
};

class SocketEventSet;
struct SocketEventRegistration;
enum SocketEvent : uint32_t { SOCKET_EVENT_READ = 1, SOCKET_EVENT_WRITE = 2 };
using SocketEventCallback = void (*)(SocketEventRegistration* registration, uint32_t fired);

struct SocketEventRegistration {
    Socket* socket = nullptr;
    uint32_t wanted = 0;
    SocketEventCallback callback = nullptr;
    void* owner = nullptr;
    void* user = nullptr;
};

class SocketEventSet {
public:
    static constexpr int k_capacity = 60;

    ~SocketEventSet();

    // False when the set is full (no message).
    bool add(SocketEventRegistration* registration);
    void remove(SocketEventRegistration* registration, bool warn);
    // Removes and frees; deferred to the end of a poll in progress when the
    // registration fired in it.
    void release(SocketEventRegistration* registration);
    bool contains(const SocketEventRegistration* registration) const;
    // One poll with `timeout_ms`, then the callbacks in registration order.
    bool poll(int timeout_ms);
    int count() const { return count_; }

private:
    struct Fired {
        SocketEventRegistration* registration;
        uint32_t events;
        bool deferred_free;
    };
    int count_ = 0;
    SocketEventRegistration* registrations_[k_capacity] = {};
    Fired fired_[k_capacity] = {};
    int fired_count_ = 0;
};

}  // namespace me
