// The application state: run and quit flags, the frame clock, the screen
// size, the key-state table, pointer positions, text colours and the
// engine's own xorshift128 random generator.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/key_codes.h"

namespace me {

// One state byte per key code.
constexpr int k_key_state_count = KEY_COUNT;
enum KeyStateBits : uint8_t { KEY_PRESSED = 1, KEY_RELEASED = 2, KEY_HELD = 4 };

// Maps one generator output to an integer in [min, max]: count =
// ((max - min) mod 2^32) + 1 as a 33-bit number, result min + ((count x
// output) >> 32), wrapped to 32 bits (no check orders min and max).
int32_t random_output_to_int(uint32_t output, int32_t min, int32_t max);
// ((output x 16777217) >> 32) x 2^-24: a float in [0, 1], 1.0 reachable.
float random_output_to_unit_float(uint32_t output);

// The engine's xorshift128 generator (also the state of script
// RandomGenerator objects).
struct Xorshift128 {
    static constexpr uint32_t k_default_x = 123456789u;
    static constexpr uint32_t k_default_y = 362436069u;
    static constexpr uint32_t k_default_z = 521288629u;
    static constexpr uint32_t k_default_w = 88675123u;
    uint32_t x = k_default_x, y = k_default_y, z = k_default_z, w = k_default_w;

    // s = clock x 1234567123 + 7654321, then seed(s).
    void seed_from_clock(uint32_t clock_ms);
    // x = s, y = s + s/8, z = s + s/32, w = s x 129 (unsigned 32-bit); a
    // word that comes out 0 takes its default.
    void seed(uint32_t s);
    // Each word takes its value, or its default when 0.
    void seed_words(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
    // One step; the new w.
    uint32_t next();
    int32_t int_in_range(int32_t low, int32_t high) { return random_output_to_int(next(), low, high); }
    // low + f * (high - low) with f from random_output_to_unit_float.
    float float_in_range(float low, float high) { return low + random_output_to_unit_float(next()) * (high - low); }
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
    Array<uint8_t> key_states;  // exactly k_key_state_count entries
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
    static bool valid(int code) { return code >= 0 && code < k_key_state_count; }
};

extern AppState* g_app;

// Draws from the application state's generator.
int32_t random_int_in_range(int32_t low, int32_t high);
float random_float_in_range(float low, float high);

}  // namespace me
