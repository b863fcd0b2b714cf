/*
 * These tests drive the View2d and Camera script bindings. Scripts run through the fixture's ok
 * and run_string, and native<T> fetches the C++ object behind a script variable so its fields can
 * be checked directly. Calling the constructor again keeps the same native object with its
 * settings. The conversion calls accept either two numbers or an array. Fitting and centring use
 * the screen size stored in g_app.
 */
#include <gtest/gtest.h>

#include "core/app_state.h"
#include "render/camera.h"
#include "render/view2d.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class View2dNativesTest : public test::ScriptFixture {};

TEST_F(View2dNativesTest, SecondConstructorCallChangesNothing) {
    ok("v <- View2d(); v.set_canvas_size(4, 2)");
    View2d* before = native<View2d>("v");
    ok("v.constructor()");
    EXPECT_EQ(native<View2d>("v"), before);
    EXPECT_EQ(before->canvas_width(), 4.0f);
}

TEST_F(View2dNativesTest, View2dConvertsBetweenScreenAndCanvas) {
    ok("v <- View2d(); v.set_viewport_size(800, 600); v.set_canvas_size([400, 300])");
    // An 800 x 600 viewport over a 400 x 300 canvas halves every coordinate, so (800, 600) maps to
    // (400, 300).
    EXPECT_EQ(run_string("local p = v.screen_to_canvas(800, 600); return p[0] + \",\" + p[1]"), "400,300");
    EXPECT_EQ(run_string("local p = v.screen_to_canvas([400, 300]); return p[0] + \",\" + p[1]"), "200,150");
    EXPECT_EQ(run_string("local p = v.canvas_to_screen(400, 300); return p[0] + \",\" + p[1]"), "800,600");
    ok("v.set_camera_zoom(2, 2); v.set_camera_position(100, 100)");
    // At zoom 2 only 200 x 150 canvas units show, centred on the camera at (100, 100). The screen
    // corner (0, 0) therefore maps to (100 - 100, 100 - 75) = (0, 25).
    EXPECT_EQ(run_string("local p = v.screen_to_canvas(400, 300); return p[0] + \",\" + p[1]"), "100,100");
    EXPECT_EQ(run_string("local p = v.screen_to_canvas(0, 0); return p[0] + \",\" + p[1]"), "0,25");
    // The two names of the canvas setter behave the same.
    ok("w <- View2d(); w.set_viewport_size(800, 600); w.set_virtual_resolution(400, 300)");
    EXPECT_EQ(run_string("local p = w.screen_to_canvas(800, 600); return p[0] + \",\" + p[1]"), "400,300");
}

TEST_F(View2dNativesTest, ViewportsFitAndCentreOnTheScreen) {
    g_app->screen_width = 1280;
    g_app->screen_height = 1024;
    ok("v <- View2d(); v.set_viewport_size(320, 240); v.fit_viewport_to_screen()");
    View2d* v = native<View2d>("v");
    // The width limits the fit: a factor of 4 gives 1280 x 960, leaving (1024 - 960) / 2 = 32
    // above.
    EXPECT_EQ(v->viewport_width(), 1280.0f);
    EXPECT_EQ(v->viewport_height(), 960.0f);
    EXPECT_EQ(v->viewport_x(), 0.0f);
    EXPECT_EQ(v->viewport_y(), 32.0f);
    ok("v.set_viewport_size(100, 100); v.center_viewport_on_screen()");
    // Centring places 100 x 100 at ((1280 - 100) / 2, (1024 - 100) / 2) = (590, 462).
    EXPECT_EQ(v->viewport_x(), 590.0f);
    EXPECT_EQ(v->viewport_y(), 462.0f);
    // The screen matrices follow the new viewport.
    EXPECT_EQ(run_string("v.set_canvas_size(100, 100); local p = v.screen_to_canvas(590, 462); return p[0] + \",\" + p[1]"),
              "0,0");
    ok("c <- Camera(); c.set_viewport_size(320, 240); c.fit_viewport_to_screen()");
    Camera* c = native<Camera>("c");
    EXPECT_EQ(c->viewport_width, 1280.0f);
    EXPECT_EQ(c->viewport_y, 32.0f);
}

}  // namespace
}  // namespace me
