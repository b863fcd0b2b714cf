/*
 * Tests the C++ log and the paths that write to it. It covers level prefixes, the cut of long
 * script print lines, and the call-stack cvar on error lines. It also covers the switch to a
 * standard stream when the log file stops taking writes. The rest is fatal_exit with its text, its
 * null text, its guard against reentry, and the message box sink.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/cvar.h"
#include "core/log.h"
#include "support/script_fixture.h"

class LogTest : public me::test::ScriptFixture {};

TEST_F(LogTest, LevelsHavePrefixes) {
    me::log_plain("plain line");
    me::log_error("broken");
    me::log_warning("careful");
    // Level 7 is none of the known levels, and its line is expected with no prefix.
    me::g_log->write_log(7, "unknown level");
    const std::string log = log_text();
    // Each search starts with a newline, so every message must begin a line of its own.
    EXPECT_NE(log.find("\nplain line\n"), std::string::npos);
    EXPECT_NE(log.find("\nerror: broken\n"), std::string::npos);
    EXPECT_NE(log.find("\nwarning: careful\n"), std::string::npos);
    EXPECT_NE(log.find("\nunknown level\n"), std::string::npos);
}

TEST_F(LogTest, ScriptPrintIsAPlainLineCutAt1023Characters) {
    run("print(\"hello\")");
    // The string is 1100 x's plus END; only the first 1023 characters reach the log, so END is cut
    // off with the tail of the x's.
    run("local s = \"\"; for (local i = 0; i < 1100; i++) s += \"x\"; print(s + \"END\")");
    const std::string log = log_text();
    EXPECT_NE(log.find("\nhello\n"), std::string::npos);
    EXPECT_NE(log.find("\n" + std::string(1023, 'x') + "\n"), std::string::npos);
    EXPECT_EQ(log.find("END"), std::string::npos);
}

TEST_F(LogTest, ErrorLinesCarryTheCallStackWhenAsked) {
    me::g_cvars->set_text("system::dump_script_callstack_on_any_error", "0");
    // With the cvar at 0, a C++ error line carries no call stack, even after a script has run and
    // caught an error.
    run("function inner() { ::System.run_script(\"missing.nut\"); } try { inner(); } catch (e) {}");
    me::log_error("without stack");
    EXPECT_EQ(log_text().find("CALLSTACK"), std::string::npos);
    me::g_cvars->set_text("system::dump_script_callstack_on_any_error", "1");
    // After the cvar is set to 1, the CALLSTACK header follows the error line directly.
    me::log_error("with stack");
    EXPECT_NE(log_text().find("error: with stack\nCALLSTACK"), std::string::npos) << log_text();
}

// A log file that stops taking lines (a full disk) used to lose every later
// line without a word. The first failed write says so on standard error and
// the lines go on there, or to standard output when they go there already;
// the line says which.
TEST_F(LogTest, AFailedWriteSendsTheLinesToStandardError) {
    for (const bool console : {false, true}) {
        SCOPED_TRACE(console ? "console" : "no console");
        // /dev/full opens but fails every write with ENOSPC, which is where the message text
        // checked below comes from.
        ASSERT_TRUE(me::g_log->open_path("/dev/full"));
        me::g_log->console = console;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        me::log_plain("first");
        me::log_error("second");
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        // console is turned off again before the checks, so later tests do not start with it on
        // even if one of these fails.
        me::g_log->console = false;
        // After the failed write the log holds no file stream.
        EXPECT_EQ(me::g_log->stream(), nullptr);
        const std::string said = std::string("Can't write log file '/dev/full': No space left on device. ") +
                                 (console ? "Logging to standard output.\n" : "Logging to standard error.\n");
        const std::string lines = "first\nerror: second\n";
        // With console on, the lines already went to standard output, so standard error holds only
        // the notice; without it, the notice and then the lines go to standard error.
        EXPECT_EQ(err, console ? said : said + lines);
        EXPECT_EQ(out, console ? lines : "");
    }
}

TEST(FatalExit, ShowsTheTextAndExitsWithCodeOne) {
    EXPECT_EXIT(me::fatal_exit("Can't load boot config."), ::testing::ExitedWithCode(1),
                "Error: Can't load boot config.");
    // A null text is shown as "No error info.".
    EXPECT_EXIT(me::fatal_exit(nullptr), ::testing::ExitedWithCode(1), "Error: No error info.");
}

static void fatal_again() { me::fatal_exit("second"); }

TEST(FatalExit, ReentryAborts) {
    // The teardown hook calls fatal_exit while the first call is still running; the process must
    // die, and the empty pattern accepts any output.
    EXPECT_DEATH(
        {
            me::g_fatal_teardown = fatal_again;
            me::fatal_exit("first");
        },
        "");
}

TEST(FatalExit, MessageBoxSinkReceivesCaptionAndText) {
    std::string caption, text;
    me::set_message_box_sink([&](const char* c, const char* t) {
        caption = c;
        text = t;
    });
    me::show_message_box("Error", "boom");
    // The sink is cleared before the checks, since the lambda refers to locals that end with this
    // test.
    me::set_message_box_sink(nullptr);
    EXPECT_EQ(caption, "Error");
    EXPECT_EQ(text, "boom");
}
