/*
 * Tests the script natives that drive the renderer installed in `g_renderer`. Per the table,
 * false, 0, 0.0, null and no argument switch clearing off, while 0.5 and an empty string switch it
 * on. The triangle count reads triangles_last_frame, or 0 when no renderer is installed.
 */
#include <gtest/gtest.h>

#include <string>

#include "render/renderer.h"
#include "support/scoped_global.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class RendererNativesTest : public test::ScriptFixture {};

TEST_F(RendererNativesTest, RendererSwitches) {
    Renderer renderer;
    test::ScopedGlobal<Renderer> use_renderer(g_renderer, &renderer);
    struct {
        const char* arg;
        bool on;
    } cases[] = {{"true", true}, {"false", false}, {"1", true},  {"0", false}, {"0.0", false},
                 {"0.5", true},  {"null", false},  {"\"\"", true}, {"", false}};
    for (const auto& c : cases) {
        // Starting from the opposite value proves each call really writes the flag.
        renderer.clear_screen = !c.on;
        ok(std::string("System.set_clear_screen(") + c.arg + ")");
        EXPECT_EQ(renderer.clear_screen, c.on) << c.arg;
    }
    ok("System.set_clear_color([0.25, 0.5, 0.75, 1])");
    EXPECT_EQ(renderer.clear_color[0], 0.25f);
    EXPECT_EQ(renderer.clear_color[2], 0.75f);
    renderer.triangles_last_frame = 1234;
    EXPECT_EQ(run_int("return System.get_rendered_triangle_count()"), 1234);
    test::ScopedGlobal<Renderer> no_renderer(g_renderer, nullptr);
    EXPECT_EQ(run_int("return System.get_rendered_triangle_count()"), 0);
}

}  // namespace
}  // namespace me
