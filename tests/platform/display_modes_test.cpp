// Video settings, display-mode choice and window placement (no window needed).
#include "platform/display_modes.h"

#include <gtest/gtest.h>

#include <string>

namespace me {
namespace {

struct SettingsCase {
    const char* video_mode;
    int32_t window_mode;
    const char* fullscreen_resolution;
    const char* windowed_resolution;
    int32_t width, height, mode;
};

TEST(VideoSettings, GiveSizeAndMode) {
    const SettingsCase cases[] = {
        // Three pieces win over everything else.
        {"1280 720 1", 0, "1024 768", "800 600", 1280, 720, 1},
        {"  1280   720  2 ", 1, "1024 768", "800 600", 1280, 720, 2},
        // Any other mode number in the three-piece form is windowed.
        {"640 480 7", 1, "", "", 640, 480, 0},
        // Pieces that are no number give 0; strtol keeps a leading number.
        {"wide 480x 1", 0, "", "", 0, 480, 1},
        // Two pieces are ignored in favour of window_mode.
        {"1280 720", 0, "1024 768", "800 600", 800, 600, 0},
        {"1280 720", 1, "1024 768", "800 600", 1024, 768, 1},
        // Runs of spaces are dropped.
        {"", 0, "", "   800    600  ", 800, 600, 0},
        // One piece ("800x600") or three pieces give no size.
        {"", 0, "", "800x600", 0, 0, 0},
        {"", 0, "", "800 600 32", 0, 0, 0},
        // Borderless reads no resolution.
        {"", 2, "1024 768", "800 600", 0, 0, 2},
        // Mode 3 (or negative) means windowed.
        {"", 3, "1024 768", "800 600", 800, 600, 0},
        {"", -1, "1024 768", "800 600", 800, 600, 0},
        // Out-of-range numbers saturate at 32 bits.
        {"99999999999 -99999999999 1", 0, "", "", INT32_MAX, INT32_MIN, 1}};
    for (const SettingsCase& c : cases) {
        VideoRequest r = read_video_settings(c.video_mode, c.window_mode, c.fullscreen_resolution, c.windowed_resolution);
        SCOPED_TRACE(std::string("video_mode '") + c.video_mode + "' window_mode " + std::to_string(c.window_mode));
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_EQ(r.mode, c.mode);
    }
}

TEST(DisplayModes, DuplicatesAppearOnceAndListIsSortedLargestFirst) {
    Array<DisplayMode> modes;
    // As enumerated: the same size at several depths and refresh rates.
    const int sizes[][2] = {{1024, 768}, {1920, 1080}, {1024, 768}, {1280, 720},
                            {1280, 1024}, {1920, 1080}, {1600, 900}, {1280, 720}};
    for (auto& s : sizes) add_display_mode(modes, s[0], s[1]);
    ASSERT_EQ(modes.count(), 5);
    sort_display_modes(modes);
    const int expected[][2] = {{1920, 1080}, {1600, 900}, {1280, 1024}, {1280, 720}, {1024, 768}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(modes[i].width, expected[i][0]) << i;
        EXPECT_EQ(modes[i].height, expected[i][1]) << i;
    }
}

TEST(DisplayModes, FullscreenChoiceIsTheSmallestModeThatHoldsTheSize) {
    Array<DisplayMode> modes;
    for (auto s : {std::pair{1920, 1080}, {1600, 900}, {1280, 1024}, {1280, 720}, {1024, 768}})
        add_display_mode(modes, s.first, s.second);
    sort_display_modes(modes);
    EXPECT_EQ(find_fullscreen_mode(modes, 1024, 768), 4);
    EXPECT_EQ(find_fullscreen_mode(modes, 1300, 800), 1);   // 1600x900
    EXPECT_EQ(find_fullscreen_mode(modes, 1280, 800), 2);   // 1280x1024
    EXPECT_EQ(find_fullscreen_mode(modes, 2560, 1440), 0);  // too big: the largest
    EXPECT_EQ(find_fullscreen_mode(modes, 640, 480), 4);
    EXPECT_EQ(find_fullscreen_mode(Array<DisplayMode>(), 800, 600), -1);
}

TEST(WindowPlacement, FitKeepsASizeThatFitsAndShrinksUniformly) {
    struct Case {
        int32_t aw, ah, w, h, ew, eh;
    };
    const Case cases[] = {
        {1280, 1024, 800, 600, 800, 600},     // fits
        {1280, 1000, 4000, 3000, 1280, 960},  // width limits: scale 0.32
        {1600, 900, 1200, 1800, 600, 900},    // height limits: scale 0.5
        {1280, 1024, 0, -5, 1, 1},            // values below 1 count as 1
        {0, 0, 800, 600, 1, 1},               // an empty area still gives 1x1
    };
    for (const Case& c : cases) {
        int32_t w = c.w, h = c.h;
        fit_to_work_area(c.aw, c.ah, w, h);
        EXPECT_EQ(w, c.ew) << c.aw << "x" << c.ah << " " << c.w << "x" << c.h;
        EXPECT_EQ(h, c.eh) << c.aw << "x" << c.ah << " " << c.w << "x" << c.h;
    }
}

TEST(WindowPlacement, WindowedIsCentredInTheWorkAreaWithItsFrame) {
    const WindowBorders borders{30, 4, 4, 4};
    const WindowRect work{0, 24, 1920, 1056};
    WindowedPlacement p = place_windowed(800, 600, 1920, 1080, borders, true, work);
    EXPECT_TRUE(p.move);
    EXPECT_FALSE(p.fill);
    EXPECT_EQ(p.outer.width, 808);
    EXPECT_EQ(p.outer.height, 634);
    EXPECT_EQ(p.outer.x, (1920 - 808) / 2);
    EXPECT_EQ(p.outer.y, 24 + (1056 - 634) / 2);
    WindowRect client = client_rect_of(p.outer, borders);
    EXPECT_EQ(client.width, 800);
    EXPECT_EQ(client.height, 600);
    EXPECT_EQ(client.x, p.outer.x + 4);
    EXPECT_EQ(client.y, p.outer.y + 30);
}

TEST(WindowPlacement, OversizedRequestKeepsItsAspectAndIsCentred) {
    const WindowRect work{0, 0, 1280, 1024};
    WindowedPlacement p = place_windowed(4000, 3000, 1280, 1024, WindowBorders(), true, work);
    EXPECT_EQ(p.outer.width, 1280);
    EXPECT_EQ(p.outer.height, 960);
    EXPECT_EQ(p.outer.x, 0);
    EXPECT_EQ(p.outer.y, 32);
}

TEST(WindowPlacement, NoSizeFillsTheWorkAreaAtItsTopLeft) {
    const WindowBorders borders{30, 4, 4, 4};
    const WindowRect work{10, 24, 1900, 1000};
    WindowedPlacement p = place_windowed(0, 600, 1920, 1080, borders, true, work);
    EXPECT_TRUE(p.fill);
    EXPECT_EQ(p.outer.x, 10);
    EXPECT_EQ(p.outer.y, 24);
    EXPECT_EQ(p.outer.width, 1900);
    EXPECT_EQ(p.outer.height, 1000);
    WindowRect client = client_rect_of(p.outer, borders);
    EXPECT_EQ(client.width, 1892);
    EXPECT_EQ(client.height, 966);
}

TEST(WindowPlacement, UnknownWorkAreaKeepsThePositionAtTheFramedSize) {
    const WindowBorders borders{30, 4, 4, 4};
    WindowedPlacement p = place_windowed(800, 600, 1920, 1080, borders, false, WindowRect());
    EXPECT_FALSE(p.move);
    EXPECT_EQ(p.outer.width, 808);
    EXPECT_EQ(p.outer.height, 634);
}

}  // namespace
}  // namespace me
