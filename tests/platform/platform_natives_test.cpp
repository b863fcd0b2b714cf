/*
 * Checks that, without a window, System.is_application_active is false and
 * System.change_video_mode writes nothing to the log.
 */
#include <gtest/gtest.h>

#include "support/script_fixture.h"

namespace me {
namespace {

class PlatformNativesTest : public test::ScriptFixture {};

TEST_F(PlatformNativesTest, WithoutAWindow) {
    EXPECT_FALSE(run_bool("return System.is_application_active()"));
    ok("System.change_video_mode()");
    EXPECT_EQ(new_log(), "");
}

}  // namespace
}  // namespace me
