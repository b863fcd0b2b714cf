// Who hears about connections: the event-handler interface the connection
// manager calls, and the default handler that forwards to the game script
// through the application's NetworkEvents.
#pragma once
#include <cstdint>

namespace me {

class ConnectionManager;

class ConnectionEventHandler {
public:
    explicit ConnectionEventHandler(ConnectionManager* manager);
    // Unlinks itself from the manager.
    virtual ~ConnectionEventHandler();
    // 0 accepts the node; anything else is the refusal code.
    virtual int64_t handle_connect(int32_t node) = 0;
    virtual void handle_connect_failure() = 0;
    virtual void handle_disconnect(int32_t node) = 0;
    virtual void handle_message(int32_t node) = 0;

    ConnectionManager* manager;
};

// Where the default handler sends the events: the application script
// object's network callbacks. The application implements this interface and
// installs it at start-up; without one a connection is refused with 1 and
// the other events are dropped.
class NetworkEvents {
public:
    virtual ~NetworkEvents() = default;
    // The script's answer at full width (the manager range-checks it).
    virtual int64_t handle_connect(int32_t node) = 0;
    virtual void handle_connect_failure() = 0;
    virtual void handle_disconnect(int32_t node) = 0;
    virtual void handle_message(int32_t node) = 0;
};

extern NetworkEvents* g_network_events;

class DefaultEventHandler : public ConnectionEventHandler {
public:
    using ConnectionEventHandler::ConnectionEventHandler;
    int64_t handle_connect(int32_t node) override;
    void handle_connect_failure() override;
    void handle_disconnect(int32_t node) override;
    void handle_message(int32_t node) override;
};

// The handler natives' operations. Starting twice keeps the one handler;
// stopping inside a network callback takes effect once the callback returns.
void init_default_handler();
void shutdown_default_handler();

}  // namespace me
