/*
 * Checks the published key constants against the script VM. Each table name must be unique and
 * evaluate in script to its table value, and a set of chosen names must have fixed values. The
 * constants must sit in the constant table, and the app's key state table must be as large as
 * KEY_COUNT.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/app_state.h"
#include "core/natives.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class KeyCodesNativesTest : public test::ScriptFixture {};

TEST_F(KeyCodesNativesTest, KeyConstantsAreCompileTimeConstants) {
    int count = 0;
    const KeyConstant* keys = key_constants(&count);
    // An exact count, so adding or removing any key code in the table fails here until it is
    // updated.
    EXPECT_EQ(count, 140);
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
        // set::insert leaves .second false for a name already seen, so a repeated name fails here.
        EXPECT_TRUE(names.insert(keys[i].name).second) << keys[i].name;
        EXPECT_EQ(run_int(std::string("return ") + keys[i].name), keys[i].value) << keys[i].name;
    }
    // KEY_LAST shares TOUCH_3's value and KEY_COUNT is one above it, so the codes run from 0 to
    // KEY_LAST without a gap at the top.
    struct {
        const char* name;
        int value;
    } spots[] = {{"KEY_NONE", 0},          {"KEY_ESC", 27},          {"KEY_QUOTE", 39},
                 {"KEY_EQUALS", 61},       {"KEY_BACKQUOTE", 96},    {"KEY_A", 97},
                 {"KEY_Z", 122},           {"KEY_0", 48},            {"KEY_NUMPAD_9", 137},
                 {"KEY_NUMPAD_ENTER", 143}, {"KEY_RIGHT", 147},       {"KEY_PRINT_SCREEN", 154},
                 {"KEY_F1", 155},          {"KEY_F15", 169},         {"KEY_RIGHT_SHIFT", 170},
                 {"KEY_LEFT_ALT", 175},    {"KEY_LEFT_CMD", 176},    {"KEY_RIGHT_CMD", 177},
                 {"MOUSE_LEFT", 178},      {"MOUSE_BUTTON_5", 182},  {"MOUSE_WHEEL_DOWN", 184},
                 {"JOY_0", 185},           {"JOY_19", 204},          {"JOY_PAD_RIGHT", 208},
                 {"TOUCH_0", 209},         {"TOUCH_3", 212},         {"KEY_LAST", 212},
                 {"KEY_COUNT", 213}};
    for (const auto& s : spots) EXPECT_EQ(run_int(std::string("return ") + s.name), s.value) << s.name;
    // Constants live in the constant table, not in the root table.
    EXPECT_FALSE(run_bool("return \"KEY_A\" in getroottable()"));
    EXPECT_TRUE(run_bool("return \"KEY_A\" in getconsttable()"));
    // The state table has one byte per published code.
    EXPECT_EQ(g_app->key_states.count(), run_int("return KEY_COUNT"));
}

}  // namespace
}  // namespace me
