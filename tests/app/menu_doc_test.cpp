// The menu of docs/guide/05-widgets.md ("Screens and a menu"), run as the
// document writes it, with real keys sent to its window.
//
// The game is taken from the document, so the text and this test can't
// drift apart. The chosen item is drawn in the colour the document's game
// gives it (1.0, 0.8, 0.2), so where that colour shows says which item is
// chosen: "Play" at the start, "Quit" after Down, "Play" again after Up.
// Return on "Play" shows the game's screen, whose text is white: the menu's
// layer is hidden, so its colour is gone. Escape goes back to the menu, and
// Return on "Quit" ends the run in order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "doc_game_files.h"
#include "support/doc_blocks.h"
#include "support/game_process.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/x_display.h"

namespace me::test {
namespace {

const char k_document[] = "docs/guide/05-widgets.md";
const char k_heading[] = "### Screens and a menu";
const char k_title[] = "menu doc";

const Rgb k_chosen{255, 204, 51};
const Rgb k_white{255, 255, 255};

TEST(DocMenu, TheKeysMoveTheChoiceAndSwitchScreens) {
    if (engine_binary().empty()) GTEST_SKIP() << "TESSAVEL_BINARY is not set";
    if (!PrivateXServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
    if (!run_ok("command -v xdotool >/dev/null 2>&1")) GTEST_SKIP() << "xdotool is not installed";

    TempDir dir;
    std::string why;
    ASSERT_TRUE(write_doc_game(dir, k_document, k_heading, k_title, &why)) << why;

    PrivateXServer server;
    const std::string display = server.start();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    const std::string xdotool = "DISPLAY=" + display + " xdotool ";
    Process engine(engine_binary(), dir.path(), game_env({{"DISPLAY", display}}));
    const auto log = [&] { return read_file(dir.file("save/game_log.txt")); };

    // Waits until what the window shows passes `test`; the last shot taken.
    WindowPixels shot;
    const auto shows = [&](const std::function<bool(const WindowPixels&)>& test) {
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < until && !engine.wait(0, false);
             std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
            shot = capture_window(display, k_title);
            if (!shot.empty() && test(shot)) return true;
        }
        return false;
    };

    // The start: the menu, "Play" chosen.
    ASSERT_TRUE(shows([](const WindowPixels& w) { return !box_of(w, k_chosen).empty(); }))
        << "the chosen item never showed\n" << engine.err() << log();
    const Box play = box_of(shot, k_chosen);
    const std::string id = command_output(xdotool + "search --name '^" + k_title + "$' | head -n 1");
    ASSERT_FALSE(id.empty());
    const auto key = [&](const std::string& name) { ASSERT_TRUE(run_ok(xdotool + "key --window " + id + " " + name)); };

    key("Down");
    ASSERT_TRUE(shows([&](const WindowPixels& w) { return box_of(w, k_chosen).top > play.bottom; }))
        << "Down did not choose the item below";
    key("Up");
    ASSERT_TRUE(shows([&](const WindowPixels& w) { return box_of(w, k_chosen).top == play.top; }))
        << "Up did not choose the first item again";

    // Return on "Play": the game's screen, the menu hidden.
    key("Return");
    ASSERT_TRUE(shows([](const WindowPixels& w) { return box_of(w, k_chosen).empty() && !box_of(w, k_white).empty(); }))
        << "Return on \"Play\" did not switch to the game's screen";
    // Keys for the menu do nothing there.
    key("Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(box_of(capture_window(display, k_title), k_chosen).empty());

    // Escape: back to the menu, as it was left.
    key("Escape");
    ASSERT_TRUE(shows([&](const WindowPixels& w) { return box_of(w, k_chosen).top == play.top; }))
        << "Escape did not bring the menu back";

    // Return on "Quit" ends the run.
    key("Down");
    ASSERT_TRUE(shows([&](const WindowPixels& w) { return box_of(w, k_chosen).top > play.bottom; }));
    key("Return");
    ASSERT_TRUE(engine.wait(60)) << "Return on \"Quit\" did not end the run\n" << engine.err();
    EXPECT_EQ(engine.exit_code(), 0) << engine.err();
    EXPECT_EQ(error_lines(log()), "") << log();
}

}  // namespace
}  // namespace me::test
