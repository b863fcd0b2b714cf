// End to end: where the engine says the mouse is while the pointer rests. The
// pointer is placed with xdotool before the engine starts; the window opens
// at a first size and then takes its real one (the desktop's, without
// system::windowed_resolution), and later another through
// System.change_video_mode. The game logs the mouse position and delta every
// frame. Each run has an X server of its own, so no other test moves the
// pointer.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/x_display.h"

namespace me {
namespace {

using test::command_output;
using test::run_ok;

// Every frame logs "phase P frame F pos X Y delta DX DY". Phase 1 is the
// window as it starts; a file "resize" in the save folder makes the game
// resize its window to 400x300 (phase 2), a file "override" makes it set the
// position to (7, 8) (phase 3). With OVERRIDE_IN_INIT, init sets (5, 6).
const char* k_main_nut = R"(
class PointerTest {
    phase = 1;
    frame = 0;
    function preinit() {}
    function preinit_render() {}
    function init() {
        if (::OVERRIDE_IN_INIT) System.iphone_override_mouse_position([5, 6]);
        print("pointer test ready");
    }
    function exists(name) {
        local f = File();
        if (!f.open(name, "r", "save")) return false;
        f.close();
        return true;
    }
    function update(step) {
        frame++;
        local p = System.get_mouse_position(), d = System.get_mouse_delta();
        print("phase " + phase + " frame " + frame + " pos " + p[0].tointeger() + " " + p[1].tointeger() +
              " delta " + d[0].tointeger() + " " + d[1].tointeger());
        if (phase == 1 && exists("resize")) {
            System.set_cvar("system::windowed_resolution", "400 300");
            System.change_video_mode();
            phase = 2;
            frame = 0;
        } else if (phase == 2 && exists("override")) {
            System.iphone_override_mouse_position([7, 8]);
            phase = 3;
            frame = 0;
        }
    }
    function render() {}
}
return PointerTest();
)";

struct FrameLine {
    int phase, frame, x, y, dx, dy;
};

std::vector<FrameLine> frame_lines(const std::string& log) {
    std::vector<FrameLine> lines;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        FrameLine f;
        if (sscanf(log.substr(at, end - at).c_str(), "phase %d frame %d pos %d %d delta %d %d", &f.phase, &f.frame,
                   &f.x, &f.y, &f.dx, &f.dy) == 6)
            lines.push_back(f);
        at = end + 1;
    }
    return lines;
}

class PointerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        binary_ = test::engine_binary();
        if (binary_.empty()) GTEST_SKIP() << "the engine binary is unknown (TESSAVEL_BINARY)";
        if (!run_ok("command -v xdotool >/dev/null 2>&1")) GTEST_SKIP() << "xdotool is not installed";
        if (!test::PrivateXServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
        display_ = server_.start();
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        xdotool_ = "DISPLAY=" + display_ + " xdotool ";
        title_ = "Tessavel pointer test " + std::to_string(getpid());
    }

    // Starts the game with the pointer resting at (700, 400).
    void start(bool override_in_init) {
        ASSERT_TRUE(run_ok(xdotool_ + "mousemove --sync 700 400"));
        ASSERT_EQ(command_output(xdotool_ + "getmouselocation --shell | head -n 2 | tr '\\n' ' '"), "X=700 Y=400 ");
        dir_.write("boot.config", "system::window_title = \"" + title_ +
                                      "\"\n"
                                      "system::save_dir = \"root:save\"\n"
                                      "system::maximum_fps = 60\n");
        dir_.write("scripts/constants.nut",
                   std::string("OVERRIDE_IN_INIT <- ") + (override_in_init ? "true" : "false") + ";\n");
        dir_.write("scripts/main.nut", k_main_nut);
        dir_.write("save/.keep", "");
        log_path_ = dir_.file("save/game_log.txt");
        engine_ = std::make_unique<test::Process>(binary_, dir_.path(),
                                                  std::map<std::string, std::string>{{"DISPLAY", display_}});
        ASSERT_TRUE(test::wait_for_file_text(log_path_, "phase 1 frame 3 ", 30)) << engine_->out() << engine_->err();
    }

    // The window's top-left corner on the screen.
    void window_origin(int* x, int* y) {
        const std::string id = command_output(xdotool_ + "search --name '^" + title_ + "$' | head -n 1");
        ASSERT_FALSE(id.empty()) << "no window titled " << title_;
        const std::string geometry = command_output(xdotool_ + "getwindowgeometry --shell " + id);
        ASSERT_EQ(sscanf(geometry.c_str(), "WINDOW=%*d\nX=%d\nY=%d", x, y), 2) << geometry;
    }

    // Frames of `phase` logged so far, at least `count` of them.
    std::vector<FrameLine> frames_of(int phase, int count) {
        const std::string wanted = "phase " + std::to_string(phase) + " frame " + std::to_string(count) + " ";
        EXPECT_TRUE(test::wait_for_file_text(log_path_, wanted, 30)) << test::read_file(log_path_);
        std::vector<FrameLine> out;
        for (const FrameLine& f : frame_lines(test::read_file(log_path_)))
            if (f.phase == phase) out.push_back(f);
        return out;
    }

    // Moves the pointer by (10, 5); the frames of `phase` after it show the
    // new place, reached by deltas that add up to the move.
    void expect_move_followed(int phase, int x, int y) {
        const size_t before = frames_of(phase, 1).size();
        ASSERT_TRUE(run_ok(xdotool_ + "mousemove --sync 710 405"));
        const std::string wanted = " pos " + std::to_string(x + 10) + " " + std::to_string(y + 5) + " ";
        ASSERT_TRUE(test::wait_for_file_text(log_path_, wanted, 30)) << test::read_file(log_path_);
        const std::vector<FrameLine> after = frames_of(phase, 1);
        int dx = 0, dy = 0;
        for (size_t i = before; i < after.size(); ++i) {
            dx += after[i].dx;
            dy += after[i].dy;
        }
        EXPECT_EQ(dx, 10) << test::read_file(log_path_);
        EXPECT_EQ(dy, 5) << test::read_file(log_path_);
    }

    // Each frame of `frames` is at (x, y) with no delta.
    static void expect_resting_at(const std::vector<FrameLine>& frames, int x, int y, const std::string& what) {
        for (const FrameLine& f : frames) {
            SCOPED_TRACE(what + "frame " + std::to_string(f.frame));
            EXPECT_EQ(f.x, x);
            EXPECT_EQ(f.y, y);
            EXPECT_EQ(f.dx, 0);
            EXPECT_EQ(f.dy, 0);
        }
    }

    void stop() {
        engine_->signal(SIGTERM);
        ASSERT_TRUE(engine_->wait(30)) << engine_->err();
        EXPECT_EQ(engine_->exit_code(), 0) << engine_->err();
    }

    std::string binary_, display_, xdotool_, title_, log_path_;
    test::PrivateXServer server_;
    test::TempDir dir_;
    std::unique_ptr<test::Process> engine_;
};

// The position is the pointer's from the first frame, and no delta is made
// up for the window taking its size; the same after a change of video mode.
TEST_F(PointerEndToEnd, PositionIsRightFromTheFirstFrameAndAfterAResize) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    int wx = 0, wy = 0;
    ASSERT_NO_FATAL_FAILURE(window_origin(&wx, &wy));
    expect_resting_at(frames_of(1, 3), 700 - wx, 400 - wy, "");

    dir_.write("save/resize", "");
    const std::vector<FrameLine> resized = frames_of(2, 3);
    int rx = 0, ry = 0;
    ASSERT_NO_FATAL_FAILURE(window_origin(&rx, &ry));
    ASSERT_NE(rx, wx) << "the window was placed anew";
    expect_resting_at(resized, 700 - rx, 400 - ry, "after the resize, ");

    // A position set by the script holds while the pointer rests, and gives
    // way to the pointer once it moves.
    dir_.write("save/override", "");
    expect_resting_at(frames_of(3, 3), 7, 8, "overridden, ");
    expect_move_followed(3, 700 - rx, 400 - ry);
    stop();
}

// A position that init sets holds until the pointer moves.
TEST_F(PointerEndToEnd, APositionSetInInitHoldsUntilThePointerMoves) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    int wx = 0, wy = 0;
    ASSERT_NO_FATAL_FAILURE(window_origin(&wx, &wy));
    expect_resting_at(frames_of(1, 3), 5, 6, "");
    expect_move_followed(1, 700 - wx, 400 - wy);
    stop();
}

}  // namespace
}  // namespace me
