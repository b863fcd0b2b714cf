// The engine's random generator, xorshift128, with its seeding and its
// mappings to ranges (the engine's own generator in the application state,
// the particles' and the scripts' are all this one), and the two classes
// scripts own: generators with their own state and one-dimensional Perlin
// noise over a seeded permutation. Both live inside the user data of their
// script instances ("RandomGenerator", "PerlinNoise").
#pragma once
#include <cstdint>

#include "core/object.h"

namespace me {

// The seed a clock reading gives, when none is chosen: clock x 1234567123 +
// 7654321 (unsigned 32-bit).
uint32_t clock_seed(uint32_t clock_ms);

// Maps one generator output to an integer in [min, max]: count =
// ((max - min) mod 2^32) + 1 as a 33-bit number, result min + ((count x
// output) >> 32), wrapped to 32 bits (no check orders min and max).
int32_t random_output_to_int(uint32_t output, int32_t min, int32_t max);
// ((output x 16777217) >> 32) x 2^-24: a float in [0, 1], 1.0 reachable.
float random_output_to_unit_float(uint32_t output);

// One generator's state, four words; a new one holds the defaults.
struct Xorshift128 {
    static constexpr uint32_t k_default_x = 123456789u;
    static constexpr uint32_t k_default_y = 362436069u;
    static constexpr uint32_t k_default_z = 521288629u;
    static constexpr uint32_t k_default_w = 88675123u;
    uint32_t x = k_default_x, y = k_default_y, z = k_default_z, w = k_default_w;

    // seed(clock_seed(clock_ms)).
    void seed_from_clock(uint32_t clock_ms);
    // x = s, y = s + s/8, z = s + s/32, w = s x 129 (unsigned 32-bit); a
    // word that comes out 0 takes its default.
    void seed(uint32_t s);
    // Each word takes its value, or its default when 0.
    void seed_words(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
    // One step; the new w.
    uint32_t next();
    int32_t int_in_range(int32_t low, int32_t high) { return random_output_to_int(next(), low, high); }
    float unit_float() { return random_output_to_unit_float(next()); }
    // low + f * (high - low) with f from random_output_to_unit_float.
    float float_in_range(float low, float high) { return low + unit_float() * (high - low); }
};

class RandomGeneratorObject : public GameObject, public Xorshift128 {
    ME_DECLARE_CLASS()
public:
    // Stores the four words as given (zeros included: an all-zero state
    // yields 0 forever).
    void set_state(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
    // 1 gives y, 2 gives z, 3 gives w, any other index gives x.
    uint32_t get_word(int32_t index) const;
};

class PerlinNoiseObject : public GameObject {
    ME_DECLARE_CLASS()
public:
    uint8_t perm[512];
    uint32_t seed = 0;

    PerlinNoiseObject();
    // Builds the permutation from `seed` (the seed advances as it is used).
    void build_permutation(uint32_t seed);
    // One-dimensional gradient noise: 0 at every whole x, period 256, in
    // [-0.5, 0.5].
    float noise1(float x) const;
};

}  // namespace me
