// The application's side of the window events: key events and the changed
// screen size go to the script object, wheel steps through the wheel keys.
#include "app/window_events.h"

#include "app/dispatcher.h"
#include "app/engine.h"
#include "core/app_state.h"

namespace me {

namespace {

class EnginePlatformEvents : public PlatformEvents {
public:
    void key_event(int32_t code, bool down) override {
        if (g_dispatcher) g_dispatcher->send_key_event(code, down);
    }
    void mouse_wheel(int32_t delta) override {
        if (g_app && g_dispatcher) handle_mouse_wheel(delta);
    }
    void screen_resolution_changed() override {
        if (g_dispatcher && !g_dispatcher->script_object.is_null()) g_dispatcher->screen_resolution_changed();
    }
};

}  // namespace

PlatformEvents* engine_platform_events() {
    static EnginePlatformEvents events;
    return &events;
}

}  // namespace me
