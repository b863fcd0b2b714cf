#include "core/random.h"

#include "core/math.h"

namespace me {

ME_DEFINE_CLASS(RandomGeneratorObject, "RandomGeneratorObject", "RandomGenerator", &GameObject::class_record);
ME_DEFINE_CLASS(PerlinNoiseObject, "PerlinNoiseObject", "PerlinNoise", &GameObject::class_record);

// ---------------------------------------------------------------------------
// RandomGeneratorObject

static uint32_t clock_seed(uint32_t clock_ms) { return clock_ms * 1234567123u + 7654321u; }

void RandomGeneratorObject::set_state(uint32_t nx, uint32_t ny, uint32_t nz, uint32_t nw) {
    x = nx;
    y = ny;
    z = nz;
    w = nw;
}

uint32_t RandomGeneratorObject::get_word(int32_t index) const {
    switch (index) {
        case 1: return y;
        case 2: return z;
        case 3: return w;
        default: return x;
    }
}

// ---------------------------------------------------------------------------
// PerlinNoiseObject

namespace {

// The x components of the twelve gradient directions (1, 1, 0), (-1, 1, 0),
// (1, -1, 0), (-1, -1, 0), (1, 0, 1), (-1, 0, 1), (1, 0, -1), (-1, 0, -1),
// (0, 1, 1), (0, -1, 1), (0, 1, -1), (0, -1, -1).
const float k_gradient_x[12] = {1, -1, 1, -1, 1, -1, 1, -1, 0, 0, 0, 0};

}  // namespace

PerlinNoiseObject::PerlinNoiseObject() { build_permutation(0); }

uint32_t PerlinNoiseObject::seed_for_clock(uint32_t clock_ms) { return clock_seed(clock_ms); }

void PerlinNoiseObject::build_permutation(uint32_t s) {
    seed = s;
    for (int i = 0; i < 256; ++i) perm[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 256; ++i) {
        seed = seed * 214013u + 2531011u;
        const int j = static_cast<int>((seed >> 16) & 255);
        const uint8_t t = perm[i];
        perm[i] = perm[j];
        perm[j] = t;
    }
    for (int i = 0; i < 256; ++i) perm[256 + i] = perm[i];
}

float PerlinNoiseObject::noise1(float x) const {
    // Whole part toward minus infinity the engine's way: truncate x, or x - 1
    // for negative x (so f is 1 at negative whole numbers). Out-of-range
    // values saturate.
    const int32_t i = x >= 0.0f ? saturate_float_to_int32(x) : saturate_float_to_int32(x - 1.0f);
    const float f = x - static_cast<float>(i);
    const int k = i & 255;
    const float g0 = k_gradient_x[perm[k] % 12];
    const float g1 = k_gradient_x[perm[k + 1] % 12];
    const float a = f * g0;
    const float b = (f - 1.0f) * g1;
    const float fade = f * f * f * (f * (6.0f * f - 15.0f) + 10.0f);
    return a + fade * (b - a);
}

}  // namespace me
