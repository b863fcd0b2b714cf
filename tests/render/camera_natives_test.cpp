/*
 * Drives a Camera from script through its natives and checks the results, both through script
 * getters and on the native object that the script variable holds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/camera.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class CameraNativesTest : public test::ScriptFixture {};

TEST_F(CameraNativesTest, CameraState) {
    ok("c <- Camera()");
    EXPECT_FLOAT_EQ(run_float("return c.get_near_plane()"), 0.1f);
    EXPECT_FLOAT_EQ(run_float("return c.get_far_plane()"), 1000.0f);
    ok("c.set_near_plane(2); c.set_far_plane(50)");
    EXPECT_FLOAT_EQ(run_float("return c.get_near_plane()"), 2.0f);
    EXPECT_FLOAT_EQ(run_float("return c.get_far_plane()"), 50.0f);
    ok("c.set_position([1, 2, 3]); c.set_orientation(0, 0, 1, 0)");
    EXPECT_EQ(run_string("local p = c.get_position(); return p[0] + \",\" + p[1] + \",\" + p[2]"), "1,2,3");
    EXPECT_EQ(run_string("local q = c.get_orientation(); return q[0] + \",\" + q[1] + \",\" + q[2] + \",\" + q[3]"),
              "0,0,1,0");
    // The four setters give a count of only 2, so the near and far plane setters counted no view
    // change.
    EXPECT_EQ(native<Camera>("c")->view_changes, 2);
    // A 16:9 viewport derives the vertical angle from the horizontal one.
    ok("c.set_viewport_size(1600, 900); c.set_fov_angles(0.25, 0)");
    Camera* cam = native<Camera>("c");
    EXPECT_FLOAT_EQ(cam->fov_x, 0.25f);
    // Angles are in turns: 0.25 is 90 degrees, so tan(π/4) = 1, times 900/1600 is 0.5625, and
    // 2·atan of that over 2π is about 0.163.
    EXPECT_NEAR(cam->fov_y, 2.0 * std::atan(std::tan(3.14159265 / 4) * 900.0 / 1600.0) / 6.28318531, 1e-6);
    // The viewport centre looks straight ahead; the right edge at depth 1 is
    // tan(fov x / 2) to the side.
    EXPECT_EQ(run_string("local e = c.screen_to_eye(800, 450, 10); return e[0] + \",\" + e[1] + \",\" + e[2]"),
              "0,10,0");
    // Eye space puts depth second and up third: the right edge at depth 1 gives x = tan 45° = 1,
    // the top edge z = 0.5625.
    EXPECT_NEAR(run_float("return c.screen_to_eye([1600, 450], 1)[0]"), 1.0, 1e-5);
    EXPECT_NEAR(run_float("return c.screen_to_eye([800, 0], 1)[2]"), 900.0 / 1600.0, 1e-5);
}

}  // namespace
}  // namespace me
