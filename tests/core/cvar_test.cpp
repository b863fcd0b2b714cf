/*
 * Tests for the cvar registry: the declared variables and their defaults, parsing text into typed
 * values, reading configuration text, and saving the game configuration under "Tessavel Engine".
 * Values applied with the saved argument true are written back by save_game_config in registration
 * order, one quoted CRLF line each. Saves go through AtomicFileWriter, so faults injected there
 * must leave the old file, and a game configuration that exists but can't be read is never
 * overwritten.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <string>

#include "core/atomic_file.h"
#include "core/cvar.h"
#include "core/file.h"
#include "core/log.h"
#include "support/script_fixture.h"

using me::CVar;
using me::g_cvars;
namespace cvars = me::cvars;

class CVarTest : public me::test::ScriptFixture {};

TEST_F(CVarTest, AllDeclaredVariablesRegisterInReverseDeclarationOrder) {
    // The first and last entries pin the order of the declared variables.
    ASSERT_EQ(g_cvars->vars().count(), 43);
    EXPECT_STREQ(g_cvars->vars()[0]->name_text.c_str(), "network::log");
    EXPECT_STREQ(g_cvars->vars()[42]->name_text.c_str(), "draw_collisions");
    EXPECT_EQ(cvars::system_maximum_fps.get_float(), 100.0f);
    EXPECT_EQ(cvars::network_port.get_int(), 22335);
    EXPECT_STREQ(cvars::system_save_dir.get_string().c_str(), "Tessavel Engine");
    EXPECT_TRUE(cvars::system_vsync.get_bool());
    // At start each variable has only the registered flag: none is set, saved or changed yet.
    for (const auto& v : g_cvars->vars()) EXPECT_EQ(v->flags, me::CVAR_REGISTERED) << v->name_text.c_str();
}

TEST_F(CVarTest, ValuesParseByType) {
    struct Case {
        int type;
        const char* input;
        const char* text;
        int32_t i;
        float f;
    } cases[] = {
        {me::CVAR_BOOL, "2", "1", 1, 1.0f},
        {me::CVAR_BOOL, "yes", "0", 0, 0.0f},
        {me::CVAR_INT, "12abc", "12", 12, 12.0f},
        {me::CVAR_INT, "99999999999", "2147483647", 2147483647, 2147483647.0f},
        {me::CVAR_FLOAT, "2.5", "2.5", 2, 2.5f},
        {me::CVAR_FLOAT, "-0.75", "-0.75", 0, -0.75f},
        {me::CVAR_FLOAT, "1e30", "1e+30", 2147483647, 1e30f},
        {me::CVAR_STRING, "42 apples", "42 apples", 42, 42.0f},
    };
    // Bools read only numbers, so "2" is true and "yes" false; integers take leading digits and
    // clamp at 2147483647; a float's integer view truncates toward zero, so -0.75 gives 0, and
    // clamps too, so 1e30 gives 2147483647; a string's numeric views read its leading number, 42.
    for (const Case& c : cases) {
        CVar v;
        v.type = c.type;
        // One input fills text, int_value and float_value together.
        v.set_value(c.input);
        // text is the value rewritten in its type's form, such as "1e+30" for "1e30".
        EXPECT_STREQ(v.text.c_str(), c.text) << c.input;
        EXPECT_EQ(v.int_value, c.i) << c.input;
        EXPECT_FLOAT_EQ(v.float_value, c.f) << c.input;
    }
}

TEST_F(CVarTest, ConfigTextLines) {
    const char text[] =
        "system::maximum_fps = 30\r\n"
        "  sound_device   =   2  \n"
        "=ignored\n"
        "no equals sign\r"
        "system::window_title = \"a = b\"\n"
        "my::own = \"x\"";
    // Names and values are trimmed, lines may end in CRLF, LF or CR, the last line needs no
    // ending, lines with an empty name or no "=" are skipped, and quotes are removed while an "="
    // inside them stays.
    g_cvars->apply_config_text(text, sizeof text - 1, false);
    EXPECT_EQ(cvars::system_maximum_fps.get_float(), 30.0f);
    EXPECT_EQ(cvars::sound_device.get_int(), 2);
    EXPECT_STREQ(cvars::system_window_title.get_string().c_str(), "a = b");
    me::CVar* own = g_cvars->find("my::own");
    ASSERT_NE(own, nullptr);
    // A name that no declaration has creates a string variable.
    EXPECT_EQ(own->type, me::CVAR_STRING);
    EXPECT_STREQ(own->text.c_str(), "x");
    // The line "=ignored" created no variable with an empty name.
    EXPECT_EQ(g_cvars->find(""), nullptr);
    // Loading is not a change; boot.config values are never saved.
    EXPECT_EQ(cvars::system_maximum_fps.cvar->flags, me::CVAR_REGISTERED | me::CVAR_SET);
}

TEST_F(CVarTest, ValueSetBeforeRegistrationWins) {
    // A registry of its own, so the value can arrive before anything is registered.
    me::CVarRegistry fresh;
    const char text[] = "joy_threshold = 0.9\n";
    fresh.apply_config_text(text, sizeof text - 1, true);
    // The configured 0.9 overrides the 0.3 default at registration.
    CVar* v = fresh.register_var("joy_threshold", me::CVAR_FLOAT, "0.3");
    EXPECT_FLOAT_EQ(v->float_value, 0.9f);
    fresh.register_var("joy_threshold", me::CVAR_INT, "7");
    EXPECT_EQ(v->type, me::CVAR_FLOAT) << "the first registration stands";
    EXPECT_NE(log_text().find("error: CVar 'joy_threshold' already registered!\n"), std::string::npos);
}

TEST_F(CVarTest, SaveWritesSavedVariablesInRegistrationOrder) {
    // A missing file returns false but still sets game_config_read, so the save below writes the
    // file.
    ASSERT_FALSE(g_cvars->load_game_config());  // missing file: not fatal
    EXPECT_TRUE(g_cvars->game_config_read);
    const char boot[] = "system::maximum_fps = 30\n";
    // Boot text: maximum_fps is set here but never saved.
    g_cvars->apply_config_text(boot, sizeof boot - 1, false);
    const char game[] = "sound_volume_0 = \"0.5\"\nnew::var = hello\n";
    g_cvars->apply_config_text(game, sizeof game - 1, true);
    g_cvars->set_int("network::node_id", 7);
    g_cvars->save_game_config();
    const std::string saved = dir().read("Tessavel Engine/game_config.txt");
    // network::node_id precedes sound_volume_0 by registration order though it was set last;
    // new::var, created by the game text, comes after the declared ones and is written quoted
    // though unquoted in the input.
    EXPECT_EQ(saved, "network::node_id = \"7\"\r\nsound_volume_0 = \"0.5\"\r\nnew::var = \"hello\"\r\n");
}

// A configuration of many lines loads in time linear in its lines (the
// figures are in bench/config_load.cpp); here, that nothing about its order
// or its values changes. Looked up by a walk of every variable, these lines
// took far longer than the test run may.
TEST_F(CVarTest, LargeGameConfigKeepsItsOrderAndValues) {
    constexpr int k_lines = 200000;
    // Declared variables come first in vars(), so each new one is expected at declared + i.
    const int declared = g_cvars->vars().count();
    const auto name = [](int i) { return "big::" + std::to_string(i); };
    std::string text;
    for (int i = 0; i < k_lines; ++i) text += name(i) + " = \"" + std::to_string(i) + "\"\r\n";
    // A repeated name keeps its first place and takes the last value; a
    // declared variable keeps its place among the declared ones.
    text += "big::0 = \"again\"\r\nnetwork::node_id = \"9\"\r\n";
    dir().write("Tessavel Engine/game_config.txt", text);
    ASSERT_TRUE(g_cvars->load_game_config());

    // The repeated big::0 added no entry.
    ASSERT_EQ(g_cvars->vars().count(), declared + k_lines);
    for (int i = 0; i < k_lines; ++i) {
        const CVar* v = g_cvars->vars()[declared + i].get();
        ASSERT_EQ(v->name_text.c_str(), name(i));
        // find must return the very entry at that position.
        ASSERT_EQ(g_cvars->find(name(i).c_str()), v);
        ASSERT_STREQ(v->text.c_str(), i == 0 ? "again" : std::to_string(i).c_str());
    }
    // The later line for network::node_id set its value without moving it.
    EXPECT_EQ(cvars::network_node_id.get_int(), 9);
    EXPECT_EQ(run_string("return ::System.get_cvar(\"big::199999\")"), "199999");

    g_cvars->save_game_config();
    // The one declared variable given a saved value is written before all the new ones.
    std::string expected = "network::node_id = \"9\"\r\n";
    for (int i = 0; i < k_lines; ++i)
        expected += name(i) + " = \"" + (i == 0 ? std::string("again") : std::to_string(i)) + "\"\r\n";
    EXPECT_EQ(dir().read("Tessavel Engine/game_config.txt"), expected);
}

TEST_F(CVarTest, SavedFileReadsBackTheSameValues) {
    // Values with quotes, "=", "%1" and line breaks must not set anything
    // else at the next read.
    g_cvars->game_config_read = true;
    g_cvars->set_text("system::window_title", "say \"hi\" = %1 %2");
    // Each of the two line-break characters is saved as a space, so the value reads back as one
    // line and "fake" never becomes a name.
    g_cvars->set_text("textures_format", "line one\r\nfake = \"injected\"");
    // A name holding "=" is left out of the file, so nothing named "bad" reads back.
    g_cvars->set_text("bad=name", "x");
    g_cvars->save_game_config();

    me::CVarRegistry reread;
    const std::string saved = dir().read("Tessavel Engine/game_config.txt");
    reread.apply_config_text(saved.data(), static_cast<int>(saved.size()), true);
    ASSERT_NE(reread.find("system::window_title"), nullptr);
    EXPECT_STREQ(reread.find("system::window_title")->text.c_str(), "say \"hi\" = %1 %2");
    ASSERT_NE(reread.find("textures_format"), nullptr);
    EXPECT_STREQ(reread.find("textures_format")->text.c_str(), "line one  fake = \"injected\"");
    EXPECT_EQ(reread.find("fake"), nullptr);
    EXPECT_EQ(reread.find("bad"), nullptr);
    // Only the two valid variables came back; nothing was injected.
    EXPECT_EQ(reread.vars().count(), 2);
}

TEST_F(CVarTest, SaveFailureIsLogged) {
    g_cvars->game_config_read = true;
    g_cvars->set_int("joy", 1);
    // Writing a file inside puts a folder at the configuration's path.
    dir().write("Tessavel Engine/game_config.txt/blocker", "");  // a folder where the file should be
    g_cvars->save_game_config();
    EXPECT_NE(log_text().find("error: Error saving config to '"), std::string::npos) << log_text();
}

// A save that fails part way (a full disk, a kill before the rename) must
// leave the previous file as it was, with no temporary file beside it.
TEST_F(CVarTest, FailedSaveKeepsThePreviousFile) {
    using Fault = me::AtomicFileWriter::Fault;
    const std::string previous = "joy = \"3\"\r\n";
    struct Case {
        Fault fault;
        bool replaced;
    } cases[] = {{Fault::WRITE, false}, {Fault::SYNC, false}, {Fault::RENAME, false}, {Fault::NONE, true}};
    g_cvars->game_config_read = true;
    // Set once; each case rewrites the previous file and saves the same value over it.
    g_cvars->set_int("joy", 1);
    for (const Case& c : cases) {
        dir().write("Tessavel Engine/game_config.txt", previous);
        // mark_log starts the span new_log reports, so each case sees only its own save's lines.
        mark_log();
        me::AtomicFileWriter::set_fault(c.fault);
        g_cvars->save_game_config();
        // Cleared before reading the result, so the checks run without a fault.
        me::AtomicFileWriter::set_fault(Fault::NONE);
        const std::string now = dir().read("Tessavel Engine/game_config.txt");
        if (c.replaced) {
            EXPECT_EQ(now, "joy = \"1\"\r\n");
            EXPECT_EQ(new_log().find("error:"), std::string::npos) << new_log();
        } else {
            EXPECT_EQ(now, previous) << static_cast<int>(c.fault);
            EXPECT_NE(new_log().find("error: Error saving config to '"), std::string::npos) << new_log();
        }
        DIR* d = opendir(dir().file("Tessavel Engine").c_str());
        ASSERT_NE(d, nullptr);
        int entries = 0;
        while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
        closedir(d);
        EXPECT_EQ(entries, 1) << "only game_config.txt is left";
    }
}

// A "game_config.txt" that is there but can't be read is reported on stderr
// and never overwritten, so the player's settings survive the session.
TEST_F(CVarTest, UnreadableGameConfigIsReportedAndKept) {
    struct Case {
        const char* what;
        std::string content;   // written as the file, unless a folder
        bool folder;
        const char* reason;
    } cases[] = {
        {"too big", std::string(me::k_max_file_text + 1, '#'), false, "bytes long; at most 33554432 bytes are read."},
        {"a folder", "", true, "is a folder, not a file."},
    };
    for (const Case& c : cases) {
        // A registry of its own per case, so no earlier load counts as a read.
        me::CVarRegistry registry;
        const std::string file = "Tessavel Engine/game_config.txt";
        if (c.folder) dir().write(file + "/inside", "joy = \"5\"\r\n");
        else dir().write(file, c.content);
        testing::internal::CaptureStderr();
        // This report goes to stderr, not to the log.
        EXPECT_FALSE(registry.load_game_config()) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.what << ": " << err;
        EXPECT_NE(err.find("Settings will not be saved to it."), std::string::npos) << err;
        // A later save must refuse this path and log why.
        registry.set_int("joy", 1);
        mark_log();
        registry.save_game_config();
        EXPECT_NE(new_log().find("error: Error saving config to '"), std::string::npos) << new_log();
        if (c.folder) {
            EXPECT_EQ(dir().read(file + "/inside"), "joy = \"5\"\r\n");
            // remove deletes the file and then the emptied folder, so the next case and test start
            // without them.
            std::remove(dir().file(file + "/inside").c_str());
            std::remove(dir().file(file).c_str());
        } else {
            EXPECT_EQ(dir().read(file).size(), c.content.size()) << "the file is left as it was";
            std::remove(dir().file(file).c_str());
        }
    }
}

TEST_F(CVarTest, MissingGameConfigIsNoErrorAndIsCreatedAtSave) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(g_cvars->load_game_config());
    // A missing file is the normal first start, so nothing is reported.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    g_cvars->set_int("joy", 2);
    g_cvars->save_game_config();
    // The save creates the file holding the one variable set since.
    EXPECT_EQ(dir().read("Tessavel Engine/game_config.txt"), "joy = \"2\"\r\n");
}
