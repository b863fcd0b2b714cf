// A script error inside a widget callback ends the run with the "Error" box
// (its text on stderr and in the log), like errors in the game's callbacks.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

TEST(WidgetProcess, AScriptErrorInAWidgetCallbackEndsTheRun) {
    if (!me::test::display_available()) GTEST_SKIP() << "needs an X display (tools/run-tests starts Xvfb)";
    const std::string binary = me::test::engine_binary();
    ASSERT_FALSE(binary.empty());
    me::test::TempDir dir;
    dir.write("boot.config", "system::save_dir = \"root:save\"\nsystem::maximum_fps = 200\n");
    dir.write("scripts/constants.nut", "");
    dir.write("scripts/main.nut", R"(class Bomb extends SimpleUIWidget {
    function on_update(dt) {
        throw "widget exploded";
    }
}
class Game {
    ui = null;
    function init() {
        ui = SimpleUI();
        local layer = SimpleUILayer(); layer.set_name("l"); layer.init_screen_canvas(); ui.add_layer(layer);
        ui.add_widget_to_layer("l", Bomb());
    }
    function update(step) { ui.update(step); print("survived"); }
}
return Game();
)");
    me::test::Process p(binary, dir.path());
    ASSERT_TRUE(p.wait(30));
    EXPECT_NE(p.exit_code(), 0);
    EXPECT_TRUE(p.term_signal() == SIGABRT || p.exit_code() > 0);
    EXPECT_NE(p.err().find("Error: widget exploded\nWhile running scripts/main.nut:3:on_update()."), std::string::npos)
        << p.err();
    EXPECT_EQ((p.out() + p.err()).find("survived"), std::string::npos);
}

}  // namespace
