// The game folders that ship with the engine run to their end without an
// error: the demo, and the bunnymark in both of its modes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

using me::test::Process;
using me::test::TempDir;

namespace {

// A copy of a folder of the source tree (links followed), so runs leave
// nothing behind there.
void copy_game(const std::string& from, const TempDir& to) {
    namespace fs = std::filesystem;
    fs::copy(std::string(TESSAVEL_SOURCE_ROOT) + "/" + from, to.path(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing);
}

// Error lines of a game log ("error: ..." and the fatal box text).
std::string error_lines(const std::string& log) {
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        if (line.rfind("error", 0) == 0 || line.find("AN ERROR HAS OCCURED") != std::string::npos) out += line + "\n";
        at = end + 1;
    }
    return out;
}

// The environment of a run: `extra` plus, in sanitizer builds, leak checks
// off. The GL driver is unloaded before the process ends, and what it leaks
// is then reported without any frame a suppression could name; the engine's
// own leaks are looked for by the in-process tests.
std::map<std::string, std::string> game_env(std::map<std::string, std::string> extra) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    extra["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
    extra["SDL_AUDIODRIVER"] = "dummy";
    return extra;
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
