// The node-to-node connection manager.
#pragma once
#include <cstdint>

namespace me {

class ConnectionManager {
public:
    // Polls the sockets once (zero timeout) and handles what is ready.
    void pump();
    void shutdown();
    int32_t node_id = 0;
};

extern ConnectionManager* g_connections;

}  // namespace me
