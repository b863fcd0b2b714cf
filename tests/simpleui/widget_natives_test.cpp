#include <gtest/gtest.h>

#include <string>

#include "simpleui/simpleui.h"
#include "simpleui_fixture.h"

namespace me {
namespace {

using simpleui::SimpleUIWidget;

class WidgetNativesTest : public test::SimpleUIFixture {};

TEST_F(WidgetNativesTest, ArgumentErrors) {
    ok(R"(w <- SimpleUIWidget(); plain <- {}; )");
    const struct {
        const char* snippet;
        const char* error;
    } cases[] = {
        {"ui.add_layer(w)", "Expecting SimpleUILayer"},
        {"ui.add_layer()", "Expecting SimpleUILayer"},
        {"ui.add_widget_to_layer(1, w)", "Expecting string."},
        {"ui.add_widget_to_layer(\"base\", lower)", "Expecting SimpleUIWidget"},
        {"ui.handle_key_down(1.0)", "Expecting integer."},
        {"ui.handle_key_up(\"a\")", "Expecting integer."},
        {"ui.update(null)", "Expecting float."},
        {"ui.update.call(w, 1)", "Expecting SimpleUI"},
        {"ui.render.call(lower)", "Expecting SimpleUI"},
        {"lower.set_name(3)", "Expecting string."},
        {"lower.init_screen_canvas.call(ui)", "Expecting SimpleUILayer"},
        {"lower.get_root_widget.call(w)", "Expecting SimpleUILayer"},
        {"w.add_child_widget(lower)", "Expecting SimpleUIWidget"},
        {"w.add_child_widget.call(ui, w)", "Expecting SimpleUIWidget"},
        {"w.set_frame_position(1)", "Expecting numeric."},
        {"w.set_frame_size([1, 2, 3])", "Vector array doesn't have right size."},
        {"w.set_local_frame_position([1, \"a\"])", "Vector array element is not numeric."},
        {"w.set_frame_width(\"1\")", "Expecting float."},
        {"w.set_frame_height(null)", "Expecting float."},
        {"w.set_color(1, 2, 3)", "Expecting numeric."},
        {"w.mouse_index_from_key(1.5)", "Expecting integer."},
        {"w.is_mouse_hovering(null)", "Expecting integer."},
        {"w.capture_mouse(\"0\")", "Expecting integer."},
        {"w.release_mouse(0.0)", "Expecting integer."},
        {"w.mouse_to_local()", "Expecting integer."},
        {"w.is_hidden.call(plain)", "Expecting SimpleUIWidget"},
        {"w.get_color.call(ui)", "Expecting SimpleUIWidget"},
    };
    for (const auto& c : cases) EXPECT_EQ(run_error(c.snippet), c.error) << c.snippet;
}

TEST_F(WidgetNativesTest, FrameAndColourAccessors) {
    ok(R"(w <- SimpleUIWidget();
          w.set_frame_position(1, 2); w.set_frame_size([30, 40]); w.set_local_frame_position(5.5, -6);
          w.set_color(0.25, 0.5, 0.75, 1))");
    const struct {
        const char* expr;
        const char* text;
    } cases[] = {
        {"w.get_frame_position()", "1,2"},
        {"w.get_frame_size()", "30,40"},
        {"w.get_local_frame_position()", "5.5,-6"},
        {"w.get_color()", "0.25,0.5,0.75,1"},
        {"(w.set_frame_width(7), w.get_frame_size())", "7,40"},
        {"(w.set_frame_height(9.5), w.get_frame_size())", "7,9.5"},
        {"(w.set_color([1, 0, 0, 0.5]), w.get_color())", "1,0,0,0.5"},
        {"SimpleUIWidget().get_color()", "1,1,1,1"},
        {"SimpleUIWidget().get_frame_size()", "0,0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run_string(std::string("local a = ") + c.expr +
                             "; local s = \"\"; foreach (i, x in a) s += (i ? \",\" : \"\") + x; return s"),
                  c.text)
            << c.expr;
    }
    EXPECT_EQ(run_float("return w.get_frame_width()"), 7.0);
    EXPECT_EQ(run_float("return w.get_frame_height()"), 9.5);
    ok("w.init()");
}

TEST_F(WidgetNativesTest, FlagsTakeTruthValuesAndLookAtAncestors) {
    ok("p <- SimpleUIWidget(); c <- SimpleUIWidget(); p.add_child_widget(c)");
    const struct {
        const char* value;
        bool set;
    } truth[] = {{"true", true}, {"1", true}, {"-3", true}, {"0.5", true}, {"\"\"", true}, {"[]", true},
                 {"false", false}, {"0", false}, {"0.0", false}, {"null", false}, {"", false}};
    for (const char* flag : {"hidden", "disabled", "void"}) {
        for (const auto& t : truth) {
            const std::string f(flag);
            ok("p.set_" + f + "(" + t.value + ")");
            EXPECT_EQ(run_bool("return p.is_" + f + "()"), t.set) << flag << " " << t.value;
            EXPECT_EQ(run_bool("return c.is_" + f + "()"), t.set) << flag << " " << t.value;
        }
        // The child's own flag stays its own.
        ok("c.set_" + std::string(flag) + "(1)");
        EXPECT_FALSE(run_bool("return p.is_" + std::string(flag) + "()"));
        ok("c.set_" + std::string(flag) + "(0)");
    }
}

TEST_F(WidgetNativesTest, TreeNativesMoveWidgetsBetweenParentsAndLayers) {
    ok(R"(a <- SimpleUIWidget(); b <- SimpleUIWidget(); c <- SimpleUIWidget();
          a.add_child_widget(c); ui.add_widget_to_layer("base", b))");
    SimpleUIWidget* a = native<SimpleUIWidget>("a");
    SimpleUIWidget* b = native<SimpleUIWidget>("b");
    SimpleUIWidget* c = native<SimpleUIWidget>("c");
    EXPECT_EQ(c->parent, a);
    EXPECT_EQ(c->layer, nullptr);
    ok("b.add_child_widget(c)");
    EXPECT_EQ(c->parent, b);
    EXPECT_TRUE(a->children.empty());
    EXPECT_EQ(c->layer, b->layer);
    EXPECT_NE(c->layer, nullptr);
    ok("c.remove_from_parent_widget(); c.remove_from_parent_widget()");
    EXPECT_EQ(c->parent, nullptr);
    EXPECT_EQ(c->layer, nullptr);
    EXPECT_TRUE(b->children.empty());
    // Order of the others is kept.
    ok(R"(x <- [SimpleUIWidget(), SimpleUIWidget(), SimpleUIWidget()];
          foreach (w in x) a.add_child_widget(w); x[1].remove_from_parent_widget(); a.add_child_widget(x[1]))");
    ASSERT_EQ(a->children.size(), 3u);
    ok("x0 <- x[0]; x1 <- x[1]; x2 <- x[2]");
    EXPECT_EQ(a->children[0].get(), native<SimpleUIWidget>("x0"));
    EXPECT_EQ(a->children[1].get(), native<SimpleUIWidget>("x2"));
    EXPECT_EQ(a->children[2].get(), native<SimpleUIWidget>("x1"));
}

TEST_F(WidgetNativesTest, LayerNatives) {
    g_app->screen_width = 320;
    g_app->screen_height = 200;
    ok("l <- SimpleUILayer(); l.init_screen_canvas()");
    EXPECT_EQ(run_string("local s = l.get_root_widget().get_frame_size(); return s[0] + \"x\" + s[1]"), "320x200");
    EXPECT_TRUE(run_bool("return l.get_root_widget() == l.get_root_widget()"));
    // A second call replaces the root.
    ok("old <- l.get_root_widget(); l.init_screen_canvas()");
    EXPECT_FALSE(run_bool("return old == l.get_root_widget()"));
    EXPECT_TRUE(run_bool("return SimpleUILayer().get_root_widget() == null"));
    auto* layer = native<simpleui::SimpleUILayer>("l");
    ASSERT_NE(layer->view.get(), nullptr);
    EXPECT_TRUE(layer->name.is_string());
    EXPECT_EQ(layer->name.string_length(), 0);
}

}  // namespace
}  // namespace me
