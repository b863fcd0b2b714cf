// End to end: the engine binary runs a small game whose scripts log every key
// code; real keys and mouse clicks are typed into its window with xdotool,
// and a SIGTERM ends it like closing the window.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform_test_support.h"
#include "support/temp_dir.h"

namespace me {
namespace {

using namespace std::chrono_literals;

std::string command_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

bool run_ok(const std::string& command) { return std::system(command.c_str()) == 0; }

// The child's exit status, waiting at most `limit`; -1 when it did not end.
int wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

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

class TypingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const char* binary = std::getenv("TESSAVEL_BINARY");
        if (!binary || access(binary, X_OK) != 0) GTEST_SKIP() << "TESSAVEL_BINARY is not set";
        binary_ = binary;
        if (!test::display_available()) GTEST_SKIP() << "no X display to open a window on";
        if (!run_ok("command -v xdotool >/dev/null 2>&1")) GTEST_SKIP() << "xdotool is not installed";
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Starts the engine in the temp folder; returns its window id.
    std::string start(const std::string& title) {
        dir_.write("boot.config", "system::window_title = \"" + title +
                                      "\"\n"
                                      "system::save_dir = \"root:save\"\n"
                                      "system::windowed_resolution = \"320 240\"\n"
                                      "system::maximum_fps = 100\n");
        dir_.write("scripts/constants.nut", "");
        dir_.write("scripts/main.nut", k_main_nut);
        mkdir(dir_.file("save").c_str(), 0755);

        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir_.path().c_str()) != 0) _exit(120);
            freopen("stdout.txt", "w", stdout);
            freopen("stderr.txt", "w", stderr);
            setenv("TESSAVEL_HEADLESS", "1", 1);
            execl(binary_.c_str(), binary_.c_str(), static_cast<char*>(nullptr));
            _exit(121);
        }
        std::string id;
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            if (wait_for_exit(pid_, 0ms) >= 0) {
                pid_ = -1;
                ADD_FAILURE() << "the engine ended early:\n" << dir_.read("stdout.txt") << dir_.read("stderr.txt");
                return "";
            }
            if (id.empty()) {
                id = command_output("xdotool search --name '^" + title + "$' 2>/dev/null | head -n 1");
                while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
            }
            // Keys typed before the scripts run would reach no one.
            if (!id.empty() && log_has("typing test ready")) return id;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "no window came up:\n" << dir_.read("stdout.txt") << dir_.read("stderr.txt");
        return "";
    }

    bool log_has(const std::string& text) {
        return dir_.exists("save/game_log.txt") && dir_.read("save/game_log.txt").find(text) != std::string::npos;
    }
    bool wait_for_log(const std::string& text, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (log_has(text)) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    std::string binary_;
    test::TempDir dir_;
    pid_t pid_ = -1;
};

TEST_F(TypingEndToEnd, RealKeysAndClicksReachTheScript) {
    const std::string title = "Tessavel typing test " + std::to_string(getpid());
    const std::string id = start(title);
    ASSERT_FALSE(id.empty());

    ASSERT_TRUE(run_ok("xdotool windowfocus --sync " + id));
    ASSERT_TRUE(run_ok("xdotool key --delay 40 a 5 KP_Enter Shift_R Shift_L F5 Return Print"));
    ASSERT_TRUE(run_ok("xdotool mousemove --window " + id + " 40 30 click 1 click 3 click 4 click 5"));
    EXPECT_TRUE(wait_for_log("key_up 184", 10s)) << dir_.read("save/game_log.txt");

    // SIGTERM is a request to quit: the scripts hear it and the engine ends
    // normally.
    kill(pid_, SIGTERM);
    const int code = wait_for_exit(pid_, 20s);
    pid_ = -1;
    EXPECT_EQ(code, 0) << dir_.read("stderr.txt");

    const std::string log = dir_.read("save/game_log.txt");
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
    // Each press was delivered once: no repeat, no double Print Screen.
    EXPECT_EQ(log.find("key_down 154", log.find("key_down 154") + 1), std::string::npos) << log;
}

}  // namespace
}  // namespace me
