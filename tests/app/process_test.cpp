// The whole executable in a subprocess: start-up, the callbacks, the ways a
// run ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

using me::test::Process;
using me::test::TempDir;

namespace {

std::string binary() {
    const std::string b = me::test::engine_binary();
    if (b.empty()) ADD_FAILURE() << "TESSAVEL_BINARY is not set";
    return b;
}

// A game folder whose object logs every callback.
void write_game(const TempDir& dir, const std::string& main_body, const std::string& boot_extra = "") {
    dir.write("boot.config", "system::save_dir = \"root:save\"\nsystem::maximum_fps = 200\n" + boot_extra);
    dir.write("scripts/constants.nut", "const GREETING = \"hello\";\n");
    dir.write("scripts/main.nut", main_body);
}

const char k_logging_game[] = R"(class Game {
    frames = 0;
    function preinit() { print("cb preinit " + GREETING); }
    function preinit_render() { print("cb preinit_render"); }
    function init() { print("cb init"); }
    function update(step) { frames++; if (frames <= 2) print("cb update"); }
    function render() { if (frames <= 2) print("cb render"); }
    function application_will_terminate() { print("cb application_will_terminate"); }
}
return Game();
)";

#define REQUIRE_DISPLAY() \
    if (!me::test::display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)"

}  // namespace

TEST(Process, EmptyFolderEndsWithBootConfigErrorAndSaysWhereItLooked) {
    // "--help" is no option: it is the same run outside a game folder.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--help"}}) {
        TempDir dir;
        Process p(binary(), dir.path(), {}, args);
        ASSERT_TRUE(p.wait(30)) << "must not block";
        EXPECT_EQ(p.exit_code(), 1);
        const std::string hint = "There is no 'boot.config' in '" + std::filesystem::canonical(dir.path()).string() +
                                 "': the engine runs the game in the working directory, so start it from the "
                                 "game's folder.\n";
        EXPECT_NE(p.err().find("Can't load boot config.\n" + hint), std::string::npos) << p.err();
    }
}

TEST(Process, CallbacksRunInOrderAndSigtermEndsCleanly) {
    REQUIRE_DISPLAY();
    TempDir dir;
    write_game(dir, k_logging_game);
    Process p(binary(), dir.path());
    const std::string log = dir.file("save/game_log.txt");
    ASSERT_TRUE(me::test::wait_for_file_text(log, "cb render\ncb update\ncb render\n", 30)) << p.err() << me::test::read_file(log);
    p.signal(SIGTERM);
    ASSERT_TRUE(p.wait(30)) << "SIGTERM did not end the run\n" << p.err() << me::test::read_file(log);
    EXPECT_EQ(p.exit_code(), 0) << p.err();
    const std::string text = me::test::read_file(log);
    const char* order[] = {"cb preinit hello\n", "cb preinit_render\n", "cb init\n", "cb update\n", "cb render\n",
                           "cb application_will_terminate\n"};
    size_t at = 0;
    for (const char* line : order) {
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after offset " << at << " in:\n" << text;
        at = found;
    }
    // No game_config.txt existed, so there was nothing to write.
    EXPECT_TRUE(dir.exists("save/game_config.txt"));
}

TEST(Process, ScriptErrorInUpdateEndsTheRunWithTheErrorText) {
    REQUIRE_DISPLAY();
    TempDir dir;
    write_game(dir, "class Game {\n function update(step) {\n  throw \"update exploded\";\n }\n}\nreturn Game();\n");
    Process p(binary(), dir.path());
    ASSERT_TRUE(p.wait(30));
    EXPECT_NE(p.exit_code(), 0);
    EXPECT_TRUE(p.term_signal() == SIGABRT || p.exit_code() > 0);
    EXPECT_NE(p.err().find("Error: update exploded\nWhile running scripts/main.nut:3:update()."), std::string::npos)
        << p.err();
    EXPECT_NE(me::test::read_file(dir.file("save/game_log.txt")).find("error: update exploded"), std::string::npos);
}

TEST(Process, ScriptErrorWhileTheGameScriptsRunNamesTheScriptAndLine) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* constants;
        const char* main;
        const char* box;
    } cases[] = {
        {"const A = 1;\nthrow \"constants exploded\";\n", "return {};\n",
         "Error: constants exploded\nWhile running scripts/constants.nut:2:main()."},
        {"", "local game = {};\n\ngame.missing.call();\nreturn game;\n",
         "Error: the index 'missing' does not exist\nWhile running scripts/main.nut:3:main()."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_game(dir, c.main);
        dir.write("scripts/constants.nut", c.constants);
        Process p(binary(), dir.path());
        ASSERT_TRUE(p.wait(30));
        EXPECT_NE(p.exit_code(), 0);
        EXPECT_NE(p.err().find(c.box), std::string::npos) << p.err();
        const std::string log = me::test::read_file(dir.file("save/game_log.txt"));
        EXPECT_NE(log.find(std::string("error: ") + (c.box + 7)), std::string::npos) << log;
        EXPECT_NE(log.find("error: Error running boot script."), std::string::npos) << log;
    }
}

TEST(Process, CompileErrorInMainIsReportedWithFileLineAndColumn) {
    REQUIRE_DISPLAY();
    TempDir dir;
    write_game(dir, "class Game {\n  function update(step) {\n    local x = ;\n  }\n}\nreturn Game();\n");
    Process p(binary(), dir.path());
    ASSERT_TRUE(p.wait(30));
    EXPECT_NE(p.exit_code(), 0);
    const std::string log = me::test::read_file(dir.file("save/game_log.txt")) + p.out() + p.err();
    EXPECT_NE(log.find("Compile error in 'scripts/main.nut', line 3, column"), std::string::npos) << log;
    EXPECT_NE(log.find("Error running boot script."), std::string::npos) << log;
}

TEST(Process, UnreadableBootConfigSaysWhy) {
    enum Kind { FOLDER, FILE, PIPE };
    struct Case {
        const char* what;
        Kind kind;
        size_t size;
        const char* reason;
    } cases[] = {
        {"a folder", FOLDER, 0, "Can't load boot config. 'boot.config' is a folder, not a file."},
        {"too big", FILE, 0x2000001, "Can't load boot config. 'boot.config' is 33554433 bytes long; at most 33554432 bytes are read."},
        // Opening a named pipe used to wait for a writer for ever.
        {"a named pipe", PIPE, 0, "Can't load boot config. 'boot.config' is a named pipe, not a file."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.kind == FOLDER) dir.write("boot.config/inside", "");
        else if (c.kind == FILE) dir.write("boot.config", std::string(c.size, '#'));
        else ASSERT_EQ(mkfifo(dir.file("boot.config").c_str(), 0600), 0);
        Process p(binary(), dir.path());
        ASSERT_TRUE(p.wait(30)) << c.what;
        EXPECT_EQ(p.exit_code(), 1) << c.what;
        EXPECT_NE(p.err().find(c.reason), std::string::npos) << c.what << ": " << p.err();
    }
}

// A cap far below one frame a second once froze the first frame for good.
// The game quits by itself after a few frames; the run must end.
TEST(Process, TinyFrameCapStillRunsFrames) {
    REQUIRE_DISPLAY();
    struct Case {
        const char* boot;
        const char* init;
    } cases[] = {
        {"system::maximum_fps = 1e-30\n", ""},
        {"", "::System.set_cvar(\"system::maximum_fps\", 0.00001);"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_game(dir,
                   std::string("class Game { frames = 0;\n function init() { ") + c.init +
                       " }\n function update(step) { if (++frames == 2) ::System.request_quit(); }\n}\nreturn Game();\n",
                   c.boot);
        Process p(binary(), dir.path());
        ASSERT_TRUE(p.wait(60)) << "the frame wait never ended: " << c.boot << c.init;
        EXPECT_EQ(p.exit_code(), 0) << p.err();
    }
}

// A script stuck in an endless loop never gets back to the frame loop that
// reads the quit request; a later signal must end the process by itself.
TEST(Process, RepeatedSignalEndsARunawayScript) {
    REQUIRE_DISPLAY();
    for (int sig : {SIGTERM, SIGINT}) {
        TempDir dir;
        write_game(dir, "class Game {\n function update(step) { print(\"cb stuck\"); while (true) {} }\n}\nreturn Game();\n");
        Process p(binary(), dir.path());
        const std::string log = dir.file("save/game_log.txt");
        ASSERT_TRUE(me::test::wait_for_file_text(log, "cb stuck\n", 30)) << p.err();
        // Signal again and again, as an impatient user would, until the
        // process is gone (bounded).
        bool ended = false;
        for (int i = 0; i < 60 && !ended; ++i) {
            p.signal(sig);
            ended = p.wait(0.5, false);
        }
        ASSERT_TRUE(ended) << "signal " << sig << " did not end the run";
        EXPECT_EQ(p.term_signal(), sig);
    }
}

// A repeat that follows the first signal at once is the same request: the
// run still ends in order, with the terminate callback and exit code 0.
TEST(Process, QuickRepeatOfTheSignalStillEndsInOrder) {
    REQUIRE_DISPLAY();
    TempDir dir;
    write_game(dir, k_logging_game);
    Process p(binary(), dir.path());
    const std::string log = dir.file("save/game_log.txt");
    ASSERT_TRUE(me::test::wait_for_file_text(log, "cb render\ncb update\ncb render\n", 30)) << p.err();
    p.signal(SIGINT);
    p.signal(SIGINT);
    ASSERT_TRUE(p.wait(30)) << p.err();
    EXPECT_EQ(p.exit_code(), 0) << p.err();
    EXPECT_NE(me::test::read_file(log).find("cb application_will_terminate\n"), std::string::npos);
}

// A save folder where "game_log.txt" can't be opened used to lose every line
// that is only logged. The run says so on standard error and sends the lines
// there, unless they go to standard output already (system::console): the
// line says which.
TEST(Process, ALogFileThatCantBeOpenedSendsTheLinesToStandardError) {
    REQUIRE_DISPLAY();
    const char game[] = R"(class Game {
    function init() {
        print("cb open " + File().open("missing.txt", "r", "save"));
        ::System.request_quit();
    }
}
return Game();
)";
    for (const bool console : {false, true}) {
        SCOPED_TRACE(console ? "console" : "no console");
        TempDir dir;
        // A file where the save folder should be.
        dir.write("blocked", "");
        write_game(dir, game, std::string("system::save_dir = \"root:blocked/save\"\n") +
                                  (console ? "system::console = 1\n" : ""));
        Process p(binary(), dir.path());
        ASSERT_TRUE(p.wait(60));
        EXPECT_EQ(p.exit_code(), 0) << p.err();
        const std::string err = p.err(), out = p.out();
        const std::string said = std::string("Can't open log file 'blocked/save/game_log.txt': Not a directory. ") +
                                 (console ? "Logging to standard output.\n" : "Logging to standard error.\n");
        EXPECT_NE(err.find(said), std::string::npos) << err;
        const std::string lines = console ? out : err;
        EXPECT_NE(lines.find("cb open false\n"), std::string::npos) << lines;
        EXPECT_NE(lines.find("error: Can't read file 'blocked/save/missing.txt'.\n"), std::string::npos) << lines;
        if (console) {
            EXPECT_EQ(err.find("cb open false"), std::string::npos) << err;
        }
    }
}

// A log file on a full disk opens and then takes nothing: the lines used to
// vanish without a word. The first failed write says so on standard error
// and the lines go on there.
TEST(Process, ALogFileThatCantBeWrittenSendsTheLinesToStandardError) {
    REQUIRE_DISPLAY();
    TempDir dir;
    write_game(dir, R"(class Game {
    function init() {
        print("cb init");
        ::System.error("cb error line");
        ::System.request_quit();
    }
}
return Game();
)");
    dir.write("save/game_config.txt", "");
    ASSERT_EQ(symlink("/dev/full", dir.file("save/game_log.txt").c_str()), 0);
    Process p(binary(), dir.path());
    ASSERT_TRUE(p.wait(60));
    EXPECT_EQ(p.exit_code(), 0) << p.err();
    const std::string err = p.err();
    const std::string said = "Can't write log file 'save/game_log.txt': No space left on device. Logging to standard error.\n";
    ASSERT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(err.find(said), err.rfind(said)) << "said once: " << err;
    EXPECT_NE(err.find("cb init\n"), std::string::npos) << err;
    EXPECT_NE(err.find("error: cb error line\n"), std::string::npos) << err;
}
