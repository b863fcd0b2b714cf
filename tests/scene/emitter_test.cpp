/*
 * These tests cover the 2D emitter. A definition is written into the script table g_emitter_defs,
 * then an Emitter2DResource of that name loads it into ranges, counts and an area. An Emitter
 * seeds its Xorshift128 from the clock when constructed, and reset draws one concrete schedule
 * from the resource's ranges. After that, advance returns how many particles each time step
 * releases until is_finished. Expected random values are recomputed with a separately seeded
 * generator, which fixes the order in which draws are made.
 */
#include "scene/emitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/resource.h"
#include "core/script_object.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class EmitterTest : public test::ScriptFixture {
protected:
    // Defines g_emitter_defs[name] from a table literal and loads it as a
    // 2D emitter resource (the kind's own factory is the scene emitter's).
    Ref<Emitter2DResource> load(const std::string& name, const std::string& table, bool expect_ok = true) {
        // The name is placed directly inside script text, so the names used here are plain letters
        // and digits.
        ok("g_emitter_defs[\"" + name + "\"] <- " + table);
        Ref<Emitter2DResource> r(new Emitter2DResource());
        r->set_name(make_script_string(name.c_str()));
        // On a mismatch the failure message shows the log, which holds the reason the load failed.
        const bool loaded = r->ensure_loaded();
        EXPECT_EQ(loaded, expect_ok) << log_text();
        return r;
    }
};

// A generator in the state a seeded emitter starts from, for the expected
// draws.
Xorshift128 seeded(uint32_t seed) {
    Xorshift128 g;
    g.seed(seed);
    return g;
}

// Every load needs a valid area, so this minimal box is appended to each definition.
constexpr char k_area[] = "area = { type = \"box\" }";

// With only an area given, every other field keeps its default. That means an endless duration and
// pulse count (-1), one pulse a second, one particle per pulse and no initial delay.
TEST_F(EmitterTest, DefaultsAndAreaReading) {
    Ref<Emitter2DResource> r = load("plain", std::string("{ ") + k_area + " }");
    EXPECT_EQ(r->maximum_particle_count, 0);
    EXPECT_EQ(r->initial_delay.min, 0.0f);
    EXPECT_EQ(r->initial_delay.max, 0.0f);
    EXPECT_EQ(r->duration.min, -1.0f);
    EXPECT_EQ(r->duration.max, -1.0f);
    EXPECT_EQ(r->pulse_count.min, -1);
    EXPECT_EQ(r->pulse_count.max, -1);
    EXPECT_EQ(r->pulse_delay.min, 1.0f);
    EXPECT_EQ(r->pulse_delay.max, 1.0f);
    EXPECT_EQ(r->pulse_particle_count.min, 1);
    EXPECT_EQ(r->pulse_particle_count.max, 1);
    EXPECT_EQ(r->area_center, Vec2(0, 0));
    EXPECT_EQ(r->area_size, Vec2(0, 0));

    r = load("box", "{ maximum_particle_count = 40, area = { type = \"box\", center = [3, -4], size = [-2, 6] } }");
    EXPECT_EQ(r->maximum_particle_count, 40);
    EXPECT_EQ(r->area_type, Emitter2DResource::AREA_BOX);
    EXPECT_EQ(r->area_center, Vec2(3, -4));
    // Only the negative component is raised to 0; the 6 stays.
    EXPECT_EQ(r->area_size, Vec2(0, 6));  // a negative size becomes 0
    EXPECT_EQ(new_log(), "");
}

// How one definition value reads: the key, its script text, and the range
// that results.
struct RangeCase {
    const char* key;
    const char* value;
    float min, max;
};

TEST_F(EmitterTest, RangeReading) {
    // Each product overflows to infinity, and infinity minus infinity yields the NaN script value
    // the cases below need.
    ok("nan <- (1e30 * 1e30) - (1e30 * 1e30)");
    // A pulse_rate is stored as its delay of 1 / rate. Rates [2, 4] become delays [1 / 4, 1 / 2] =
    // [0.25, 0.5], and 10 becomes 0.1.
    const RangeCase cases[] = {
        {"duration", "2.5", 2.5f, 2.5f},
        {"duration", "[1, 3]", 1.0f, 3.0f},
        {"duration", "[3, 1]", 3.0f, 3.0f},          // the maximum is at least the minimum
        {"duration", "[2, 4, 9]", 2.0f, 4.0f},       // extra elements are ignored
        {"duration", "[7]", -1.0f, -1.0f},           // fewer than two: the default
        {"duration", "\"long\"", -1.0f, -1.0f},      // not a number: the default
        {"duration", "[1, \"x\"]", -1.0f, -1.0f},    // an element that is not a number
        {"duration", "nan", -1.0f, -1.0f},           // NaN is no number either
        {"duration", "[nan, 2]", -1.0f, -1.0f},
        {"initial_delay", "-3", 0.0f, 0.0f},         // negative bounds count as 0
        {"initial_delay", "[-3, -1]", 0.0f, 0.0f},
        {"initial_delay", "[-3, 2]", 0.0f, 2.0f},
        {"initial_delay", "[1.5, 0.5]", 1.5f, 1.5f},
        {"pulse_delay", "0", 0.001f, 0.001f},        // at least a millisecond apart
        {"pulse_delay", "[-1, 0.0001]", 0.001f, 0.001f},
        {"pulse_delay", "[0.25, 2]", 0.25f, 2.0f},
        {"pulse_delay", "nan", 1.0f, 1.0f},
        {"pulse_rate", "[2, 4]", 0.25f, 0.5f},
        {"pulse_rate", "10", 0.1f, 0.1f},
        {"pulse_rate", "0", 1.0f, 1.0f},             // too slow: the delay keeps its default
        {"pulse_rate", "0.00001", 1.0f, 1.0f},
        {"pulse_rate", "nan", 1.0f, 1.0f},
        {"pulse_rate", "\"fast\"", 1.0f, 1.0f},
    };
    int i = 0;
    for (const RangeCase& c : cases) {
        // Each case gets its own name (r0, r1, ...), so it defines its own table entry.
        const std::string name = "r" + std::to_string(i++);
        Ref<Emitter2DResource> r =
            load(name, std::string("{ ") + c.key + " = " + c.value + ", " + k_area + " }");
        // The cases for both pulse_rate and pulse_delay are read back from pulse_delay.
        const FloatRange got = std::string(c.key) == "duration"        ? r->duration
                               : std::string(c.key) == "initial_delay" ? r->initial_delay
                                                                       : r->pulse_delay;
        EXPECT_FLOAT_EQ(got.min, c.min) << c.key << " = " << c.value;
        EXPECT_FLOAT_EQ(got.max, c.max) << c.key << " = " << c.value;
    }
    // The pulse delay overrides the pulse rate.
    Ref<Emitter2DResource> r = load("both", std::string("{ pulse_rate = 4, pulse_delay = [2, 3], ") + k_area + " }");
    // The delay [2, 3] wins even though pulse_rate comes first; a rate of 4 alone would give 0.25.
    EXPECT_EQ(r->pulse_delay.min, 2.0f);
    EXPECT_EQ(r->pulse_delay.max, 3.0f);
}

// The same value is written to both integer fields. Fractions truncate, out-of-range values
// saturate to the int32 limits, and null keeps each field's default.
TEST_F(EmitterTest, IntegerRangeReading) {
    struct Case {
        const char* value;
        int32_t min, max;
    } cases[] = {
        {"3", 3, 3},
        {"[2, 9]", 2, 9},
        {"[9, 2]", 9, 9},
        {"2.9", 2, 2},                          // truncated toward zero
        {"[-2.9, 1]", -2, 1},
        {"1e20", INT32_MAX, INT32_MAX},         // saturated
        {"[-1e20, 0]", INT32_MIN, 0},
        {"null", 1, 1},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "i" + std::to_string(i++);
        Ref<Emitter2DResource> r =
            load(name, std::string("{ pulse_particle_count = ") + c.value + ", pulse_count = " + c.value + ", " +
                           k_area + " }");
        EXPECT_EQ(r->pulse_particle_count.min, c.min) << c.value;
        EXPECT_EQ(r->pulse_particle_count.max, c.max) << c.value;
        if (std::string(c.value) != "null") {
            EXPECT_EQ(r->pulse_count.min, c.min) << c.value;
            EXPECT_EQ(r->pulse_count.max, c.max) << c.value;
        } else {
            // The default pulse count is the endless -1, unlike the particle count's default of 1.
            EXPECT_EQ(r->pulse_count.min, -1);
        }
    }
}

// Each bad area writes three errors in order: the area error, the emitter error and the resource
// failure. The quoted type is empty unless the type is a string, as when it is missing, a number,
// or the area itself is not a table.
TEST_F(EmitterTest, AreaTypeMessages) {
    struct Case {
        const char* area;
        const char* shown;
    } cases[] = {
        {"area = { type = \"circle\" }", "circle"},
        {"area = { center = [1, 1] }", ""},
        {"area = { type = 3 }", ""},
        {"area = 5", ""},
        {"duration = 1", ""},  // no area at all
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "bad" + std::to_string(i++);
        // New_log then returns only the messages this case writes.
        mark_log();
        load(name, std::string("{ ") + c.area + " }", false);
        EXPECT_EQ(new_log(), "error: Invalid 2D emitter area type '" + std::string(c.shown) +
                                 "'.\nerror: Unable to load emitter '" + name + "'.\nerror: Emitter2DResource '" +
                                 name + "' failed to load.\n")
            << c.area;
    }
}

TEST_F(EmitterTest, SeedsFromTheClock) {
    // The constructor reads the clock once. The seed it passes on is the clock value times
    // 1234567123 plus 7654321, in 32-bit unsigned arithmetic.
    set_clock([]() -> uint32_t { return 1000; });
    Ref<Emitter> e(new Emitter());
    set_clock(nullptr);
    Xorshift128 expected;
    expected.seed(1000u * 1234567123u + 7654321u);
    EXPECT_EQ(e->rng.x, expected.x);
    EXPECT_EQ(e->rng.y, expected.y);
    EXPECT_EQ(e->rng.z, expected.z);
    EXPECT_EQ(e->rng.w, expected.w);
    // The clock value whose seed is 0 gives the default words.
    set_clock([]() -> uint32_t { return 0x6642E815u; });
    Ref<Emitter> d(new Emitter());
    set_clock(nullptr);
    EXPECT_EQ(d->rng.x, 123456789u);
    EXPECT_EQ(d->rng.y, 362436069u);
    EXPECT_EQ(d->rng.z, 521288629u);
    EXPECT_EQ(d->rng.w, 88675123u);
    // Before a reset there is nothing to run.
    EXPECT_TRUE(d->is_finished());
}

// One schedule: a definition, the steps taken, the particles each releases,
// and whether the emitter has finished after the last.
struct ScheduleCase {
    const char* what;
    const char* def;
    std::vector<float> steps;
    std::vector<int32_t> released;
    bool finished;
};

TEST_F(EmitterTest, Schedules) {
    // Pulses fall at times 0, d, 2d and so on, counting a pulse that lands exactly at the end of a
    // step. With the default one-second delay, steps reaching 0.5, 1.0, 1.25, 2.0 and 5.0 release
    // the pulses at 0, 1, none, 2, and then 3, 4 and 5. With duration 1.5 and delay 0.5, reaching
    // 1.0 releases 0, 0.5 and 1.0, and reaching 2.0 releases only 1.5. A rate of 4 at 2 particles
    // gives 5 pulses, 10 particles, by t = 1.0.
    const ScheduleCase cases[] = {
        {"endless, one a second", "", {0.5f, 0.5f, 0.25f, 0.75f, 3.0f}, {1, 1, 0, 1, 3}, false},
        {"counts per pulse", "pulse_particle_count = 4, pulse_delay = 0.5", {0.25f, 0.25f, 1.0f}, {4, 4, 8}, false},
        {"initial delay", "initial_delay = 2, pulse_delay = 0.5",
         {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.25f}, {0, 0, 0, 1, 1, 0}, false},
        {"a step past the end counts only what remained", "duration = 1.5, pulse_delay = 0.5",
         {1.0f, 1.0f, 1.0f}, {3, 1, 0}, true},
        {"pulse limit", "pulse_count = 3, pulse_delay = 0.25", {0.1f, 10.0f, 10.0f}, {1, 2, 0}, true},
        {"a zero delay fires many pulses, bounded by the limit", "pulse_delay = 0, pulse_count = 50",
         {10.0f, 10.0f}, {50, 0}, true},
        {"rate", "pulse_rate = 4, pulse_particle_count = 2", {1.0f, 0.125f, 0.125f}, {10, 0, 2}, false},
        {"zero pulses", "pulse_count = 0", {1.0f}, {0}, true},
        {"zero duration", "duration = 0", {1.0f}, {0}, true},
        {"negative counts release nothing", "pulse_particle_count = -5, pulse_count = 2", {0.5f, 1.0f}, {0, 0}, true},
        {"a step that is not a number moves nothing", "", {0.5f, NAN, 0.5f}, {1, 0, 1}, false},
    };
    for (const ScheduleCase& c : cases) {
        // The row's index, taken from its address, gives each row a distinct resource name.
        const std::string name = std::string("s") + std::to_string(&c - cases);
        Ref<Emitter2DResource> r = load(name, std::string("{ ") + c.def + (*c.def ? ", " : "") + k_area + " }");
        Ref<Emitter> e(new Emitter());
        // Fixed words make every run draw the same schedule.
        e->seed_words(1, 2, 3, 4);
        // Reset applies the resource's schedule and must come before advance.
        e->reset(*r);
        std::vector<int32_t> got;
        for (float s : c.steps) got.push_back(e->advance(*r, s));
        EXPECT_EQ(got, c.released) << c.what;
        EXPECT_EQ(e->is_finished(), c.finished) << c.what;
    }
}

// Reset draws the duration, the pulse count and the initial delay, in that order, one generator
// output each. The clock then starts at -delay, with countdown equal to the delay.
TEST_F(EmitterTest, RandomRangesDrawInOrder) {
    Ref<Emitter2DResource> r = load(
        "burst", std::string("{ pulse_count = 1, pulse_particle_count = [5, 10], duration = [2, 4], "
                             "initial_delay = [0.5, 1.5], ") +
                     k_area + " }");
    for (uint32_t seed : {1u, 77u, 123456u, 0xDEADBEEFu}) {
        Ref<Emitter> e(new Emitter());
        e->rng.seed(seed);
        e->reset(*r);
        Xorshift128 g = seeded(seed);
        const float duration = 2.0f + random_output_to_unit_float(g.next()) * 2.0f;
        g.next();  // the pulse count, a range of one value
        const float delay = 0.5f + random_output_to_unit_float(g.next()) * 1.0f;
        EXPECT_EQ(e->duration, duration);
        EXPECT_EQ(e->pulse_limit, 1);
        EXPECT_EQ(e->elapsed, -delay);
        EXPECT_EQ(e->countdown, delay);
        EXPECT_GE(delay, 0.5f);
        EXPECT_LE(delay, 1.5f);

        // Nothing before the delay runs out, then one burst of 5 to 10.
        EXPECT_EQ(e->advance(*r, 0.49f), 0);
        const int32_t burst = e->advance(*r, 1.1f);
        // The particle count is drawn only when the pulse fires. Multiplying the 32-bit draw by
        // the 6 possible values and keeping the top 32 bits gives 0 to 5. For example, a draw of
        // 2^31 gives 5 + 3 = 8.
        const int32_t expected = 5 + static_cast<int32_t>((6ull * g.next()) >> 32);
        EXPECT_EQ(burst, expected) << seed;
        EXPECT_GE(burst, 5);
        EXPECT_LE(burst, 10);
        EXPECT_TRUE(e->is_finished());
        EXPECT_EQ(e->advance(*r, 1.0f), 0);
    }
}

// A range with 2^32 values would overflow a 32-bit span. Here multiply-and-shift returns the draw
// itself, and adding INT32_MIN wraps it, so a draw of 0 gives INT32_MIN.
TEST_F(EmitterTest, WideIntegerRangesDrawIn64Bits) {
    Ref<Emitter2DResource> r =
        load("wide", std::string("{ pulse_count = [-2147483648, 2147483647], ") + k_area + " }");
    for (uint32_t seed : {5u, 6u, 7u}) {
        Ref<Emitter> e(new Emitter());
        e->rng.seed(seed);
        e->reset(*r);
        Xorshift128 g = seeded(seed);
        // The duration is drawn first, even though its range holds only the default value.
        g.next();
        const uint32_t draw = g.next();
        // The whole 32-bit range: the draw itself, offset by the minimum.
        EXPECT_EQ(e->pulse_limit, static_cast<int32_t>(draw - 2147483648u)) << seed;
    }
}

// Request_stop finishes an emitter only when both its duration and its pulse count are unbounded,
// and any negative value counts as unbounded. An emitter with either bound runs on.
TEST_F(EmitterTest, StopFinishesOnlyEndlessEmitters) {
    struct Case {
        const char* def;
        bool finished_after_stop;
    } cases[] = {
        {"", true},
        {"duration = 5", false},
        {"pulse_count = 5", false},
        {"duration = -2, pulse_count = -3", true},
    };
    for (const Case& c : cases) {
        const std::string name = std::string("stop") + std::to_string(&c - cases);
        Ref<Emitter2DResource> r = load(name, std::string("{ ") + c.def + (*c.def ? ", " : "") + k_area + " }");
        Ref<Emitter> e(new Emitter());
        e->reset(*r);
        EXPECT_FALSE(e->is_finished()) << c.def;
        e->request_stop();
        EXPECT_EQ(e->is_finished(), c.finished_after_stop) << c.def;
        if (c.finished_after_stop) {
            EXPECT_EQ(e->advance(*r, 1.0f), 0);
        }
        // A reset runs again.
        e->reset(*r);
        EXPECT_FALSE(e->is_finished()) << c.def;
    }
}

TEST_F(EmitterTest, HostileSchedulesStayBounded) {
    // Huge steps on an endless emitter with the smallest delay: one step
    // handles a bounded number of pulses, and the next small step still
    // moves the schedule on.
    Ref<Emitter2DResource> r = load("fast", std::string("{ pulse_delay = 0, ") + k_area + " }");
    Ref<Emitter> e(new Emitter());
    e->reset(*r);
    // Every huge step, even an infinite one, stops at k_max_pulses_per_step pulses and leaves a
    // positive countdown, so the schedule never stalls.
    for (float step : {1e30f, INFINITY, 1e9f}) {
        const int32_t n = e->advance(*r, step);
        EXPECT_EQ(n, Emitter::k_max_pulses_per_step) << step;
        EXPECT_GT(e->countdown, 0.0f) << step;
    }
    // A zero delay is raised to 0.001. The remaining countdown therefore exceeds 0.0005 but not
    // 0.0011, the total of the two small steps.
    EXPECT_EQ(e->advance(*r, 0.0005f), 0);
    EXPECT_EQ(e->advance(*r, 0.0006f), 1);

    // Huge counts per pulse: the particles of one step are capped.
    r = load("huge", std::string("{ pulse_delay = 0, pulse_particle_count = 2147483647, ") + k_area + " }");
    e->reset(*r);
    // The particles of all pulses in one step are capped at k_max_particles_per_step, however
    // large the count per pulse.
    EXPECT_EQ(e->advance(*r, 1.0f), Emitter::k_max_particles_per_step);

    // A finite emitter given an endless step ends.
    r = load("finite", std::string("{ duration = 2, pulse_delay = 0.5, ") + k_area + " }");
    e->reset(*r);
    // With delay 0.5 the pulses at 0, 0.5, 1, 1.5 and 2 fall within the duration, 5 in all, before
    // the emitter ends.
    EXPECT_EQ(e->advance(*r, INFINITY), 5);
    EXPECT_TRUE(e->is_finished());
}

// A box point is the centre plus (u - 0.5) times the size on each axis, drawing x first and then
// y. That keeps x in [8, 12] and y in [16, 24].
TEST_F(EmitterTest, RandomPointInArea) {
    Ref<Emitter2DResource> r =
        load("area", "{ area = { type = \"box\", center = [10, 20], size = [4, 8] } }");
    Xorshift128 g = seeded(99);
    Xorshift128 expected = seeded(99);
    for (int i = 0; i < 4; ++i) {
        const Vec2 p = random_point_in_area(g, *r);
        const float u1 = random_output_to_unit_float(expected.next());
        const float u2 = random_output_to_unit_float(expected.next());
        EXPECT_EQ(p, Vec2(10 + (u1 - 0.5f) * 4, 20 + (u2 - 0.5f) * 8));
        EXPECT_GE(p.x, 8.0f);
        EXPECT_LE(p.x, 12.0f);
        EXPECT_GE(p.y, 16.0f);
        EXPECT_LE(p.y, 24.0f);
    }
    // Another area type gives the origin and draws nothing.
    r->area_type = 1;
    const uint32_t before = g.w;
    EXPECT_EQ(random_point_in_area(g, *r), Vec2(0, 0));
    // Each draw changes w, so an unchanged w shows that no draw was made.
    EXPECT_EQ(g.w, before);
}

}  // namespace
}  // namespace me
