// The whole level of docs/guide/05a-a-level-wider-than-the-window.md, run as
// the document writes it, with real keys typed into its window.
//
// The game is taken from the document (the file blocks of the whole game
// under "A whole level"), so the text and this test can't drift apart. Its
// hero picture is this test's own: two 16 x 24 frames, each orange on its
// left half and cyan on its right, so the hero's facing and its pivot (the
// line between the halves) can be read from the window. The other data files
// are the documents' usual small ones. The colours looked for are those the
// document's game gives its rectangles: the start flag red (0.9, 0.1, 0.1),
// the end flag violet (0.5, 0.2, 0.9), the HUD's panel (0.1, 0.1, 0.2).
//
// At the start the camera stops at the level's left end: the start flag
// shows and the hero stands left of the window's middle, facing right. With
// Right held, the camera follows the hero (at some point neither flag shows
// and the hero's pivot is in the middle of the window) until the end flag
// shows; then the hero walks on right of the middle. The HUD's panel stays
// where it was, and its coin count has changed. A short Left turns the hero
// around its pivot.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "doc_game_files.h"
#include "render/image_files.h"
#include "support/doc_blocks.h"
#include "support/game_process.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/x_display.h"

namespace me::test {
namespace {

const char k_document[] = "docs/guide/05a-a-level-wider-than-the-window.md";
const char k_heading[] = "## A whole level";
const char k_title[] = "scrolling level";

const Rgb k_orange{255, 128, 0};
const Rgb k_cyan{0, 200, 255};
const Rgb k_start_flag{230, 26, 26};
const Rgb k_end_flag{128, 51, 230};
const Rgb k_panel{26, 26, 51};

// The hero as the window shows it: which way it faces and the window column
// of its pivot (the first column of its right half).
struct Hero {
    bool seen = false, facing_right = false;
    int pivot = 0, half_width = 0;
};

Hero hero_in(const WindowPixels& w) {
    const Box orange = box_of(w, k_orange), cyan = box_of(w, k_cyan);
    Hero h;
    if (orange.empty() || cyan.empty()) return h;
    h.seen = true;
    h.facing_right = orange.right < cyan.left;
    const Box& left = h.facing_right ? orange : cyan;
    const Box& right = h.facing_right ? cyan : orange;
    h.pivot = right.left;
    h.half_width = left.right + 1 == right.left && left.right - left.left == right.right - right.left
                       ? right.right - right.left + 1
                       : -1;  // the halves don't meet, or differ
    return h;
}

std::vector<uint8_t> pixels_in(const WindowPixels& w, const Box& b) {
    std::vector<uint8_t> out;
    for (int y = b.top; y <= b.bottom; ++y)
        for (int x = b.left; x <= b.right; ++x) out.insert(out.end(), w.at(x, y), w.at(x, y) + 3);
    return out;
}

// Two 16 x 24 frames in a row, orange on the left half, cyan on the right.
std::string hero_picture() {
    PngSpec png;
    png.width = 32;
    png.height = 24;
    png.color_type = 6;
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x) {
            const Rgb c = x % 16 < 8 ? k_orange : k_cyan;
            png.samples.insert(png.samples.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255});
        }
    return make_png(png);
}

TEST(DocScrollingLevel, TheCameraFollowsTheHeroAndTheHudStaysPut) {
    if (engine_binary().empty()) GTEST_SKIP() << "TESSAVEL_BINARY is not set";
    if (!PrivateXServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
    if (!run_ok("command -v xdotool >/dev/null 2>&1")) GTEST_SKIP() << "xdotool is not installed";

    TempDir dir;
    GameFiles game;
    std::string why;
    ASSERT_TRUE(write_doc_game(dir, k_document, k_heading, k_title, &why, &game)) << why;
    // The hero is this test's own picture.
    const std::vector<std::string> named = data_files_named(game);
    ASSERT_NE(std::find(named.begin(), named.end(), "pictures/hero.png"), named.end())
        << "the game names no data/pictures/hero.png";
    write_file(dir.file("data/pictures/hero.png"), hero_picture());

    PrivateXServer server;
    const std::string display = server.start();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    const std::string xdotool = "DISPLAY=" + display + " xdotool ";
    Process engine(engine_binary(), dir.path(), game_env({{"DISPLAY", display}}));
    const auto log = [&] { return read_file(dir.file("save/game_log.txt")); };

    // Until the HUD shows.
    WindowPixels a;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < until && !engine.wait(0, false);
         std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
        a = capture_window(display, k_title);
        if (!a.empty() && !box_of(a, k_panel).empty() && hero_in(a).seen) break;
    }
    ASSERT_FALSE(a.empty()) << "no window titled \"" << k_title << "\"\n" << engine.err() << log();
    const std::string id = command_output(xdotool + "search --name '^" + k_title + "$' | head -n 1");
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(run_ok(xdotool + "windowfocus --sync " + id));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    a = capture_window(display, k_title);
    const int middle = a.width / 2;

    // The level's left end: the camera stopped, the hero left of the middle.
    const Box panel = box_of(a, k_panel);
    ASSERT_FALSE(panel.empty()) << "no HUD panel";
    EXPECT_FALSE(box_of(a, k_start_flag).empty()) << "the start flag does not show at the start";
    EXPECT_TRUE(box_of(a, k_end_flag).empty()) << "the end flag shows at the start";
    const Hero start = hero_in(a);
    ASSERT_TRUE(start.seen);
    EXPECT_TRUE(start.facing_right);
    EXPECT_GT(start.half_width, 0) << "the hero's halves don't meet at its pivot";
    EXPECT_LT(start.pivot, middle);

    // Right held: the camera follows until the end flag shows.
    ASSERT_TRUE(run_ok(xdotool + "keydown Right"));
    bool followed = false, reached_end = false;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
         std::chrono::steady_clock::now() < until && !engine.wait(0, false);
         std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
        const WindowPixels shot = capture_window(display, k_title);
        if (shot.empty()) continue;
        if (!box_of(shot, k_end_flag).empty()) {
            reached_end = true;
            break;
        }
        const Hero h = hero_in(shot);
        if (h.seen && box_of(shot, k_start_flag).empty() && std::abs(h.pivot - middle) <= 1) followed = true;
    }
    // The hero walks on to the level's end, where it stops.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(run_ok(xdotool + "keyup Right"));
    EXPECT_TRUE(reached_end) << "the end flag never showed";
    EXPECT_TRUE(followed) << "the hero was never in the middle of the window with both flags out of sight";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const WindowPixels b = capture_window(display, k_title);
    ASSERT_FALSE(b.empty());
    EXPECT_TRUE(box_of(b, k_start_flag).empty());
    EXPECT_FALSE(box_of(b, k_end_flag).empty());
    const Hero end = hero_in(b);
    ASSERT_TRUE(end.seen);
    EXPECT_TRUE(end.facing_right);
    EXPECT_GT(end.pivot, middle) << "the camera did not stop at the level's end";
    EXPECT_EQ(box_of(b, k_panel), panel) << "the HUD's panel moved";
    EXPECT_NE(pixels_in(a, panel), pixels_in(b, panel)) << "the coin count did not change";

    // A short Left: the hero turns around its pivot.
    ASSERT_TRUE(run_ok(xdotool + "keydown Left"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(run_ok(xdotool + "keyup Left"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const WindowPixels c = capture_window(display, k_title);
    ASSERT_FALSE(c.empty());
    const Hero back = hero_in(c);
    ASSERT_TRUE(back.seen);
    EXPECT_FALSE(back.facing_right) << "the hero did not turn";
    EXPECT_EQ(back.half_width, end.half_width) << "the turned hero's halves don't meet at its pivot";
    EXPECT_LT(back.pivot, end.pivot);
    EXPECT_EQ(box_of(c, k_panel), panel);

    engine.signal(SIGTERM);
    ASSERT_TRUE(engine.wait(60)) << engine.err();
    EXPECT_EQ(engine.exit_code(), 0) << engine.err();
    EXPECT_EQ(error_lines(log()), "") << log();
}

}  // namespace
}  // namespace me::test
