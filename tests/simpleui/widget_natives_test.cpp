/*
 * Tests for the script natives of UI widgets, layers, labels and sprites. Each test runs script
 * text through the fixture's ok/run_* helpers and checks two things: what the script sees, and the
 * fields of the C++ objects that native<T>() fetches from script globals. The tests cover
 * argument-type errors, vector and colour accessors, how flags read truth values and inherit from
 * ancestors, re-parenting between widgets and layers, the layer's screen canvas, and label
 * alignment and sprite modes.
 */
#include <gtest/gtest.h>

#include <string>

#include "simpleui/label.h"
#include "simpleui/simpleui.h"
#include "simpleui/sprite_widget.h"
#include "simpleui_fixture.h"

namespace me {
namespace {

using simpleui::SimpleUIWidget;

class WidgetNativesTest : public test::SimpleUIFixture {};

TEST_F(WidgetNativesTest, ArgumentErrors) {
    // Each row pairs a snippet with the exact error text run_error must return. A row written as
    // m.call(x, ...) runs the method with x as its receiver, so those rows test the receiver's
    // type rather than the arguments.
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
    // The snippet is streamed into the failure message so that a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(run_error(c.snippet), c.error) << c.snippet;
}

TEST_F(WidgetNativesTest, FrameAndColourAccessors) {
    // Vector setters take either two separate numbers or a two-element array, as
    // set_frame_position(1, 2) and set_frame_size([30, 40]) show here.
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
        // Each returned array is joined with commas, putting no comma before index 0, so [5.5, -6]
        // becomes "5.5,-6" for comparison.
        EXPECT_EQ(run_string(std::string("local a = ") + c.expr +
                             "; local s = \"\"; foreach (i, x in a) s += (i ? \",\" : \"\") + x; return s"),
                  c.text)
            << c.expr;
    }
    // The width 7 and height 9.5 were left by the setter rows in the table above, so this check
    // depends on those rows having run first.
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
    // Every truth value is set on the parent p, and the child c must report the same result. An
    // empty string and an empty array count as set, while 0, 0.0, null and a missing argument
    // count as cleared.
    for (const char* flag : {"hidden", "disabled", "void"}) {
        for (const auto& t : truth) {
            const std::string f(flag);
            // An empty value produces a call with no argument, such as p.set_hidden(), which the
            // table expects to clear the flag.
            ok("p.set_" + f + "(" + t.value + ")");
            EXPECT_EQ(run_bool("return p.is_" + f + "()"), t.set) << flag << " " << t.value;
            EXPECT_EQ(run_bool("return c.is_" + f + "()"), t.set) << flag << " " << t.value;
        }
        // The child's own flag stays its own.
        ok("c.set_" + std::string(flag) + "(1)");
        // The last table row left p cleared, so setting the flag on c must not show on p. The flag
        // is cleared again so the next flag's run starts from a clean state.
        EXPECT_FALSE(run_bool("return p.is_" + std::string(flag) + "()"));
        ok("c.set_" + std::string(flag) + "(0)");
    }
}

TEST_F(WidgetNativesTest, TreeNativesMoveWidgetsBetweenParentsAndLayers) {
    ok(R"(a <- SimpleUIWidget(); b <- SimpleUIWidget(); c <- SimpleUIWidget();
          a.add_child_widget(c); ui.add_widget_to_layer("base", b))");
    // native<T>(name) returns the C++ object behind a script global, which lets the test read
    // parent, layer and children directly.
    SimpleUIWidget* a = native<SimpleUIWidget>("a");
    SimpleUIWidget* b = native<SimpleUIWidget>("b");
    SimpleUIWidget* c = native<SimpleUIWidget>("c");
    EXPECT_EQ(c->parent, a);
    // a was never added to a layer, so its child c has no layer either.
    EXPECT_EQ(c->layer, nullptr);
    ok("b.add_child_widget(c)");
    EXPECT_EQ(c->parent, b);
    EXPECT_TRUE(a->children.empty());
    // b was added to the "base" layer, so moving c under b also gives c the same layer as b and
    // takes it out of a's children.
    EXPECT_EQ(c->layer, b->layer);
    EXPECT_NE(c->layer, nullptr);
    // The second remove runs on a widget that is already detached and must not fail.
    ok("c.remove_from_parent_widget(); c.remove_from_parent_widget()");
    EXPECT_EQ(c->parent, nullptr);
    EXPECT_EQ(c->layer, nullptr);
    EXPECT_TRUE(b->children.empty());
    // Order of the others is kept.
    ok(R"(x <- [SimpleUIWidget(), SimpleUIWidget(), SimpleUIWidget()];
          foreach (w in x) a.add_child_widget(w); x[1].remove_from_parent_widget(); a.add_child_widget(x[1]))");
    // x[1] is removed and then added again, so it moves to the end, giving the order x0, x2, x1.
    ASSERT_EQ(a->children.size(), 3u);
    ok("x0 <- x[0]; x1 <- x[1]; x2 <- x[2]");
    EXPECT_EQ(a->children[0].get(), native<SimpleUIWidget>("x0"));
    EXPECT_EQ(a->children[1].get(), native<SimpleUIWidget>("x2"));
    EXPECT_EQ(a->children[2].get(), native<SimpleUIWidget>("x1"));
}

TEST_F(WidgetNativesTest, LayerNatives) {
    // The screen size is set before init_screen_canvas because the root widget takes its frame
    // size from it, as the "320x200" check below shows.
    g_app->screen_width = 320;
    g_app->screen_height = 200;
    ok("l <- SimpleUILayer(); l.init_screen_canvas()");
    EXPECT_EQ(run_string("local s = l.get_root_widget().get_frame_size(); return s[0] + \"x\" + s[1]"), "320x200");
    // Repeated calls return the same root object, not a new wrapper each time.
    EXPECT_TRUE(run_bool("return l.get_root_widget() == l.get_root_widget()"));
    // A second call replaces the root.
    ok("old <- l.get_root_widget(); l.init_screen_canvas()");
    EXPECT_FALSE(run_bool("return old == l.get_root_widget()"));
    // A layer that has not been through init_screen_canvas has a null root.
    EXPECT_TRUE(run_bool("return SimpleUILayer().get_root_widget() == null"));
    auto* layer = native<simpleui::SimpleUILayer>("l");
    ASSERT_NE(layer->view.get(), nullptr);
    // The layer's name defaults to an empty string rather than null.
    EXPECT_TRUE(layer->name.is_string());
    EXPECT_EQ(layer->name.string_length(), 0);
}

TEST_F(WidgetNativesTest, LabelAndSpriteWidgetNatives) {
    ok("w <- SimpleUIWidget(); l <- SimpleUILabel(); s <- SimpleUISprite()");
    const struct {
        const char* snippet;
        const char* error;
    } errors[] = {
        {"s.set_sprite(3)", "Expecting resource name or null."},
        {"s.set_sprite.call(w, null)", "Expecting SimpleUISprite"},
        {"s.set_offset(\"a\")", "Expecting numeric."},
        {"s.set_sprite_mode_center.call(l)", "Expecting SimpleUISprite"},
        {"s.set_sprite_mode_scale_to_fill.call(w)", "Expecting SimpleUISprite"},
        {"l.set_text(5)", "Expecting string."},
        {"l.set_text.call(s, \"x\")", "Expecting SimpleUILabel"},
        {"l.set_alignment(1)", "Expecting integer."},
        {"l.set_alignment(1, 1.0)", "Expecting integer."},
        {"l.set_offset([1])", "Vector array doesn't have right size."},
        {"l.set_alignment.call(w, 0, 0)", "Expecting SimpleUILabel"},
    };
    // set_alignment needs two integers, so a single argument and a float second argument both fail
    // with the same message.
    for (const auto& e : errors) EXPECT_EQ(run_error(e.snippet), e.error) << e.snippet;

    auto* label = native<simpleui::SimpleUILabel>("l");
    auto* sprite = native<simpleui::SimpleUISprite>("s");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(run_bool("return l instanceof SimpleUIWidget && s instanceof SimpleUIWidget && "
                         "!(s instanceof SimpleUILabel) && !(ui instanceof SimpleUIWidget)"));
    // Defaults: both void, the label centred both ways, the sprite stretched.
    EXPECT_TRUE(run_bool("return l.is_void() && s.is_void() && !w.is_void()"));
    // The defaults are alignment 34 and sprite mode 1. The table below covers the sign of each
    // argument, including values beyond ±1.
    EXPECT_EQ(label->alignment, 34u);
    EXPECT_EQ(sprite->mode, 1);
    const struct {
        int h, v;
        uint32_t alignment;
    } alignments[] = {{-1, -1, 0}, {1, 1, 17}, {0, 0, 34}, {5, -7, 1}, {-2, 3, 16}, {0, 1, 18}, {1, 0, 33}};
    for (const auto& a : alignments) {
        ok("l.set_alignment(" + std::to_string(a.h) + ", " + std::to_string(a.v) + ")");
        EXPECT_EQ(label->alignment, a.alignment) << a.h << "," << a.v;
    }
    // layout_valid is forced on so that the check below proves set_text clears it.
    label->layout_valid = true;
    ok("l.set_text(\"h\\xc3\\xa9llo\"); l.set_offset(3, -4)");
    // The UTF-8 bytes of the text are stored exactly as given.
    EXPECT_EQ(test::str(label->text), "h\xc3\xa9llo");
    EXPECT_FALSE(label->layout_valid);
    EXPECT_EQ(label->offset, Vec2(3, -4));
    ok("s.set_sprite_mode_center()");
    EXPECT_EQ(sprite->mode, 0);
    ok("s.set_sprite_mode_scale_to_fill(); s.set_offset([1.5, 2])");
    EXPECT_EQ(sprite->mode, 1);
    EXPECT_EQ(sprite->offset, Vec2(1.5f, 2));
    // An unknown sprite name is accepted but leaves no sprite loaded.
    ok("s.set_sprite(\"no such sprite\")");
    EXPECT_EQ(sprite->sprite.get(), nullptr);
    EXPECT_EQ(sprite->playback.flags, 12);
    // The widget natives reach both.
    ok("l.set_frame_size(7, 8); s.add_child_widget(SimpleUIWidget()); w.add_child_widget(l)");
    EXPECT_EQ(label->frame_size, Vec2(7, 8));
    EXPECT_EQ(sprite->children.size(), 1u);
}

}  // namespace
}  // namespace me
