// The application state: run and quit flags, the frame clock, the screen
// size, the key-state table, pointer positions, text colours and the
// engine's own xorshift128 random generator.
#pragma once
#include <cstdint>

#include "core/array.h"

namespace me {

enum : int { KEY_STATE_COUNT = 213 };
enum KeyStateBits : uint8_t { KEY_PRESSED = 1, KEY_RELEASED = 2, KEY_HELD = 4 };

struct Xorshift128 {
    uint32_t x = 123456789, y = 362436069, z = 521288629, w = 88675123;
    // Seeds from a 32-bit value the way the engine seeds from the clock.
    void seed_from_clock(uint32_t clock_ms);
    uint32_t next();
    // low + upper 32 bits of (high - low + 1) * next(), in [low, high].
    int32_t int_in_range(int32_t low, int32_t high);
    // low + f * (high - low), f = upper 32 bits of (next() * 16777217) * 2^-24.
    float float_in_range(float low, float high);
};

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
    Array<uint8_t> key_states;  // exactly KEY_STATE_COUNT entries
    float mouse_x = 0, mouse_y = 0;
    float mouse_dx = 0, mouse_dy = 0;
    Pointer touches[4];  // pointers 2 to 5
    float text_colors[10][4];
    Xorshift128 random;

    bool is_key_down(int code) const { return valid(code) && (key_states[code] & KEY_HELD); }
    bool was_key_pressed(int code) const { return valid(code) && (key_states[code] & KEY_PRESSED); }
    bool was_key_released(int code) const { return valid(code) && (key_states[code] & KEY_RELEASED); }
    // Clears the pressed/released bits of every key and the mouse deltas.
    void end_frame_input();
    static bool valid(int code) { return code >= 0 && code < KEY_STATE_COUNT; }
};

extern AppState* g_app;

// Draws from the application state's generator.
int32_t random_int_in_range(int32_t low, int32_t high);
float random_float_in_range(float low, float high);

}  // namespace me
