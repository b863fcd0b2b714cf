/*
 * Builds the one global application state, seeded from the clock, and clears per-frame input; the
 * free random helpers draw through g_app.
 */
#include "core/app_state.h"

#include "core/clock.h"

namespace me {

AppState* g_app = nullptr;

AppState::AppState() {
    key_states.resize(k_key_state_count);
    random.seed_from_clock(me::clock_ms());
}

void AppState::end_frame_input() {
    mouse_dx = 0;
    mouse_dy = 0;
    // Only the HELD bit survives, so a press or release reads true until the frame ends.
    for (int i = 0; i < k_key_state_count; ++i) key_states[i] &= static_cast<uint8_t>(~(KEY_PRESSED | KEY_RELEASED));
}

int32_t random_int_in_range(int32_t low, int32_t high) { return g_app->random.int_in_range(low, high); }
float random_float_in_range(float low, float high) { return g_app->random.float_in_range(low, high); }

}  // namespace me
