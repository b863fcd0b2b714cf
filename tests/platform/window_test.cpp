// The real window under X: window modes from the settings, re-applying a
// changed setting, activation in fullscreen, the cursor, the start-up log,
// and a failing start.
#include <GL/glew.h>
#include <gtest/gtest.h>
// After gtest: the X11 headers it pulls in define macros gtest uses as names.
#include <SDL_syswm.h>
#undef None
#undef Bool
#undef Status
#undef True
#undef False

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/app_state.h"
#include "core/cvar.h"
#include "core/log.h"
#include "platform/leak_check_pause.h"
#include "platform_test_support.h"

namespace me {
namespace {

// The window's place and size as the X server has them (through xdotool);
// false when they cannot be had.
bool x_geometry(SDL_Window* window, SDL_Rect& rect) {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo answers only when the version field holds the SDL version the code was
    // built against, which SDL_VERSION fills in.
    SDL_VERSION(&info.version);
    // Only an X11 window has an id that xdotool can look up; on any other subsystem this reports
    // failure, and expect_client_size then skips its X server check.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    SDL_PumpEvents();  // flushes what is still queued for the server
    // With --shell, xdotool prints one NAME=value line per field, such as WIDTH=800; its error
    // output is thrown away, so a failure shows up only as missing lines.
    const std::string command =
        "xdotool getwindowgeometry --shell " + std::to_string(info.info.x11.window) + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    int found = 0;
    char line[128];
    while (fgets(line, sizeof line, p)) {
        // Each sscanf gives 1 only on the line whose prefix it matches and 0 on the others, so
        // found counts matched fields. For lines X=10, Y=20, WIDTH=800 and HEIGHT=600 it ends at
        // 4, and lines like WINDOW= or SCREEN= add nothing.
        found += sscanf(line, "X=%d", &rect.x) + sscanf(line, "Y=%d", &rect.y) + sscanf(line, "WIDTH=%d", &rect.w) +
                 sscanf(line, "HEIGHT=%d", &rect.h);
    }
    pclose(p);
    // All four fields are needed; a partial answer leaves rect part-filled and reports failure.
    return found == 4;
}

// Tests set cvars first, then call start() so that init reads them, or call check_video_mode or
// pump_messages so that a changed value is applied to the running window.
class Window : public test::PlatformFixture {
protected:
    void SetUp() override {
        // The display check comes before the base SetUp, so a skipped test never sets up the
        // platform.
        if (!test::can_open_window()) GTEST_SKIP() << "no X display to open a window on";
        PlatformFixture::SetUp();
    }
    void set(const char* name, const char* value) { g_cvars->set_text(name, value); }
    // A failing ASSERT here ends only this helper, not the test that called it.
    void start() {
        ASSERT_TRUE(platform->init());
        ASSERT_NE(platform->window, nullptr);
        ASSERT_NE(platform->gl_context, nullptr);
    }
    // The size is checked three ways: SDL's window size, the platform's cached client size, and
    // the X server's geometry. The last is skipped when x_geometry cannot get it.
    void expect_client_size(int w, int h) {
        int sw = 0, sh = 0;
        SDL_GetWindowSize(platform->window, &sw, &sh);
        EXPECT_EQ(sw, w);
        EXPECT_EQ(sh, h);
        EXPECT_EQ(platform->client_width(), w);
        EXPECT_EQ(platform->client_height(), h);
        // And the X server agrees.
        SDL_Rect x;
        if (x_geometry(platform->window, x)) {
            EXPECT_EQ(x.w, w);
            EXPECT_EQ(x.h, h);
        }
    }
    // A substring search over the whole log, so the line may appear anywhere and more than once.
    bool logged(const std::string& line) { return log_text().find(line) != std::string::npos; }
};

TEST_F(Window, WindowedAtTheConfiguredSizeWithTheStartUpLog) {
    set("system::windowed_resolution", "800 600");
    set("system::window_title", "Tessavel window test");
    start();
    EXPECT_EQ(platform->actual_mode, WINDOW_MODE_WINDOWED);
    expect_client_size(800, 600);
    EXPECT_STREQ(SDL_GetWindowTitle(platform->window), "Tessavel window test");
    EXPECT_FALSE(SDL_GetWindowFlags(platform->window) & SDL_WINDOW_FULLSCREEN);
    EXPECT_FALSE(SDL_GetWindowFlags(platform->window) & SDL_WINDOW_BORDERLESS);
    EXPECT_FALSE(SDL_GetWindowFlags(platform->window) & SDL_WINDOW_RESIZABLE);

    // Centred in the work area.
    SDL_Rect usable;
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
    int x = 0, y = 0;
    SDL_GetWindowPosition(platform->window, &x, &y);
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(platform->window, &top, &left, &bottom, &right);
    // x - left is the outer left edge, and the outer width is 800 plus both borders. With a usable
    // area of 0,0,1024x768 and 2-pixel side borders, the outer width is 804, so the edge is at
    // (1024 - 804) / 2 = 110.
    EXPECT_EQ(x - left, usable.x + (usable.w - (800 + left + right)) / 2);
    EXPECT_EQ(y - top, usable.y + (usable.h - (600 + top + bottom)) / 2);

    const std::string log = log_text();
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    // The expected size comes from SDL's desktop mode, not a fixed value, so the check holds for
    // whatever screen the X server has.
    EXPECT_NE(log.find("Desktop display mode " + std::to_string(desktop.w) + "x" + std::to_string(desktop.h) + "."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Display mode 0: "), std::string::npos);
    EXPECT_NE(log.find("Real screen resolution: 800x600."), std::string::npos);
    for (const char* line : {"Pixel format:", "..SUPPORT_OPENGL yes", "..DOUBLEBUFFER yes", "..iPixelType RGBA",
                             "..cColorBits ", "..cRedBits 8", "..cGreenBits 8", "..cBlueBits 8", "..cAlphaBits ",
                             "..cAccumBits ", "..cDepthBits ", "..cStencilBits ", "Initializing GLEW...",
                             "OpenGL version: ", "Running on ", "ARB_vertex_buffer_object: "})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The lines come in start-up order.
    EXPECT_LT(log.find("Desktop display mode"), log.find("Display mode 0:"));
    EXPECT_LT(log.find("Real screen resolution"), log.find("Pixel format:"));
    EXPECT_LT(log.find("Pixel format:"), log.find("Initializing GLEW..."));
    EXPECT_LT(log.find("Initializing GLEW..."), log.find("OpenGL version: "));
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
}

// No windowed_resolution is set, so the client area is the usable area minus the window borders.
TEST_F(Window, WindowedWithoutASizeFillsTheWorkArea) {
    start();
    SDL_Rect usable;
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0);
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(platform->window, &top, &left, &bottom, &right);
    expect_client_size(usable.w - left - right, usable.h - top - bottom);
}

// windowed_resolution is set to show that it is ignored here: the borderless window takes the
// desktop size at 0,0 and leaves the display mode alone.
TEST_F(Window, BorderlessCoversTheDesktop) {
    set("system::window_mode", "2");
    set("system::windowed_resolution", "800 600");
    start();
    EXPECT_EQ(platform->actual_mode, WINDOW_MODE_BORDERLESS);
    EXPECT_TRUE(SDL_GetWindowFlags(platform->window) & SDL_WINDOW_BORDERLESS);
    EXPECT_FALSE(SDL_GetWindowFlags(platform->window) & SDL_WINDOW_FULLSCREEN);
    expect_client_size(platform->desktop_width, platform->desktop_height);
    int x = -1, y = -1;
    SDL_GetWindowPosition(platform->window, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_FALSE(platform->display_mode_changed);
}

TEST_F(Window, FullscreenTakesTheSmallestModeThatHoldsTheRequest) {
    set("system::window_mode", "1");
    set("system::fullscreen_resolution", "640 480");
    start();
    ASSERT_FALSE(platform->display_modes.empty());
    // The expected mode is worked out with the platform's own search over the listed modes,
    // because the mode list depends on the X server.
    const DisplayMode chosen = platform->display_modes[platform->find_fullscreen_mode(640, 480)];
    EXPECT_EQ(platform->actual_mode, WINDOW_MODE_FULLSCREEN);
    EXPECT_TRUE(platform->display_mode_changed);
    EXPECT_TRUE(SDL_GetWindowFlags(platform->window) & SDL_WINDOW_FULLSCREEN);
    expect_client_size(chosen.width, chosen.height);
    // The expected text must match the platform's log line character for character.
    EXPECT_TRUE(logged("Seting fullsceen display mode " + std::to_string(chosen.width) + "x" +
                       std::to_string(chosen.height) + " (requested 640x480)..."))
        << log_text();
    // The cursor is confined to a fullscreen window.
    EXPECT_TRUE(platform->cursor_confined);

    // Destroying the window gives the desktop mode back and frees the cursor.
    platform->destroy_window();
    EXPECT_FALSE(platform->display_mode_changed);
    EXPECT_EQ(platform->window, nullptr);
    EXPECT_FALSE(platform->cursor_confined);
}

TEST_F(Window, VideoModeSettingWinsOverWindowMode) {
    set("system::window_mode", "1");
    set("system::video_mode", "700 500 0");
    start();
    EXPECT_EQ(platform->actual_mode, WINDOW_MODE_WINDOWED);
    expect_client_size(700, 500);
}

TEST_F(Window, ChangedSettingIsAppliedOnTheNextFrameAndTheScriptHearsIt) {
    set("system::windowed_resolution", "800 600");
    start();
    EXPECT_EQ(calls(), "");
    // With no setting changed, check_video_mode does nothing, and the script hears no call.
    platform->check_video_mode();
    EXPECT_EQ(calls(), "");  // nothing changed

    set("system::windowed_resolution", "640 480");
    platform->check_video_mode();
    expect_client_size(640, 480);
    EXPECT_EQ(g_app->screen_width, 640);
    EXPECT_EQ(g_app->screen_height, 480);
    EXPECT_EQ(calls(), "resized");
    // Applying the change clears the cvar's changed flag, so the next frame does not apply it
    // again.
    EXPECT_FALSE(cvars::system_windowed_resolution.changed());

    // Windowed -> borderless -> fullscreen -> windowed, each on its frame.
    set("system::window_mode", "2");
    platform->check_video_mode();
    EXPECT_EQ(platform->actual_mode, WINDOW_MODE_BORDERLESS);
    EXPECT_EQ(g_app->screen_width, platform->desktop_width);
    set("system::video_mode", "640 480 1");
    platform->check_video_mode();
    EXPECT_EQ(platform->actual_mode, WINDOW_MODE_FULLSCREEN);
    EXPECT_TRUE(SDL_GetWindowFlags(platform->window) & SDL_WINDOW_FULLSCREEN);
    set("system::video_mode", "");
    set("system::window_mode", "0");
    platform->check_video_mode();
    EXPECT_EQ(platform->actual_mode, WINDOW_MODE_WINDOWED);
    EXPECT_FALSE(platform->display_mode_changed);
    EXPECT_FALSE(SDL_GetWindowFlags(platform->window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_BORDERLESS));
    expect_client_size(640, 480);
    EXPECT_EQ(calls(), "resized,resized,resized");
}

TEST_F(Window, LeavingFullscreenRestoresTheDesktopAndComingBackSetsItAgain) {
    set("system::window_mode", "1");
    start();
    ASSERT_EQ(platform->actual_mode, WINDOW_MODE_FULLSCREEN);
    // The first argument is whether the window is active and the second whether it is minimised,
    // as the checks here show. Losing activation in fullscreen drops the fullscreen flag, the mode
    // change and the confinement.
    platform->handle_activation(false, false);
    EXPECT_FALSE(platform->is_active());
    EXPECT_FALSE(platform->display_mode_changed);
    EXPECT_FALSE(SDL_GetWindowFlags(platform->window) & SDL_WINDOW_FULLSCREEN);
    EXPECT_FALSE(platform->cursor_confined);

    // Coming back sets the fullscreen mode and the confinement again.
    platform->handle_activation(true, false);
    EXPECT_TRUE(platform->is_active());
    EXPECT_EQ(platform->actual_mode, WINDOW_MODE_FULLSCREEN);
    EXPECT_TRUE(platform->display_mode_changed);
    EXPECT_TRUE(SDL_GetWindowFlags(platform->window) & SDL_WINDOW_FULLSCREEN);
    EXPECT_TRUE(platform->cursor_confined);

    // Minimising also gives the desktop mode back.
    platform->handle_activation(false, true);
    EXPECT_TRUE(platform->is_minimized());
    EXPECT_FALSE(platform->display_mode_changed);
}

TEST_F(Window, FullscreenThatCannotBeSetFallsBackToBorderless) {
    start();
    // No listed mode: nothing to switch to.
    platform->display_modes.clear();
    set("system::window_mode", "1");
    platform->check_video_mode();
    EXPECT_EQ(platform->actual_mode, WINDOW_MODE_BORDERLESS);
    expect_client_size(platform->desktop_width, platform->desktop_height);
    EXPECT_TRUE(logged("Can't find any suitable fullscreen display mode for "));
}

TEST_F(Window, CursorFollowsItsSetting) {
    set("system::cursor", "0");
    start();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    set("system::cursor", "1");
    // The cursor setting is read while messages are pumped, which shows or hides the cursor and
    // clears the changed flag.
    platform->pump_messages();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_FALSE(cvars::system_cursor.changed());
}

TEST_F(Window, SwapAndShutdownLeaveNoWindow) {
    start();
    platform->swap_buffers();
    platform->pump_messages();
    platform->destroy_window();
    EXPECT_EQ(platform->window_handle(), nullptr);
    EXPECT_EQ(platform->gl_context, nullptr);
    platform->destroy_window();  // twice is harmless (fatal teardown after shutdown)
}

// X takes a title only up to what one request can carry; a longer one used
// to end the process. It is cut, at a character boundary, with a warning.
TEST_F(Window, AHugeTitleIsCutWithAWarning) {
    // k_max_window_title_bytes - 1 plain bytes, then a two-byte UTF-8 character that crosses the
    // limit. Cutting at the limit would split that character, so the title is cut back to the
    // plain bytes.
    std::string title(k_max_window_title_bytes - 1, 'a');
    title += "\xC3\xA9";  // across the limit
    // The filler brings the title to 20 << 20 = 20971520 bytes, the size quoted in the warning.
    title += std::string((20 << 20) - title.size(), 'b');
    g_cvars->set_text("system::window_title", title.c_str());
    start();
    EXPECT_EQ(std::string(SDL_GetWindowTitle(platform->window)), std::string(k_max_window_title_bytes - 1, 'a'));
    EXPECT_TRUE(logged("warning: Window title too long (20971520 bytes), cut to 4095.")) << log_text().substr(0, 2000);
}

// A start that cannot get a window or a context ends the process with a
// clear text instead of going on into GL calls.
TEST(WindowStartFailure, NoDisplayIsFatal) {
    // EXPECT_EXIT runs the block in a child process and wants exit code 1 with the message on
    // stderr; if init returns, the child exits with 0 and the test fails.
    EXPECT_EXIT(
        {
            test::ScriptEnv env;
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            Platform p;
            p.init();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "Can't open a display for the main window");
}

TEST(WindowStartFailure, NoOpenGLIsFatal) {
    // The dummy video driver has no OpenGL, so the window cannot be made even though no display is
    // needed.
    EXPECT_EXIT(
        {
            test::ScriptEnv env;
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            Platform p;
            p.init();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "Can't create the main window");
}

TEST(WindowStartFailure, ContextThatGlewCannotUseIsFatal) {
    // This check runs outside the child process because the EGL path still needs a real X display
    // to open the window on.
    if (!test::can_open_window()) GTEST_SKIP() << "no X display to open a window on";
    EXPECT_EXIT(
        {
            // The GL driver's own allocations die with the failed start.
            LeakCheckPause pause;
            test::ScriptEnv env;
            // An EGL context: the GLX build of GLEW cannot start on it.
            setenv("SDL_VIDEO_X11_FORCE_EGL", "1", 1);
            Platform p;
            p.init();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "Can't create the OpenGL context");
}

}  // namespace
}  // namespace me
