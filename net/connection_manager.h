// The node-to-node connection manager: the listen socket, every connection
// with its HELO handshake, send queues, simulated latency and the per-frame
// pump that turns socket events into handler calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/random.h"
#include "net/network_message.h"
#include "net/socket.h"

namespace me {

class ConnectionEventHandler;

constexpr int32_t k_internal_protocol_version = 1;
constexpr int32_t k_handshake_timeout_ms = 20000;

// Response codes of the handshake.
enum HeloResponse : int32_t {
    HELO_ACCEPTED = 0,
    HELO_NO_ANSWER = 1,
    HELO_VERSION_MISMATCH = 2,
    HELO_NODE_ID_TAKEN = 3,
};

struct Connection {
    // Unique in the process: tells a connection from a later one at the same
    // address, in this manager or another.
    uint64_t serial = 0;
    int32_t node_id = -1;
    bool outgoing = false;
    bool scheduled = false;
    uint32_t created = 0;
    uint32_t next_request_id = 1;
    int32_t version = -1;
    Socket* socket = nullptr;
    SocketEventRegistration* read_registration = nullptr;
    SocketEventRegistration* write_registration = nullptr;  // read and write
    SocketEventRegistration* current_registration = nullptr;
    std::deque<NetworkMessage*> send_queue;
    // Memory the queued messages hold (see ConnectionManager::queued_cost),
    // and the most it held since the queue was last empty.
    size_t queued_memory = 0;
    size_t queue_peak = 0;
    NetworkMessage embedded;
    int embedded_state = 0;  // 0 free, 1 being composed, 2 queued
    NetworkMessage* composing = nullptr;
    NetworkMessage incoming;
    // Messages sent while the handshake answer is being decided wait in the
    // queue until the answer goes in front of them.
    bool holding = false;
    // A refusal is queued: it goes out before the socket closes.
    bool flush_on_close = false;
    int frames_this_pump = 0;
};

class ConnectionManager {
public:
    // Frames read from one connection in one pump, so a flooding peer cannot
    // hold the frame loop.
    static constexpr int k_max_frames_per_pump = 256;
    // Memory one connection's send queue may hold before the link is
    // dropped. It counts what the messages hold, not the bytes they carry:
    // a queued reply of a few bytes still holds a whole frame buffer.
    static constexpr size_t k_max_queued_memory = 4u << 20;
    // Memory all send queues together may hold; past it the connection with
    // the largest queue is dropped.
    static constexpr size_t k_max_node_queued_memory = 64u << 20;
    // Freed heap messages kept for reuse, so steady traffic does not churn
    // the heap; the rest are freed.
    static constexpr size_t k_spare_messages = 64;
    // A queue that held this much is followed, once it is empty, by handing
    // the freed memory back to the system.
    static constexpr size_t k_release_after_queue_memory = 1u << 20;

    // What one queued message holds: a heap message its whole record with
    // the frame buffer (the embedded one lives in the connection anyway),
    // plus its slot in the queue.
    static size_t queued_cost(const Connection* connection, const NetworkMessage* message) {
        return (message == &connection->embedded ? 0 : sizeof(NetworkMessage)) + sizeof(NetworkMessage*);
    }

    ConnectionManager();
    ~ConnectionManager();

    int32_t node_id = -1;

    bool listen(int64_t port);
    void stop_listening();
    bool is_listening() const { return listen_socket_ != nullptr; }
    uint16_t listen_port() const;
    bool connect(const char* host, int64_t port, int64_t version);
    // The per-frame pump.
    void update();
    // Closes everything without notifying anyone. Each connection ends in
    // order, within close_timeout_ms for all of them together: what its
    // queue holds is sent, its sending is ended, and what its peer still
    // sends is read and thrown away until the peer closes too. So the peer
    // sees the end of the stream, not a reset, even when it was sending.
    void shutdown();
    // The bound on shutdown's wait for the peers. A peer that has not closed
    // by then is closed on anyway (and may see a reset).
    static constexpr uint32_t k_close_timeout_ms = 1000;
    uint32_t close_timeout_ms = k_close_timeout_ms;

    ConnectionEventHandler* handler() const { return handler_; }
    void set_handler(ConnectionEventHandler* handler) { handler_ = handler; }
    // Deletes the handler now, or once the running callback returns.
    void destroy_handler();

    // Refuses negative values and a minimum above the maximum (maximum 0 switches off).
    bool set_latency_simulation(int64_t min_ms, int64_t max_ms);
    uint32_t current_delay() const { return current_delay_; }
    // Memory held by every send queue together.
    size_t queued_memory() const { return queued_memory_; }

    // Script-facing operations; `node` is range-checked here.
    NetworkMessage* incoming_message(int64_t node);
    NetworkMessage* outgoing_message(int64_t node);
    int64_t create_request(int64_t node, uint32_t type);
    bool create_response(int64_t node, int64_t code);
    bool create_oneshot(int64_t node, uint32_t type);
    bool send_message(int64_t node);
    int32_t connection_version(int64_t node) const;
    bool is_outgoing(int64_t node) const;

    // Where STAT oneshots go (state transfer); dropped while unset.
    using StateReceiver = void (*)(ConnectionManager& manager, Connection& connection, NetworkMessage& message);
    void set_state_receiver(StateReceiver receiver) { state_receiver_ = receiver; }
    // Told of every connection just before it is destroyed (a transfer it
    // was feeding ends with it).
    using ConnectionGone = void (*)(ConnectionManager& manager, const Connection& connection);
    void set_connection_gone(ConnectionGone listener) { connection_gone_ = listener; }

    // Adopts an already connected socket as an incoming connection (tests,
    // fuzzing). False when the event set is full.
    Connection* adopt_incoming(Socket* socket);

    Connection* find(int64_t node) const;
    // The live connection with this serial, or null.
    Connection* find_serial(uint64_t serial) const;
    const std::vector<Connection*>& connections() const { return connections_; }
    SocketEventSet& events() { return events_; }

    // Internal steps, public for the event callbacks.
    void on_listen_event();
    void on_data_event(Connection* connection, uint32_t fired);
    bool send(Connection* connection, NetworkMessage* message, bool to_front = false);
    void schedule_disconnect(Connection* connection, bool notify);

private:
    Connection* add_connection(Socket* socket, bool outgoing, int32_t version);
    bool known(const Connection* connection) const;
    void handle_read(Connection* connection);
    void handle_write(Connection* connection);
    void dispatch(Connection* connection);
    void on_helo_request(Connection* connection);
    void on_helo_response(Connection* connection);
    bool answer_helo(Connection* connection, uint16_t id, uint16_t code);
    NetworkMessage* new_message(Connection* connection);
    // The connection a script call names, or null after a warning that the
    // script tried to `action` (e.g. "create request") on a missing one.
    Connection* script_connection(int64_t node, const char* action) const;
    // The same, for creating a `kind` message: also null (after a warning)
    // while another message is being written to that node.
    Connection* composing_connection(int64_t node, const char* kind) const;
    void release_message(Connection* connection, NetworkMessage* message);
    bool enqueue(Connection* connection, NetworkMessage* message, bool to_front);
    // Takes the front or back message off the queue and releases it.
    void unqueue(Connection* connection, bool front);
    // Releases every queued message now (the connection is going).
    void drop_queue(Connection* connection);
    // Makes the connection wait for write events too, so its queue goes out
    // as the socket takes it; false (the connection scheduled) on failure.
    bool watch_writes(Connection* connection);
    // A send step failed: logs it and schedules the connection. A message
    // that is not in the queue is released first.
    void send_failed(Connection* connection, NetworkMessage* message, bool queued);
    void destroy_connection(int index);
    // Sends what the queue holds, waiting for the socket to take it until
    // `deadline_us` on clock_us (0: no waiting); stops at a failed send.
    void flush_queue(Connection* connection, uint64_t deadline_us);
    // The first part of shutdown: every connection's queue sent and its
    // sending ended, then the peers' bytes read until they close.
    void end_connections_in_order();
    uint32_t next_random();

    // Handler calls keep the handler alive while they run.
    int64_t notify_connect(int32_t node);
    void notify_connect_failure();
    void notify_disconnect(int32_t node);
    void notify_message(int32_t node);
    void enter_callback() { ++callback_depth_; }
    void leave_callback();

    ConnectionEventHandler* handler_ = nullptr;
    std::vector<ConnectionEventHandler*> pending_handler_deletes_;
    int callback_depth_ = 0;
    SocketEventSet events_;
    Socket* listen_socket_ = nullptr;
    SocketEventRegistration* listen_registration_ = nullptr;
    std::vector<Connection*> connections_;
    std::vector<NetworkMessage*> spare_messages_;
    size_t queued_memory_ = 0;
    uint32_t current_delay_ = 0;
    uint32_t min_delay_ = 0;
    uint32_t max_delay_ = 0;
    StateReceiver state_receiver_ = nullptr;
    ConnectionGone connection_gone_ = nullptr;
    Xorshift128 own_random_;
};

extern ConnectionManager* g_connections;

}  // namespace me
