// View2d and Camera: point conversions, viewport fitting and the field of
// view, from C++ and from scripts; degenerate sizes stay finite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/app_state.h"
#include "render/camera.h"
#include "render/view2d.h"
#include "support/script_fixture.h"

namespace me {
namespace {

using test::ScriptFixture;

// One conversion row holds a zoom, an optional camera position, and a screen point paired with the
// canvas point it must map to, in both directions.
struct ConversionCase {
    float zoom;
    bool camera_set;
    float camera_x, camera_y;
    float screen_x, screen_y;
    float canvas_x, canvas_y;
};

// Viewport (0, 0, 800, 600) over a 400 x 300 canvas.
const ConversionCase k_conversions[] = {
    {1, false, 0, 0, 800, 600, 400, 300},
    {1, false, 0, 0, 400, 300, 200, 150},
    {1, false, 0, 0, 0, 0, 0, 0},
    {2, true, 100, 100, 400, 300, 100, 100},
    {2, true, 100, 100, 0, 0, 0, 25},
    {2, true, 100, 100, 800, 600, 200, 175},
};

// Each row builds a fresh view and checks both directions, so canvas_to_screen must invert
// screen_to_canvas to within 1e-3. For example, at zoom 2 the visible 200 x 150 canvas units
// centred on (100, 100) put the corner (800, 600) at (200, 175).
TEST(View2dConversion, ScreenAndCanvasPointsMapBothWays) {
    for (const ConversionCase& c : k_conversions) {
        View2d view;
        view.set_viewport_size(800, 600);
        view.set_canvas_size(400, 300);
        view.set_zoom(c.zoom, c.zoom);
        if (c.camera_set) view.set_camera_position(c.camera_x, c.camera_y);
        const Vec2 canvas = view.screen_to_canvas(Vec2(c.screen_x, c.screen_y));
        EXPECT_NEAR(canvas.x, c.canvas_x, 1e-3) << c.screen_x << "," << c.screen_y << " zoom " << c.zoom;
        EXPECT_NEAR(canvas.y, c.canvas_y, 1e-3) << c.screen_x << "," << c.screen_y << " zoom " << c.zoom;
        const Vec2 screen = view.canvas_to_screen(Vec2(c.canvas_x, c.canvas_y));
        EXPECT_NEAR(screen.x, c.screen_x, 1e-3);
        EXPECT_NEAR(screen.y, c.screen_y, 1e-3);
    }
}

// Each check comes straight after a setter, so a conversion must never use results computed before
// that setter.
TEST(View2dConversion, ChangesTakeEffectOnTheNextConversion) {
    View2d view;
    view.set_viewport_size(800, 600);
    view.set_canvas_size(400, 300);
    EXPECT_NEAR(view.screen_to_canvas(Vec2(0, 0)).x, 0.0f, 1e-4);
    view.set_viewport_position(100, 0);
    // With the viewport moved to x = 100, its left edge is now canvas 0.
    EXPECT_NEAR(view.screen_to_canvas(Vec2(100, 0)).x, 0.0f, 1e-4);
    view.set_camera_position(0, 0);
    // Placing the camera at (0, 0) centres the 400-wide canvas there, so the left edge becomes
    // -400 / 2 = -200.
    EXPECT_NEAR(view.screen_to_canvas(Vec2(100, 0)).x, -200.0f, 1e-3);
    view.set_canvas_size(800, 600);
    // An 800-wide canvas in the same viewport puts the left edge at -800 / 2 = -400.
    EXPECT_NEAR(view.screen_to_canvas(Vec2(100, 0)).x, -400.0f, 1e-3);
}

// Zero, infinite and NaN sizes or zoom must still give finite points in both directions. Only
// finiteness is checked, not particular values.
TEST(View2dConversion, DegenerateSizesGiveFiniteResults) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float viewport_w, viewport_h, canvas_w, canvas_h, zoom;
    } cases[] = {
        {0, 0, 400, 300, 1}, {800, 600, 0, 0, 1},   {800, 600, 400, 300, 0},
        {inf, 600, 400, 300, 1}, {800, 600, nan, 300, 1}, {800, 600, 400, 300, inf}, {nan, nan, nan, nan, nan},
    };
    for (const auto& c : cases) {
        View2d view;
        view.set_viewport_size(c.viewport_w, c.viewport_h);
        view.set_canvas_size(c.canvas_w, c.canvas_h);
        view.set_zoom(c.zoom, c.zoom);
        const Vec2 a = view.screen_to_canvas(Vec2(10, 20));
        const Vec2 b = view.canvas_to_screen(Vec2(10, 20));
        EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y))
            << c.viewport_w << " " << c.canvas_w << " " << c.zoom << ": " << a.x << "," << a.y << " " << b.x << ","
            << b.y;
    }
}

// Fitting and centring read the screen size from g_app, so every test here starts with a 1280 x
// 1024 screen.
class ViewFit : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        g_app->screen_width = 1280;
        g_app->screen_height = 1024;
    }
};

// Each size is scaled by the smaller of the two screen ratios and then centred. For 100 x 200 the
// height limits the factor to 1024 / 200 = 5.12, giving 512 x 1024 at x = (1280 - 512) / 2 = 384.
// A zero width is not scaled, only centred at (640, 392). Camera must give the same numbers
// through its public fields.
TEST_F(ViewFit, FitScalesToTheScreenAndCentres) {
    const struct {
        float w, h;
        float x, y, fitted_w, fitted_h;
    } cases[] = {
        {320, 240, 0, 32, 1280, 960},
        {100, 200, 384, 0, 512, 1024},
        {1280, 1024, 0, 0, 1280, 1024},
        {0, 240, 640, 392, 0, 240},  // an empty size is only centred
    };
    for (const auto& c : cases) {
        View2d view;
        view.set_viewport_size(c.w, c.h);
        view.fit_viewport_to_screen();
        EXPECT_FLOAT_EQ(view.viewport_x(), c.x) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(view.viewport_y(), c.y) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(view.viewport_width(), c.fitted_w) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(view.viewport_height(), c.fitted_h) << c.w << "x" << c.h;
        Camera camera;
        camera.set_viewport_size(c.w, c.h);
        camera.fit_viewport_to_screen();
        EXPECT_FLOAT_EQ(camera.viewport_x, c.x);
        EXPECT_FLOAT_EQ(camera.viewport_y, c.y);
        EXPECT_FLOAT_EQ(camera.viewport_width, c.fitted_w);
    }
}

// Whatever a setter changes, a view that converted points before it (its
// matrices cached) converts like a new view set up the same way.
TEST_F(ViewFit, CachedMatricesFollowEverySetter) {
    using Setter = void (*)(View2d&);
    const struct {
        const char* name;
        Setter set;
    } setters[] = {
        {"set_viewport_size", [](View2d& v) { v.set_viewport_size(640, 400); }},
        {"set_viewport_position", [](View2d& v) { v.set_viewport_position(30, 40); }},
        {"set_canvas_size", [](View2d& v) { v.set_canvas_size(200, 100); }},
        {"set_camera_position", [](View2d& v) { v.set_camera_position(70, 80); }},
        {"set_zoom", [](View2d& v) { v.set_zoom(2, 3); }},
        {"fit_viewport_to_screen", [](View2d& v) { v.fit_viewport_to_screen(); }},
        {"center_viewport_on_screen", [](View2d& v) { v.center_viewport_on_screen(); }},
    };
    // The viewport offset of (10, 20) makes the viewport position part of every conversion.
    const auto set_up = [](View2d& v) {
        v.set_viewport_position(10, 20);
        v.set_viewport_size(800, 600);
        v.set_canvas_size(400, 300);
    };
    const Vec2 points[] = {Vec2(0, 0), Vec2(130, 250), Vec2(810, 620)};
    for (const auto& s : setters) {
        // The used view converts points before the setter so it holds cached results; fresh does
        // not. EXPECT_EQ then demands bit-exact equality between them.
        View2d used, fresh;
        set_up(used);
        set_up(fresh);
        Vec2 before[2][3];
        for (int i = 0; i < 3; ++i) {
            before[0][i] = used.screen_to_canvas(points[i]);
            before[1][i] = used.canvas_to_screen(points[i]);
        }
        s.set(used);
        s.set(fresh);
        // Both ways move, so a stale matrix on either way would show.
        bool moved[2] = {false, false};
        for (int i = 0; i < 3; ++i) {
            const Vec2 to_canvas = used.screen_to_canvas(points[i]), to_screen = used.canvas_to_screen(points[i]);
            EXPECT_EQ(to_canvas, fresh.screen_to_canvas(points[i])) << s.name << " " << i;
            EXPECT_EQ(to_screen, fresh.canvas_to_screen(points[i])) << s.name << " " << i;
            moved[0] = moved[0] || !(to_canvas == before[0][i]);
            moved[1] = moved[1] || !(to_screen == before[1][i]);
        }
        // Every setter must change at least one point in each direction. Otherwise equal results
        // from used and fresh would not show that a cache was refreshed.
        EXPECT_TRUE(moved[0] && moved[1]) << s.name;
    }
}

TEST_F(ViewFit, ScriptsConvertThroughTheSameViews) {
    // Both forms of argument, two numbers or one array, must reach the same conversion.
    EXPECT_EQ(run_string("local v = View2d(); v.set_viewport_size(800, 600); v.set_canvas_size(400, 300);\n"
                         "local a = v.screen_to_canvas(800, 600); local b = v.screen_to_canvas([400, 300]);\n"
                         "return a[0] + \",\" + a[1] + \" \" + b[0] + \",\" + b[1];"),
              "400,300 200,150");
    // At zoom 2 on (100, 100) the canvas point (100, 100) maps to the screen centre (400, 300).
    EXPECT_EQ(run_string("local v = View2d(); v.set_viewport_size(800, 600); v.set_canvas_size(400, 300);\n"
                         "v.set_camera_zoom(2, 2); v.set_camera_position(100, 100);\n"
                         "local a = v.screen_to_canvas(0, 0); local b = v.canvas_to_screen(100, 100);\n"
                         "return a[0] + \",\" + a[1] + \" \" + b[0] + \",\" + b[1];"),
              "0,25 400,300");
    // Fitting 320 x 240 to the 1280 x 1024 screen puts the viewport at (0, 32). With the canvas
    // the same size as the viewport, canvas (0, 0) maps to that corner.
    EXPECT_EQ(run_string("local v = View2d(); v.set_viewport_size(320, 240); v.set_canvas_size(320, 240);\n"
                         "v.fit_viewport_to_screen();\n"
                         "local a = v.canvas_to_screen(0, 0); return a[0] + \",\" + a[1];"),
              "0,32");
    // A perspective camera with 90 degree angles over a 200 x 100 viewport.
    EXPECT_EQ(run_string("local c = Camera(); c.set_viewport_size(200, 100); c.set_fov_angles(0.25, 0.25);\n"
                         "local e = c.screen_to_eye([200, 0], 4.0); local m = c.screen_to_eye([100, 50], 2.0);\n"
                         "return e[0] + \",\" + e[1] + \",\" + e[2] + \" \" + m[0] + \",\" + m[1] + \",\" + m[2];"),
              "4,4,4 0,2,0");
}

// Field-of-view angles are in turns, so 0.25 is 90 degrees and the half-angle has tangent 1. Eye y
// is the depth, x is right and z is up. At depth 3 the bottom-left corner (0, 100) lies at x = -3,
// z = -3.
TEST(CameraConversion, ScreenToEyeForBothProjections) {
    Camera camera;
    camera.set_viewport_size(200, 100);
    camera.set_fov_angles(0.25f, 0.25f);
    Vec3 e = camera.screen_to_eye(Vec2(0, 100), 3.0f);
    EXPECT_NEAR(e.x, -3.0f, 1e-4);
    EXPECT_NEAR(e.y, 3.0f, 1e-6);
    EXPECT_NEAR(e.z, -3.0f, 1e-4);
    // In orthographic mode the 40 x 20 canvas sets the extent whatever the depth, so the top-right
    // corner (200, 0) maps to x = 20, z = 10.
    camera.orthographic = true;
    camera.set_canvas_size(40, 20);
    e = camera.screen_to_eye(Vec2(200, 0), 7.0f);
    EXPECT_NEAR(e.x, 20.0f, 1e-4);
    EXPECT_NEAR(e.y, 7.0f, 1e-6);
    EXPECT_NEAR(e.z, 10.0f, 1e-4);
}

TEST(CameraConversion, ViewMatrixUndoesThePlacement) {
    Camera camera;
    camera.set_position(Vec3(1, 2, 3));
    // The view matrix maps the camera's own position to the eye origin.
    Vec3 p = camera.view().transform_point(Vec3(1, 2, 3));
    EXPECT_NEAR(p.x, 0.0f, 1e-6);
    EXPECT_NEAR(p.y, 0.0f, 1e-6);
    EXPECT_NEAR(p.z, 0.0f, 1e-6);
    // A quarter turn about z: the camera's forward (+y) is world -x.
    camera.set_orientation(quaternion_from_euler_turns(0.25f, 0, 0));
    // A point 5 units along world -x from the camera lands 5 units along the eye's forward y.
    p = camera.view().transform_point(Vec3(1 - 5, 2, 3));
    EXPECT_NEAR(p.x, 0.0f, 1e-5);
    EXPECT_NEAR(p.y, 5.0f, 1e-5);
    EXPECT_NEAR(p.z, 0.0f, 1e-5);
}

// A 0.25-turn horizontal angle has half-angle tangent 1. Over a 1600 x 900 viewport the vertical
// half-angle is atan(9 / 16), so the full vertical angle in turns is 2 atan(9 / 16) / (2 pi) =
// atan(9 / 16) / pi.
TEST(CameraConversion, FieldOfViewDerivesTheMissingAngleFromTheAspect) {
    Camera camera;
    camera.set_viewport_size(1600, 900);
    camera.set_fov_angles(0.25f, 0.0f);
    EXPECT_FLOAT_EQ(camera.fov_x, 0.25f);
    EXPECT_NEAR(camera.fov_y, std::atan(9.0 / 16.0) / M_PI, 1e-6);
    // A negative horizontal angle is derived back from the vertical one, returning 0.25.
    camera.set_fov_angles(-1.0f, camera.fov_y);
    EXPECT_NEAR(camera.fov_x, 0.25f, 1e-6);
    // No viewport: the derived angle is 0 instead of NaN.
    Camera empty;
    empty.set_fov_angles(0.25f, 0.0f);
    EXPECT_EQ(empty.fov_y, 0.0f);
    const Vec3 e = empty.screen_to_eye(Vec2(5, 5), 1.0f);
    EXPECT_TRUE(std::isfinite(e.x) && std::isfinite(e.z));
}

}  // namespace
}  // namespace me
