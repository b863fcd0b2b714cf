// The game folders that ship with the engine run to their end without an
// error: the demo, and the bunnymark in both of its modes. The demo is also
// looked at as a player sees it: its window's pixels are read back from an X
// server of the test's own while the game plays itself through a round.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "net/net_fixture.h"
#include "support/game_process.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/x_display.h"

using me::test::error_lines;
using me::test::game_env;
using me::test::Process;
using me::test::TempDir;
using me::test::WindowPixels;

namespace {

// A copy of a folder of the source tree, so runs leave nothing behind there.
// Links stay links: those of the two-node set-ups point at the shared data
// and scripts beside them, inside the copy.
void copy_game(const std::string& from, const TempDir& to) {
    namespace fs = std::filesystem;
    fs::copy(std::string(TESSAVEL_SOURCE_ROOT) + "/" + from, to.path(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
}

// A rectangle of the window, [x0, x1) x [y0, y1).
struct Box {
    int x0, y0, x1, y1;
};

// Whether a pixel is the colour r, g, b, give or take 8 in each channel.
bool is_colour(const uint8_t* p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 8 && std::abs(p[1] - g) <= 8 && std::abs(p[2] - b) <= 8;
}

// The gold that the demo's title, score and end-screen heading are drawn in
// (its text colour 1.0, 0.82, 0.4 on the white inside of the letters); the
// edges of the letters blend into their dark outline and do not count.
bool is_gold(const uint8_t* p) { return is_colour(p, 255, 209, 102); }

// The pale blue of the two-node demo's line that names the node.
bool is_pale_blue(const uint8_t* p) { return is_colour(p, 191, 199, 255); }

using PixelTest = bool (*)(const uint8_t*);

// The pixels of a box that pass `test`, as a mask (row by row) ...
std::vector<bool> mask_of(const WindowPixels& w, const Box& b, PixelTest test) {
    std::vector<bool> mask;
    for (int y = b.y0; y < b.y1 && y < w.height; ++y)
        for (int x = b.x0; x < b.x1 && x < w.width; ++x) mask.push_back(test(w.at(x, y)));
    return mask;
}

// ... their number ...
int count_of(const WindowPixels& w, const Box& b, PixelTest test) {
    int n = 0;
    for (bool g : mask_of(w, b, test)) n += g;
    return n;
}

// ... and the box around the gold ones (x1 = 0 when there are none).
Box gold_bounds(const WindowPixels& w, const Box& b) {
    Box out{w.width, w.height, 0, 0};
    for (int y = b.y0; y < b.y1 && y < w.height; ++y)
        for (int x = b.x0; x < b.x1 && x < w.width; ++x)
            if (is_gold(w.at(x, y))) {
                out = {std::min(out.x0, x), std::min(out.y0, y), std::max(out.x1, x + 1), std::max(out.y1, y + 1)};
            }
    return out;
}

// Reads the window back until `wanted` holds for what it shows, or the time
// runs out; the last picture either way. Frames take their time to reach the
// screen after the log line that announces them.
WindowPixels picture_when(const std::string& display, const std::string& title,
                          const std::function<bool(const WindowPixels&)>& wanted, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    WindowPixels w;
    do {
        w = me::test::capture_window(display, title);
        if (!w.empty() && wanted(w)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    } while (std::chrono::steady_clock::now() < deadline);
    return w;
}

// Gives both two-node set-ups of a copy of the demo a port of the test's own
// instead of their fixed one.
void use_port(const TempDir& dir, uint16_t port) {
    for (const char* side : {"net-host", "net-join"}) {
        const std::string path = std::string(side) + "/boot.config";
        std::string config = dir.read(path);
        const size_t at = config.find("network::port = ");
        ASSERT_NE(at, std::string::npos) << config;
        config.replace(at, config.find('\n', at) - at, "network::port = " + std::to_string(port));
        dir.write(path, config);
    }
}

class BundledGames : public ::testing::Test {
protected:
    void SetUp() override {
        if (me::test::engine_binary().empty()) GTEST_SKIP() << "TESSAVEL_BINARY is not set";
        if (!me::test::display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)";
    }
};

TEST_F(BundledGames, TheDemoPlaysToItsEnd) {
    TempDir dir;
    copy_game("demo", dir);
    Process p(me::test::engine_binary(), dir.path(), game_env({{"TESSAVEL_DEMO_SECONDS", "2"}}));
    ASSERT_TRUE(p.wait(60)) << p.err();
    EXPECT_EQ(p.exit_code(), 0) << p.err();
    const std::string log = me::test::read_file(dir.file("save/game_log.txt"));
    EXPECT_NE(log.find("time is up"), std::string::npos) << log;
    EXPECT_EQ(error_lines(log), "") << log;
}

// The demo as a game: its title, a score that stays whole inside the window
// as it grows, the end screen, and a restart that brings the score back to
// its start. The game plays itself (TESSAVEL_DEMO_SECONDS) through short
// rounds.
TEST_F(BundledGames, TheDemoPlaysARoundOnScreen) {
    if (!me::test::PrivateXServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
    me::test::PrivateXServer server;
    const std::string display = server.start();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    TempDir dir;
    copy_game("demo", dir);
    Process p(me::test::engine_binary(), dir.path(),
              game_env({{"DISPLAY", display}, {"TESSAVEL_DEMO_SECONDS", "16"}, {"TESSAVEL_DEMO_ROUND", "4"}}));
    const std::string log_path = dir.file("save/game_log.txt");
    const auto logged = [&](const std::string& text) {
        return me::test::wait_for_file_text(log_path, text, 90) ? "" : "never logged: " + text + "\n" +
                                                                         me::test::read_file(log_path) + p.err();
    };
    const std::string title = "Star Catcher";
    // Where the demo draws what is looked at, on its 960 x 600 canvas (the
    // window's size, so canvas and window pixels are the same).
    const Box title_box{240, 100, 720, 180};
    const Box bar{0, 0, 960, 44};
    const Box score_box{600, 0, 960, 44};
    const Box end_heading{300, 175, 660, 240};

    // The title line, and the score of a round not yet started.
    ASSERT_EQ(logged("title screen"), "");
    WindowPixels shot = picture_when(display, title, [&](const WindowPixels& w) {
        return count_of(w, title_box, is_gold) >= 3000 && count_of(w, score_box, is_gold) > 0;
    }, 20);
    ASSERT_EQ(shot.width, 960);
    ASSERT_EQ(shot.height, 600);
    EXPECT_GE(count_of(shot, title_box, is_gold), 3000) << "no title";
    const std::vector<bool> score_at_start = mask_of(shot, score_box, is_gold);
    ASSERT_GT(count_of(shot, score_box, is_gold), 200) << "no score in the bar";

    // A catch changes the score, and the whole line stays in the window:
    // wider than a lone letter, clear of the right edge.
    ASSERT_EQ(logged("caught a star, score "), "");
    shot = picture_when(display, title, [&](const WindowPixels& w) {
        return mask_of(w, score_box, is_gold) != score_at_start;
    }, 20);
    EXPECT_NE(mask_of(shot, score_box, is_gold), score_at_start) << "the score did not change on screen";
    const Box score = gold_bounds(shot, bar);
    EXPECT_GE(score.x1 - score.x0, 80) << "the score is cut to " << score.x0 << ".." << score.x1;
    EXPECT_LE(score.x1, shot.width - 8) << "the score runs off the right edge";
    EXPECT_GE(score.x0, score_box.x0) << "the score left its place at the right";

    // The end screen.
    ASSERT_EQ(logged("round 1 over"), "");
    shot = picture_when(display, title, [&](const WindowPixels& w) {
        return count_of(w, end_heading, is_gold) >= 2500;
    }, 20);
    EXPECT_GE(count_of(shot, end_heading, is_gold), 2500) << "no end screen";

    // The next round starts from the score the first one started from.
    ASSERT_EQ(logged("round 2: ready, score 0"), "");
    shot = picture_when(display, title, [&](const WindowPixels& w) {
        return mask_of(w, score_box, is_gold) == score_at_start;
    }, 20);
    EXPECT_EQ(mask_of(shot, score_box, is_gold), score_at_start) << "the restart did not reset the score on screen";

    ASSERT_TRUE(p.wait(90)) << p.err();
    EXPECT_EQ(p.exit_code(), 0) << p.err();
    const std::string log = me::test::read_file(log_path);
    EXPECT_NE(log.find("time is up"), std::string::npos) << log;
    EXPECT_EQ(error_lines(log), "") << log;
    // The best score outlives the run.
    const std::string config = dir.read("save/game_config.txt");
    EXPECT_NE(config.find("demo::best_score = \""), std::string::npos) << config;
    EXPECT_EQ(config.find("demo::best_score = \"0\""), std::string::npos) << config;
}

// The two-node demo: the host and the joining node, each on a display of its
// own, find each other, and each window's top bar says which node it is; the
// two lines differ.
TEST_F(BundledGames, TheTwoNodeDemoSaysWhichNodeIsWhich) {
    if (!me::test::PrivateXServer::installed()) GTEST_SKIP() << "Xvfb is not installed";
    me::test::PrivateXServer host_server, join_server;
    const std::string host_display = host_server.start(), join_display = join_server.start();
    ASSERT_FALSE(host_display.empty() || join_display.empty()) << "Xvfb did not start";
    TempDir dir;
    copy_game("demo", dir);
    use_port(dir, me::test::free_port());
    Process host(me::test::engine_binary(), dir.file("net-host"),
                 game_env({{"DISPLAY", host_display}, {"TESSAVEL_DEMO_SECONDS", "30"}}));
    const std::string host_log = dir.file("net-host/save/game_log.txt");
    ASSERT_TRUE(me::test::wait_for_file_text(host_log, "listening", 60)) << me::test::read_file(host_log) << host.err();
    Process join(me::test::engine_binary(), dir.file("net-join"),
                 game_env({{"DISPLAY", join_display}, {"TESSAVEL_DEMO_SECONDS", "30"}}));
    const std::string join_log = dir.file("net-join/save/game_log.txt");
    ASSERT_TRUE(me::test::wait_for_file_text(host_log, "player 2 is here", 60)) << me::test::read_file(host_log);
    ASSERT_TRUE(me::test::wait_for_file_text(join_log, "player 1 is here", 60)) << me::test::read_file(join_log);

    // The line sits in the bar between the hearts and the timer, in a pale
    // blue of its own.
    const Box line{134, 0, 580, 44};
    const auto drawn = [&](const WindowPixels& w) { return count_of(w, line, is_pale_blue); };
    const WindowPixels host_shot = picture_when(host_display, "Star Catcher (host)",
                                                [&](const WindowPixels& w) { return drawn(w) > 400; }, 20);
    const WindowPixels join_shot = picture_when(join_display, "Star Catcher (join)",
                                                [&](const WindowPixels& w) { return drawn(w) > 400; }, 20);
    ASSERT_FALSE(host_shot.empty() || join_shot.empty());
    EXPECT_GT(drawn(host_shot), 400) << "the host does not say which node it is";
    EXPECT_GT(drawn(join_shot), 400) << "the joining node does not say which node it is";
    EXPECT_NE(mask_of(host_shot, line, is_pale_blue), mask_of(join_shot, line, is_pale_blue))
        << "both windows say the same";

    host.signal(SIGTERM);
    join.signal(SIGTERM);
    ASSERT_TRUE(host.wait(60) && join.wait(60));
    EXPECT_EQ(host.exit_code(), 0) << host.err();
    EXPECT_EQ(join.exit_code(), 0) << join.err();
    EXPECT_EQ(error_lines(me::test::read_file(host_log)), "");
    EXPECT_EQ(error_lines(me::test::read_file(join_log)), "");
}

// The two-node demo's host and a node of the test's own that follows the
// wire layout and sends what the demo does not take: a player message one
// byte short, one off the canvas, one whose playing flag is 2, and a type
// the demo does not know, then a good one. The host warns "ignored a
// message from node 2" for each of the four, not for the good one, and
// plays on.
TEST_F(BundledGames, TheTwoNodeDemoIgnoresMessagesItDoesNotTake) {
    TempDir dir;
    copy_game("demo", dir);
    const uint16_t port = me::test::free_port();
    use_port(dir, port);
    Process host(me::test::engine_binary(), dir.file("net-host"), game_env({{"TESSAVEL_DEMO_SECONDS", "30"}}));
    const std::string host_log = dir.file("net-host/save/game_log.txt");
    ASSERT_TRUE(me::test::wait_for_file_text(host_log, "listening", 60)) << me::test::read_file(host_log) << host.err();
    me::test::RawPeer peer(port);
    ASSERT_TRUE(peer.send_bytes(me::test::helo_request(2, 1, 2)));  // the demo's protocol version
    ASSERT_TRUE(me::test::wait_for_file_text(host_log, "player 2 is here", 60)) << me::test::read_file(host_log);

    // x and y as 16-bit values, the score as 32, whether it plays as 8.
    const auto player = [](uint16_t x, uint16_t y, int32_t score, uint8_t playing) {
        me::test::Bytes b;
        me::test::put16(b, x);
        me::test::put16(b, y);
        me::test::put32(b, static_cast<uint32_t>(score));
        b.push_back(playing);
        return b;
    };
    me::test::Bytes short_one = player(100, 100, 5, 1);
    short_one.pop_back();
    me::test::Bytes all;
    for (const me::test::Bytes& m :
         {me::test::raw_oneshot("PLYR", short_one), me::test::raw_oneshot("PLYR", player(961, 100, 5, 1)),
          me::test::raw_oneshot("PLYR", player(100, 100, 5, 2)), me::test::raw_oneshot("JUNK", player(1, 1, 1, 1)),
          me::test::raw_oneshot("PLYR", player(100, 100, 5, 1))})
        all.insert(all.end(), m.begin(), m.end());
    ASSERT_TRUE(peer.send_bytes(all));
    const auto heard = [&] {
        return me::test::count_lines(me::test::read_file(host_log), "warning: ignored a message from node 2");
    };
    me::test::wait_until([&] { return heard() >= 4 || host.wait(0, false); }, 30);

    host.signal(SIGTERM);
    ASSERT_TRUE(host.wait(60));
    EXPECT_EQ(heard(), 4u) << me::test::read_file(host_log);
    EXPECT_EQ(host.exit_code(), 0) << host.err();
    EXPECT_EQ(error_lines(me::test::read_file(host_log)), "") << me::test::read_file(host_log);
}

TEST_F(BundledGames, TheBunnymarkRunsInBothModes) {
    for (const char* mode : {"script", "tween"}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        copy_game("bench/bunnymark", dir);
        Process p(me::test::engine_binary(), dir.path(),
                  game_env({{"BUNNY_MODE", mode}, {"BUNNY_COUNT", "300"}, {"BUNNY_WARMUP", "0.1"},
                            {"BUNNY_SECONDS", "0.3"}}));
        ASSERT_TRUE(p.wait(60)) << p.err();
        EXPECT_EQ(p.exit_code(), 0) << p.err();
        const std::string log = me::test::read_file(dir.file("save/game_log.txt"));
        EXPECT_NE(log.find(std::string("bunnymark engine mode=") + mode + " n=300 draw=1 fps="), std::string::npos)
            << log;
        EXPECT_EQ(error_lines(log), "") << log;
    }
}

}  // namespace
