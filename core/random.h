// Script-owned random generators (xorshift128 with their own state) and
// one-dimensional Perlin noise over a seeded permutation. Both live inside
// the user data of their script instances ("RandomGenerator", "PerlinNoise").
#pragma once
#include <cstdint>

#include "core/object.h"

namespace me {

// The mappings of a 32-bit xorshift output shared by every generator:
// an integer in [min, max] (count = ((max - min) mod 2^32) + 1 as a 33-bit
// number, result min + ((count x output) >> 32), wrapped to 32 bits; no
// check orders min and max), and a unit float in [0, 1] with 1.0 reachable
// (((output x 16777217) >> 32) x 2^-24).
int32_t random_output_to_int(uint32_t output, int32_t min, int32_t max);
float random_output_to_unit_float(uint32_t output);

class RandomGeneratorObject : public GameObject {
    ME_DECLARE_CLASS()
public:
    static constexpr uint32_t kDefaultX = 123456789u;
    static constexpr uint32_t kDefaultY = 362436069u;
    static constexpr uint32_t kDefaultZ = 521288629u;
    static constexpr uint32_t kDefaultW = 88675123u;

    uint32_t x = kDefaultX, y = kDefaultY, z = kDefaultZ, w = kDefaultW;

    // b = clock x 1234567123 + 7654321, then seed(b).
    void seed_from_clock(uint32_t clock_ms);
    // x = s, y = s + s/8, z = s + s/32, w = s x 129 (unsigned 32-bit); a
    // word that comes out 0 takes its construction default.
    void seed(uint32_t s);
    // Each word takes its value, or its construction default when 0.
    void seed_words(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
    // Stores the four words as given (zeros included: an all-zero state
    // yields 0 forever).
    void set_state(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
    // 1 gives y, 2 gives z, 3 gives w, any other index gives x.
    uint32_t get_word(int32_t index) const;

    // One xorshift128 step; the new w.
    uint32_t next();
    int32_t random_int(int32_t min, int32_t max) { return random_output_to_int(next(), min, max); }
    float random_unit_float() { return random_output_to_unit_float(next()); }
    float random_float(float min, float max) { return min + random_unit_float() * (max - min); }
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

// Registers the "RandomGenerator" and "PerlinNoise" script classes.
void register_random_classes();

}  // namespace me
