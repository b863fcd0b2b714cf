/*
 * Tests the System time natives against a replaceable clock: set_clock installs a source and
 * nullptr restores the default.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "support/script_fixture.h"

namespace me {
namespace {

uint32_t fixed_clock() { return 0xFFFFFFFEu; }

class ClockNativesTest : public test::ScriptFixture {};

TEST_F(ClockNativesTest, MillisecondsSleepAndProfileTime) {
    set_clock(fixed_clock);
    // 0xFFFFFFFE read as a signed 32-bit value is -2.
    EXPECT_EQ(run_int("return System.get_system_milliseconds()"), -2);  // 32 bits, sign-extended
    set_clock(nullptr);
    EXPECT_EQ(run("return System.get_system_profile_time()").value.type(), OT_INTEGER);
    // sleep takes a float or an integer duration and returns null either way.
    EXPECT_TRUE(run("return System.sleep(1.0)").value.is_null());
    EXPECT_TRUE(run("return System.sleep(1)").value.is_null());
}

}  // namespace
}  // namespace me
