#include <gtest/gtest.h>

#include <string>

#include "support/script_fixture.h"

namespace me {
namespace {

class ScriptHostNativesTest : public test::ScriptFixture {};

TEST_F(ScriptHostNativesTest, DebugHooksAndTheInitialCompilePosition) {
    ok("System.test(1, 2); System.debug_point()");
    // No compile error yet: line 0, column -1.
    EXPECT_EQ(run_int("return System.get_last_script_compile_error_line_numer()"), 0);
    EXPECT_EQ(run_int("return System.get_last_script_compile_error_column_numer()"), -1);
}

TEST_F(ScriptHostNativesTest, CompileErrorPositionIsKept) {
    dir().write("bad.nut", "local a = 1\nlocal b = = 2\n");
    const std::string error = run_error("System.load_script(\"bad.nut\")");
    EXPECT_EQ(error.rfind("Compile error in 'bad.nut', line 2, column ", 0), 0u) << error;
    EXPECT_EQ(run_int("return System.get_last_script_compile_error_line_numer()"), 2);
    EXPECT_GT(run_int("return System.get_last_script_compile_error_column_numer()"), 0);
}

}  // namespace
}  // namespace me
