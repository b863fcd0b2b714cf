#include "core/app_state.h"

#include "core/clock.h"

namespace me {

AppState* g_app = nullptr;

void Xorshift128::seed_from_clock(uint32_t t) {
    const uint32_t s = t * 1234567123u + 7654321u;
    x = s ? s : 123456789u;
    const uint32_t sy = s + (s >> 3);
    y = sy ? sy : 362436069u;
    const uint32_t sz = s + (s >> 5);
    z = sz ? sz : 521288629u;
    const uint32_t sw = s * 129u;
    w = sw ? sw : 88675123u;
}

uint32_t Xorshift128::next() {
    const uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
}

int32_t Xorshift128::int_in_range(int32_t low, int32_t high) {
    // ((high - low) mod 2^32) + 1 as a 33-bit count: (0, -1) spans every
    // 32-bit value, and a reversed range wraps rather than overflowing.
    const uint64_t span = static_cast<uint64_t>(static_cast<uint32_t>(high) - static_cast<uint32_t>(low)) + 1u;
    const uint32_t r = next();
    const uint32_t offset = static_cast<uint32_t>((span * r) >> 32);
    return static_cast<int32_t>(static_cast<uint32_t>(low) + offset);
}

float Xorshift128::float_in_range(float low, float high) {
    const uint32_t r = next();
    const uint32_t hi = static_cast<uint32_t>((static_cast<uint64_t>(r) * 16777217ull) >> 32);
    const float f = static_cast<float>(hi) * (1.0f / 16777216.0f);
    return low + f * (high - low);
}

AppState::AppState() {
    key_states.resize(KEY_STATE_COUNT);
    for (auto& c : text_colors)
        for (float& v : c) v = 1.0f;
    random.seed_from_clock(me::clock_ms());
}

void AppState::end_frame_input() {
    mouse_dx = 0;
    mouse_dy = 0;
    for (int i = 0; i < KEY_STATE_COUNT; ++i) key_states[i] &= static_cast<uint8_t>(~(KEY_PRESSED | KEY_RELEASED));
}

int32_t random_int_in_range(int32_t low, int32_t high) { return g_app->random.int_in_range(low, high); }
float random_float_in_range(float low, float high) { return g_app->random.float_in_range(low, high); }

}  // namespace me
