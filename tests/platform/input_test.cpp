// Keyboard and mouse events into key codes, key states and script calls,
// fed to the event handler as synthetic SDL events.
#include "platform/input.h"

#include <gtest/gtest.h>

#include "app/engine.h"
#include "core/app_state.h"
#include "platform_test_support.h"

namespace me {
namespace {

using test::PlatformFixture;

// A scancode and the engine key code it must map to; the code also indexes g_app->key_states.
struct KeyCase {
    SDL_Scancode scancode;
    int32_t code;
};

// One entry per group of keys; physical US positions throughout.
const KeyCase k_key_cases[] = {
    {SDL_SCANCODE_A, 97}, {SDL_SCANCODE_Q, 113}, {SDL_SCANCODE_Z, 122},
    {SDL_SCANCODE_1, 49}, {SDL_SCANCODE_9, 57}, {SDL_SCANCODE_0, 48},
    {SDL_SCANCODE_BACKSPACE, 8}, {SDL_SCANCODE_TAB, 9}, {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_ESCAPE, 27}, {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_APOSTROPHE, 39}, {SDL_SCANCODE_COMMA, 44}, {SDL_SCANCODE_MINUS, 45},
    {SDL_SCANCODE_PERIOD, 46}, {SDL_SCANCODE_SLASH, 47}, {SDL_SCANCODE_SEMICOLON, 59},
    {SDL_SCANCODE_EQUALS, 61}, {SDL_SCANCODE_LEFTBRACKET, 91}, {SDL_SCANCODE_BACKSLASH, 92},
    {SDL_SCANCODE_NONUSHASH, 92}, {SDL_SCANCODE_RIGHTBRACKET, 93}, {SDL_SCANCODE_GRAVE, 96},
    {SDL_SCANCODE_KP_0, 128}, {SDL_SCANCODE_KP_1, 129}, {SDL_SCANCODE_KP_7, 135}, {SDL_SCANCODE_KP_9, 137},
    {SDL_SCANCODE_KP_PERIOD, 138}, {SDL_SCANCODE_KP_DIVIDE, 139}, {SDL_SCANCODE_KP_MULTIPLY, 140},
    {SDL_SCANCODE_KP_MINUS, 141}, {SDL_SCANCODE_KP_PLUS, 142}, {SDL_SCANCODE_KP_ENTER, 143},
    {SDL_SCANCODE_UP, 144}, {SDL_SCANCODE_DOWN, 145}, {SDL_SCANCODE_LEFT, 146}, {SDL_SCANCODE_RIGHT, 147},
    {SDL_SCANCODE_INSERT, 148}, {SDL_SCANCODE_DELETE, 149}, {SDL_SCANCODE_HOME, 150},
    {SDL_SCANCODE_END, 151}, {SDL_SCANCODE_PAGEUP, 152}, {SDL_SCANCODE_PAGEDOWN, 153},
    {SDL_SCANCODE_F1, 155}, {SDL_SCANCODE_F5, 159}, {SDL_SCANCODE_F12, 166},
    {SDL_SCANCODE_F13, 167}, {SDL_SCANCODE_F15, 169},
    {SDL_SCANCODE_RSHIFT, 170}, {SDL_SCANCODE_LSHIFT, 171}, {SDL_SCANCODE_RCTRL, 172},
    {SDL_SCANCODE_LCTRL, 173}, {SDL_SCANCODE_RALT, 174}, {SDL_SCANCODE_LALT, 175},
    {SDL_SCANCODE_LGUI, 176}, {SDL_SCANCODE_RGUI, 177},
};

// Keys the engine has no code for.
const SDL_Scancode k_unmapped[] = {SDL_SCANCODE_CAPSLOCK,     SDL_SCANCODE_NUMLOCKCLEAR,   SDL_SCANCODE_SCROLLLOCK,
                                   SDL_SCANCODE_PAUSE,        SDL_SCANCODE_APPLICATION,    SDL_SCANCODE_F16,
                                   SDL_SCANCODE_NONUSBACKSLASH, SDL_SCANCODE_UNKNOWN,      SDL_SCANCODE_AUDIOPLAY};

// Unmapped scancodes and values outside the SDL range (-1 and SDL_NUM_SCANCODES) all map to 0.
TEST(KeyTable, MapsScancodesToEngineCodes) {
    for (const KeyCase& c : k_key_cases)
        EXPECT_EQ(key_code_for_scancode(c.scancode), c.code) << SDL_GetScancodeName(c.scancode);
    for (SDL_Scancode sc : k_unmapped) EXPECT_EQ(key_code_for_scancode(sc), 0) << SDL_GetScancodeName(sc);
    EXPECT_EQ(key_code_for_scancode(static_cast<SDL_Scancode>(-1)), 0);
    EXPECT_EQ(key_code_for_scancode(static_cast<SDL_Scancode>(SDL_NUM_SCANCODES)), 0);
}

// Every scancode's code, 0 included, must be a valid index into key_states, where the event
// handler stores its bits.
TEST(KeyTable, EveryCodeFitsTheKeyStateTable) {
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        const int32_t code = key_code_for_scancode(static_cast<SDL_Scancode>(sc));
        EXPECT_TRUE(code >= 0 && code < k_key_state_count) << sc;
    }
}

// calls() returns the key calls the script received since it was last read, as comma-joined "down
// N" and "up N", and clears them.
class InputEvents : public PlatformFixture {};

// A press sets held and pressed; the release drops held but keeps pressed for the rest of the
// frame.
TEST_F(InputEvents, KeysSetStateBitsAndCallTheScript) {
    for (const KeyCase& c : k_key_cases) {
        send(key_event(c.scancode, true));
        EXPECT_EQ(g_app->key_states[c.code], KEY_HELD | KEY_PRESSED) << c.code;
        send(key_event(c.scancode, false));
        EXPECT_EQ(g_app->key_states[c.code], KEY_PRESSED | KEY_RELEASED) << c.code;
        EXPECT_EQ(calls(), "down " + std::to_string(c.code) + ",up " + std::to_string(c.code));
        // Ending the frame clears both per-frame bits, so a key pressed and released within it has
        // nothing left.
        g_app->end_frame_input();
        EXPECT_EQ(g_app->key_states[c.code], 0);
    }
}

// No call reaches the script and no bit is set anywhere in the table, so unmapped keys do not land
// on code 0 either.
TEST_F(InputEvents, UnmappedKeysDoNothing) {
    for (SDL_Scancode sc : k_unmapped) {
        send(key_event(sc, true));
        send(key_event(sc, false));
    }
    EXPECT_EQ(calls(), "");
    for (int i = 0; i < k_key_state_count; ++i) EXPECT_EQ(g_app->key_states[i], 0) << i;
}

// Only the first down event calls the script; the two repeats (third argument true) add nothing.
TEST_F(InputEvents, RepeatsAreIgnored) {
    send(key_event(SDL_SCANCODE_W, true));
    send(key_event(SDL_SCANCODE_W, true, true));
    send(key_event(SDL_SCANCODE_W, true, true));
    EXPECT_EQ(calls(), "down 119");
    g_app->end_frame_input();
    // A repeat in a later frame does not bring the pressed bit back.
    send(key_event(SDL_SCANCODE_W, true, true));
    EXPECT_EQ(g_app->key_states[119], KEY_HELD);
    send(key_event(SDL_SCANCODE_W, false));
    EXPECT_EQ(calls(), "up 119");
}

TEST_F(InputEvents, LeftAndRightShiftAreTwoKeys) {
    send(key_event(SDL_SCANCODE_LSHIFT, true));
    send(key_event(SDL_SCANCODE_RSHIFT, true));
    send(key_event(SDL_SCANCODE_LSHIFT, false));
    // Left shift is 171 and right shift is 170; releasing one leaves the other held.
    EXPECT_EQ(calls(), "down 171,down 170,up 171");
    EXPECT_TRUE(g_app->is_key_down(170));
    EXPECT_FALSE(g_app->is_key_down(171));
}

// The press event is dropped; the release delivers both calls together and sets pressed and
// released in the same frame.
TEST_F(InputEvents, PrintScreenIsPressedAndReleasedAtItsRelease) {
    send(key_event(SDL_SCANCODE_PRINTSCREEN, true));
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(g_app->key_states[154], 0);
    send(key_event(SDL_SCANCODE_PRINTSCREEN, false));
    EXPECT_EQ(calls(), "down 154,up 154");
    EXPECT_EQ(g_app->key_states[154], KEY_PRESSED | KEY_RELEASED);
}

// Mouse buttons share the key-state table at 178 to 182 and produce the same down and up calls as
// keys.
TEST_F(InputEvents, MouseButtons) {
    const struct {
        Uint8 button;
        int code;
    } cases[] = {{SDL_BUTTON_LEFT, 178}, {SDL_BUTTON_RIGHT, 179}, {SDL_BUTTON_MIDDLE, 180},
                 {SDL_BUTTON_X1, 181},   {SDL_BUTTON_X2, 182}};
    for (const auto& c : cases) {
        SDL_Event e;
        // SDL_zero clears the event, so only the type and button are set.
        SDL_zero(e);
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = c.button;
        send(e);
        EXPECT_EQ(g_app->key_states[c.code], KEY_HELD | KEY_PRESSED);
        e.type = SDL_MOUSEBUTTONUP;
        send(e);
        EXPECT_EQ(g_app->key_states[c.code], KEY_PRESSED | KEY_RELEASED);
        EXPECT_EQ(calls(), "down " + std::to_string(c.code) + ",up " + std::to_string(c.code));
    }
    SDL_Event other;
    SDL_zero(other);
    other.type = SDL_MOUSEBUTTONDOWN;
    // Button 6 has no code and is ignored.
    other.button.button = 6;
    send(other);
    EXPECT_EQ(calls(), "");
}

// 183 is wheel up and 184 is wheel down, each pressed and released by one event; a flipped
// direction swaps them, and the fractional preciseY counts when y is 0.
TEST_F(InputEvents, WheelStepsPressAndReleaseAtOnce) {
    const struct {
        Sint32 y;
        float precise;
        Uint32 direction;
        const char* expected;
    } cases[] = {
        {1, 1.0f, SDL_MOUSEWHEEL_NORMAL, "down 183,up 183"},
        {-2, -2.0f, SDL_MOUSEWHEEL_NORMAL, "down 184,up 184"},
        {1, 1.0f, SDL_MOUSEWHEEL_FLIPPED, "down 184,up 184"},
        // A fraction of a notch (smooth scrolling) still counts.
        {0, 0.25f, SDL_MOUSEWHEEL_NORMAL, "down 183,up 183"},
        // Horizontal scrolling only.
        {0, 0.0f, SDL_MOUSEWHEEL_NORMAL, ""},
    };
    for (const auto& c : cases) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_MOUSEWHEEL;
        // Every case has a horizontal move of 1; only the last case has no vertical part.
        e.wheel.x = 1;
        e.wheel.y = c.y;
        e.wheel.preciseY = c.precise;
        e.wheel.direction = c.direction;
        send(e);
        EXPECT_EQ(calls(), c.expected) << c.y << " " << c.precise;
        g_app->end_frame_input();
    }
    // With preciseY left at 0, the whole-notch y alone still gives wheel up.
    SDL_Event up;
    SDL_zero(up);
    up.type = SDL_MOUSEWHEEL;
    up.wheel.y = 1;
    send(up);
    EXPECT_EQ(g_app->key_states[183], KEY_PRESSED | KEY_RELEASED);
}

// Deltas sum every move in the frame from the previous position, starting at 0,0: 0 to 100 then
// 100 to 90 gives 90, and 0 to 50 then 50 to 70 gives 70. end_frame_input resets them, so 90,70 to
// 95,60 gives 5,-10.
TEST_F(InputEvents, MouseMotionKeepsPositionAndFrameDeltas) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 100;
    e.motion.y = 50;
    send(e);
    EXPECT_FLOAT_EQ(g_app->mouse_x, 100.0f);
    EXPECT_FLOAT_EQ(g_app->mouse_y, 50.0f);
    e.motion.x = 90;
    e.motion.y = 70;
    send(e);
    EXPECT_FLOAT_EQ(g_app->mouse_x, 90.0f);
    EXPECT_FLOAT_EQ(g_app->mouse_y, 70.0f);
    EXPECT_FLOAT_EQ(g_app->mouse_dx, 90.0f);
    EXPECT_FLOAT_EQ(g_app->mouse_dy, 70.0f);
    g_app->end_frame_input();
    e.motion.x = 95;
    e.motion.y = 60;
    send(e);
    EXPECT_FLOAT_EQ(g_app->mouse_dx, 5.0f);
    EXPECT_FLOAT_EQ(g_app->mouse_dy, -10.0f);

    // An event where the pointer already was (the window came up or was
    // raised under a resting pointer) is no movement: a position that a
    // script set stays, and no delta is added.
    g_app->end_frame_input();
    g_app->mouse_x = 5.0f;
    g_app->mouse_y = 6.0f;
    send(e);
    EXPECT_FLOAT_EQ(g_app->mouse_x, 5.0f);
    EXPECT_FLOAT_EQ(g_app->mouse_y, 6.0f);
    EXPECT_FLOAT_EQ(g_app->mouse_dx, 0.0f);
    EXPECT_FLOAT_EQ(g_app->mouse_dy, 0.0f);
    // Then the pointer moves: the delta counts from where it was.
    e.motion.x = 97;
    send(e);
    EXPECT_FLOAT_EQ(g_app->mouse_x, 97.0f);
    EXPECT_FLOAT_EQ(g_app->mouse_y, 60.0f);
    EXPECT_FLOAT_EQ(g_app->mouse_dx, 2.0f);
}

// SDL_QUIT and a window close event both set quit_requested to 1.
TEST_F(InputEvents, QuitAndCloseSetTheQuitFlag) {
    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_QUIT;
    send(quit);
    EXPECT_EQ(g_app->quit_requested, 1);
    g_app->quit_requested = 0;
    send(window_event(SDL_WINDOWEVENT_CLOSE));
    EXPECT_EQ(g_app->quit_requested, 1);
}

// release_held_keys acts only while the window is inactive. It sends one up call per held key and
// leaves only the released bit, since end_frame_input already cleared pressed; a second call finds
// nothing held.
TEST_F(InputEvents, FocusLossReleasesHeldKeysOnTheNextFrame) {
    send(key_event(SDL_SCANCODE_A, true));
    send(key_event(SDL_SCANCODE_LCTRL, true));
    EXPECT_EQ(calls(), "down 97,down 173");
    g_app->end_frame_input();
    release_held_keys();
    EXPECT_EQ(calls(), "");  // active: nothing is released

    send(window_event(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_FALSE(platform->is_active());
    release_held_keys();
    EXPECT_EQ(calls(), "up 97,up 173");
    EXPECT_EQ(g_app->key_states[97], KEY_RELEASED);
    release_held_keys();
    EXPECT_EQ(calls(), "");  // released once

    send(window_event(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_TRUE(platform->is_active());
    EXPECT_FALSE(platform->is_minimized());
}

// A minimised window is also inactive.
TEST_F(InputEvents, MinimisedFramesKeepTheirPressedBits) {
    send(window_event(SDL_WINDOWEVENT_MINIMIZED));
    EXPECT_TRUE(platform->is_minimized());
    EXPECT_FALSE(platform->is_active());
    send(key_event(SDL_SCANCODE_B, true));
    send(key_event(SDL_SCANCODE_B, false));
    // A minimised frame renders nothing and clears no per-frame bits.
    render_pass(false);
    EXPECT_EQ(g_app->key_states[98], KEY_PRESSED | KEY_RELEASED);

    // Restoring makes the window active again.
    send(window_event(SDL_WINDOWEVENT_RESTORED));
    EXPECT_FALSE(platform->is_minimized());
    EXPECT_TRUE(platform->is_active());
}

}  // namespace
}  // namespace me
