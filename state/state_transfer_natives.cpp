// The "Network" row of the state transfer: send_state(node, slot).
#include "net/connection_manager.h"
#include "core/binding.h"
#include "state/natives.h"
#include "state/state_transfer.h"

namespace me {

namespace {

SQInteger native_send_state(HSQUIRRELVM v) {
    int64_t node = 0, slot = 0;
    // Node and slot sit at stack positions 2 and 3, after the receiver.
    if (!read_number_as_int64(v, 2, &node) || !read_number_as_int64(v, 3, &slot)) {
        return script_error(v, k_expecting_integer);
    }
    // False without a connection manager or when sending fails; send_initial_state has already
    // logged why.
    return push_bool(v, g_connections && send_initial_state(*g_connections, node, slot));
}

const NativeDef k_state_transfer_rows[] = {
    {"send_state", native_send_state, 0, nullptr},
};

}  // namespace

// Adds send_state to the given script object.
void register_state_transfer_network_rows(const ScriptObject& network) {
    register_natives(network, k_state_transfer_rows);
}

}  // namespace me
