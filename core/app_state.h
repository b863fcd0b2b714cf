// The application state: run and quit flags, the frame clock, the screen
// size, the key-state table, pointer positions and the engine's own random
// generator.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/key_codes.h"
#include "core/random.h"

namespace me {

// One state byte per key code.
constexpr int k_key_state_count = KEY_COUNT;
enum KeyStateBits : uint8_t { KEY_PRESSED = 1, KEY_RELEASED = 2, KEY_HELD = 4 };

struct Pointer {
    float x = 0, y = 0;
};

class AppState {
public:
    AppState();

    uint8_t running = 0;
    uint8_t quit_requested = 0;
    uint32_t clock_ms = 0;
    int32_t screen_width = 0;
    int32_t screen_height = 0;
    Array<uint8_t> key_states;  // exactly k_key_state_count entries
    float mouse_x = 0, mouse_y = 0;
    float mouse_dx = 0, mouse_dy = 0;
    Pointer touches[4];  // pointers 2 to 5
    Xorshift128 random;  // seeded from the clock

    bool is_key_down(int code) const { return valid(code) && (key_states[code] & KEY_HELD); }
    bool was_key_pressed(int code) const { return valid(code) && (key_states[code] & KEY_PRESSED); }
    bool was_key_released(int code) const { return valid(code) && (key_states[code] & KEY_RELEASED); }
    // Clears the pressed/released bits of every key and the mouse deltas.
    void end_frame_input();
    static bool valid(int code) { return code >= 0 && code < k_key_state_count; }
};

extern AppState* g_app;

// Draws from the application state's generator.
int32_t random_int_in_range(int32_t low, int32_t high);
float random_float_in_range(float low, float high);

}  // namespace me
