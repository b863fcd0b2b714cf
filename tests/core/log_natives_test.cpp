/*
 * Tests the System logging natives. format joins its arguments' text forms with nothing between
 * them. message, warning and error write one line each with their level prefix. error adds a call
 * stack when the cvar asks for it, and fatal_error exits the process with code one.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/cvar.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class LogNativesTest : public test::ScriptFixture {};

TEST_F(LogNativesTest, LoggingJoinsTheTextForms) {
    // The VM's own text forms: null is written the way the VM's tostring writes it.
    EXPECT_EQ(run_string("return System.format(1, \" \", 2.5, null)"), "1 2.5" + run_string("return null + \"\""));
    EXPECT_EQ(run_string("return System.format(\"a\", true, [1].len())"), "atrue1");
    EXPECT_EQ(run_string("return System.format()"), "");
    ok("System.message(\"a\", 1); System.warning(\"w\", true); System.error(\"e\", 0.5)");
    EXPECT_EQ(new_log(), "a1\nwarning: wtrue\nerror: e0.5\n");
    // With no arguments, message still succeeds and returns null.
    EXPECT_TRUE(run("return System.message()").value.is_null());
}

TEST_F(LogNativesTest, ErrorAppendsTheCallStackWhenAsked) {
    g_cvars->set_text("system::dump_script_callstack_on_any_error", "1");
    ok("function f() { System.error(\"bad\") } f()");
    // rfind from position 0 can only match at the start, so the log must begin with the error line
    // and then the stack header.
    EXPECT_EQ(new_log().rfind("error: bad\nCALLSTACK\n", 0), 0u) << new_log();
    EXPECT_NE(new_log().find("*FUNCTION [f()] test line [1]"), std::string::npos) << new_log();
}

TEST_F(LogNativesTest, FatalErrorLogsAndExitsWithCodeOne) {
    // EXPECT_EXIT runs the script in a child process; the pattern is matched against its standard
    // error.
    EXPECT_EXIT(run("System.fatal_error(\"end \", 3)"), ::testing::ExitedWithCode(1), "Error: end 3");
}

}  // namespace
}  // namespace me
