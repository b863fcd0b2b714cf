// STAT chunks from peers: arbitrary payloads handed to the state receiver
// from two identified connections, with slot 0 freed now and then as a
// script would. Input: records of [selector][length u16 big-endian][payload];
// selector bit 0 picks the connection, bit 1 frees slot 0 first. Both
// connections go at the end, and no unfinished slot may outlive them.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/services.h"
#include "core/log.h"
#include "net/connection_manager.h"
#include "state/state_transfer.h"
#include "state/state_value.h"
#include "state/world_state.h"

namespace {

// Hands the records to the receiver from two connections of a manager that
// goes (and its connections with it) on return.
void feed(me::WorldStateManager* world, const uint8_t* data, size_t size) {
    using namespace me;
    ConnectionManager manager;
    manager.node_id = 2;
    manager.set_connection_gone(abandon_initial_state);
    int peers[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) break;
        peers[i] = fds[0];
        Connection* c = manager.adopt_incoming(Socket::adopt(fds[1]));
        if (c) c->node_id = 10 + i;
    }
    if (manager.connections().size() == 2) {
        NetworkMessage message;
        size_t at = 0;
        while (at + 3 <= size) {
            const uint8_t selector = data[at];
            size_t length = (size_t(data[at + 1]) << 8 | data[at + 2]) % (k_max_frame_size - k_base_header_size + 1);
            at += 3;
            if (length > size - at) length = size - at;
            if (selector & 2) world->delete_state(0);
            message.kind = KIND_ONESHOT;
            message.type = k_type_stat;
            message.state = MSG_RECEIVED;
            std::memcpy(message.buffer + k_base_header_size, data + at, length);
            message.position = k_base_header_size;
            message.limit = static_cast<int32_t>(k_base_header_size + length);
            at += length;
            receive_initial_state(manager, *manager.connections()[selector & 1], message);
            // A finished slot is always a whole buffer with its trailer.
            const SavedState* s = world->slot_at(0);
            if (s && is_finished(s->buffer) && s->buffer.length() < 8) __builtin_trap();
        }
    }
    for (int fd : peers)
        if (fd >= 0) ::close(fd);
}

// Points the engine's world state at one input's own manager while it runs.
class InputWorld {
public:
    explicit InputWorld(me::WorldStateManager* world) : saved_(me::g_world_state) { me::g_world_state = world; }
    ~InputWorld() { me::g_world_state = saved_; }

private:
    me::WorldStateManager* saved_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace me;
    // The engine's one service list (no script runs, so the VM stays closed).
    static const bool started = [] {
        create_services(ServiceSet::STATE);
        g_log->console = false;
        return true;
    }();
    (void)started;
    // Each input meets a new manager: in the menu, without save slots; its
    // slots go with it.
    WorldStateManager world;
    InputWorld use(&world);
    feed(&world, data, size);
    const SavedState* left = world.slot_at(0);
    if (left && !is_finished(left->buffer)) __builtin_trap();
    return 0;
}
