/*
 * Drives the System script natives through the script fixture and compares their effects with the
 * engine globals they read or write: app state, cvars, dispatcher, renderer, sound system, clock
 * and URL opener. A test sets a global, calls a native from script, then checks the returned
 * value, the changed global or the new log lines. Some globals are replaced for one test with
 * ScopedGlobal or the set_clock and set_url_opener hooks, and the hooks are reset to nullptr
 * before the test ends.
 */
#include "core/math.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

#include "app/dispatcher.h"
#include "core/app_state.h"
#include "core/clock.h"
#include "core/cvar.h"
#include "platform/os_services.h"
#include "platform/sound_system.h"
#include "render/renderer.h"
#include "script/binding.h"
#include "script/script_host.h"
#include "support/scoped_global.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class SystemNativesTest : public test::ScriptFixture {
protected:
};

// ---------------------------------------------------------------------------
// Argument errors

TEST_F(SystemNativesTest, ArgumentErrorsUseTheirFixedTexts) {
    // Each case pairs a script call with the exact error text its argument check raises; a wrong
    // type, a missing argument and an out-of-range value all fail this way.
    struct Case {
        const char* call;
        const char* error;
    } cases[] = {
        {"System.set_text_color(\"a\", [1, 1, 1, 1])", "Expecting integer."},
        {"System.set_text_color()", "Expecting integer."},
        {"System.set_text_color(10, [1, 1, 1, 1])", "Invalid text color index 10."},
        {"System.set_text_color(-1, [1, 1, 1, 1])", "Invalid text color index -1."},
        {"System.set_text_color(0, [1, 1, 1])", "Vector array doesn't have right size."},
        {"System.encode_for_url(5)", "Expecting string."},
        {"System.string_to_integer(null)", "Expecting string."},
        {"System.string_to_float(1.5)", "Expecting string."},
        {"System.register_cvar(1, 2)", "Expecting string."},
        {"System.set_cvar(null, 2)", "Expecting string."},
        {"System.get_cvar(1)", "Expecting string."},
        {"System.get_cvar_integer()", "Expecting string."},
        {"System.get_cvar_float([])", "Expecting string."},
        {"System.sleep(\"x\")", "Expecting float."},
        {"System.sleep()", "Expecting float."},
        {"System.get_random_int(1)", "Expecting integer."},
        {"System.get_random_int(\"1\", 2)", "Expecting integer."},
        {"System.get_random_float(1.0)", "Expecting float."},
        {"System.get_random_float(1.0, \"2\")", "Expecting float."},
        {"System.get_random_float(4.0, 3.0)", "Expecting get_random_float( min, max ), min must be < max."},
        {"System.is_key_down(\"a\")", "Expecting integer."},
        {"System.was_key_pressed(null)", "Expecting integer."},
        {"System.was_key_released()", "Expecting integer."},
        {"System.was_key_down([])", "Expecting integer."},
        {"System.get_touch_position(\"0\")", "Expecting integer."},
        {"System.iphone_override_mouse_position(1)", "Expecting numeric."},
        {"System.degrees_to_rotation(\"1\")", "Expecting float."},
        {"System.normalize_rotation()", "Expecting float."},
        {"System.set_sound_category_volume(\"1\", 1.0)", "Expecting integer."},
        {"System.set_sound_category_volume(1, \"1\")", "Expecting float."},
        {"System.get_sound_category_volume(null)", "Expecting integer."},
        {"System.set_music_sound_category(\"a\")", "Expecting integer."},
        {"System.set_clear_color(1, 2, 3)", "Expecting numeric."},
        {"System.open_url(3)", "Expecting string."},
        {"System.cache_resource(\"sprite\")", "Expecting string."},
        {"System.load_script(\"missing.nut\")", "Can't load 'missing.nut' file."},
        {"System.run_script(3)", "Can't load '' file."},
        {"System.message({}.setdelegate({ function _tostring() { throw \"boom\" } }))", "boom"},
    };
    // EXPECT_EQ keeps going after a mismatch, and the call text streamed into the message tells
    // which case failed.
    for (const Case& c : cases) EXPECT_EQ(run_error(std::string("return ") + c.call), c.error) << c.call;
}

// ---------------------------------------------------------------------------
// Logging and text

TEST_F(SystemNativesTest, LoggingJoinsTheTextForms) {
    // The VM's own text forms: null is written the way the VM's tostring writes it.
    EXPECT_EQ(run_string("return System.format(1, \" \", 2.5, null)"), "1 2.5" + run_string("return null + \"\""));
    // Booleans and integers are joined with no separator: "a", true and 1 give "atrue1".
    EXPECT_EQ(run_string("return System.format(\"a\", true, [1].len())"), "atrue1");
    EXPECT_EQ(run_string("return System.format()"), "");
    ok("System.message(\"a\", 1); System.warning(\"w\", true); System.error(\"e\", 0.5)");
    // message writes the bare text while warning and error add their prefixes, and each call ends
    // its output with a newline.
    EXPECT_EQ(new_log(), "a1\nwarning: wtrue\nerror: e0.5\n");
    // With no arguments message still succeeds and returns null.
    EXPECT_TRUE(run("return System.message()").value.is_null());
}

TEST_F(SystemNativesTest, ErrorAppendsTheCallStackWhenAsked) {
    g_cvars->set_text("system::dump_script_callstack_on_any_error", "1");
    ok("function f() { System.error(\"bad\") } f()");
    EXPECT_EQ(new_log().rfind("error: bad\nCALLSTACK\n", 0), 0u) << new_log();
    EXPECT_NE(new_log().find("*FUNCTION [f()] test line [1]"), std::string::npos) << new_log();
}

TEST_F(SystemNativesTest, FatalErrorLogsAndExitsWithCodeOne) {
    // fatal_error joins its arguments like format, so 'end ' and 3 give 'Error: end 3', then exits
    // with code 1 in the child process.
    EXPECT_EXIT(run("System.fatal_error(\"end \", 3)"), ::testing::ExitedWithCode(1), "Error: end 3");
}

TEST_F(SystemNativesTest, SetTextColorScalesToUnitRange) {
    // Components are divided by 255: 255 gives 1.0, 51 gives 0.2 and 0 gives 0.0.
    ok("System.set_text_color(3, [255, 51, 0, 255])");
    EXPECT_FLOAT_EQ(g_app->text_colors[3][0], 1.0f);
    EXPECT_FLOAT_EQ(g_app->text_colors[3][1], 0.2f);
    EXPECT_FLOAT_EQ(g_app->text_colors[3][2], 0.0f);
    // Four separate numbers work as well as an array; 9.7 is written to index 9, so index 0 keeps
    // its 1.0.
    ok("System.set_text_color(9.7, 0, 0, 0, 0)");  // the index is truncated
    EXPECT_FLOAT_EQ(g_app->text_colors[9][3], 0.0f);
    EXPECT_FLOAT_EQ(g_app->text_colors[0][0], 1.0f);
}

TEST_F(SystemNativesTest, EncodeForUrlEscapesEveryByteWithTwoDigits) {
    // Letters and digits pass through unchanged; anything else becomes % and two lowercase hex
    // digits, so a space gives %20.
    EXPECT_EQ(run_string("return System.encode_for_url(\"zZ9 a\")"), "zZ9%20a");
    // Even -, _, . and ~ are escaped, and a newline keeps its leading zero as %0a.
    EXPECT_EQ(run_string("return System.encode_for_url(\"a\\nb-_.~\")"), "a%0ab%2d%5f%2e%7e");
    // Bytes of 128 or more keep their value.
    EXPECT_EQ(run_string("return System.encode_for_url(\"\\xc8\\xff\")"), "%c8%ff");
    // The native helper takes an explicit length, so an embedded zero byte is encoded as %00
    // instead of ending the text.
    EXPECT_EQ(encode_for_url("\0x", 2), "%00x");
    EXPECT_EQ(encode_for_url("", 0), "");
}

TEST_F(SystemNativesTest, StringToNumbersReadTheLeadingNumber) {
    struct {
        const char* text;
        int64_t value;
    } ints[] = {{"42", 42}, {"  -17abc", -17}, {"+5", 5}, {"abc", 0}, {"", 0}, {"3.9", 3}, {"0x10", 0},
                {"99999999999", 99999999999LL}};
    // Parsing skips leading spaces, takes an optional sign and digits, and stops at the first
    // other character: '3.9' gives 3 and '0x10' stops at the x, giving 0. Text with no leading
    // number gives 0, and values past 32 bits are kept.
    for (const auto& c : ints)
        EXPECT_EQ(run_int(std::string("return System.string_to_integer(\"") + c.text + "\")"), c.value) << c.text;
    struct {
        const char* text;
        float value;
    } floats[] = {{"2.5", 2.5f}, {" -1.25e2x", -125.0f}, {".5", 0.5f}, {"7e", 7.0f}, {"1e+", 1.0f},
                  {"x1", 0.0f},  {"inf", 0.0f},         {"-", 0.0f},  {"0x1p3", 0.0f}};
    // A leading dot and a complete exponent are read, a dangling 'e' or 'e+' is dropped ('7e'
    // gives 7), and 'inf', a lone sign or hex float text give 0.
    for (const auto& c : floats)
        EXPECT_FLOAT_EQ(run_float(std::string("return System.string_to_float(\"") + c.text + "\")"), c.value)
            << c.text;
}

// ---------------------------------------------------------------------------
// Configuration variables

TEST_F(SystemNativesTest, RegisterCvarPicksTheTypeFromTheDefault) {
    // The default's type picks the cvar type: integers and booleans become CVAR_INT, floats
    // CVAR_FLOAT and strings CVAR_STRING.
    ok("System.register_cvar(\"game::lives\", 3)");
    ok("System.register_cvar(\"game::speed\", 1.5)");
    ok("System.register_cvar(\"game::name\", \"hero\")");
    ok("System.register_cvar(\"game::flag\", true)");
    EXPECT_EQ(g_cvars->find("game::lives")->type, CVAR_INT);
    EXPECT_EQ(g_cvars->find("game::speed")->type, CVAR_FLOAT);
    EXPECT_EQ(g_cvars->find("game::name")->type, CVAR_STRING);
    EXPECT_EQ(g_cvars->find("game::flag")->type, CVAR_INT);
    // get_cvar returns the text form of any type, and the boolean default true reads back as 1.
    EXPECT_EQ(run_string("return System.get_cvar(\"game::speed\")"), "1.5");
    EXPECT_EQ(run_int("return System.get_cvar_integer(\"game::flag\")"), 1);
    EXPECT_EQ(new_log(), "");
    // An unsupported default only logs an error; the script call itself does not fail.
    ok("System.register_cvar(\"game::bad\", [])");
    EXPECT_EQ(new_log(), "error: Invalid type passed to register_cvar().\n");
    // Moves the log start past the lines already checked, so new_log shows only what follows.
    log_start_ = log_text().size();
    ok("System.register_cvar(\"game::lives\", 9)");
    // Registering a name twice logs an error and keeps the first value, 3.
    EXPECT_EQ(new_log(), "error: CVar 'game::lives' already registered!\n");
    EXPECT_EQ(run_int("return System.get_cvar_integer(\"game::lives\")"), 3);
}

TEST_F(SystemNativesTest, SetAndGetCvarByValueType) {
    ok("System.set_cvar(\"sound_device\", 2)");
    EXPECT_EQ(run_int("return System.get_cvar_integer(\"sound_device\")"), 2);
    ok("System.set_cvar(\"system::maximum_fps\", 30.5)");
    EXPECT_FLOAT_EQ(run_float("return System.get_cvar_float(\"system::maximum_fps\")"), 30.5f);
    EXPECT_EQ(run_string("return System.get_cvar(\"system::maximum_fps\")"), "30.5");
    ok("System.set_cvar(\"my::text\", \"12abc\")");
    EXPECT_EQ(run_string("return System.get_cvar(\"my::text\")"), "12abc");
    // The integer getter reads the leading number of string text, so '12abc' gives 12.
    EXPECT_EQ(run_int("return System.get_cvar_integer(\"my::text\")"), 12);
    const CVar* var = g_cvars->find("my::text");
    ASSERT_NE(var, nullptr);
    // A set from script raises the set, saved and changed bits together.
    EXPECT_EQ(var->flags & (CVAR_SET | CVAR_SAVED | CVAR_CHANGED), CVAR_SET | CVAR_SAVED | CVAR_CHANGED);
    // Integers are 32-bit values.
    ok("System.set_cvar(\"my::wide\", 4294967297)");
    // 4294967297 is 2^32 + 1; keeping the low 32 bits leaves 1.
    EXPECT_EQ(run_int("return System.get_cvar_integer(\"my::wide\")"), 1);
    ok("System.set_cvar(\"my::list\", [])");
    EXPECT_EQ(new_log(), "error: Invalid type passed to set_cvar().\n");
    // An unknown name reads as an empty string, 0 or 0.0.
    EXPECT_EQ(run_string("return System.get_cvar(\"nothing\")"), "");
    EXPECT_EQ(run_int("return System.get_cvar_integer(\"nothing\")"), 0);
    EXPECT_EQ(run_float("return System.get_cvar_float(\"nothing\")"), 0.0);
}

TEST_F(SystemNativesTest, SaveConfigWritesTheSavedVariables) {
    g_cvars->game_config_read = true;
    ok("System.set_cvar(\"sound_volume_0\", 0.5); System.save_config()");
    const std::string text = dir().read("Tessavel Engine/game_config.txt");
    // A saved variable is written as name = "value" ending in CRLF, with the float 0.5 written as
    // "0.5".
    EXPECT_NE(text.find("sound_volume_0 = \"0.5\"\r\n"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// Time, frame and application

uint32_t fixed_clock() { return 0xFFFFFFFEu; }

TEST_F(SystemNativesTest, TimeFrameAndApplication) {
    set_clock(fixed_clock);
    EXPECT_EQ(run_int("return System.get_system_milliseconds()"), -2);  // 32 bits, sign-extended
    // Passing nullptr puts back the default clock so later calls are not pinned to the fixed
    // value.
    set_clock(nullptr);
    EXPECT_EQ(run("return System.get_system_profile_time()").value.type(), OT_INTEGER);
    g_dispatcher->fps = 59.5f;
    EXPECT_FLOAT_EQ(run_float("return System.get_fps()"), 59.5f);
    // sleep accepts an integer as well as a float and returns null either way.
    EXPECT_TRUE(run("return System.sleep(1.0)").value.is_null());
    EXPECT_TRUE(run("return System.sleep(1)").value.is_null());
    g_app->screen_width = 800;
    g_app->screen_height = 600;
    // Screen size comes back as floats: typeof gives 'float', and 800 and 600 print without a
    // decimal part.
    EXPECT_EQ(run_string("local s = System.get_screen_size(); return typeof s[0] + s[0] + \"x\" + s[1]"),
              "float800x600");
    EXPECT_FALSE(run_bool("return System.is_application_active()"));  // no window
    // change_video_mode leaves the quit flag alone; only request_quit sets it to 1.
    ok("System.change_video_mode()");
    EXPECT_EQ(g_app->quit_requested, 0);
    ok("System.request_quit()");
    EXPECT_EQ(g_app->quit_requested, 1);
    ok("System.test(1, 2); System.debug_point()");
    // No compile error yet: line 0, column -1.
    EXPECT_EQ(run_int("return System.get_last_script_compile_error_line_numer()"), 0);
    EXPECT_EQ(run_int("return System.get_last_script_compile_error_column_numer()"), -1);
}

TEST_F(SystemNativesTest, CompileErrorPositionIsKept) {
    dir().write("bad.nut", "local a = 1\nlocal b = = 2\n");
    const std::string error = run_error("System.load_script(\"bad.nut\")");
    EXPECT_EQ(error.rfind("Compile error in 'bad.nut', line 2, column ", 0), 0u) << error;
    EXPECT_EQ(run_int("return System.get_last_script_compile_error_line_numer()"), 2);
    EXPECT_GT(run_int("return System.get_last_script_compile_error_column_numer()"), 0);
}

// ---------------------------------------------------------------------------
// Random numbers

TEST_F(SystemNativesTest, SeededDrawsGiveFixedSequences) {
    // Reseeding with the same value before each block makes the draws repeat exactly, so fixed
    // values can be compared.
    g_app->random.seed_from_clock(12345);
    EXPECT_EQ(run_string("local s = \"\"; for (local i = 0; i < 6; ++i) s += System.get_random_int(0, 99) + \",\";"
                         "return s"),
              "98,4,80,99,64,16,");
    g_app->random.seed_from_clock(12345);
    EXPECT_FLOAT_EQ(run_float("return System.get_random_float()"), 0.9832203984260559f);
    EXPECT_FLOAT_EQ(run_float("return System.get_random_float()"), 0.04956310987472534f);
    g_app->random.seed_from_clock(12345);
    // 4.94966... is 2.0 + 3.0 × 0.98322..., the first unit draw from this seed scaled into the
    // range.
    EXPECT_FLOAT_EQ(run_float("return System.get_random_float(2.0, 5.0)"), 4.9496612548828125f);
    // max - min + 1 counts modulo 2^32: (0, -1) spans every 32-bit value.
    g_app->random.seed_from_clock(12345);
    EXPECT_EQ(run_int("return System.get_random_int(0, -1)"), -72068018);
    EXPECT_EQ(run_int("return System.get_random_int(0, -1)"), 212872010);
    // Floats are truncated toward zero.
    g_app->random.seed_from_clock(12345);
    // 0.9 and 99.9 truncate to 0 and 99, so this gives the same 98 as the first integer draw
    // above.
    EXPECT_EQ(run_int("return System.get_random_int(0.9, 99.9)"), 98);
}

TEST_F(SystemNativesTest, DegenerateRandomRanges) {
    for (int i = 0; i < 20; ++i) {
        // A one-value range always yields that value, and min equal to max is allowed for floats.
        EXPECT_EQ(run_int("return System.get_random_int(5, 5)"), 5);
        EXPECT_FLOAT_EQ(run_float("return System.get_random_float(3.0, 3.0)"), 3.0f);
        const int64_t r = run_int("return System.get_random_int(-3, 3)");
        EXPECT_TRUE(r >= -3 && r <= 3) << r;
        const double f = run_float("return System.get_random_float()");
        EXPECT_TRUE(f >= 0.0 && f <= 1.0) << f;
    }
}

// ---------------------------------------------------------------------------
// Input polling

TEST_F(SystemNativesTest, KeyPollingReadsTheStateBits) {
    // The last key index is reached below as 212; its held and pressed bits make is_key_down and
    // was_key_pressed true, while key 97 carries only the released bit.
    g_app->key_states[KEY_STATE_COUNT - 1] = KEY_HELD | KEY_PRESSED;
    g_app->key_states[97] = KEY_RELEASED;
    EXPECT_TRUE(run_bool("return System.is_key_down(212)"));
    // A float key code is truncated, so 212.5 reads index 212.
    EXPECT_TRUE(run_bool("return System.was_key_pressed(212.5)"));
    EXPECT_FALSE(run_bool("return System.was_key_released(212)"));
    EXPECT_TRUE(run_bool("return System.was_key_released(97)"));
    EXPECT_FALSE(run_bool("return System.is_key_down(97)"));
    // was_key_down is true for key 97, which has only the released bit, while key 98 with no bits
    // gives false.
    EXPECT_TRUE(run_bool("return System.was_key_down(97)"));
    EXPECT_FALSE(run_bool("return System.was_key_down(98)"));
    // Codes outside 0 to 212 read false: 213 and -1 are out of range, and 4294967393 and
    // -4294967199 are 97 plus or minus 2^32, which would land on key 97 if cut to 32 bits.
    for (const char* code : {"213", "-1", "4294967393", "-4294967199"}) {
        EXPECT_FALSE(run_bool(std::string("return System.is_key_down(") + code + ")")) << code;
        EXPECT_FALSE(run_bool(std::string("return System.was_key_down(") + code + ")")) << code;
    }
}

TEST_F(SystemNativesTest, PointerPositions) {
    g_app->mouse_x = 10;
    g_app->mouse_y = 20;
    g_app->mouse_dx = -1;
    g_app->mouse_dy = 2;
    g_app->touches[3] = Pointer{7, 8};
    EXPECT_EQ(run_string("local p = System.get_mouse_position(); return p[0] + \",\" + p[1]"), "10,20");
    EXPECT_EQ(run_string("local p = System.get_mouse_delta(); return p[0] + \",\" + p[1]"), "-1,2");
    // Index 3 reads the touch set above, while the unset index 4 and the negative index -1 both
    // yield a two-element 0,0.
    EXPECT_EQ(run_string("local p = System.get_touch_position(3); return p[0] + \",\" + p[1]"), "7,8");
    EXPECT_EQ(run_string("local p = System.get_touch_position(4); return p.len() + \":\" + p[0] + \",\" + p[1]"),
              "2:0,0");
    EXPECT_EQ(run_string("local p = System.get_touch_position(-1); return p[0] + \",\" + p[1]"), "0,0");
    EXPECT_EQ(run_string("local p = System.get_joystick_direction(); return typeof p[0] + p[0] + \",\" + p[1]"),
              "float0,0");
    // The override takes two numbers or one two-element array and stores them as the mouse
    // position in floats.
    ok("System.iphone_override_mouse_position(3, 4.5)");
    EXPECT_EQ(g_app->mouse_x, 3.0f);
    EXPECT_EQ(g_app->mouse_y, 4.5f);
    ok("System.iphone_override_mouse_position([5, 6])");
    EXPECT_EQ(g_app->mouse_x, 5.0f);
}

// ---------------------------------------------------------------------------
// Rotation helpers

TEST_F(SystemNativesTest, RotationHelpers) {
    struct {
        const char* call;
        float value;
    } cases[] = {
        {"degrees_to_rotation(90)", 0.25f},          {"radians_to_rotation(3.1415927)", 0.5f},
        {"rotation_to_radians(0.5)", 3.1415927f},    {"rotation_to_degrees(1.5)", 540.0f},
        {"radians_to_degrees(3.1415927)", 180.0f},   {"degrees_to_radians(180)", 3.1415927f},
        {"normalize_rotation(-0.25)", 0.75f},        {"normalize_rotation(2.5)", 0.5f},
        {"normalize_rotation(3)", 0.0f},             {"normalize_rotation(-1e-9)", 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(run_float(std::string("return System.") + c.call), c.value) << c.call;
    EXPECT_EQ(rotation_to_radians(1.0f), 6.2831855f);
    EXPECT_EQ(degrees_to_rotation(360.0f), 1.0f);
    EXPECT_LT(normalize_rotation(-1e-9f), 1.0f);
}

// ---------------------------------------------------------------------------
// Sound categories and music

class SystemSoundTest : public SystemNativesTest {
protected:
    // Gives the sound natives a local SoundSystem installed as g_sound for each test of this
    // class.
    SoundSystem sound_;
    test::ScopedGlobal<SoundSystem> use_sound_{g_sound, &sound_};
};

TEST_F(SystemSoundTest, CategoryVolumes) {
    // Setting a category volume also stores it in the cvar sound_volume_N, with the set, saved and
    // changed bits raised.
    ok("System.set_sound_category_volume(2, 0.5)");
    EXPECT_FLOAT_EQ(run_float("return System.get_sound_category_volume(2)"), 0.5f);
    const CVar* var = g_cvars->find("sound_volume_2");
    ASSERT_NE(var, nullptr);
    EXPECT_EQ(var->flags & (CVAR_SET | CVAR_SAVED | CVAR_CHANGED), CVAR_SET | CVAR_SAVED | CVAR_CHANGED);
    ok("System.set_sound_category_volume(3, 2)");
    EXPECT_FLOAT_EQ(run_float("return System.get_sound_category_volume(3)"), 1.0f);  // clamped
    // A tiny volume such as 0.005 reads back as exactly 0.0.
    ok("System.set_sound_category_volume(4, 0.005)");
    EXPECT_FLOAT_EQ(run_float("return System.get_sound_category_volume(4)"), 0.0f);
    // Category 8 is out of range: no cvar is made, the getters for 8 and -1 return 1.0, and no
    // error is logged.
    ok("System.set_sound_category_volume(8, 0.5)");  // ignored
    EXPECT_EQ(g_cvars->find("sound_volume_8"), nullptr);
    EXPECT_FLOAT_EQ(run_float("return System.get_sound_category_volume(8)"), 1.0f);
    EXPECT_FLOAT_EQ(run_float("return System.get_sound_category_volume(-1)"), 1.0f);
    EXPECT_EQ(new_log(), "");
}

TEST_F(SystemSoundTest, MusicCategoryIsRangeChecked) {
    EXPECT_FALSE(run_bool("return System.is_music_muted()"));  // no music category yet
    ok("System.set_music_sound_category(1); System.set_sound_category_volume(1, 0.0)");
    EXPECT_EQ(sound_.music_category, 1);
    // With category 1 as music, its volume of 0.0 makes music count as muted.
    EXPECT_TRUE(run_bool("return System.is_music_muted()"));
    EXPECT_FALSE(run_bool("return System.is_music_playing()"));
    ok("System.stop_music()");
    // Out-of-range categories 8 and -2 log an error and keep category 1, while -1 is accepted and
    // clears the music category.
    ok("System.set_music_sound_category(8)");
    ok("System.set_music_sound_category(-2)");
    EXPECT_EQ(sound_.music_category, 1);
    EXPECT_EQ(new_log(), "error: Invalid music sound category 8.\nerror: Invalid music sound category -2.\n");
    ok("System.set_music_sound_category(-1)");
    EXPECT_EQ(sound_.music_category, -1);
    EXPECT_FALSE(run_bool("return System.is_music_muted()"));
}

// ---------------------------------------------------------------------------
// Rendering and OS services

TEST_F(SystemNativesTest, RendererSwitches) {
    // The local renderer is installed as g_renderer through ScopedGlobal so the natives read and
    // write it.
    Renderer renderer;
    test::ScopedGlobal<Renderer> use_renderer(g_renderer, &renderer);
    struct {
        const char* arg;
        bool on;
    } cases[] = {{"true", true}, {"false", false}, {"1", true},  {"0", false}, {"0.0", false},
                 {"0.5", true},  {"null", false},  {"\"\"", true}, {"", false}};
    // Each case first sets the flag to the opposite value, so a native that does nothing fails.
    // null, 0, 0.0 and a missing argument turn clearing off, while an empty string and 0.5 turn it
    // on.
    for (const auto& c : cases) {
        renderer.clear_screen = !c.on;
        ok(std::string("System.set_clear_screen(") + c.arg + ")");
        EXPECT_EQ(renderer.clear_screen, c.on) << c.arg;
    }
    // The clear color may also be given as one array of four numbers.
    ok("System.set_clear_color([0.25, 0.5, 0.75, 1])");
    EXPECT_EQ(renderer.clear_color[0], 0.25f);
    EXPECT_EQ(renderer.clear_color[2], 0.75f);
    renderer.triangles_last_frame = 1234;
    EXPECT_EQ(run_int("return System.get_rendered_triangle_count()"), 1234);
    // With g_renderer null the triangle count reads 0.
    test::ScopedGlobal<Renderer> no_renderer(g_renderer, nullptr);
    EXPECT_EQ(run_int("return System.get_rendered_triangle_count()"), 0);
}

TEST_F(SystemNativesTest, OpenUrlAndClipboard) {
    std::string opened;
    // The opener records the URL and reports success only for text starting with 'h', and open_url
    // returns that result.
    set_url_opener([&](const char* url) {
        opened = url;
        return url[0] == 'h';
    });
    EXPECT_TRUE(run_bool("return System.open_url(\"https://example.org\")"));
    EXPECT_EQ(opened, "https://example.org");
    EXPECT_FALSE(run_bool("return System.open_url(\"bad\")"));
    // Clearing the opener keeps this lambda, which captures a local by reference, from being
    // called after the test.
    set_url_opener(nullptr);
    EXPECT_EQ(run_string("return System.get_clipboard_text()"), "");
}

}  // namespace
}  // namespace me
