/*
 * Runs script snippets that call the System input natives after writing key state bits and pointer
 * fields on g_app directly. Each test checks what a native reads and how it treats out-of-range
 * codes and indices.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/app_state.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class InputNativesTest : public test::ScriptFixture {};

TEST_F(InputNativesTest, KeyPollingReadsTheStateBits) {
    // The last index of the table, which scripts address as 212; 213 below is past the end.
    g_app->key_states[k_key_state_count - 1] = KEY_HELD | KEY_PRESSED;
    g_app->key_states[97] = KEY_RELEASED;
    EXPECT_TRUE(run_bool("return System.is_key_down(212)"));
    // A float code is accepted and cut to 212.
    EXPECT_TRUE(run_bool("return System.was_key_pressed(212.5)"));
    EXPECT_FALSE(run_bool("return System.was_key_released(212)"));
    EXPECT_TRUE(run_bool("return System.was_key_released(97)"));
    EXPECT_FALSE(run_bool("return System.is_key_down(97)"));
    // was_key_down holds for a key released this frame, and not for an untouched one.
    EXPECT_TRUE(run_bool("return System.was_key_down(97)"));
    EXPECT_FALSE(run_bool("return System.was_key_down(98)"));
    // 4294967393 and -4294967199 are 97 plus and minus 2^32, so a code cut to 32 bits would land
    // on key 97, whose released bit is set; every code here must read false.
    for (const char* code : {"213", "-1", "4294967393", "-4294967199"}) {
        EXPECT_FALSE(run_bool(std::string("return System.is_key_down(") + code + ")")) << code;
        EXPECT_FALSE(run_bool(std::string("return System.was_key_down(") + code + ")")) << code;
    }
}

TEST_F(InputNativesTest, PointerPositions) {
    g_app->mouse_x = 10;
    g_app->mouse_y = 20;
    g_app->mouse_dx = -1;
    g_app->mouse_dy = 2;
    g_app->touches[3] = Pointer{7, 8};
    EXPECT_EQ(run_string("local p = System.get_mouse_position(); return p[0] + \",\" + p[1]"), "10,20");
    EXPECT_EQ(run_string("local p = System.get_mouse_delta(); return p[0] + \",\" + p[1]"), "-1,2");
    EXPECT_EQ(run_string("local p = System.get_touch_position(3); return p[0] + \",\" + p[1]"), "7,8");
    // A touch index with no entry still gives a two-element array of zeros.
    EXPECT_EQ(run_string("local p = System.get_touch_position(4); return p.len() + \":\" + p[0] + \",\" + p[1]"),
              "2:0,0");
    EXPECT_EQ(run_string("local p = System.get_touch_position(-1); return p[0] + \",\" + p[1]"), "0,0");
    EXPECT_EQ(run_string("local p = System.get_joystick_direction(); return typeof p[0] + p[0] + \",\" + p[1]"),
              "float0,0");
    ok("System.iphone_override_mouse_position(3, 4.5)");
    EXPECT_EQ(g_app->mouse_x, 3.0f);
    EXPECT_EQ(g_app->mouse_y, 4.5f);
    // The override also takes one array of two numbers.
    ok("System.iphone_override_mouse_position([5, 6])");
    EXPECT_EQ(g_app->mouse_x, 5.0f);
}

}  // namespace
}  // namespace me
