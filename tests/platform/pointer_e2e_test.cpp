// End to end: where the engine says the mouse is while the pointer rests, and
// as it moves in and out of the window. The pointer is placed with xdotool
// before the engine starts; the window opens at a first size and then takes
// its real one (the desktop's, without system::windowed_resolution), and
// later another through System.change_video_mode. The game logs the mouse
// position and delta every frame. Each run has an X server of its own, so no
// other test moves the pointer. Frames are compared exactly: xdotool moves
// the pointer in one jump, so a frame shows the place before a move or the
// place after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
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
        // Only whole lines: the game may be writing the last one right now.
        const size_t end = log.find('\n', at);
        if (end == std::string::npos) break;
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

    // Starts the game with the pointer resting at (x, y) on the screen; with
    // a `resolution` ("W H") the window opens at that size.
    void start(bool override_in_init, int x = 700, int y = 400, const std::string& resolution = "") {
        move_pointer_to(x, y);
        dir_.write("boot.config", "system::window_title = \"" + title_ +
                                      "\"\n"
                                      "system::save_dir = \"root:save\"\n"
                                      "system::maximum_fps = 60\n" +
                                      (resolution.empty() ? std::string()
                                                          : "system::windowed_resolution = \"" + resolution + "\"\n"));
        dir_.write("scripts/constants.nut",
                   std::string("OVERRIDE_IN_INIT <- ") + (override_in_init ? "true" : "false") + ";\n");
        dir_.write("scripts/main.nut", k_main_nut);
        dir_.write("save/.keep", "");
        log_path_ = dir_.file("save/game_log.txt");
        engine_ = std::make_unique<test::Process>(binary_, dir_.path(),
                                                  std::map<std::string, std::string>{{"DISPLAY", display_}});
        ASSERT_TRUE(test::wait_for_file_text(log_path_, "phase 1 frame 3 ", 30)) << engine_->out() << engine_->err();
    }

    void move_pointer_to(int x, int y) {
        const std::string place = std::to_string(x) + " " + std::to_string(y);
        ASSERT_TRUE(run_ok(xdotool_ + "mousemove --sync " + place));
        ASSERT_EQ(command_output(xdotool_ + "getmouselocation --shell | head -n 2 | tr '\\n' ' '"),
                  "X=" + std::to_string(x) + " Y=" + std::to_string(y) + " ");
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

    // Frames of `phase` logged after the first `after` of them, once one
    // shows the mouse at (x, y) and `resting` more follow it.
    std::vector<FrameLine> frames_until_at(int phase, size_t after, int x, int y, int resting) {
        for (int tries = 0; tries < 1500; ++tries) {
            std::vector<FrameLine> out;
            for (const FrameLine& f : frame_lines(test::read_file(log_path_)))
                if (f.phase == phase) out.push_back(f);
            out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(after, out.size())));
            for (size_t i = 0; i < out.size(); ++i)
                if (out[i].x == x && out[i].y == y && out.size() - i > static_cast<size_t>(resting)) return out;
            usleep(20000);
        }
        ADD_FAILURE() << "the mouse never showed (" << x << ", " << y << ")\n" << test::read_file(log_path_);
        return {};
    }

    // Moves the pointer on the screen from where it rests, after the xdotool
    // `button` command when one is given; the mouse was at
    // (from_x, from_y) in the window and must reach (to_x, to_y) with one
    // delta of the whole way, and rest there. Nothing else may show between.
    void expect_move(int phase, int screen_x, int screen_y, int from_x, int from_y, int to_x, int to_y,
                     const std::string& what, const std::string& button = "") {
        SCOPED_TRACE(what);
        const size_t before = frames_of(phase, 1).size();
        if (!button.empty()) {
            ASSERT_TRUE(run_ok(xdotool_ + button));
        }
        ASSERT_NO_FATAL_FAILURE(move_pointer_to(screen_x, screen_y));
        const std::vector<FrameLine> after = frames_until_at(phase, before, to_x, to_y, 5);
        bool arrived = false;
        for (const FrameLine& f : after) {
            SCOPED_TRACE("frame " + std::to_string(f.frame));
            if (!arrived && f.x == from_x && f.y == from_y) {
                EXPECT_EQ(f.dx, 0);
                EXPECT_EQ(f.dy, 0);
            } else if (!arrived) {
                arrived = true;
                EXPECT_EQ(f.x, to_x);
                EXPECT_EQ(f.y, to_y);
                EXPECT_EQ(f.dx, to_x - from_x);
                EXPECT_EQ(f.dy, to_y - from_y);
            } else {
                EXPECT_EQ(f.x, to_x);
                EXPECT_EQ(f.y, to_y);
                EXPECT_EQ(f.dx, 0);
                EXPECT_EQ(f.dy, 0);
            }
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

// Outside the window the mouse is where the pointer really is, measured
// from the window's top-left corner, however the pointer got there: the
// window opening around it, a move out of the window, moves that stay
// outside, a drag with a button held, and a move back in. Each move gives
// one delta of the whole way.
TEST_F(PointerEndToEnd, OutsideTheWindowThePositionIsThePointersOwnOnEveryPath) {
    // The 400x300 window is centred on the 1024x768 screen.
    ASSERT_NO_FATAL_FAILURE(start(false, 272, 204, "400 300"));
    int wx = 0, wy = 0;
    ASSERT_NO_FATAL_FAILURE(window_origin(&wx, &wy));
    ASSERT_EQ(wx, 312);
    ASSERT_EQ(wy, 234);
    expect_resting_at(frames_of(1, 3), -40, -30, "at start-up, ");

    expect_move(1, 412, 334, -40, -30, 100, 100, "in");
    expect_move(1, 272, 204, 100, 100, -40, -30, "out to where it started");
    expect_move(1, 212, 134, -40, -30, -100, -100, "further out");
    expect_move(1, 412, 334, -100, -100, 100, 100, "in again");
    expect_move(1, 212, 134, 100, 100, -100, -100, "out with the left button held", "mousedown 1");
    expect_move(1, 200, 100, -100, -100, -112, -134, "released outside, then moved", "mouseup 1");
    expect_move(1, 322, 244, -112, -134, 10, 10, "back in");
    stop();
}

}  // namespace
}  // namespace me
