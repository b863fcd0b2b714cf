/*
 * Runs a node's network links: one listening socket, outgoing connects, per-connection send queues
 * and the HELO handshake that gives each connection its node id. update() is the pump: it polls
 * the event set, reads and writes each connection, drops handshakes that took too long and
 * destroys connections marked scheduled. Other paths only mark a connection through
 * schedule_disconnect, and destroy_connection runs from update() and shutdown(). A send goes
 * straight to the socket when it can; otherwise it joins a queue capped per connection and in
 * total, with the socket watched for writes until the queue drains. Handler calls are bracketed by
 * enter/leave_callback, so a handler destroyed during its own call is deleted after it returns.
 */
#include "net/connection_manager.h"

#include <algorithm>
#include <climits>

#include "core/app_state.h"
#include "core/clock.h"
#include "core/free_memory.h"
#include "core/log.h"
#include "net/event_handler.h"

namespace me {

// Set by the constructor; the destructor clears it only while it still points at that instance, so
// a newer manager keeps its pointer.
ConnectionManager* g_connections = nullptr;

namespace {

// The registration's owner carries the manager; the fired mask is unused because only READ is
// wanted on the listening socket.
void listen_callback(SocketEventRegistration* registration, uint32_t) {
    static_cast<ConnectionManager*>(registration->owner)->on_listen_event();
}

// Both registrations of a connection use this callback: owner is the manager and user is the
// connection, and the fired mask chooses read, write or both.
void data_callback(SocketEventRegistration* registration, uint32_t fired) {
    static_cast<ConnectionManager*>(registration->owner)
        ->on_data_event(static_cast<Connection*>(registration->user), fired);
}

// Gives -1 for a connection whose handshake has not finished.
String node_text(const Connection* c) { return String::from_int(c->node_id); }

}  // namespace

ConnectionManager::ConnectionManager() {
    g_connections = this;
    // Reserving up front means returning up to k_spare_messages messages to the pool never
    // reallocates.
    spare_messages_.reserve(k_spare_messages);
}

ConnectionManager::~ConnectionManager() {
    // shutdown() first flushes, closes and destroys every connection while the handler can still
    // be reached.
    shutdown();
    if (handler_) {
        ConnectionEventHandler* h = handler_;
        handler_ = nullptr;
        // The handler's back pointer is cleared before the delete, so its destructor cannot reach
        // the manager that is being torn down.
        h->manager = nullptr;
        delete h;
    }
    for (ConnectionEventHandler* h : pending_handler_deletes_) delete h;
    for (NetworkMessage* m : spare_messages_) delete m;
    if (g_connections == this) g_connections = nullptr;
}

// ---------------------------------------------------------------------------
// Handler calls

void ConnectionManager::leave_callback() {
    // Only the outermost callback frees deferred handlers. Swapping the list out first means the
    // list being walked cannot change while handler destructors run.
    if (--callback_depth_ > 0) return;
    std::vector<ConnectionEventHandler*> doomed;
    doomed.swap(pending_handler_deletes_);
    for (ConnectionEventHandler* h : doomed) delete h;
}

void ConnectionManager::destroy_handler() {
    ConnectionEventHandler* h = handler_;
    if (!h) return;
    handler_ = nullptr;
    // Clearing the back pointer at once cuts the handler off from the manager, even when its
    // deletion has to wait.
    h->manager = nullptr;
    // A handler asked to go from inside its own callback lives until the
    // callback returns.
    if (callback_depth_ > 0) pending_handler_deletes_.push_back(h);
    else delete h;
}

// Returns 0 when there is no handler. Otherwise it returns the handler's answer, which
// on_helo_request uses as the HELO response code.
int64_t ConnectionManager::notify_connect(int32_t node) {
    if (!handler_) return 0;
    enter_callback();
    const int64_t r = handler_->handle_connect(node);
    leave_callback();
    return r;
}

void ConnectionManager::notify_connect_failure() {
    if (!handler_) return;
    enter_callback();
    handler_->handle_connect_failure();
    leave_callback();
}

void ConnectionManager::notify_disconnect(int32_t node) {
    if (!handler_) return;
    enter_callback();
    handler_->handle_disconnect(node);
    leave_callback();
}

void ConnectionManager::notify_message(int32_t node) {
    if (!handler_) return;
    enter_callback();
    handler_->handle_message(node);
    leave_callback();
}

// ---------------------------------------------------------------------------
// Sockets and connections

uint16_t ConnectionManager::listen_port() const { return listen_socket_ ? listen_socket_->local_port() : 0; }

// Only one listening socket may exist. The port is range-checked before narrowing, so 65536 fails
// instead of wrapping to 0.
bool ConnectionManager::listen(int64_t port) {
    if (listen_socket_) return false;
    Socket* s = port >= 0 && port <= 65535 ? Socket::create_listening(static_cast<uint16_t>(port)) : nullptr;
    if (!s) {
        log_error(String("Failed to bind listent socket to port %1").arg_int(port));
        return false;
    }
    // Once added, the registration belongs to events_ and stop_listening releases it; if adding
    // fails, the record and the socket are freed here.
    auto* reg = new SocketEventRegistration();
    reg->socket = s;
    reg->wanted = SOCKET_EVENT_READ;
    reg->callback = &listen_callback;
    reg->owner = this;
    if (!events_.add(reg)) {
        log_error("Failed to create event for listen socket");
        delete reg;
        Socket::close(s);
        return false;
    }
    listen_socket_ = s;
    listen_registration_ = reg;
    return true;
}

void ConnectionManager::stop_listening() {
    // Released, not deleted, because events_ owns the record.
    if (listen_registration_) events_.release(listen_registration_);
    listen_registration_ = nullptr;
    Socket::close(listen_socket_);
    listen_socket_ = nullptr;
}

// Builds the connection with two registrations: read while idle, read+write while its send queue
// is non-empty. current_registration records which one is in events_. If adding fails, everything
// is freed, the socket included, and nullptr is returned.
Connection* ConnectionManager::add_connection(Socket* socket, bool outgoing, int32_t version) {
    auto* c = new Connection();
    // A process-wide counter starting at 1, so serials stay unique across managers and
    // find_serial(0) never matches.
    static uint64_t next_serial = 1;
    c->serial = next_serial++;
    c->outgoing = outgoing;
    c->version = version;
    c->created = clock_ms();
    c->socket = socket;
    c->read_registration = new SocketEventRegistration{socket, SOCKET_EVENT_READ, &data_callback, this, c};
    c->write_registration =
        new SocketEventRegistration{socket, SOCKET_EVENT_READ | SOCKET_EVENT_WRITE, &data_callback, this, c};
    if (!events_.add(c->read_registration)) {
        log_error("Failed to create READ event for data socket");
        delete c->read_registration;
        delete c->write_registration;
        Socket::close(socket);
        delete c;
        return nullptr;
    }
    c->current_registration = c->read_registration;
    c->incoming.reset_incoming();
    connections_.push_back(c);
    return c;
}

Connection* ConnectionManager::adopt_incoming(Socket* socket) {
    // Version -1 marks an incoming link whose game version arrives only with the HELO request.
    Connection* c = add_connection(socket, false, -1);
    if (c) log_plain("New node connected, waiting for HELO request");
    return c;
}

// Port and version are range-checked before narrowing. The HELO request carries this node's id,
// the internal protocol version and the game version, and the handshake ends in on_helo_response.
bool ConnectionManager::connect(const char* host, int64_t port, int64_t version) {
    const String host_text(host ? host : "");
    if (port < 0 || port > 65535) {
        log_error(String("Port %1 is out of range").arg_int(port));
        log_warning(String("Connect to host at %1:%2 failed").arg(host_text).arg_int(port));
        return false;
    }
    if (version < 0 || version > 65535) {
        log_error(String("Game protocol version %1 is out of range").arg_int(version));
        log_warning(String("Connect to host at %1:%2 failed").arg(host_text).arg_int(port));
        return false;
    }
    Socket* s = Socket::connect_to(host_text.c_str(), static_cast<uint16_t>(port));
    if (!s) {
        log_warning(String("Connect to host at %1:%2 failed").arg(host_text).arg_int(port));
        return false;
    }
    Connection* c = add_connection(s, true, static_cast<int32_t>(version));
    if (!c) return false;
    NetworkMessage* m = new_message(c);
    const uint16_t id = static_cast<uint16_t>(c->next_request_id);
    // Request ids run from 1 to 65535 and skip 0: after 65535 the next id is 1.
    c->next_request_id = c->next_request_id >= 65535 ? 1 : c->next_request_id + 1;
    m->create_request(k_type_helo, id);
    m->write_u32(static_cast<uint32_t>(node_id));
    m->write_u16(k_internal_protocol_version);
    m->write_u16(static_cast<uint16_t>(version));
    return send(c, m);
}

Connection* ConnectionManager::find(int64_t node) const {
    // Node ids are never negative once known; -1 marks a connection that has
    // not finished its handshake and is not for scripts.
    if (node < 0 || node > INT32_MAX) return nullptr;
    // Linear scan that returns the first match; HELO refuses duplicate ids, so at most one
    // connection matches.
    for (Connection* c : connections_)
        if (c->node_id == node) return c;
    return nullptr;
}

Connection* ConnectionManager::find_serial(uint64_t serial) const {
    for (Connection* c : connections_)
        if (c->serial == serial) return c;
    return nullptr;
}

bool ConnectionManager::known(const Connection* connection) const {
    // Compares pointers only, so events on a connection already erased from the list are ignored
    // without being dereferenced.
    return std::find(connections_.begin(), connections_.end(), connection) != connections_.end();
}

// Uses the application's generator when one exists, so simulated delays follow the app's random
// stream.
uint32_t ConnectionManager::next_random() { return g_app ? g_app->random.next() : own_random_.next(); }

bool ConnectionManager::set_latency_simulation(int64_t min_ms, int64_t max_ms) {
    // A maximum of 0 turns simulation off whatever the minimum is, even a negative one.
    if (max_ms == 0) {
        min_delay_ = 0;
        max_delay_ = 0;
        return true;
    }
    // Otherwise both bounds must form a valid range that fits 32 bits; for example, (50, 20) is
    // refused and the old setting stays.
    if (min_ms < 0 || max_ms < 0 || min_ms > max_ms || max_ms > INT32_MAX) {
        log_warning(String("Script tried to set latency simulation to %1..%2 ms, values out of range")
                        .arg_int(min_ms)
                        .arg_int(max_ms));
        return false;
    }
    min_delay_ = static_cast<uint32_t>(min_ms);
    max_delay_ = static_cast<uint32_t>(max_ms);
    return true;
}

// ---------------------------------------------------------------------------
// The pump

void ConnectionManager::update() {
    // Each pump starts a fresh frame budget for every connection.
    for (Connection* c : connections_) c->frames_this_pump = 0;
    bool pass;
    if (max_delay_ != 0) {
        // The delay is drawn once per pump: (random × span) >> 32 maps a 32-bit value onto
        // 0..span-1. For min 10 and max 20, span is 11 and a random value of 2^31 gives 5, so the
        // delay is 15 ms.
        const uint64_t span = static_cast<uint64_t>(max_delay_ - min_delay_) + 1;
        current_delay_ = min_delay_ + static_cast<uint32_t>((static_cast<uint64_t>(next_random()) * span) >> 32);
        pass = true;
    } else {
        // Just after simulation is turned off, the old delay is still non-zero, so one more manual
        // pass sends the held messages. After that, reads and writes rely on poll callbacks alone.
        pass = current_delay_ != 0;
        current_delay_ = 0;
    }
    // A zero timeout keeps the pump non-blocking; ready sockets run their callbacks here.
    events_.poll(0);
    // While delays are simulated, held messages need retrying without any socket event, so every
    // connection is read and written by hand.
    if (pass) {
        // Callbacks may add connections; the index walk sees them too.
        for (size_t i = 0; i < connections_.size(); ++i) {
            Connection* c = connections_[i];
            if (!c->socket || c->scheduled) continue;
            handle_read(c);
            handle_write(c);
        }
    }
    const uint32_t now = clock_ms();
    for (size_t i = 0; i < connections_.size();) {
        Connection* c = connections_[i];
        // Unsigned subtraction gives the elapsed time correctly even when the millisecond clock
        // wraps.
        if (c->node_id < 0 && !c->scheduled && static_cast<uint32_t>(now - c->created) > k_handshake_timeout_ms) {
            log_warning(String("%1 connection not established within %2 ms, dropping")
                            .arg(c->outgoing ? "Outgoing" : "Incoming")
                            .arg_int(k_handshake_timeout_ms));
            schedule_disconnect(c, true);
        }
        // Destroying erases the connection at i, so i must not advance.
        if (c->scheduled) destroy_connection(static_cast<int>(i));
        else ++i;
    }
}

void ConnectionManager::on_listen_event() {
    if (!listen_socket_) return;
    // Incoming sockets follow the same path as adopt_incoming and wait with node id -1 for a HELO
    // request.
    Socket* s = Socket::accept_from(*listen_socket_);
    if (!s) {
        log_warning("Event on listen socket fired but there was no connection to accept");
        return;
    }
    if (!add_connection(s, false, -1)) return;
    log_plain("New node connected, waiting for HELO request");
}

void ConnectionManager::on_data_event(Connection* connection, uint32_t fired) {
    if (fired & SOCKET_EVENT_READ) handle_read(connection);
    if (fired & SOCKET_EVENT_WRITE) handle_write(connection);
}

// Steps the receiver until the socket has nothing more (0) or fails (negative). A positive step
// with a message still partial keeps reading. Each full message is dispatched and the incoming
// slot is reset, so a script can only read a message during its dispatch.
void ConnectionManager::handle_read(Connection* c) {
    if (!known(c)) {
        log_warning("Got READ event on unknown connection");
        return;
    }
    if (c->scheduled) {
        log_plain("Got READ event on connection that's scheduled for disconnect, ignoring");
        return;
    }
    for (;;) {
        // The rest stays in the socket for the next pump.
        if (c->frames_this_pump >= k_max_frames_per_pump) return;
        const int r = c->incoming.receive_step(*c->socket);
        if (r == 0) return;
        if (r > 0) {
            if (c->incoming.state != MSG_RECEIVED) continue;
            ++c->frames_this_pump;
            dispatch(c);
            c->incoming.reset_incoming();
            // The dispatched message may have caused a disconnect; reading on would handle data
            // for a doomed connection.
            if (c->scheduled) return;
            continue;
        }
        log_warning(String("Error on socket or socket closed, node id = %1").arg(node_text(c)));
        schedule_disconnect(c, true);
        return;
    }
}

// Sends queued messages in order until one blocks, one is still within the simulated delay, or the
// queue empties. A partly sent message stays at the front and resumes on the next write event. An
// empty queue switches the socket back to read-only watching.
void ConnectionManager::handle_write(Connection* c) {
    if (!known(c)) {
        log_warning("Got WRITE event on unknown connection");
        return;
    }
    if (c->scheduled) {
        log_plain("Got WRITE event on connection that's scheduled for disconnect, ignoring");
        return;
    }
    // While the connect handler runs, queued messages wait, so the HELO answer can be put in front
    // of them.
    if (c->holding) return;
    const uint32_t now = clock_ms();
    while (!c->send_queue.empty()) {
        NetworkMessage* m = c->send_queue.front();
        // Messages younger than the current delay stay queued; with a delay of 0 the check is
        // skipped.
        if (current_delay_ != 0 && static_cast<uint32_t>(now - m->created) < current_delay_) break;
        if (!m->send_step(*c->socket)) {
            send_failed(c, m, true);
            return;
        }
        if (m->state != MSG_SENT) break;
        unqueue(c, true);
    }
    if (c->send_queue.empty() && c->current_registration == c->write_registration) {
        events_.remove(c->write_registration, true);
        if (!events_.add(c->read_registration)) {
            log_error(String("Failed to register READ event for data socket on connection to node id %1")
                          .arg(node_text(c)));
            schedule_disconnect(c, true);
        }
        c->current_registration = c->read_registration;
    }
}

// ---------------------------------------------------------------------------
// Dispatch and handshake

void ConnectionManager::dispatch(Connection* c) {
    // Before the handshake ends, only HELO is accepted and any other message drops the connection.
    // After it, state oneshots go to state_receiver_ and everything else goes to the script
    // handler.
    NetworkMessage& m = c->incoming;
    if (c->node_id < 0) {
        // The direction must match: only the accepting side takes a request,
        // only the connecting side a response.
        if (m.type == k_type_helo && m.kind == KIND_REQUEST && !c->outgoing) {
            on_helo_request(c);
        } else if (m.type == k_type_helo && m.kind == KIND_RESPONSE && c->outgoing) {
            on_helo_response(c);
        } else {
            log_warning(String("First message received on a new connection must be request or response of type "
                               "HELO, got kind = %1, type = %2 instead")
                            .arg_int(m.kind)
                            .arg(m.type_text()));
            schedule_disconnect(c, true);
        }
        return;
    }
    if (m.kind == KIND_ONESHOT && m.type == k_type_stat) {
        if (state_receiver_) state_receiver_(*this, *c, m);
        return;
    }
    notify_message(c->node_id);
}

// An accepting answer carries this node's id. A refusal sets flush_on_close so the answer still
// leaves before the socket closes. The answer goes to the front of the queue.
bool ConnectionManager::answer_helo(Connection* c, uint16_t id, uint16_t code) {
    NetworkMessage* m = new_message(c);
    m->create_response(k_type_helo, id, code);
    if (code == HELO_ACCEPTED) m->write_u32(static_cast<uint32_t>(node_id));
    else c->flush_on_close = true;
    return send(c, m, true);
}

// Checks the request and refuses bad versions or clashing node ids. It then asks the handler and
// answers with its decision, ahead of anything the handler sent meanwhile.
void ConnectionManager::on_helo_request(Connection* c) {
    NetworkMessage& m = c->incoming;
    uint32_t raw_node = 0;
    uint16_t internal = 0, game = 0;
    // A request too short to hold its fields drops the connection with no answer.
    if (!m.read_u32(&raw_node) || !m.read_u16(&internal) || !m.read_u16(&game)) {
        schedule_disconnect(c, true);
        return;
    }
    const int32_t node = static_cast<int32_t>(raw_node);
    const uint16_t id = m.id;
    if (internal != k_internal_protocol_version) {
        log_plain(String("Internal protocol version mismatch on connection from node %1, expected %2, got %3")
                      .arg_int(node)
                      .arg_int(k_internal_protocol_version)
                      .arg_int(internal));
        // The disconnect is scheduled only if the answer was sent or queued; a failed send has
        // already scheduled one.
        if (answer_helo(c, id, HELO_VERSION_MISMATCH)) schedule_disconnect(c, true);
        return;
    }
    log_plain(String("Got initial HELO request from node %1, internal protocol %2, game protocol %3")
                  .arg_int(node)
                  .arg_int(internal)
                  .arg_int(game));
    String refusal;
    if (node < 0) {
        refusal = String("Connected node reports an invalid node id (%1), disconnecting it").arg_int(node);
    } else if (node == node_id) {
        refusal = String("Connected node reports it has the same node id as this node (%1), disconnecting it")
                      .arg_int(node);
    } else if (find(node)) {
        refusal = String("Connected node reports it has the same node id as another connected node (%1), "
                         "disconnecting it")
                      .arg_int(node);
    }
    if (!refusal.empty()) {
        log_plain(refusal);
        if (answer_helo(c, id, HELO_NODE_ID_TAKEN)) schedule_disconnect(c, true);
        return;
    }
    // The id is set before the handler runs, so script calls that look up this node find the
    // connection.
    c->node_id = node;
    c->version = game;
    int64_t decision = HELO_ACCEPTED;
    if (handler_) {
        // Holding keeps whatever the handler sends queued, so the HELO answer can be placed ahead
        // of it.
        c->holding = true;
        decision = notify_connect(node);
        c->holding = false;
        if (decision < 0 || decision > 65535) {
            log_warning(String("Script function handle_connect returned %1 for node %2, refusing with code %3")
                            .arg_int(decision)
                            .arg_int(node)
                            .arg_int(HELO_NO_ANSWER));
            decision = HELO_NO_ANSWER;
        }
    }
    // The handler may itself have scheduled a disconnect, and then no answer is sent.
    if (c->scheduled) return;
    if (decision != HELO_ACCEPTED) {
        // Whatever the script sent before refusing never leaves.
        while (!c->send_queue.empty()) unqueue(c, false);
        // No disconnect notice is sent for a refusal the handler chose itself.
        if (answer_helo(c, id, static_cast<uint16_t>(decision))) schedule_disconnect(c, false);
        return;
    }
    // The queue may hold messages from the handler, so send() puts this answer in front and starts
    // write watching.
    answer_helo(c, id, HELO_ACCEPTED);
}

void ConnectionManager::on_helo_response(Connection* c) {
    NetworkMessage& m = c->incoming;
    // Any non-zero code from the host is a refusal.
    if (m.code != 0) {
        log_plain(String("Host node returned error response %1 to the initial HELO request, disconnecting")
                      .arg_uint(m.code));
        schedule_disconnect(c, true);
        return;
    }
    uint32_t raw_node = 0;
    if (!m.read_u32(&raw_node)) {
        schedule_disconnect(c, true);
        return;
    }
    const int32_t node = static_cast<int32_t>(raw_node);
    log_plain(String("Got initial HELO response from node %1").arg_int(node));
    String refusal;
    if (node < 0) {
        refusal = String("Host node reports an invalid node id (%1), disconnecting").arg_int(node);
    } else if (node == node_id) {
        refusal = String("Host node reports it has the same node id as this node (%1), disconnecting").arg_int(node);
    } else if (find(node)) {
        refusal = String("Host node reports it has the same node id as another connected node (%1), disconnecting")
                      .arg_int(node);
    }
    if (!refusal.empty()) {
        log_plain(refusal);
        schedule_disconnect(c, true);
        return;
    }
    c->node_id = node;
    // The connecting side ignores the handler's return value.
    notify_connect(node);
}

// ---------------------------------------------------------------------------
// Sending

NetworkMessage* ConnectionManager::new_message(Connection* c) {
    // Each connection owns one embedded message: state 0 is free, 1 is handed out and 2 is queued
    // (set by enqueue). After that comes the spare pool, then the heap.
    if (c->embedded_state == 0) {
        c->embedded_state = 1;
        return &c->embedded;
    }
    if (!spare_messages_.empty()) {
        NetworkMessage* m = spare_messages_.back();
        spare_messages_.pop_back();
        return m;
    }
    return new NetworkMessage();
}

// The pool holds at most k_spare_messages messages; extras are deleted.
void ConnectionManager::release_message(Connection* c, NetworkMessage* m) {
    if (m == &c->embedded) {
        c->embedded_state = 0;
        c->embedded.state = MSG_EMPTY;
    } else if (spare_messages_.size() < k_spare_messages) {
        m->state = MSG_EMPTY;
        spare_messages_.push_back(m);
    } else {
        delete m;
    }
}

// Over the per-connection cap, the message and the whole queue are dropped and the connection is
// scheduled, so the caller must not touch the message again.
bool ConnectionManager::enqueue(Connection* c, NetworkMessage* m, bool to_front) {
    const size_t cost = queued_cost(c, m);
    if (c->queued_memory + cost > k_max_queued_memory) {
        log_error(String("Send queue on connection to node id %1 is over %2 bytes, dropping the connection")
                      .arg(node_text(c))
                      .arg_uint(k_max_queued_memory));
        release_message(c, m);
        drop_queue(c);
        schedule_disconnect(c, true);
        return false;
    }
    // Many connections below their own cap can still hold too much together:
    // the one holding the most goes, which may be this one.
    while (queued_memory_ + cost > k_max_node_queued_memory) {
        Connection* largest = c;
        for (Connection* other : connections_)
            if (other->queued_memory > largest->queued_memory) largest = other;
        // Nothing is left to drop, so the message is queued even above the total.
        if (largest->queued_memory == 0) break;
        log_warning(String("Send queues hold over %1 bytes, dropping the connection to node id %2 whose queue holds %3")
                        .arg_uint(k_max_node_queued_memory)
                        .arg(node_text(largest))
                        .arg_uint(largest->queued_memory));
        drop_queue(largest);
        // drop_queue brings the largest queue to 0, so the next round picks another connection,
        // and the loop ends.
        schedule_disconnect(largest, true);
        if (largest == c) {
            release_message(c, m);
            return false;
        }
    }
    if (to_front) c->send_queue.push_front(m);
    else c->send_queue.push_back(m);
    c->queued_memory += cost;
    queued_memory_ += cost;
    if (c->queued_memory > c->queue_peak) c->queue_peak = c->queued_memory;
    if (m == &c->embedded) c->embedded_state = 2;
    return true;
}

// queued_cost is called again here, so it must give the same figure for a message as at enqueue,
// or both totals drift.
void ConnectionManager::unqueue(Connection* c, bool front) {
    NetworkMessage* m = front ? c->send_queue.front() : c->send_queue.back();
    if (front) c->send_queue.pop_front();
    else c->send_queue.pop_back();
    const size_t cost = queued_cost(c, m);
    c->queued_memory -= cost;
    queued_memory_ -= cost;
    release_message(c, m);
    if (c->send_queue.empty()) {
        // The heap keeps what a large queue freed; hand it back once.
        if (c->queue_peak >= k_release_after_queue_memory) release_free_memory();
        c->queue_peak = 0;
    }
}

// Takes messages from the back; order does not matter when the whole queue goes.
void ConnectionManager::drop_queue(Connection* c) {
    while (!c->send_queue.empty()) unqueue(c, false);
}

bool ConnectionManager::watch_writes(Connection* c) {
    if (c->current_registration == c->write_registration) return true;
    // Swaps the read-only registration for the read+write one. If that fails, current_registration
    // is null and the connection is scheduled.
    events_.remove(c->current_registration, true);
    if (!events_.add(c->write_registration)) {
        log_error(String("Failed to register READ+WRITE event for data socket on connection to node id %1")
                      .arg(node_text(c)));
        c->current_registration = nullptr;
        schedule_disconnect(c, true);
        return false;
    }
    c->current_registration = c->write_registration;
    return true;
}

void ConnectionManager::send_failed(Connection* c, NetworkMessage* m, bool queued) {
    log_error(String("Failed to send a message of kind %1 and type %2 on connection to node id %3")
                  .arg_int(m->kind)
                  .arg(m->type_text())
                  .arg(node_text(c)));
    // A queued message stays in the queue and is released when the queue is dropped; only an
    // unqueued one is released here.
    if (!queued) release_message(c, m);
    schedule_disconnect(c, true);
}

// Keeps message order: when held or behind a queue, the message is appended. Only a handshake
// answer uses to_front. With an empty queue and no delay, it tries the socket at once. A message
// partly sent or delayed is queued and writes are watched.
bool ConnectionManager::send(Connection* c, NetworkMessage* m, bool to_front) {
    if (!m->finish()) {
        log_error(String("Failed to finish a message of kind %1 and type %2 on connection to node id %3")
                      .arg_int(m->kind)
                      .arg(m->type_text())
                      .arg(node_text(c)));
        release_message(c, m);
        schedule_disconnect(c, true);
        return false;
    }
    // Nothing is written while holding; on_helo_request sends its answer first once the handler
    // returns.
    if (c->holding) return enqueue(c, m, false);
    if (!c->send_queue.empty()) {
        if (!enqueue(c, m, to_front)) return false;
        if (!to_front) return true;
        // A handshake answer went in front of held messages: start sending.
        if (!watch_writes(c)) return false;
        handle_write(c);
        return true;
    }
    if (current_delay_ == 0) {
        if (!m->send_step(*c->socket)) {
            send_failed(c, m, false);
            return false;
        }
        if (m->state == MSG_SENT) {
            release_message(c, m);
            return true;
        }
    }
    log_warning(String("Socket blocked while writing a message of kind %1 and type %2 on connection to node id %3, "
                       "size %4")
                    .arg_int(m->kind)
                    .arg(m->type_text())
                    .arg(node_text(c))
                    .arg_uint(m->length));
    return enqueue(c, m, false) && watch_writes(c);
}

// ---------------------------------------------------------------------------
// Scheduling and destruction

void ConnectionManager::schedule_disconnect(Connection* c, bool notify) {
    // Repeated calls do nothing, so each connection is notified at most once.
    if (c->scheduled) return;
    log_plain(String("Scheduling connection to node %1 for disconnect").arg(node_text(c)));
    // Marked first, so a callback that reaches this connection again does not
    // notify twice.
    c->scheduled = true;
    if (!notify || !handler_) return;
    // A known node gets a disconnect notice and an outgoing link that never finished the handshake
    // gets a connect failure; an unfinished incoming link gets neither.
    if (c->node_id >= 0) notify_disconnect(c->node_id);
    else if (c->outgoing) notify_connect_failure();
}

// Sends until the queue is empty, a send fails, or the socket blocks. A deadline of 0 means no
// waiting, so a blocked socket ends the flush at once; otherwise it waits for the socket to become
// writable until the deadline.
void ConnectionManager::flush_queue(Connection* c, uint64_t deadline_us) {
    while (!c->send_queue.empty()) {
        NetworkMessage* m = c->send_queue.front();
        if (!m->send_step(*c->socket)) return;
        if (m->state == MSG_SENT) unqueue(c, true);
        else if (deadline_us == 0 || !c->socket->wait_writable(deadline_us)) return;
    }
}

void ConnectionManager::destroy_connection(int index) {
    Connection* c = connections_[index];
    // A refusal answer is pushed out without waiting before the socket closes.
    if (c->flush_on_close) flush_queue(c, 0);
    log_plain(String("Disconnecting connection to node %1").arg(node_text(c)));
    // connection_gone_ still sees the connection with its socket open.
    if (connection_gone_) connection_gone_(*this, *c);
    // Each record is released once; one still in a running poll's fired list
    // is freed when that poll ends.
    events_.release(c->read_registration);
    events_.release(c->write_registration);
    Socket::close(c->socket);
    // Later connections shift down by one, which update() and shutdown() rely on.
    connections_.erase(connections_.begin() + index);
    drop_queue(c);
    // A message the script was composing is returned too, since nothing else refers to it.
    if (c->composing) release_message(c, c->composing);
    delete c;
}

void ConnectionManager::end_connections_in_order() {
    // All connections share one deadline, close_timeout_ms from now, for both the flushing and the
    // drain.
    const uint64_t deadline = clock_us() + uint64_t{close_timeout_ms} * 1000;
    std::vector<Socket*> sockets;
    sockets.reserve(connections_.size());
    for (Connection* c : connections_) {
        if (!c->socket) continue;
        // A connection dropped for a fault sends nothing more, a refusal
        // still goes out (as at the end of a pump). Messages held back by
        // simulated latency leave now.
        if (!c->scheduled || c->flush_on_close) flush_queue(c, deadline);
        c->socket->finish_sending();
        sockets.push_back(c->socket);
    }
    Socket::drain_until_peers_close(sockets.data(), sockets.size(), deadline);
}

void ConnectionManager::shutdown() {
    stop_listening();
    end_connections_in_order();
    // Walking backwards keeps the remaining indices valid as each connection is erased.
    for (int i = static_cast<int>(connections_.size()) - 1; i >= 0; --i) {
        // Flushing already took place in end_connections_in_order.
        connections_[i]->flush_on_close = false;
        destroy_connection(i);
    }
    // Resets this node's id once every connection is gone.
    node_id = -1;
}

// ---------------------------------------------------------------------------
// Script-facing operations

Connection* ConnectionManager::script_connection(int64_t node, const char* action) const {
    Connection* c = find(node);
    if (!c)
        log_warning(String("Script tried to %1 message on connection to node %2 but there is no such connection")
                        .arg(action)
                        .arg_int(node));
    return c;
}

Connection* ConnectionManager::composing_connection(int64_t node, const char* kind) const {
    // One message at a time may be composed per connection.
    Connection* c = script_connection(node, String("create ").append(kind).c_str());
    if (c && c->composing) {
        log_warning(String("Script tried to create %1 message on connection to node %2 but there is already another "
                           "message being written to that node")
                        .arg(kind)
                        .arg_int(node));
        return nullptr;
    }
    return c;
}

NetworkMessage* ConnectionManager::incoming_message(int64_t node) {
    Connection* c = script_connection(node, "access incoming");
    if (!c) return nullptr;
    if (c->incoming.state != MSG_RECEIVED) {
        log_warning(String("Script tried to access incoming message on connection to node %1 but there is no "
                           "message received on the connection")
                        .arg_int(node));
        return nullptr;
    }
    // Valid only while the message is being dispatched, because handle_read resets it afterwards.
    return &c->incoming;
}

NetworkMessage* ConnectionManager::outgoing_message(int64_t node) {
    Connection* c = script_connection(node, "access outgoing");
    if (!c) return nullptr;
    if (!c->composing) {
        log_warning(String("Script tried to access outgoing message on connection to node %1 but there is no "
                           "message created on the connection")
                        .arg_int(node));
        return nullptr;
    }
    return c->composing;
}

// Returns the new request id (1 to 65535), or -1 when there is no connection or another message is
// being composed.
int64_t ConnectionManager::create_request(int64_t node, uint32_t type) {
    Connection* c = composing_connection(node, "request");
    if (!c) return -1;
    const uint16_t id = static_cast<uint16_t>(c->next_request_id);
    c->next_request_id = c->next_request_id >= 65535 ? 1 : c->next_request_id + 1;
    NetworkMessage* m = new_message(c);
    m->create_request(type, id);
    c->composing = m;
    return id;
}

bool ConnectionManager::create_response(int64_t node, int64_t code) {
    // Codes must lie in 0..4095; for example, 4096 is refused before any connection lookup.
    if (code < 0 || code >= 4096) {
        log_warning(String("Script tried to create response message on connection to node %1 with code %2, code out "
                           "of range")
                        .arg_int(node)
                        .arg_int(code));
        return false;
    }
    Connection* c = composing_connection(node, "response");
    if (!c) return false;
    if (c->incoming.state != MSG_RECEIVED || c->incoming.kind != KIND_REQUEST) {
        log_warning(String("Script tried to create response message on connection to node %1 but the incoming "
                           "message is not a request")
                        .arg_int(node));
        return false;
    }
    NetworkMessage* m = new_message(c);
    // The response echoes the incoming request's type and id.
    m->create_response(c->incoming.type, c->incoming.id, static_cast<uint16_t>(code));
    c->composing = m;
    return true;
}

bool ConnectionManager::create_oneshot(int64_t node, uint32_t type) {
    Connection* c = composing_connection(node, "oneshot");
    if (!c) return false;
    NetworkMessage* m = new_message(c);
    m->create_oneshot(type);
    c->composing = m;
    return true;
}

bool ConnectionManager::send_message(int64_t node) {
    NetworkMessage* m = outgoing_message(node);
    if (!m) return false;
    // outgoing_message has already found this connection, so c is not null.
    Connection* c = find(node);
    // Cleared before sending, because send() may release the message on failure.
    c->composing = nullptr;
    return send(c, m);
}

int32_t ConnectionManager::connection_version(int64_t node) const {
    const Connection* c = find(node);
    // -1 when no connection matches.
    return c ? c->version : -1;
}

bool ConnectionManager::is_outgoing(int64_t node) const {
    const Connection* c = find(node);
    return c && c->outgoing;
}

}  // namespace me
