/*
 * Turns SDL events into engine input. Key and mouse button events become engine key codes through
 * a scancode table and a button switch; they set per-key state bits in g_app and are forwarded to
 * g_platform_events when one is set. Pointer motion updates the stored position and accumulates
 * deltas, and wheel turns are scaled to engine units. Window events drive activation, cursor
 * clipping and quit requests on the Platform. g_app and g_platform_events may each be null, and
 * every step then skips the work that needs them.
 */
#include "platform/input.h"

#include <SDL.h>

#include "core/app_state.h"
#include "platform/platform.h"
#include "platform/platform_events.h"

namespace me {

// While this is null, key events are only recorded in g_app and wheel turns are dropped.
PlatformEvents* g_platform_events = nullptr;

namespace {

// Scancode -> engine key code; every scancode not listed gives 0.
struct KeyTable {
    // One byte per scancode, so the cast in set truncates any engine code above 255;
    // zero-initialisation gives unlisted scancodes 0.
    uint8_t codes[SDL_NUM_SCANCODES] = {};

    void set(SDL_Scancode sc, int code) { codes[sc] = static_cast<uint8_t>(code); }

    KeyTable() {
        // Relies on the SDL and engine letter codes both running contiguously from A, mapping
        // SDL_SCANCODE_A + i to KEY_A + i.
        for (int i = 0; i < 26; ++i) set(static_cast<SDL_Scancode>(SDL_SCANCODE_A + i), KEY_A + i);
        // The digit row runs 1..9, 0.
        for (int i = 0; i < 9; ++i) set(static_cast<SDL_Scancode>(SDL_SCANCODE_1 + i), KEY_1 + i);
        set(SDL_SCANCODE_0, KEY_0);

        set(SDL_SCANCODE_BACKSPACE, KEY_BACKSPACE);
        set(SDL_SCANCODE_TAB, KEY_TAB);
        set(SDL_SCANCODE_RETURN, KEY_ENTER);
        set(SDL_SCANCODE_ESCAPE, KEY_ESC);
        set(SDL_SCANCODE_SPACE, KEY_SPACE);

                set(SDL_SCANCODE_APOSTROPHE, KEY_QUOTE);
        set(SDL_SCANCODE_COMMA, KEY_COMMA);
        set(SDL_SCANCODE_MINUS, KEY_MINUS);
        set(SDL_SCANCODE_PERIOD, KEY_PERIOD);
        set(SDL_SCANCODE_SLASH, KEY_SLASH);
        set(SDL_SCANCODE_SEMICOLON, KEY_SEMICOLON);
        set(SDL_SCANCODE_EQUALS, KEY_EQUALS);
        set(SDL_SCANCODE_LEFTBRACKET, KEY_LEFT_BRACKET);
        set(SDL_SCANCODE_BACKSLASH, KEY_BACKSLASH);
        // The ISO key beside Enter sits where the US backslash is.
        set(SDL_SCANCODE_NONUSHASH, KEY_BACKSLASH);
        set(SDL_SCANCODE_RIGHTBRACKET, KEY_RIGHT_BRACKET);
        set(SDL_SCANCODE_GRAVE, KEY_BACKQUOTE);

        // SDL orders the keypad digits 1..9, 0.
        for (int i = 0; i < 9; ++i) set(static_cast<SDL_Scancode>(SDL_SCANCODE_KP_1 + i), KEY_NUMPAD_1 + i);
        set(SDL_SCANCODE_KP_0, KEY_NUMPAD_0);
        set(SDL_SCANCODE_KP_PERIOD, KEY_NUMPAD_PERIOD);
        set(SDL_SCANCODE_KP_DIVIDE, KEY_NUMPAD_DIVIDE);
        set(SDL_SCANCODE_KP_MULTIPLY, KEY_NUMPAD_MULTIPLY);
        set(SDL_SCANCODE_KP_MINUS, KEY_NUMPAD_MINUS);
        set(SDL_SCANCODE_KP_PLUS, KEY_NUMPAD_PLUS);
        set(SDL_SCANCODE_KP_ENTER, KEY_NUMPAD_ENTER);

        set(SDL_SCANCODE_UP, KEY_UP);
        set(SDL_SCANCODE_DOWN, KEY_DOWN);
        set(SDL_SCANCODE_LEFT, KEY_LEFT);
        set(SDL_SCANCODE_RIGHT, KEY_RIGHT);

        set(SDL_SCANCODE_INSERT, KEY_INSERT);
        set(SDL_SCANCODE_DELETE, KEY_DELETE);
        set(SDL_SCANCODE_HOME, KEY_HOME);
        set(SDL_SCANCODE_END, KEY_END);
        set(SDL_SCANCODE_PAGEUP, KEY_PAGE_UP);
        set(SDL_SCANCODE_PAGEDOWN, KEY_PAGE_DOWN);
        set(SDL_SCANCODE_PRINTSCREEN, KEY_PRINT_SCREEN);

        for (int i = 0; i < 12; ++i) set(static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + i), KEY_F1 + i);
        // F13 to F15 begin a separate run in SDL's scancodes rather than following F12, so they
        // get their own loop.
        for (int i = 0; i < 3; ++i) set(static_cast<SDL_Scancode>(SDL_SCANCODE_F13 + i), KEY_F13 + i);

        set(SDL_SCANCODE_RSHIFT, KEY_RIGHT_SHIFT);
        set(SDL_SCANCODE_LSHIFT, KEY_LEFT_SHIFT);
        set(SDL_SCANCODE_RCTRL, KEY_RIGHT_CTRL);
        set(SDL_SCANCODE_LCTRL, KEY_LEFT_CTRL);
        set(SDL_SCANCODE_RALT, KEY_RIGHT_ALT);
        set(SDL_SCANCODE_LALT, KEY_LEFT_ALT);
        set(SDL_SCANCODE_LGUI, KEY_LEFT_CMD);
        set(SDL_SCANCODE_RGUI, KEY_RIGHT_CMD);
    }
};

const KeyTable& key_table() {
    // Built once on first use, and C++ makes that local static initialisation thread-safe.
    static const KeyTable table;
    return table;
}

void deliver_key_event(int32_t code, bool down) {
    if (g_platform_events) g_platform_events->key_event(code, down);
}

}  // namespace

int32_t key_code_for_scancode(SDL_Scancode scancode) {
    // Out-of-range scancodes are rejected before they can index the fixed-size table.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return KEY_NONE;
    return key_table().codes[scancode];
}

int32_t key_code_for_mouse_button(uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return MOUSE_LEFT;
        case SDL_BUTTON_RIGHT: return MOUSE_RIGHT;
        case SDL_BUTTON_MIDDLE: return MOUSE_MIDDLE;
        case SDL_BUTTON_X1: return MOUSE_BUTTON_4;
        case SDL_BUTTON_X2: return MOUSE_BUTTON_5;
        // handle_event ignores any other button.
        default: return KEY_NONE;
    }
}

void press_key(int32_t code) {
    // Codes that AppState rejects are still delivered as events. Both bits are ORed in, so an
    // already held key stays held.
    if (g_app && AppState::valid(code)) g_app->key_states[code] |= KEY_HELD | KEY_PRESSED;
    deliver_key_event(code, true);
}

void release_key(int32_t code) {
    if (g_app && AppState::valid(code)) {
        uint8_t& state = g_app->key_states[code];
        // Clears held and sets released while keeping any pressed bit, so a press and release
        // within one frame show both.
        state = static_cast<uint8_t>((state & ~KEY_HELD) | KEY_RELEASED);
    }
    deliver_key_event(code, false);
}

static bool window_is_minimized(SDL_Window* window) {
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
}

static bool window_has_focus(SDL_Window* window) {
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

static void handle_window_event(Platform& platform, const SDL_WindowEvent& e) {
    switch (e.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // Passes the window's current minimized flag along with the focus change.
            platform.handle_activation(true, window_is_minimized(platform.window));
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            platform.handle_activation(false, window_is_minimized(platform.window));
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            platform.handle_activation(false, true);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            // Without a window (synthetic events) a restore counts as coming
            // back to the front.
            platform.handle_activation(platform.window ? window_has_focus(platform.window) : true, false);
            break;
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            platform.update_cursor_clip();
            break;
        case SDL_WINDOWEVENT_LEAVE:
            // The motion just before this event put the pointer at the
            // window's edge, not where it went.
            platform.follow_pointer();
            break;
        case SDL_WINDOWEVENT_CLOSE:
            // Closing only asks the frame loop to stop; the window stays
            // until shutdown.
            if (g_app) g_app->quit_requested = 1;
            break;
        default:
            break;
    }
}

void Platform::move_pointer(int32_t x, int32_t y) {
    // An unchanged position adds nothing. Otherwise the delta is the difference from the last
    // stored position: moving from 100,50 to 103,48 adds 3 to mouse_dx and -2 to mouse_dy.
    if (x == mouse_ix && y == mouse_iy) return;
    if (g_app) {
        g_app->mouse_dx += static_cast<float>(x - mouse_ix);
        g_app->mouse_dy += static_cast<float>(y - mouse_iy);
        g_app->mouse_x = static_cast<float>(x);
        g_app->mouse_y = static_cast<float>(y);
    }
    mouse_ix = x;
    mouse_iy = y;
}

void Platform::handle_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            // Also what SIGINT and SIGTERM become.
            if (g_app) g_app->quit_requested = 1;
            break;
        case SDL_WINDOWEVENT:
            handle_window_event(*this, event.window);
            break;
        case SDL_KEYDOWN: {
            // Auto-repeat downs are dropped, so a held key sets pressed only once.
            if (event.key.repeat) break;
            const int32_t code = key_code_for_scancode(event.key.keysym.scancode);
            // Print Screen is reported once, at its release.
            if (code != KEY_NONE && code != KEY_PRINT_SCREEN) press_key(code);
            break;
        }
        case SDL_KEYUP: {
            const int32_t code = key_code_for_scancode(event.key.keysym.scancode);
            if (code == KEY_NONE) break;
            // The release of Print Screen produces the press and the release together, so both
            // bits are set in the same frame.
            if (code == KEY_PRINT_SCREEN) press_key(code);
            release_key(code);
            break;
        }
        case SDL_MOUSEMOTION:
            move_pointer(event.motion.x, event.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int32_t code = key_code_for_mouse_button(event.button.button);
            if (code == KEY_NONE) break;
            if (event.type == SDL_MOUSEBUTTONDOWN)
                press_key(code);
            else
                release_key(code);
            break;
        }
        case SDL_MOUSEWHEEL: {
            int32_t delta = event.wheel.y * k_wheel_notch;
            // A scroll with only a fractional amount leaves wheel.y at 0. preciseY is scaled and
            // truncated instead, so 0.5 gives half of k_wheel_notch.
            if (delta == 0) delta = static_cast<int32_t>(event.wheel.preciseY * k_wheel_notch);
            // A flipped direction is negated, so the sign of the delta always stands for the same
            // physical direction.
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
            // A zero delta is never delivered.
            if (delta != 0 && g_platform_events) g_platform_events->mouse_wheel(delta);
            break;
        }
        default:
            break;
    }
}

}  // namespace me
