/*
 * Tests the random number helpers: mapping raw 32-bit outputs to integer and float ranges, and the
 * Xorshift128 generator's fixed sequences and seeding. It also covers the RandomGeneratorObject
 * and PerlinNoiseObject state, and the RandomGenerator and PerlinNoise script classes built on
 * them. ScopedClock installs a fixed clock function so clock seeding is reproducible. The pinned
 * sequences make any change to seeding, stepping or range mapping fail here. The script tests run
 * snippets in the fixture's VM and check values, error texts and object lifetime.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/app_state.h"
#include "core/clock.h"
#include "core/object.h"
#include "core/natives.h"
#include "core/random.h"
#include "core/binding.h"
#include "support/scoped_global.h"
#include "support/script_fixture.h"

namespace me {
namespace {

// A clock that always reads 1000, so clock-seeded generators get a known seed.
uint32_t clock_at_1000() { return 1000; }

// Sets the clock for the object's scope and sets nullptr when it ends, so the fixed clock does not
// stay in place after the test.
struct ScopedClock {
    explicit ScopedClock(ClockFn fn) { set_clock(fn); }
    ~ScopedClock() { set_clock(nullptr); }
};

// ---------------------------------------------------------------------------
// The objects on their own

TEST(RandomOutputTest, IntegerRangeUsesA33BitCount) {
    // When min equals max the result is that value whatever the output.
    EXPECT_EQ(random_output_to_int(0xFFFFFFFFu, 5, 5), 5);
    // Output 0 maps to min and 0xFFFFFFFF maps to max, so both ends of the range are reachable.
    EXPECT_EQ(random_output_to_int(0, 1, 6), 1);
    EXPECT_EQ(random_output_to_int(0xFFFFFFFFu, 1, 6), 6);
    // The whole 32-bit range: the output itself, sign-extended.
    EXPECT_EQ(random_output_to_int(0xFFFFFFFFu, 0, -1), -1);
    EXPECT_EQ(random_output_to_int(12345u, 0, -1), 12345);
    // Across the full signed range the count is 2^32, and the midpoint output lands on INT32_MIN +
    // 2^31 = 0.
    EXPECT_EQ(random_output_to_int(0x80000000u, INT32_MIN, INT32_MAX), 0);
    // No check orders min and max: (3 - 5) mod 2^32 + 1 values up from 5.
    EXPECT_EQ(random_output_to_int(0x80000000u, 5, 3), int32_t(5u + 0x7FFFFFFFu));
}

TEST(RandomOutputTest, UnitFloatReachesOne) {
    // Both ends are inclusive: 0 gives exactly 0.0 and the largest output gives exactly 1.0.
    EXPECT_EQ(random_output_to_unit_float(0), 0.0f);
    EXPECT_EQ(random_output_to_unit_float(0xFFFFFFFFu), 1.0f);
    EXPECT_FLOAT_EQ(random_output_to_unit_float(0x80000000u), 0.5f);
}

// The generator's sequences, fixed for good: the engine generator, the
// script generators and the particles all draw these, and games that seed
// them rely on the values they get.
std::string outputs(Xorshift128 g, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::to_string(g.next()) + " ";
    return s;
}

TEST(RandomSequenceTest, KnownSeedsGiveKnownOutputs) {
    // Each seeding call is followed by six outputs from the same g, showing that every seed call
    // fully replaces the earlier state.
    EXPECT_EQ(outputs(Xorshift128(), 6), "3701687786 458299110 2500872618 3633119408 516391518 2377269574 ");
    Xorshift128 g;
    g.seed(1);
    EXPECT_EQ(outputs(g, 6), "2184 129 2184 263169 4196545 4457536 ");
    g.seed(0xDEADBEEFu);
    EXPECT_EQ(outputs(g, 6), "2254744823 1739628513 2609400813 3354011837 1682581411 2280059740 ");
    g.seed_from_clock(1000);
    EXPECT_EQ(outputs(g, 6), "4137413725 4073985607 1040803241 181193561 589051737 1898478419 ");
    g.seed_from_clock(0xFFFFFFFFu);
    EXPECT_EQ(outputs(g, 6), "1719928307 2114778135 1822055880 1863026895 702985024 810767911 ");
    g.seed_words(0, 5, 0, 7);
    EXPECT_EQ(outputs(g, 6), "3656013431 3656017255 1470833276 1470828726 3698961882 1446128239 ");
}

TEST(RandomSequenceTest, KnownSeedGivesKnownDraws) {
    Xorshift128 g;
    g.seed_from_clock(1000);
    std::string s;
    // Six integer draws come before three float draws from one generator, so the float values also
    // depend on the outputs the integer draws used.
    for (int i = 0; i < 6; ++i) s += std::to_string(g.int_in_range(-10, 10)) + " ";
    for (int i = 0; i < 3; ++i) {
        char b[32];
        // %.9g prints enough digits to tell float values apart exactly.
        std::snprintf(b, sizeof b, "%.9g ", g.float_in_range(-1.0f, 1.0f));
        s += b;
    }
    EXPECT_EQ(s, "10 9 -5 -10 -8 -1 -0.965042591 -0.183474422 0.33519721 ");
}

TEST(RandomSequenceTest, TheEngineGeneratorStartsFromTheClock) {
    ScopedClock clock(clock_at_1000);
    AppState app;
    // Points g_app at the local AppState for this test; the free range functions below draw from
    // its generator.
    test::ScopedGlobal<AppState> global(g_app, &app);
    Xorshift128 expected;
    expected.seed_from_clock(1000);
    // outputs copies app.random, so this check leaves the engine generator unadvanced and the
    // draws below start from its first output.
    EXPECT_EQ(outputs(app.random, 6), outputs(expected, 6));
    std::string s = std::to_string(random_int_in_range(0, 99)) + " ";
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", random_float_in_range(2.0f, 5.0f));
    s += b;
    EXPECT_EQ(s, "96 4.8456459");
}

TEST(RandomSequenceTest, XorshiftSeedingAndRanges) {
    Xorshift128 r;
    // With clock value 0 the multiply term vanishes, so x is the added constant 7654321. y is x
    // plus x shifted right by 3, and w is x times 129.
    r.seed_from_clock(0);
    const uint32_t s = 7654321u;
    EXPECT_EQ(r.x, s);
    EXPECT_EQ(r.y, s + (s >> 3));
    EXPECT_EQ(r.w, s * 129u);
    for (int i = 0; i < 1000; ++i) {
        const int32_t v = r.int_in_range(0, 9);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 9);
        ASSERT_EQ(r.int_in_range(5, 5), 5);
        const float f = r.float_in_range(-1.0f, 1.0f);
        ASSERT_GE(f, -1.0f);
        ASSERT_LE(f, 1.0f);
    }
    const int32_t full = r.int_in_range(INT32_MIN, INT32_MAX);
    (void)full;  // the whole 32-bit range is valid
    // Over 200 full-range draws both a negative and a large positive value must appear, so the
    // range is not clipped.
    bool negative = false, large = false;
    for (int i = 0; i < 200; ++i) {
        const int32_t v = r.int_in_range(0, -1);  // every 32-bit value
        negative |= v < 0;
        large |= v > 1000000;
    }
    EXPECT_TRUE(negative && large);
    bool seen[10] = {};
    // Every value 0..9 must turn up in 1000 draws, so neither end of the range is left out.
    for (int i = 0; i < 1000; ++i) seen[r.int_in_range(0, 9)] = true;
    for (bool b : seen) EXPECT_TRUE(b);
}

TEST(RandomSequenceTest, FixedSeedGivesAFixedSequence) {
    Xorshift128 a, b;
    a.seed_from_clock(12345);
    b.seed_from_clock(12345);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a.next(), b.next());
    Xorshift128 c;  // the standard xorshift128 constants
    EXPECT_EQ(c.next(), 3701687786u);
}

TEST(RandomGeneratorObjectTest, Seeding) {
    RandomGeneratorObject g;
    // The default words are the same constants that seed(0) restores below.
    EXPECT_EQ(g.x, 123456789u);
    EXPECT_EQ(g.w, 88675123u);
    // seed(n) sets x, y and z to n and w to n × 129. seed(0) instead restores the default
    // constants, so seeding with zero does not give an all-zero state.
    g.seed(1);
    EXPECT_EQ(g.x, 1u);
    EXPECT_EQ(g.y, 1u);
    EXPECT_EQ(g.z, 1u);
    EXPECT_EQ(g.w, 129u);
    g.seed(0);
    EXPECT_EQ(g.x, 123456789u);
    EXPECT_EQ(g.y, 362436069u);
    EXPECT_EQ(g.z, 521288629u);
    EXPECT_EQ(g.w, 88675123u);
    g.seed_from_clock(1000);  // 1000 x 1234567123 + 7654321 = 1919163369 (mod 2^32)
    EXPECT_EQ(g.x, 1919163369u);
    // y is x + (x >> 3) = 1919163369 + 239895421, and w is x × 129 mod 2^32. This is the same
    // derivation as seed_from_clock(0) above.
    EXPECT_EQ(g.y, 2159058790u);
    EXPECT_EQ(g.z, 1979137224u);
    EXPECT_EQ(g.w, 2758938729u);
    // A zero word passed to seed_words falls back to that word's default constant, while non-zero
    // words are stored as given.
    g.seed_words(0, 5, 0, 7);
    EXPECT_EQ(g.x, 123456789u);
    EXPECT_EQ(g.y, 5u);
    EXPECT_EQ(g.z, 521288629u);
    EXPECT_EQ(g.w, 7u);
    EXPECT_EQ(g.get_word(1), 5u);
    EXPECT_EQ(g.get_word(3), 7u);
    // Indexes outside 0..3, negative ones included, return word 0 rather than failing.
    EXPECT_EQ(g.get_word(7), 123456789u);
    EXPECT_EQ(g.get_word(-1), 123456789u);
}

TEST(RandomGeneratorObjectTest, StepIsXorshift128) {
    RandomGeneratorObject g;
    g.seed(1);
    const uint32_t want[] = {2184, 129, 2184, 263169, 4196545};
    for (uint32_t w : want) EXPECT_EQ(g.next(), w);
    // set_state stores the words as given, with no zero substitution, and an all-zero state keeps
    // producing zero.
    g.set_state(0, 0, 0, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g.next(), 0u);
}

TEST(PerlinNoiseObjectTest, PermutationFromSeed) {
    PerlinNoiseObject p;
    // The table is derived from the seed, which is advanced once per entry.
    p.build_permutation(5);
    const uint8_t want[] = {60, 105, 223, 186, 63, 198, 99, 188};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.perm[i], want[i]) << i;
    EXPECT_EQ(p.seed, 3146403077u);  // the seed advanced 256 times
    bool seen[256] = {};
    // The second half mirrors the first, so the 512-entry table repeats with period 256, and the
    // first half holds every byte value exactly once.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(p.perm[256 + i], p.perm[i]);
        seen[p.perm[i]] = true;
    }
    for (bool s : seen) EXPECT_TRUE(s);
}

TEST(PerlinNoiseObjectTest, Noise) {
    PerlinNoiseObject p;
    p.build_permutation(5);
    // Exact equality holds because these inputs produce values that float represents exactly.
    EXPECT_EQ(p.noise1(0.5f), 0.25f);
    EXPECT_EQ(p.noise1(1.25f), 0.07763671875f);
    EXPECT_EQ(p.noise1(-0.75f), 0.146484375f);
    // Integer positions give 0, including negative ones and ones past 255.
    for (float x : {-300.0f, -2.0f, -1.0f, 0.0f, 3.0f, 255.0f, 1000.0f}) EXPECT_EQ(p.noise1(x), 0.0f) << x;
    // Output stays within [-0.5, 0.5] and repeats with period 256, matching the permutation's
    // period.
    for (float x = -20.0f; x < 20.0f; x += 0.0625f) {
        const float n = p.noise1(x);
        EXPECT_GE(n, -0.5f);
        EXPECT_LE(n, 0.5f);
        EXPECT_EQ(n, p.noise1(x + 256.0f)) << x;  // exact in float over this range
    }
    // Values beyond the integer range neither crash nor trap.
    (void)p.noise1(1e30f);
    (void)p.noise1(-1e30f);
    (void)p.noise1(std::nanf(""));
}

// ---------------------------------------------------------------------------
// The script classes

class RandomScriptTest : public test::ScriptFixture {
protected:
    // The base SetUp runs first so the VM and root table exist before the lookup.
    void SetUp() override {
        ScriptFixture::SetUp();
        // Part of the registered API; registered here when this build's API
        // does not (yet) do it.
        if (root_table().get_named_slot("RandomGenerator").is_null()) register_random_classes();
    }
};

TEST_F(RandomScriptTest, ConstructorSeeds) {
    // Seed 0 gives the four default words, the same as the C++ object.
    EXPECT_EQ(run_int("local r = RandomGenerator(0); return r.get_seed(0)"), 123456789);
    EXPECT_EQ(run_int("local r = RandomGenerator(0); return r.get_seed(1)"), 362436069);
    EXPECT_EQ(run_int("local r = RandomGenerator(0); return r.get_seed(2)"), 521288629);
    EXPECT_EQ(run_int("local r = RandomGenerator(0); return r.get_seed(3)"), 88675123);
    EXPECT_EQ(run_string("local r = RandomGenerator(1); "
                         "return r.get_seed(0) + \",\" + r.get_seed(1) + \",\" + r.get_seed(2) + \",\" + r.get_seed(3)"),
              "1,1,1,129");
    // Index 7 falls back to word 0, which for seed 1 is the seed itself.
    EXPECT_EQ(run_int("return RandomGenerator(1).get_seed(7)"), 1);
    EXPECT_EQ(run_int("return RandomGenerator(2.9).get_seed(3)"), 258);  // 2 x 129
    EXPECT_EQ(run_string("local r = RandomGenerator(0, 5, 0, 7); "
                         "return r.get_seed(0) + \",\" + r.get_seed(1) + \",\" + r.get_seed(2) + \",\" + r.get_seed(3)"),
              "123456789,5,521288629,7");
    // Seeds are 32-bit: wider script integers keep their low 32 bits.
    EXPECT_EQ(run_int("return RandomGenerator(0x100000001).get_seed(3)"), 129);
}

TEST_F(RandomScriptTest, ConstructorSeedsFromTheClock) {
    ScopedClock clock(clock_at_1000);
    EXPECT_EQ(run_int("return RandomGenerator().get_seed(0)"), 1919163369);
    // Words are returned as sign-extended 32-bit values.
    EXPECT_EQ(run_int("return RandomGenerator().get_seed(1)"), int32_t(2159058790u));
    // PerlinNoise() with no argument draws the same noise as PerlinNoise(1919163369), so it seeds
    // with the clock-derived x worked out in the object test.
    EXPECT_EQ(run_bool("local a = PerlinNoise(), b = PerlinNoise(1919163369); "
                       "for (local x = 0.1; x < 20; x += 0.37) if (a.noise1(x) != b.noise1(x)) return false; "
                       "return true"),
              true);
}

TEST_F(RandomScriptTest, SeededDrawsGiveFixedSequences) {
    // get_random_int(1, 6) maps each output into six values, and seed 12345 must keep producing
    // this exact sequence.
    EXPECT_EQ(run_string("local r = RandomGenerator(12345), s = \"\"; "
                         "for (local i = 0; i < 10; i++) s += r.get_random_int(1, 6); return s"),
              "1115133325");
    // get_random_int(0, -1) returns the raw output, so RandomGenerator(1) reproduces the seed(1)
    // sequence from the object test.
    EXPECT_EQ(run_string("local r = RandomGenerator(1), s = \"\"; "
                         "for (local i = 0; i < 5; i++) s += r.get_random_int(0, -1) + \" \"; return s"),
              "2184 129 2184 263169 4196545 ");
    EXPECT_EQ(run_string("local r = RandomGenerator(12345), s = \"\"; "
                         "for (local i = 0; i < 3; i++) s += r.get_random_int(0, -1) + \" \"; return s"),
              "26752379 2863422 27778400 ");
    // With no arguments get_random_float gives a unit-range value; with bounds it scales the next
    // draw into [min, max].
    EXPECT_EQ(run_float("local r = RandomGenerator(42); return r.get_random_float()"), 1.9311904907226562e-05);
    EXPECT_EQ(run_float("local r = RandomGenerator(42); r.get_random_float(); return r.get_random_float(2, 5.0)"),
              2.0000109672546387);
    // Two generators with the same seed draw the same values; drawing from
    // one does not move the other or the engine generator.
    EXPECT_TRUE(run_bool("local a = RandomGenerator(99), b = RandomGenerator(99); a.get_random_int(0, 9); "
                         "b.get_random_int(0, 9); return a.get_random_float() == b.get_random_float()"));
    // Equal bounds return the bound for both int and float draws. For floats, min == max is
    // accepted even though min > max is an error.
    EXPECT_EQ(run_int("return RandomGenerator(7).get_random_int(5, 5)"), 5);
    EXPECT_EQ(run_float("return RandomGenerator(7).get_random_float(3.0, 3.0)"), 3.0);
}

TEST_F(RandomScriptTest, SetSeedStoresWordsAsGiven) {
    // set_seed(0, 0, 0, 0) stores zeros, unlike the constructor with seed 0, so every draw and
    // every word reads 0.
    EXPECT_EQ(run_string("local r = RandomGenerator(5); r.set_seed(0, 0, 0, 0); local s = \"\"; "
                         "for (local i = 0; i < 4; i++) s += r.get_random_int(0, -1) + r.get_seed(i); return s"),
              "0000");
    // Storing the seed(1) words by hand gives the same first output, 2184.
    EXPECT_EQ(run_int("local r = RandomGenerator(5); r.set_seed(1, 1, 1, 129); return r.get_random_int(0, -1)"), 2184);
    // A negative word is stored as its 32-bit pattern and read back sign-extended.
    EXPECT_EQ(run_int("local r = RandomGenerator(5); r.set_seed(1, 2, 3, -1); return r.get_seed(3)"), -1);
}

TEST_F(RandomScriptTest, ArgumentErrors) {
    struct Case {
        const char* src;
        const char* error;
    };
    // Arguments are checked per parameter for count and type, and methods called on the wrong kind
    // of instance or on a plain table are refused by class name. get_random_float also rejects min
    // greater than max.
    const Case cases[] = {
        {"RandomGenerator(\"a\")", "Expecting integer."},
        {"RandomGenerator(1, 2)", "Expecting integer."},
        {"RandomGenerator(1, 2, 3)", "Expecting integer."},
        {"RandomGenerator(1, 2, 3, null)", "Expecting integer."},
        {"RandomGenerator(1).get_random_int(1)", "Expecting integer."},
        {"RandomGenerator(1).get_random_int(\"1\", 2)", "Expecting integer."},
        {"RandomGenerator(1).get_random_float(1.0)", "Expecting float."},
        {"RandomGenerator(1).get_random_float(1.0, [])", "Expecting float."},
        {"RandomGenerator(1).get_random_float(2.0, 1.0)", "Expecting get_random_float( min, max ), min must be < max."},
        {"RandomGenerator(1).get_seed()", "Expecting integer."},
        {"RandomGenerator(1).set_seed(1, 2, 3)", "Expecting integer."},
        {"RandomGenerator.get_random_int.call({}, 1, 2)", "Expecting RandomGeneratorObject"},
        {"RandomGenerator.get_seed.call(PerlinNoise(1), 0)", "Expecting RandomGeneratorObject"},
        {"PerlinNoise(\"x\")", "Expecting integer."},
        {"PerlinNoise(1).noise1(\"x\")", "Expecting float."},
        {"PerlinNoise(1).noise1()", "Expecting float."},
        {"PerlinNoise.noise1.call(RandomGenerator(1), 0.5)", "Expecting PerlinNoiseObject"},
        // A constructor run on an instance of the other class is refused
        // (its user data is not sized for the object).
        {"RandomGenerator.constructor.call(PerlinNoise(1), 1)", "Expecting RandomGeneratorObject"},
        {"PerlinNoise.constructor.call(RandomGenerator(1), 1)", "Expecting PerlinNoiseObject"},
    };
    for (const Case& c : cases) EXPECT_EQ(run_error(c.src), c.error) << c.src;
    // A failed call leaves the state unchanged.
    EXPECT_EQ(run_int("local r = RandomGenerator(1); try r.set_seed(9, 9, 9, \"x\") catch (e) {} return r.get_seed(0)"),
              1);
}

TEST_F(RandomScriptTest, ReconstructingAndSubclassing) {
    // Calling constructor again on a live instance reseeds it.
    EXPECT_EQ(run_int("local r = RandomGenerator(1); r.constructor(0); return r.get_seed(0)"), 123456789);
    // A subclass constructor that calls base.constructor gets a fully seeded native object.
    EXPECT_EQ(run_int("class MyGen extends RandomGenerator { constructor() { base.constructor(1) } } "
                      "return MyGen().get_seed(3)"),
              129);
    EXPECT_TRUE(run_bool("class MyNoise extends PerlinNoise { constructor() { base.constructor(5) } } "
                         "return MyNoise().noise1(0.5) == PerlinNoise(5).noise1(0.5)"));
}

TEST_F(RandomScriptTest, PerlinNoise) {
    // Integer positions give 0 in script too.
    EXPECT_EQ(run_float("return PerlinNoise(5).noise1(3.0)"), 0.0);
    EXPECT_EQ(run_float("return PerlinNoise(5).noise1(-2.0)"), 0.0);
    EXPECT_EQ(run_float("return PerlinNoise(5).noise1(0.5)"), 0.25);
    EXPECT_EQ(run_float("return PerlinNoise(5).noise1(-0.75)"), 0.146484375);
    EXPECT_EQ(run_float("return PerlinNoise(5).noise1(2)"), 0.0);  // integers are numbers too
    // Period 256: position 257.25 reads the same as 1.25.
    EXPECT_TRUE(run_bool("local p = PerlinNoise(5); return p.noise1(1.25) == p.noise1(257.25)"));
    EXPECT_TRUE(run_bool("local a = PerlinNoise(77), b = PerlinNoise(77); "
                         "for (local x = -10.0; x < 10; x += 0.1) if (a.noise1(x) != b.noise1(x)) return false; "
                         "return true"));
    // Different seeds must differ somewhere along the sampled range.
    EXPECT_FALSE(run_bool("local a = PerlinNoise(77), b = PerlinNoise(78); "
                          "for (local x = -10.0; x < 10; x += 0.1) if (a.noise1(x) != b.noise1(x)) return false; "
                          "return true"));
    // The result is always a script float, even when it is zero.
    EXPECT_EQ(run("return PerlinNoise(1).noise1(0.3)").value.type(), OT_FLOAT);
}

TEST_F(RandomScriptTest, ObjectsDieWithTheirInstance) {
    test::RunResult r = run("return RandomGenerator(1)");
    ASSERT_TRUE(r.ok) << r.error;
    HSQUIRRELVM v = g_vm;
    r.value.push(v);
    // get_instance reads the native pointer from the instance on top of the stack, and the pop
    // keeps the stack balanced.
    RandomGeneratorObject* g = get_instance<RandomGeneratorObject>(v, -1);
    sq_pop(v, 1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->w, 129u);
    // The WeakRef tracks the native object without keeping it alive.
    WeakRef<RandomGeneratorObject> weak(g);
    EXPECT_EQ(weak.get(), g);
    r.value.release();  // the last reference: the release hook runs the destructor
    EXPECT_EQ(weak.get(), nullptr);
}

TEST_F(RandomScriptTest, ConstructorOnANonInstanceIsFatal) {
    // A constructor called on a plain table ends the process with exit code 1 and the assertion
    // text. EXPECT_EXIT runs the call in a child process so the test itself survives.
    EXPECT_EXIT(run("RandomGenerator.constructor.call({})"), ::testing::ExitedWithCode(1),
                "sq_getinstanceup\\( v, stack_index, &p, 0 \\) unpexpectly failed\\.");
}

}  // namespace
}  // namespace me
