/*
 * Script-side tests for the System natives that read engine state: seeded random draws must repeat
 * exactly, ranges whose ends meet must return that end, and the screen size must come back as
 * floats. Each group reseeds g_app->random or sets g_app fields before running script text through
 * the fixture.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/app_state.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class AppStateNativesTest : public test::ScriptFixture {};

TEST_F(AppStateNativesTest, SeededDrawsGiveFixedSequences) {
    // Reseeding before each group restarts the generator, so every group starts from the same
    // first draw.
    g_app->random.seed_from_clock(12345);
    EXPECT_EQ(run_string("local s = \"\"; for (local i = 0; i < 6; ++i) s += System.get_random_int(0, 99) + \",\";"
                         "return s"),
              "98,4,80,99,64,16,");
    g_app->random.seed_from_clock(12345);
    EXPECT_FLOAT_EQ(run_float("return System.get_random_float()"), 0.9832203984260559f);
    EXPECT_FLOAT_EQ(run_float("return System.get_random_float()"), 0.04956310987472534f);
    g_app->random.seed_from_clock(12345);
    // 4.9496... is 2 + 3 × 0.98322..., the first draw above scaled into [2, 5].
    EXPECT_FLOAT_EQ(run_float("return System.get_random_float(2.0, 5.0)"), 4.9496612548828125f);
    // max - min + 1 counts modulo 2^32: (0, -1) spans every 32-bit value.
    g_app->random.seed_from_clock(12345);
    EXPECT_EQ(run_int("return System.get_random_int(0, -1)"), -72068018);
    EXPECT_EQ(run_int("return System.get_random_int(0, -1)"), 212872010);
    // Floats are truncated toward zero.
    g_app->random.seed_from_clock(12345);
    // Truncation turns the bounds into 0 and 99, so this first draw matches the 98 that opens the
    // first sequence.
    EXPECT_EQ(run_int("return System.get_random_int(0.9, 99.9)"), 98);
}

TEST_F(AppStateNativesTest, DegenerateRandomRanges) {
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(run_int("return System.get_random_int(5, 5)"), 5);
        EXPECT_FLOAT_EQ(run_float("return System.get_random_float(3.0, 3.0)"), 3.0f);
        const int64_t r = run_int("return System.get_random_int(-3, 3)");
        EXPECT_TRUE(r >= -3 && r <= 3) << r;
        const double f = run_float("return System.get_random_float()");
        // No seed is set here, so only the bounds are checked, with both ends allowed.
        EXPECT_TRUE(f >= 0.0 && f <= 1.0) << f;
    }
}

TEST_F(AppStateNativesTest, ScreenSize) {
    g_app->screen_width = 800;
    g_app->screen_height = 600;
    // typeof gives "float", and 800.0 joins the string as "800".
    EXPECT_EQ(run_string("local s = System.get_screen_size(); return typeof s[0] + s[0] + \"x\" + s[1]"),
              "float800x600");
}

}  // namespace
}  // namespace me
