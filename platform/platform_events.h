// What the window reports upward: key presses and releases, wheel steps and
// a changed client size. The application implements this interface and
// installs it at start-up; without one the events are dropped.
#pragma once
#include <cstdint>

namespace me {

class PlatformEvents {
public:
    virtual ~PlatformEvents() = default;
    // A key press (down) or release of an engine key code, after its state
    // byte has been updated.
    virtual void key_event(int32_t code, bool down) = 0;
    // A wheel message (120 units per notch, positive away from the user).
    virtual void mouse_wheel(int32_t delta) = 0;
    // The client size changed through a new video mode.
    virtual void screen_resolution_changed() = 0;
};

extern PlatformEvents* g_platform_events;

}  // namespace me
