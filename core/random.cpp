/*
 * Implements the xorshift128 generator, its mappings from one raw output to an integer range or a
 * unit float, and the seeded permutation behind one-dimensional Perlin noise. Seeding spreads one
 * 32-bit seed over four words and replaces any zero word with its default. next() moves the words
 * down one place and computes a new w, which the mapping functions then consume. The noise object
 * builds its 512-entry table once per seed, and noise1 only reads it.
 */
#include "core/random.h"

#include "core/math.h"

namespace me {

ME_DEFINE_CLASS(RandomGeneratorObject, "RandomGeneratorObject", "RandomGenerator", &GameObject::class_record);
ME_DEFINE_CLASS(PerlinNoiseObject, "PerlinNoiseObject", "PerlinNoise", &GameObject::class_record);

// ---------------------------------------------------------------------------
// The generator

uint32_t clock_seed(uint32_t clock_ms) { return clock_ms * 1234567123u + 7654321u; }

int32_t random_output_to_int(uint32_t output, int32_t min, int32_t max) {
    const uint64_t count = static_cast<uint64_t>(static_cast<uint32_t>(max) - static_cast<uint32_t>(min)) + 1;
    // Multiplying by the count in 64 bits and keeping the high half scales output into [0, count)
    // without a modulo. Example: min 1, max 6 gives count 6, and output 0x80000000 gives (6 x
    // 2^31) >> 32 = 3, so the result is 4.
    const uint32_t offset = static_cast<uint32_t>((count * output) >> 32);
    return static_cast<int32_t>(static_cast<uint32_t>(min) + offset);
}

float random_output_to_unit_float(uint32_t output) {
    // The top output 0xFFFFFFFF gives (2^56 + 2^32 - 2^24 - 1) >> 32 = 2^24, which becomes exactly
    // 1.0. Output 0 gives 0.0.
    const uint32_t hi = static_cast<uint32_t>((static_cast<uint64_t>(output) * 16777217ull) >> 32);
    return static_cast<float>(hi) * (1.0f / 16777216.0f);
}

void Xorshift128::seed_from_clock(uint32_t clock_ms) { seed(clock_seed(clock_ms)); }

// Example: s = 8 gives x 8, y 9, z 8 and w 1032. A seed of 0 gives four zero words, and each of
// them falls back to its default.
void Xorshift128::seed(uint32_t s) { seed_words(s, s + (s >> 3), s + (s >> 5), s * 129u); }

void Xorshift128::seed_words(uint32_t nx, uint32_t ny, uint32_t nz, uint32_t nw) {
    x = nx ? nx : k_default_x;
    y = ny ? ny : k_default_y;
    z = nz ? nz : k_default_z;
    w = nw ? nw : k_default_w;
}

uint32_t Xorshift128::next() {
    // t must come from the old x before the words shift down, because x is overwritten on the next
    // line.
    const uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ t ^ (t >> 8);
    return w;
}

// ---------------------------------------------------------------------------
// RandomGeneratorObject

void RandomGeneratorObject::set_state(uint32_t nx, uint32_t ny, uint32_t nz, uint32_t nw) {
    // Unlike seed_words, zeros are not replaced here.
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

void PerlinNoiseObject::build_permutation(uint32_t s) {
    seed = s;
    // Fills the identity permutation, then swaps each slot with one picked by bits 16 to 23 of a
    // linear congruential step. The member seed is left at the final step's value.
    for (int i = 0; i < 256; ++i) perm[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 256; ++i) {
        seed = seed * 214013u + 2531011u;
        const int j = static_cast<int>((seed >> 16) & 255);
        const uint8_t t = perm[i];
        perm[i] = perm[j];
        perm[j] = t;
    }
    // The second copy lets perm[k + 1] read index 256 when k is 255, which wraps to perm[0] and
    // gives period 256.
    for (int i = 0; i < 256; ++i) perm[256 + i] = perm[i];
}

float PerlinNoiseObject::noise1(float x) const {
    // Whole part toward minus infinity the engine's way: truncate x, or x - 1
    // for negative x (so f is 1 at negative whole numbers). Out-of-range
    // values saturate.
    const int32_t i = x >= 0.0f ? saturate_float_to_int32(x) : saturate_float_to_int32(x - 1.0f);
    const float f = x - static_cast<float>(i);
    // The mask also maps negative i into 0 to 255. Example: -3 & 255 = 253.
    const int k = i & 255;
    const float g0 = k_gradient_x[perm[k] % 12];
    const float g1 = k_gradient_x[perm[k + 1] % 12];
    const float a = f * g0;
    const float b = (f - 1.0f) * g1;
    // The quintic fade is 0 at f = 0 and 1 at f = 1. That makes the result a = 0 at one end and b
    // = 0 at the other. At f = 0.5 the fade is 0.5, so the result is (0.5 x g0 - 0.5 x g1) / 2.
    const float fade = f * f * f * (f * (6.0f * f - 15.0f) + 10.0f);
    return a + fade * (b - a);
}

}  // namespace me
