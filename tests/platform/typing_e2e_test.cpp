// End to end: the engine binary runs a small game whose scripts log every key
// code; real keys and mouse clicks are typed into its window with xdotool,
// and a SIGTERM ends it like closing the window. The test runs its own X
// server, so windows of tests running beside it cannot take the focus or the
// clicks.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/x_display.h"

namespace me {
namespace {

using test::command_output;
using test::run_ok;

const char* k_main_nut = R"(
class TypingTest {
    function preinit() {}
    function preinit_render() {}
    function init() { print("typing test ready"); }
    function update(step) {}
    function render() {}
    function key_down(code) { print("key_down " + code); }
    function key_up(code) { print("key_up " + code); }
    function application_will_terminate() { print("typing test terminating"); }
}
return TypingTest();
)";

TEST(TypingEndToEnd, RealKeysAndClicksReachTheScript) {
    const std::string binary = test::engine_binary();
    if (binary.empty()) GTEST_SKIP() << "the engine binary is unknown (TESSAVEL_BINARY)";
    if (!run_ok("command -v xdotool >/dev/null 2>&1")) GTEST_SKIP() << "xdotool is not installed";
    if (!test::PrivateXServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
    test::PrivateXServer server;
    const std::string display = server.start();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    const std::string xdotool = "DISPLAY=" + display + " xdotool ";

    test::TempDir dir;
    const std::string title = "Tessavel typing test " + std::to_string(getpid());
    dir.write("boot.config", "system::window_title = \"" + title +
                                 "\"\n"
                                 "system::save_dir = \"root:save\"\n"
                                 "system::windowed_resolution = \"320 240\"\n"
                                 "system::maximum_fps = 100\n");
    dir.write("scripts/constants.nut", "");
    dir.write("scripts/main.nut", k_main_nut);
    dir.write("save/.keep", "");
    const std::string log_path = dir.file("save/game_log.txt");

    test::Process engine(binary, dir.path(), {{"DISPLAY", display}});
    // Keys typed before the scripts run would reach no one.
    ASSERT_TRUE(test::wait_for_file_text(log_path, "typing test ready", 30))
        << engine.out() << engine.err();
    const std::string id = command_output(xdotool + "search --name '^" + title + "$' | head -n 1");
    ASSERT_FALSE(id.empty()) << "no window titled " << title;

    ASSERT_TRUE(run_ok(xdotool + "windowfocus --sync " + id));
    ASSERT_TRUE(run_ok(xdotool + "key --delay 40 a 5 KP_Enter Shift_R Shift_L F5 Return Print"));
    ASSERT_TRUE(run_ok(xdotool + "mousemove --window " + id + " 40 30 click 1 click 3 click 4 click 5"));
    EXPECT_TRUE(test::wait_for_file_text(log_path, "key_up 184", 10)) << test::read_file(log_path);

    // SIGTERM is a request to quit: the scripts hear it and the engine ends
    // normally.
    engine.signal(SIGTERM);
    ASSERT_TRUE(engine.wait(30)) << engine.err();
    EXPECT_EQ(engine.exit_code(), 0) << engine.err();

    const std::string log = test::read_file(log_path);
    // (xdotool holds the left Shift around a right Shift; the extra 171s
    // are skipped over below.)
    const std::vector<std::string> expected = {
        "key_down 97",  "key_up 97",  "key_down 53",  "key_up 53",  "key_down 143", "key_up 143",
        "key_down 170", "key_up 170", "key_down 171", "key_up 171", "key_down 159", "key_up 159",
        "key_down 13",  "key_up 13",  "key_down 154", "key_up 154", "key_down 178", "key_up 178",
        "key_down 179", "key_up 179", "key_down 183", "key_up 183", "key_down 184", "key_up 184",
        "typing test terminating"};
    size_t at = 0;
    for (const std::string& line : expected) {
        const size_t found = log.find(line + "\n", at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        at = found + line.size();
    }
    // Print Screen was delivered once, at its release.
    EXPECT_EQ(log.find("key_down 154", log.find("key_down 154") + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace me
