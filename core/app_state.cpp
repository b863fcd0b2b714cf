#include "core/app_state.h"

#include "core/clock.h"

namespace me {

AppState* g_app = nullptr;

int32_t random_output_to_int(uint32_t output, int32_t min, int32_t max) {
    const uint64_t count = static_cast<uint64_t>(static_cast<uint32_t>(max) - static_cast<uint32_t>(min)) + 1;
    const uint32_t offset = static_cast<uint32_t>((count * output) >> 32);
    return static_cast<int32_t>(static_cast<uint32_t>(min) + offset);
}

float random_output_to_unit_float(uint32_t output) {
    const uint32_t hi = static_cast<uint32_t>((static_cast<uint64_t>(output) * 16777217ull) >> 32);
    return static_cast<float>(hi) * (1.0f / 16777216.0f);
}

void Xorshift128::seed_from_clock(uint32_t t) { seed(t * 1234567123u + 7654321u); }

void Xorshift128::seed(uint32_t s) { seed_words(s, s + (s >> 3), s + (s >> 5), s * 129u); }

void Xorshift128::seed_words(uint32_t nx, uint32_t ny, uint32_t nz, uint32_t nw) {
    x = nx ? nx : k_default_x;
    y = ny ? ny : k_default_y;
    z = nz ? nz : k_default_z;
    w = nw ? nw : k_default_w;
}

uint32_t Xorshift128::next() {
    const uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
}

AppState::AppState() {
    key_states.resize(k_key_state_count);
    for (auto& c : text_colors)
        for (float& v : c) v = 1.0f;
    random.seed_from_clock(me::clock_ms());
}

void AppState::end_frame_input() {
    mouse_dx = 0;
    mouse_dy = 0;
    for (int i = 0; i < k_key_state_count; ++i) key_states[i] &= static_cast<uint8_t>(~(KEY_PRESSED | KEY_RELEASED));
}

int32_t random_int_in_range(int32_t low, int32_t high) { return g_app->random.int_in_range(low, high); }
float random_float_in_range(float low, float high) { return g_app->random.float_in_range(low, high); }

}  // namespace me
