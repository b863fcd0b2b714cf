// Script-owned random generators (xorshift128 with their own state) and
// one-dimensional Perlin noise over a seeded permutation. Both live inside
// the user data of their script instances ("RandomGenerator", "PerlinNoise").
#pragma once
#include <cstdint>

#include "core/app_state.h"
#include "core/object.h"

namespace me {

class RandomGeneratorObject : public GameObject, public Xorshift128 {
    ME_DECLARE_CLASS()
public:
    // Stores the four words as given (zeros included: an all-zero state
    // yields 0 forever).
    void set_state(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
    // 1 gives y, 2 gives z, 3 gives w, any other index gives x.
    uint32_t get_word(int32_t index) const;

    int32_t random_int(int32_t min, int32_t max) { return int_in_range(min, max); }
    float random_unit_float() { return random_output_to_unit_float(next()); }
    float random_float(float min, float max) { return float_in_range(min, max); }
};

class PerlinNoiseObject : public GameObject {
    ME_DECLARE_CLASS()
public:
    uint8_t perm[512];
    uint32_t seed = 0;

    PerlinNoiseObject();
    // The seed used when none is given: clock x 1234567123 + 7654321.
    static uint32_t seed_for_clock(uint32_t clock_ms);
    // Builds the permutation from `seed` (the seed advances as it is used).
    void build_permutation(uint32_t seed);
    // One-dimensional gradient noise: 0 at every whole x, period 256, in
    // [-0.5, 0.5].
    float noise1(float x) const;
};

}  // namespace me
