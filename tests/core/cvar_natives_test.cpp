/*
 * Script-side tests for the cvar natives: register_cvar picks the type from its default, set_cvar
 * and the getters convert by value type, and save_config writes the game configuration. Results
 * are checked both through script calls and directly in g_cvars, and errors through the fixture's
 * log.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/cvar.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class CvarNativesTest : public test::ScriptFixture {};

TEST_F(CvarNativesTest, RegisterCvarPicksTheTypeFromTheDefault) {
    ok("System.register_cvar(\"game::lives\", 3)");
    ok("System.register_cvar(\"game::speed\", 1.5)");
    ok("System.register_cvar(\"game::name\", \"hero\")");
    ok("System.register_cvar(\"game::flag\", true)");
    EXPECT_EQ(g_cvars->find("game::lives")->type, CVAR_INT);
    EXPECT_EQ(g_cvars->find("game::speed")->type, CVAR_FLOAT);
    EXPECT_EQ(g_cvars->find("game::name")->type, CVAR_STRING);
    // A bool default registers as an integer cvar, so true reads back as 1.
    EXPECT_EQ(g_cvars->find("game::flag")->type, CVAR_INT);
    EXPECT_EQ(run_string("return System.get_cvar(\"game::speed\")"), "1.5");
    EXPECT_EQ(run_int("return System.get_cvar_integer(\"game::flag\")"), 1);
    EXPECT_EQ(new_log(), "");
    // An array is not accepted as a default; the rejection is logged.
    ok("System.register_cvar(\"game::bad\", [])");
    EXPECT_EQ(new_log(), "error: Invalid type passed to register_cvar().\n");
    // new_log reports everything since log_start_, so moving it to the end keeps the earlier error
    // out of the next check.
    log_start_ = log_text().size();
    ok("System.register_cvar(\"game::lives\", 9)");
    EXPECT_EQ(new_log(), "error: CVar 'game::lives' already registered!\n");
    // The repeated registration leaves the first value, 3, in place.
    EXPECT_EQ(run_int("return System.get_cvar_integer(\"game::lives\")"), 3);
}

TEST_F(CvarNativesTest, SetAndGetCvarByValueType) {
    ok("System.set_cvar(\"sound_device\", 2)");
    EXPECT_EQ(run_int("return System.get_cvar_integer(\"sound_device\")"), 2);
    ok("System.set_cvar(\"system::maximum_fps\", 30.5)");
    EXPECT_FLOAT_EQ(run_float("return System.get_cvar_float(\"system::maximum_fps\")"), 30.5f);
    EXPECT_EQ(run_string("return System.get_cvar(\"system::maximum_fps\")"), "30.5");
    ok("System.set_cvar(\"my::text\", \"12abc\")");
    EXPECT_EQ(run_string("return System.get_cvar(\"my::text\")"), "12abc");
    // The integer view reads the leading digits of the text, 12.
    EXPECT_EQ(run_int("return System.get_cvar_integer(\"my::text\")"), 12);
    const CVar* var = g_cvars->find("my::text");
    ASSERT_NE(var, nullptr);
    // A script set marks the variable set, saved and changed.
    EXPECT_EQ(var->flags & (CVAR_SET | CVAR_SAVED | CVAR_CHANGED), CVAR_SET | CVAR_SAVED | CVAR_CHANGED);
    // Integers are 32-bit values.
    ok("System.set_cvar(\"my::wide\", 4294967297)");
    // 4294967297 is 2^32 + 1, whose low 32 bits are 1.
    EXPECT_EQ(run_int("return System.get_cvar_integer(\"my::wide\")"), 1);
    ok("System.set_cvar(\"my::list\", [])");
    EXPECT_EQ(new_log(), "error: Invalid type passed to set_cvar().\n");
    // An unknown name gives an empty string, 0 and 0.0 rather than an error.
    EXPECT_EQ(run_string("return System.get_cvar(\"nothing\")"), "");
    EXPECT_EQ(run_int("return System.get_cvar_integer(\"nothing\")"), 0);
    EXPECT_EQ(run_float("return System.get_cvar_float(\"nothing\")"), 0.0);
}

TEST_F(CvarNativesTest, SaveConfigWritesTheSavedVariables) {
    // load_game_config sets this flag even when the file is missing, as cvar_test shows.
    g_cvars->game_config_read = true;
    ok("System.set_cvar(\"sound_volume_0\", 0.5); System.save_config()");
    const std::string text = dir().read("Tessavel Engine/game_config.txt");
    // The value is written quoted and the line ends in CRLF.
    EXPECT_NE(text.find("sound_volume_0 = \"0.5\"\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace me
