// The engine runs a game with SDL's disk audio driver; the written samples
// show the sounds the script played, in order and at their levels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sound_test_support.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using me::test::dc;
using me::test::wav_file;

// Three sounds one after another: a quarter-level sample, a half-level one
// at volume 0.8, then the first again, looping, panned hard right once
// playing (it starts silent, so every frame heard is panned).
const char k_game[] = R"(g_sound_defs.low <- { files = ["low.wav"] };
g_sound_defs.high <- { category = 2, files = ["high.wav"] };
class Game {
    step = 0;
    wait = 0;
    ch = null;
    function init() {
        ch = SoundChannel(); ch.set_sound("low"); ch.play();
        step = 1;
    }
    function update(dt) {
        if (step == 3) {
            if (++wait == 10) System.request_quit();
            return;
        }
        if (ch.is_playing()) return;
        if (step == 1) {
            ch = SoundChannel(); ch.set_sound("high"); ch.set_volume(0.8); ch.play();
        } else if (step == 2) {
            ch = SoundChannel(); ch.set_sound("low"); ch.set_looping(1); ch.set_volume(0.0); ch.play();
            ch.set_panning(1.0);
            ch.set_volume(1.0);
        }
        step++;
    }
}
return Game();
)";

struct Stretch {
    float left, right;
    size_t frames;
};

// Stretches of equal frames that are not silent.
std::vector<Stretch> stretches(const std::vector<float>& stereo) {
    std::vector<Stretch> out;
    for (size_t f = 0; f < stereo.size() / 2; ++f) {
        const float l = stereo[2 * f], r = stereo[2 * f + 1];
        if (l == 0.0f && r == 0.0f) continue;
        const bool continues = f > 0 && stereo[2 * (f - 1)] == l && stereo[2 * (f - 1) + 1] == r;
        if (continues) out.back().frames++;
        else out.push_back({l, r, 1});
    }
    return out;
}

TEST(SoundEndToEnd, DiskDriverRecordsWhatTheScriptPlayed) {
    if (!me::test::display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)";
    const std::string binary = me::test::engine_binary();
    ASSERT_FALSE(binary.empty());
    me::test::TempDir dir;
    dir.write("boot.config", "system::save_dir = \"root:save\"\nsystem::maximum_fps = 200\n");
    dir.write("scripts/constants.nut", "");
    dir.write("scripts/main.nut", k_game);
    dir.write("data/low.wav", wav_file(22050, 1, dc(4410, 0.25f)));
    dir.write("data/high.wav", wav_file(22050, 1, dc(2205, 0.5f)));
    const std::string raw = dir.file("out.raw");
    me::test::Process p(binary, dir.path(),
                        {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", raw}, {"SDL_DISKAUDIODELAY", "0"}});
    ASSERT_TRUE(p.wait(60)) << p.err();
    EXPECT_EQ(p.exit_code(), 0) << p.err();
    const std::string log = me::test::read_file(dir.file("save/game_log.txt"));
    EXPECT_NE(log.find("Bass audio successfully opened.\n..mixing frequency 22050\n"), std::string::npos) << log;

    // The device format is the mixer's: 32-bit float stereo at 22050 Hz.
    const std::string bytes = me::test::read_file(raw);
    ASSERT_GT(bytes.size(), 0u);
    ASSERT_EQ(bytes.size() % 8, 0u);
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    const std::vector<Stretch> found = stretches(samples);
    ASSERT_EQ(found.size(), 3u) << log;
    const struct {
        float left, right;
    } expected[] = {{0.25f, 0.25f}, {0.4f, 0.4f}, {0.0f, 0.25f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(found[i].left, expected[i].left) << i;
        EXPECT_FLOAT_EQ(found[i].right, expected[i].right) << i;
    }
    // Whole sounds, frame for frame; the looping one runs until the end.
    EXPECT_EQ(found[0].frames, 4410u);
    EXPECT_EQ(found[1].frames, 2205u);
}

}  // namespace

namespace {

// A game that plays a sound every frame and quits after a few.
const char k_no_sound_game[] = R"(g_sound_defs.low <- { files = ["low.wav"] };
class Game {
    frames = 0;
    function update(dt) {
        local ch = SoundChannel(); ch.set_sound("low"); ch.play();
        if (++frames == 5) { print("played " + frames + ", playing " + ch.is_playing()); System.request_quit(); }
    }
}
return Game();
)";

TEST(SoundEndToEnd, GamesRunWithoutSound) {
    if (!me::test::display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)";
    const struct {
        const char* device;
        const char* expected;  // the sound lines of the log
    } cases[] = {
        {"0", ""},
        {"99", "error: Unable to initialize Bass audio (error code 23)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        me::test::TempDir dir;
        dir.write("boot.config", std::string("system::save_dir = \"root:save\"\nsound_device = ") + c.device + "\n");
        dir.write("scripts/constants.nut", "");
        dir.write("scripts/main.nut", k_no_sound_game);
        dir.write("data/low.wav", wav_file(22050, 1, dc(100, 0.25f)));
        me::test::Process p(me::test::engine_binary(), dir.path(), {{"SDL_AUDIODRIVER", "dummy"}});
        ASSERT_TRUE(p.wait(60)) << p.err();
        EXPECT_EQ(p.exit_code(), 0) << p.err();
        const std::string log = me::test::read_file(dir.file("save/game_log.txt"));
        EXPECT_NE(log.find("played 5, playing false\n"), std::string::npos) << log;
        std::string sound_lines;
        size_t at = 0;
        while (at < log.size()) {
            const size_t end = log.find('\n', at);
            const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
            if (line.find("Bass") != std::string::npos || line.find("Sound") != std::string::npos) sound_lines += line;
            if (end == std::string::npos) break;
            at = end + 1;
        }
        EXPECT_EQ(sound_lines, c.expected) << log;
    }
}

}  // namespace
