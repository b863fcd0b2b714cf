/*
 * Wraps POSIX IPv4 TCP sockets and a fixed-size set of event registrations polled together. The
 * static factories return heap Sockets that own their descriptor, close it in the destructor and
 * are freed through Socket::close. receive and send retry EINTR and store errno in last_error,
 * which the classify_* methods read, so a classify call belongs right after the call it judges.
 * SocketEventSet::poll polls every registration once and runs the callbacks of those that fired,
 * deferring the free of any released during them. finish_sending, wait_writable and
 * drain_until_peers_close bound a shutdown by a microsecond deadline.
 */
#include "net/socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/clock.h"
#include "core/log.h"

namespace me {

namespace {
// Set by network_startup and cleared by network_cleanup; no socket call here checks it.
bool g_network_started = false;
}

bool network_startup() {
    g_network_started = true;
    return true;
}

void network_cleanup() { g_network_started = false; }

bool network_started() { return g_network_started; }

String system_error_text(int error) {
    char buf[256];
    buf[0] = 0;
    // The GNU variant may return a static text instead of filling buf.
    const char* text = strerror_r(error, buf, sizeof buf);
    return String(text ? text : buf);
}

// Gives "ip:port" with the port in host order; a null address or a failed conversion gives a
// placeholder.
static String format_address(const sockaddr_in* addr) {
    if (!addr) return String("<unknown address>");
    char ip[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &addr->sin_addr, ip, sizeof ip)) return String("<unknown address>");
    return String("%1:%2").arg(ip).arg_uint(ntohs(addr->sin_port));
}

Socket::~Socket() {
    if (handle != -1) ::close(handle);
}

Socket* Socket::create() {
    // SOCK_CLOEXEC keeps the descriptor from children started with exec. The socket is still
    // blocking here; each caller makes it non-blocking after set-up.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        log_error(String("Unable to create socket: %1").arg(system_error_text(errno)));
        return nullptr;
    }
    Socket* s = new Socket();
    s->handle = fd;
    return s;
}

// The destructor will close fd.
Socket* Socket::adopt(int fd) {
    Socket* s = new Socket();
    s->handle = fd;
    s->set_nonblocking();
    return s;
}

void Socket::close(Socket* socket) { delete socket; }

bool Socket::set_nonblocking() {
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0 || fcntl(handle, F_SETFL, flags | O_NONBLOCK) < 0) {
        log_error(String("Can't %1 non-blocking flag on socket: %2.").arg("set").arg(system_error_text(errno)));
        return false;
    }
    return true;
}

void Socket::set_nodelay() {
    const int one = 1;
    if (setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
        log_error(String("Can't %1 nodelay flag on socket: %2.").arg("set").arg(system_error_text(errno)));
}

void Socket::describe() {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    const bool have_local =
        getsockname(handle, reinterpret_cast<sockaddr*>(&local), &len) == 0 && len == sizeof local;
    const String local_text = format_address(have_local ? &local : nullptr);
    if (listening) {
        description = String("listening at %1").arg(local_text);
        return;
    }
    sockaddr_in peer{};
    len = sizeof peer;
    const bool have_peer = getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && len == sizeof peer;
    description = String("%1 -> %2").arg(local_text).arg(format_address(have_peer ? &peer : nullptr));
}

uint16_t Socket::local_port() const {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // A failed call or an unexpected address size gives 0.
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&local), &len) != 0 || len != sizeof local) return 0;
    return ntohs(local.sin_port);
}

Socket* Socket::create_listening(uint16_t port) {
    Socket* s = create();
    if (!s) return nullptr;
    s->listening = 1;
    // A restarted host can listen again at once; a port with an active
    // listener still refuses the bind.
    const int one = 1;
    setsockopt(s->handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (bind(s->handle, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        log_error(String("Unable to bind listen socket %1: %2").arg_int(s->handle).arg(system_error_text(errno)));
        close(s);
        return nullptr;
    }
    // Backlog of 10; on failure close deletes the Socket, which closes its descriptor.
    if (::listen(s->handle, 10) != 0) {
        log_error(String("Unable to listen on listen socket %1: %2").arg_int(s->handle).arg(system_error_text(errno)));
        close(s);
        return nullptr;
    }
    // Non-blocking so accept_from returns at once when nothing is pending.
    s->set_nonblocking();
    s->describe();
    return s;
}

static bool resolve_ipv4(const char* host, in_addr* out) {
    // A numeric address skips lookup; otherwise the first IPv4 result of getaddrinfo is taken.
    if (inet_pton(AF_INET, host, out) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) return false;
    bool found = false;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            *out = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr;
            found = true;
            break;
        }
    }
    freeaddrinfo(list);
    return found;
}

// Connects with a bounded wait. An interrupted connect keeps going in the
// kernel, so an EINTR is waited for with poll, never by connecting again.
static int connect_bounded(int fd, const sockaddr_in& addr, int timeout_ms) {
    // Returns 0 or an errno value and leaves the descriptor non-blocking. An EINTR from connect is
    // treated as in progress.
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (result == 0) return 0;
    if (errno != EINPROGRESS && errno != EINTR) return errno;
    const uint32_t start = clock_ms();
    for (;;) {
        // Unsigned subtraction keeps the span right across a wrap of the 32-bit millisecond clock.
        // With timeout 20000, a poll interrupted after 5000 ms continues with 15000.
        const int elapsed = static_cast<int>(static_cast<uint32_t>(clock_ms() - start));
        if (elapsed >= timeout_ms) return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, timeout_ms - elapsed);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return ETIMEDOUT;
        int error = 0;
        socklen_t len = sizeof error;
        // SO_ERROR holds the outcome of the finished connect, 0 for connected.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
        return error;
    }
}

Socket* Socket::connect_to(const char* host, uint16_t port, int timeout_ms) {
    in_addr address{};
    if (!host || !resolve_ipv4(host, &address)) {
        log_error(String("Unable to resolve host name %1").arg(host ? host : ""));
        return nullptr;
    }
    Socket* s = create();
    if (!s) return nullptr;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr = address;
    addr.sin_port = htons(port);
    const int error = connect_bounded(s->handle, addr, timeout_ms);
    if (error != 0) {
        log_error(String("Unable to connect socket %1: %2").arg_int(s->handle).arg(system_error_text(error)));
        close(s);
        return nullptr;
    }
    // Nodelay sends small frames without waiting to coalesce them.
    s->set_nodelay();
    s->set_nonblocking();
    s->describe();
    return s;
}

Socket* Socket::accept_from(Socket& listen) {
    int fd;
    do {
        fd = accept4(listen.handle, nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // EAGAIN only means nothing is pending on the non-blocking listener, so it is not logged.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            log_error(String("Error while accepting on listen socket %1: %2")
                          .arg_uint(static_cast<uint32_t>(listen.handle))
                          .arg(system_error_text(errno)));
        }
        return nullptr;
    }
    Socket* s = new Socket();
    s->handle = fd;
    s->set_nodelay();
    s->set_nonblocking();
    s->describe();
    return s;
}

ssize_t Socket::receive(void* data, size_t count) {
    ssize_t n;
    do {
        n = ::recv(handle, data, count, 0);
    } while (n < 0 && errno == EINTR);
    // Cleared on success or zero so classify_* never sees an older errno.
    last_error = n < 0 ? errno : 0;
    return n;
}

ssize_t Socket::send(const void* data, size_t count) {
    ssize_t n;
    do {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE.
        n = ::send(handle, data, count, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    last_error = n < 0 ? errno : 0;
    return n;
}

void Socket::finish_sending() {
    // SHUT_WR ends the outgoing stream; the descriptor stays open and readable.
    if (handle != -1) ::shutdown(handle, SHUT_WR);
}

// Milliseconds from now to `deadline_us`, rounded up (0 once it passed).
static int ms_until(uint64_t deadline_us) {
    const uint64_t now = clock_us();
    if (now >= deadline_us) return 0;
    // Rounds up: 1500 µs left gives (1500 + 999) / 1000 = 2 ms, and 1 µs gives 1 ms rather than a
    // 0 that callers read as passed.
    return static_cast<int>((deadline_us - now + 999) / 1000);
}

bool Socket::wait_writable(uint64_t deadline_us) {
    for (;;) {
        const int timeout = ms_until(deadline_us);
        if (timeout == 0 || handle == -1) return false;
        pollfd p{handle, POLLOUT, 0};
        const int r = ::poll(&p, 1, timeout);
        if (r < 0 && errno == EINTR) continue;
        // poll also reports an error or hang-up as ready, so true does not promise that the next
        // send succeeds.
        return r > 0;
    }
}

void Socket::drain_until_peers_close(Socket* const* sockets, size_t count, uint64_t deadline_us) {
    // Reads per socket between two looks at the clock, so a peer that sends
    // as fast as it can does not hold the loop past the deadline.
    constexpr int k_reads_per_pass = 64;
    std::vector<pollfd> open;
    open.reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (sockets[i] && sockets[i]->handle != -1) open.push_back(pollfd{sockets[i]->handle, POLLIN, 0});
    char sink[4096];
    while (!open.empty()) {
        for (size_t i = 0; i < open.size();) {
            bool ended = false;
            for (int n = 0; n < k_reads_per_pass; ++n) {
                // MSG_DONTWAIT keeps each read non-blocking whatever the socket's own mode.
                const ssize_t r = ::recv(open[i].fd, sink, sizeof sink, MSG_DONTWAIT);
                if (r > 0) continue;
                if (r < 0 && errno == EINTR) continue;
                // A result of 0 (the peer ended its stream) or a real error ends this socket;
                // EAGAIN keeps it for a later pass.
                ended = r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                break;
            }
            if (ended) {
                // The last entry moves into slot i, and i stays put so that entry is read in this
                // pass.
                open[i] = open.back();
                open.pop_back();
            } else {
                ++i;
            }
        }
        if (open.empty()) return;
        const int timeout = ms_until(deadline_us);
        if (timeout == 0) return;
        for (pollfd& p : open) p.revents = 0;
        // Waits for data on any remaining socket until the deadline; an interrupted poll starts
        // another pass, and any other poll error ends the drain.
        if (::poll(open.data(), open.size(), timeout) < 0 && errno != EINTR) return;
    }
}

// Reads last_error, so it belongs right after receive. A result of 0 is Closed, EAGAIN is
// WouldBlock, and other errors are logged.
Socket::Outcome Socket::classify_receive_result(ssize_t result) {
    if (result > 0) return OK;
    if (result == 0) return CLOSED;
    if (last_error == EAGAIN || last_error == EWOULDBLOCK) return WOULD_BLOCK;
    log_error(String("Read operation on socket %1 failed: %2")
                  .arg_uint(static_cast<uint32_t>(handle))
                  .arg(system_error_text(last_error)));
    return FAILED;
}

Socket::Outcome Socket::classify_send_result(ssize_t result) {
    if (result > 0) return OK;
    // Logged, but kept apart from Failed so the caller can retry.
    if (result == 0) {
        log_error(String("Write operation on socket %1 succeeded, but zero bytes were written.")
                      .arg_uint(static_cast<uint32_t>(handle)));
        return ZERO_WRITTEN;
    }
    if (last_error == EAGAIN || last_error == EWOULDBLOCK) return WOULD_BLOCK;
    log_error(String("Write operation on socket %1 failed: %2")
                  .arg_uint(static_cast<uint32_t>(handle))
                  .arg(system_error_text(last_error)));
    return FAILED;
}

// ---------------------------------------------------------------------------
// Event set

SocketEventSet::~SocketEventSet() {
    // Registrations belong to their users; only the set's own slots go.
    count_ = 0;
}

bool SocketEventSet::add(SocketEventRegistration* registration) {
    // No duplicate check: adding a registration twice gives it two slots.
    if (count_ >= k_capacity) return false;
    registrations_[count_++] = registration;
    return true;
}

bool SocketEventSet::contains(const SocketEventRegistration* registration) const {
    for (int i = 0; i < count_; ++i)
        if (registrations_[i] == registration) return true;
    return false;
}

void SocketEventSet::remove(SocketEventRegistration* registration, bool warn) {
    for (int i = 0; i < count_; ++i) {
        if (registrations_[i] != registration) continue;
        // The last slot fills the gap, so later registrations change order; only the first match
        // goes.
        registrations_[i] = registrations_[count_ - 1];
        registrations_[--count_] = nullptr;
        return;
    }
    if (warn) log_warning("Tried to unregister unknown network event");
}

void SocketEventSet::release(SocketEventRegistration* registration) {
    if (!registration) return;
    remove(registration, false);
    // While poll runs callbacks, fired_ lists this poll's fired registrations and poll still reads
    // them afterwards, so a registration among them is only marked. Outside a poll fired_count_ is
    // 0 and the free is immediate.
    for (int i = 0; i < fired_count_; ++i) {
        if (fired_[i].registration == registration) {
            fired_[i].deferred_free = true;
            return;
        }
    }
    delete registration;
}

bool SocketEventSet::poll(int timeout_ms) {
    if (count_ == 0) return false;
    pollfd fds[k_capacity];
    // Copied first so callbacks that add or remove registrations do not shift the entries being
    // walked.
    SocketEventRegistration* polled[k_capacity];
    const int n = count_;
    for (int i = 0; i < n; ++i) {
        polled[i] = registrations_[i];
        // poll ignores a negative fd.
        fds[i].fd = polled[i]->socket ? polled[i]->socket->handle : -1;
        fds[i].events = 0;
        if (polled[i]->wanted & SOCKET_EVENT_READ) fds[i].events |= POLLIN;
        if (polled[i]->wanted & SOCKET_EVENT_WRITE) fds[i].events |= POLLOUT;
        fds[i].revents = 0;
    }
    int r;
    do {
        r = ::poll(fds, static_cast<nfds_t>(n), timeout_ms);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        log_error(String("Failed to poll socket events: %1").arg(system_error_text(errno)));
        return false;
    }
    // Reset only once poll succeeded; the error path above returns before any callback.
    fired_count_ = 0;
    for (int i = 0; i < n && r > 0; ++i) {
        const short re = fds[i].revents;
        if (!re) continue;
        uint32_t events = 0;
        if ((polled[i]->wanted & SOCKET_EVENT_WRITE) && (re & POLLOUT)) events |= SOCKET_EVENT_WRITE;
        // Hang-up, error and invalid descriptor count as read events, so a reader learns of them
        // from its next receive.
        if ((polled[i]->wanted & SOCKET_EVENT_READ) && (re & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            events |= SOCKET_EVENT_READ;
        if (!events) continue;
        fired_[fired_count_++] = Fired{polled[i], events, false};
    }
    const bool any = fired_count_ > 0;
    for (int i = 0; i < fired_count_; ++i) {
        SocketEventRegistration* reg = fired_[i].registration;
        if (!reg->callback) {
            log_warning(String("No callback defined for socket '%1' event")
                            .arg(reg->socket ? reg->socket->description : String()));
            continue;
        }
        reg->callback(reg, fired_[i].events);
    }
    // Registrations released during the callbacks are freed now.
    const int fired = fired_count_;
    // Cleared before the frees so a release after this poll deletes at once.
    fired_count_ = 0;
    for (int i = 0; i < fired; ++i) {
        if (!fired_[i].deferred_free) continue;
        remove(fired_[i].registration, false);
        delete fired_[i].registration;
    }
    return any;
}

}  // namespace me
