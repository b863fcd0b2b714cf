// Script classes "RandomGenerator" and "PerlinNoise". Both objects are built
// in place inside their instance's user data; natives check their own
// arguments (no VM parameter check).
#include "core/clock.h"
#include "core/math.h"
#include "core/random.h"
#include "core/natives.h"
#include "core/binding.h"

namespace me {

namespace {

// ---------------------------------------------------------------------------
// RandomGenerator

SQInteger random_generator_constructor(HSQUIRRELVM v) {
    // Slot 1 is the instance, so script arguments start at slot 2. A count of 0 seeds from the
    // clock, 1 takes a single seed, and 2 or more reads four words from slots 2 to 5.
    const SQInteger n = arg_count(v);
    uint32_t words[4] = {0, 0, 0, 0};
    if (n == 1) {
        if (!read_number_as_word(v, 2, &words[0])) return script_error(v, k_expecting_integer);
    } else if (n >= 2) {
        for (int i = 0; i < 4; ++i)
            if (!read_number_as_word(v, 2 + i, &words[i])) return script_error(v, k_expecting_integer);
    }
    // All arguments are checked before the object is built in the user data, so a bad argument
    // leaves nothing constructed.
    RandomGeneratorObject* g = construct_in_place_object<RandomGeneratorObject>(v);
    if (!g) return SQ_ERROR;
    // Every seeding path goes through seed_words, so a zero word takes its default here, unlike
    // set_seed.
    if (n == 0) g->seed_from_clock(clock_ms());
    else if (n == 1) g->seed(words[0]);
    else g->seed_words(words[0], words[1], words[2], words[3]);
    // A constructor pushes no value, hence 0.
    return 0;
}

SQInteger random_generator_get_random_int(HSQUIRRELVM v) {
    RandomGeneratorObject* g = check_self<RandomGeneratorObject>(v);
    if (!g) return SQ_ERROR;
    int32_t min = 0, max = 0;
    // Both bounds are inclusive. No order check is made here, unlike get_random_float.
    if (!read_number_as_int(v, 2, &min) || !read_number_as_int(v, 3, &max)) return script_error(v, k_expecting_integer);
    // Each call advances the generator by one step.
    sq_pushinteger(v, g->int_in_range(min, max));
    return 1;
}

SQInteger random_generator_get_random_float(HSQUIRRELVM v) {
    RandomGeneratorObject* g = check_self<RandomGeneratorObject>(v);
    if (!g) return SQ_ERROR;
    // Without arguments the result is a float in [0, 1].
    if (arg_count(v) == 0) {
        sq_pushfloat(v, g->unit_float());
        return 1;
    }
    float min = 0.0f, max = 0.0f;
    if (!read_float(v, 2, &min) || !read_float(v, 3, &max)) return script_error(v, k_expecting_float);
    // Equal bounds are allowed and return min. Only min > max is rejected.
    if (min > max) return script_error(v, k_expecting_ordered_range);
    sq_pushfloat(v, g->float_in_range(min, max));
    return 1;
}

SQInteger random_generator_get_seed(HSQUIRRELVM v) {
    RandomGeneratorObject* g = check_self<RandomGeneratorObject>(v);
    if (!g) return SQ_ERROR;
    int32_t index = 0;
    // Indexes 1 to 3 select y, z and w. Any other value, negative included, reads x.
    if (!read_number_as_int(v, 2, &index)) return script_error(v, k_expecting_integer);
    // A 32-bit word, returned sign-extended like every 32-bit value.
    sq_pushinteger(v, static_cast<int32_t>(g->get_word(index)));
    return 1;
}

SQInteger random_generator_set_seed(HSQUIRRELVM v) {
    RandomGeneratorObject* g = check_self<RandomGeneratorObject>(v);
    if (!g) return SQ_ERROR;
    // Exactly four words are needed, and they are stored as given.
    uint32_t w[4];
    for (int i = 0; i < 4; ++i)
        if (!read_number_as_word(v, 2 + i, &w[i])) return script_error(v, k_expecting_integer);
    g->set_state(w[0], w[1], w[2], w[3]);
    return 0;
}

const NativeDef k_random_generator_natives[] = {
    {"constructor", random_generator_constructor, 0, nullptr},
    {"get_random_int", random_generator_get_random_int, 0, nullptr},
    {"get_random_float", random_generator_get_random_float, 0, nullptr},
    {"get_seed", random_generator_get_seed, 0, nullptr},
    {"set_seed", random_generator_set_seed, 0, nullptr},
};

// ---------------------------------------------------------------------------
// PerlinNoise

SQInteger perlin_noise_constructor(HSQUIRRELVM v) {
    // A seed argument is taken when present, otherwise the clock seed is used. Arguments beyond
    // the first are not read.
    uint32_t seed = 0;
    if (arg_count(v) >= 1) {
        if (!read_number_as_word(v, 2, &seed)) return script_error(v, k_expecting_integer);
    } else {
        seed = clock_seed(clock_ms());
    }
    PerlinNoiseObject* p = construct_in_place_object<PerlinNoiseObject>(v);
    if (!p) return SQ_ERROR;
    // The object's constructor already built the table from seed 0. This rebuilds it from the
    // chosen seed.
    p->build_permutation(seed);
    return 0;
}

SQInteger perlin_noise_noise1(HSQUIRRELVM v) {
    PerlinNoiseObject* p = check_self<PerlinNoiseObject>(v);
    if (!p) return SQ_ERROR;
    float x = 0.0f;
    // Reads x from slot 2 and pushes the noise value.
    if (!read_float(v, 2, &x)) return script_error(v, k_expecting_float);
    sq_pushfloat(v, p->noise1(x));
    return 1;
}

const NativeDef k_perlin_noise_natives[] = {
    {"constructor", perlin_noise_constructor, 0, nullptr},
    {"noise1", perlin_noise_noise1, 0, nullptr},
};

}  // namespace

void register_random_classes() {
    // The object's size is passed because both classes are constructed in place inside the
    // instance's user data.
    ScriptObject generator =
        register_engine_class(RandomGeneratorObject::class_record, sizeof(RandomGeneratorObject));
    register_natives(generator, k_random_generator_natives);
    ScriptObject noise = register_engine_class(PerlinNoiseObject::class_record, sizeof(PerlinNoiseObject));
    register_natives(noise, k_perlin_noise_natives);
}

}  // namespace me
