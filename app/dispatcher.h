// The application script object and every engine-to-script callback.
#pragma once
#include "core/script_object.h"
#include "net/event_handler.h"

namespace me {

// Also the network events of the default connection handler (installed as
// g_network_events beside the dispatcher at start-up).
class ScriptEventDispatcher : public NetworkEvents {
public:
    ScriptEventDispatcher() = default;
    ScriptEventDispatcher(const ScriptEventDispatcher&) = delete;
    ScriptEventDispatcher& operator=(const ScriptEventDispatcher&) = delete;

    float step = 0.0f;
    ScriptObject script_object;
    float frames = 0.0f;
    float seconds = 0.0f;
    float fps = 0.0f;

    // Compiles and runs the boot chunk; the result becomes the script object.
    // A failure logs "Error running boot script.", shows the error and aborts.
    void run_boot_script();
    void preinit();
    void init();
    void update();
    void render(bool preinit);
    void send_key_event(int code, bool down);
    void screen_resolution_changed();
    void application_will_terminate();
    // Without a script object a connection is refused with 1.
    int64_t handle_connect(int32_t node) override;
    void handle_connect_failure() override;
    void handle_disconnect(int32_t node) override;
    void handle_message(int32_t node) override;
};

extern ScriptEventDispatcher* g_dispatcher;

}  // namespace me
