/*
 * Checks that the System natives read the dispatcher's fps and set the app's quit flag without
 * ending the run.
 */
#include <gtest/gtest.h>

#include "app/dispatcher.h"
#include "core/app_state.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class EngineNativesTest : public test::ScriptFixture {};

TEST_F(EngineNativesTest, FpsAndQuit) {
    g_dispatcher->fps = 59.5f;
    EXPECT_FLOAT_EQ(run_float("return System.get_fps()"), 59.5f);
    EXPECT_EQ(g_app->quit_requested, 0);
    ok("System.request_quit()");
    EXPECT_EQ(g_app->quit_requested, 1);
}

}  // namespace
}  // namespace me
