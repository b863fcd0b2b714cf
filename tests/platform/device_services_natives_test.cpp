/*
 * Runs script snippets through ScriptFixture to check the System natives for vibration, Game
 * Center and XInput. In the test environment every availability and state query reads false, zero
 * or null, and each action call runs without error. Wrong argument types raise a fixed message
 * naming the expected type, and the gamepad button constants keep fixed values.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/script_fixture.h"

namespace me {
namespace {

class DeviceServicesNativesTest : public test::ScriptFixture {};

TEST_F(DeviceServicesNativesTest, DeviceServicesReportAbsence) {
    EXPECT_FALSE(run_bool("return System.is_vibration_available();"));
    EXPECT_TRUE(run("System.vibrate(1, 2, 3);").ok);
    // vibrate with no arguments is not an error; it returns null.
    EXPECT_EQ(run("return System.vibrate();").value.type(), OT_NULL);
    EXPECT_FALSE(run_bool("return System.is_game_center_available();"));
    EXPECT_FALSE(run_bool("return System.is_game_center_achievement_completed(\"first\");"));
    EXPECT_EQ(run_float("return System.get_game_center_achievement_progress(\"first\");"), 0.0);
    EXPECT_TRUE(run("System.submit_game_center_achievement_progress(\"first\", 50);").ok);
    EXPECT_TRUE(run("System.show_game_center_achievements();").ok);
    EXPECT_FALSE(run_bool("return System.is_xinput_controller_connected(0);"));
    for (const char* f : {"is_xbutton_down", "was_xbutton_pressed", "was_xbutton_released"})
        EXPECT_FALSE(run_bool(std::string("return System.") + f + "(0, XBUTTON_A);")) << f;
}

// The message names the type wanted at the first bad argument. A missing argument reads the same
// way, and 1.5 is not taken as an integer, though the integer 50 was taken as a float in the test
// above.
TEST_F(DeviceServicesNativesTest, DeviceServiceArgumentErrors) {
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"System.is_xbutton_down(\"a\", 0);", "Expecting integer."},
        {"System.was_xbutton_pressed(0, 1.5);", "Expecting integer."},
        {"System.was_xbutton_released(0);", "Expecting integer."},
        {"System.is_xinput_controller_connected(null);", "Expecting integer."},
        {"System.is_game_center_achievement_completed(1);", "Expecting string."},
        {"System.get_game_center_achievement_progress();", "Expecting string."},
        {"System.submit_game_center_achievement_progress(1, 1.0);", "Expecting string."},
        {"System.submit_game_center_achievement_progress(\"a\", \"b\");", "Expecting float."},
    };
    for (const Case& c : cases) EXPECT_EQ(run_error(c.call), c.error) << c.call;
}

// Scripts use these numbers directly, so each must keep its value.
TEST_F(DeviceServicesNativesTest, GamepadButtonConstants) {
    EXPECT_EQ(run_int("return XBUTTON_A;"), 0);
    EXPECT_EQ(run_int("return XBUTTON_START;"), 4);
    EXPECT_EQ(run_int("return XBUTTON_DPAD_UP;"), 10);
    EXPECT_EQ(run_int("return XBUTTON_RIGHT_TRIGGER;"), 15);
    EXPECT_EQ(run_int("return XBUTTON_RIGHT_THUMB_RIGHT;"), 23);
}

}  // namespace
}  // namespace me
