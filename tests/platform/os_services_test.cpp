#include <SDL.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "core/log.h"
#include "core/paths.h"
#include "platform/os_services.h"
#include "support/script_fixture.h"

using me::String;
using me::test::str;

class OsServicesTest : public me::test::ScriptFixture {};

// ---------------------------------------------------------------------------
// URL and clipboard

TEST_F(OsServicesTest, OpenUrlGivesTheUrlToTheDesktopHandlerAsOneArgument) {
    // A stand-in for the desktop's handler, first on PATH, records its
    // arguments. Shell characters in the URL must reach it unexpanded, as
    // the single argument.
    const std::string record = dir().file("opened.txt");
    const std::string handler = dir().write(
        "bin/xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + record + ".part\"\nmv \"" + record +
                            ".part\" \"" + record + "\"\n");
    ASSERT_EQ(chmod(handler.c_str(), 0755), 0);
    const char* path = std::getenv("PATH");
    me::test::ScopedEnv env("PATH", (dir().path() + "/bin:" + (path ? path : "/usr/bin:/bin")).c_str());
    const std::string url = "https://example.com/a b?q=1&r=$(touch pwned);`x`";
    ASSERT_TRUE(me::shell_open_url(url.c_str()));
    // The handler runs detached from the engine: wait for its record (a
    // bound on the wait, not a timing check).
    for (int i = 0; i < 1000 && access(record.c_str(), F_OK) != 0; ++i) usleep(10000);
    EXPECT_EQ(dir().read("opened.txt"), "1|" + url);
    EXPECT_NE(access(dir().file("pwned").c_str(), F_OK), 0) << "the URL went through a shell";
}

TEST_F(OsServicesTest, OpenUrlFailures) {
    // Nothing is started for an empty URL.
    EXPECT_FALSE(me::shell_open_url(""));
    EXPECT_FALSE(me::shell_open_url(nullptr));
    EXPECT_TRUE(log_has("error: Failed to open url .\n"));
    // A handler that refuses the URL is reported with the URL.
    me::set_url_opener([](const char*) { return false; });
    EXPECT_FALSE(me::shell_open_url("bad://x"));
    me::set_url_opener(nullptr);
    EXPECT_TRUE(log_has("error: Failed to open url bad://x.\n"));
}

TEST_F(OsServicesTest, ClipboardWithoutVideoIsEmpty) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "video already running";
    EXPECT_EQ(str(me::read_clipboard_text()), "");
}

TEST_F(OsServicesTest, ClipboardText) {
    const char* display = SDL_getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
    // The clipboard belongs to a window on X11.
    SDL_Window* w = SDL_CreateWindow("clip", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(SDL_SetClipboardText("caf\xC3\xA9 \xF0\x9F\x98\x80"), 0);
    EXPECT_EQ(str(me::read_clipboard_text()), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// ---------------------------------------------------------------------------
// Console

TEST(ConsoleWait, ReturnsAtOnceWithoutATerminal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* out = tmpfile();
    me::wait_for_key_on_exit(fds[0], out);
    EXPECT_EQ(ftell(out), 0) << "nothing printed";
    fclose(out);
    close(fds[0]);
    close(fds[1]);
}

TEST(ConsoleWait, WaitsForOneKeyOnATerminalAndRestoresIt) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pty";
    termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    int out_pipe[2];
    ASSERT_EQ(pipe(out_pipe), 0);
    FILE* out = fdopen(out_pipe[1], "w");
    // The key is typed once the prompt is out (pending input is flushed first).
    std::string seen;
    std::thread typist([&] {
        char buf[64];
        while (seen.find("Press any key...") == std::string::npos) {
            const ssize_t n = read(out_pipe[0], buf, sizeof buf);
            if (n <= 0) return;
            seen.append(buf, n);
        }
        (void)!write(master, "q", 1);
    });
    me::wait_for_key_on_exit(slave, out);
    fclose(out);
    typist.join();
    EXPECT_EQ(seen.rfind("Press any key...", 0), 0u);
    termios after;
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    close(out_pipe[0]);
    close(master);
    close(slave);
}

TEST(ConsoleWait, EndOfInputEndsTheWait) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pty";
    FILE* out = tmpfile();
    std::thread closer([&] {
        usleep(20000);
        close(master);  // the terminal hangs up
    });
    me::wait_for_key_on_exit(slave, out);
    closer.join();
    fclose(out);
    close(slave);
}

TEST_F(OsServicesTest, OpenConsoleSendsTheLogToStandardOutput) {
    me::g_log->console = false;
    me::open_console();
    EXPECT_TRUE(me::g_log->console);
    me::g_log->console = false;
}
