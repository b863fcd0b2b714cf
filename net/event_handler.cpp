/*
 * Implements the handler base, which unlinks itself from its manager when destroyed, and the
 * default handler, which forwards each event to g_network_events when one is installed.
 */
#include "net/event_handler.h"

#include "net/connection_manager.h"
#include "net/socket.h"

namespace me {

NetworkEvents* g_network_events = nullptr;

ConnectionEventHandler::ConnectionEventHandler(ConnectionManager* m) : manager(m) {}

ConnectionEventHandler::~ConnectionEventHandler() {
    // Clears the manager's handler only if it is still this one, so deleting a replaced handler
    // leaves its successor installed.
    if (manager && manager->handler() == this) manager->set_handler(nullptr);
}

int64_t DefaultEventHandler::handle_connect(int32_t node) {
    // With no NetworkEvents installed, the connection is refused with code 1.
    return g_network_events ? g_network_events->handle_connect(node) : 1;
}

void DefaultEventHandler::handle_connect_failure() {
    if (g_network_events) g_network_events->handle_connect_failure();
}

void DefaultEventHandler::handle_disconnect(int32_t node) {
    if (g_network_events) g_network_events->handle_disconnect(node);
}

void DefaultEventHandler::handle_message(int32_t node) {
    if (g_network_events) g_network_events->handle_message(node);
}

void init_default_handler() {
    if (!network_startup()) return;
    if (!g_connections) return;
    // One handler at most: a second start keeps the running one.
    if (g_connections->handler()) return;
    g_connections->set_handler(new DefaultEventHandler(g_connections));
}

void shutdown_default_handler() {
    if (g_connections) g_connections->destroy_handler();
    // Network cleanup runs only after a successful start, whether or not a handler existed.
    if (network_started()) network_cleanup();
}

}  // namespace me
