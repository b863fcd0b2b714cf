// The application script object and every engine-to-script callback.
#pragma once
#include "core/script_object.h"

namespace me {

class ScriptEventDispatcher {
public:
    // The default network handler's callbacks reach the game object through
    // the dispatcher while it exists.
    ScriptEventDispatcher();
    ~ScriptEventDispatcher();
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
    // The script's answer at full width (the manager range-checks it).
    int64_t handle_connect(int32_t node);
    void handle_connect_failure();
    void handle_disconnect(int32_t node);
    void handle_message(int32_t node);
};

extern ScriptEventDispatcher* g_dispatcher;

}  // namespace me
