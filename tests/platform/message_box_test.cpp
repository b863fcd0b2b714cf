// The "Error" box: the text it shows, and a box that must end with the
// engine (on X11 SDL shows it from a child process of the engine).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/quit_signals.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace me {
namespace {

// Lines of 100 bytes (99 letters and a line feed), so only the cut applies.
std::string lines_of_100(size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += s.size() % 100 == 99 ? '\n' : 'x';
    return s;
}

TEST(MessageBoxText, LongTextsAreCutAndLongLinesBroken) {
    const std::string a120(120, 'a');
    std::string cut_in_e = lines_of_100(k_max_message_box_text_bytes + 100);
    cut_in_e.replace(k_max_message_box_text_bytes - 1, 2, "\xC3\xA9");
    const struct {
        const char* what;
        std::string text, shown;
    } cases[] = {
        {"short", "short\nlines", "short\nlines"},
        {"a full line", a120 + "\n" + a120, a120 + "\n" + a120},
        {"one byte over", a120 + "b", a120 + "\nb"},
        {"three lines' worth", std::string(300, 'c'), std::string(120, 'c') + "\n" + std::string(120, 'c') + "\n" +
                                                          std::string(60, 'c')},
        {"a character across the line end", std::string(119, 'd') + "\xC3\xA9" + "f",
         std::string(119, 'd') + "\n\xC3\xA9" + "f"},
        {"at the limit", lines_of_100(k_max_message_box_text_bytes), lines_of_100(k_max_message_box_text_bytes)},
        {"over the limit", lines_of_100(k_max_message_box_text_bytes + 1),
         lines_of_100(k_max_message_box_text_bytes) + "..."},
        {"cut inside a character", cut_in_e, cut_in_e.substr(0, k_max_message_box_text_bytes - 1) + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const String shown = message_box_text(c.text.c_str());
        EXPECT_EQ(std::string(shown.c_str(), shown.length()), c.shown);
    }
}

// What /proc says `pid` runs, or "" once it is gone.
std::string exe_of(pid_t pid) {
    char buf[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A live child of `parent` that runs the same program as `parent` (a fork
// that did not exec), or -1.
pid_t forked_child_of(pid_t parent) {
    const std::string program = exe_of(parent);
    DIR* d = opendir("/proc");
    pid_t found = -1;
    while (dirent* e = d ? readdir(d) : nullptr) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (*end || pid <= 0) continue;
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        std::getline(in, line);
        // "pid (name) state ppid ...": the name may hold spaces.
        const size_t close = line.rfind(')');
        char state = 0;
        long ppid = 0;
        if (close != std::string::npos && std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 &&
            ppid == parent && state != 'Z' && !program.empty() && exe_of(static_cast<pid_t>(pid)) == program) {
            found = static_cast<pid_t>(pid);
            break;
        }
    }
    if (d) closedir(d);
    return found;
}

// Gone, or a zombie waiting for whoever adopted it.
bool ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool ends_within(pid_t pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ended(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A script error in the first update, on one line far wider than a screen:
// the box must still show.
void write_failing_game(const test::TempDir& dir) {
    dir.write("boot.config", "system::save_dir = \"root:save\"\n");
    dir.write("scripts/constants.nut", "");
    dir.write("scripts/main.nut",
              "class Game { function update(step) { local s = \"wide\"; while (s.len() < 40000) s += s; throw s; } }\n"
              "return Game();\n");
}

TEST(ErrorBox, EndsWithTheEngine) {
    if (!test::display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)";
    const struct {
        const char* what;
        int signal;
        bool to_box;  // else twice to the engine, past the quit grace time
    } cases[] = {
        {"SIGTERM to the box", SIGTERM, true},
        {"second SIGTERM to the engine", SIGTERM, false},
        {"second SIGINT to the engine", SIGINT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        write_failing_game(dir);
        // Without a PATH SDL finds no external dialog tool (zenity, where it
        // is installed) and shows its own box, the one watched here.
        test::Process engine(test::engine_binary(), dir.path(), {{"TESSAVEL_HEADLESS", "0"}, {"PATH", "/nonexistent"}});
        // The engine has short-lived children too: the session bus launcher
        // at start-up, and SDL's try at the dialog tool before its own box.
        // The box is the forked child still there half a second later, its
        // window mapped by then.
        pid_t box = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (box < 0 && !engine.wait(0.05, false) && std::chrono::steady_clock::now() < deadline) {
            const pid_t candidate = forked_child_of(engine.pid());
            if (candidate < 0) continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (!ended(candidate) && exe_of(candidate) == exe_of(engine.pid())) box = candidate;
        }
        ASSERT_GT(box, 0) << "the box did not show (are X fonts installed? tools/install-deps)\n" << engine.err();
        if (c.to_box) {
            kill(box, c.signal);
            EXPECT_TRUE(ends_within(box, 10));
            EXPECT_TRUE(engine.wait(20, false)) << "the engine did not go on once the box was gone";
        } else {
            engine.signal(c.signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(k_quit_signal_grace_ms + 300));
            engine.signal(c.signal);
            ASSERT_TRUE(engine.wait(20, false));
            EXPECT_EQ(engine.term_signal(), c.signal);
            EXPECT_TRUE(ends_within(box, 10)) << "the box outlived the engine";
        }
        if (!ended(box)) kill(box, SIGKILL);
    }
}

}  // namespace
}  // namespace me
