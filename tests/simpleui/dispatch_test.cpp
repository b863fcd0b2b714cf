#include <gtest/gtest.h>

#include "core/app_state.h"
#include "core/key_codes.h"
#include "simpleui/simpleui.h"
#include "simpleui_fixture.h"

namespace me {
namespace {

using simpleui::SimpleUI;
using simpleui::SimpleUIWidget;

class DispatchTest : public test::SimpleUIFixture {};

TEST_F(DispatchTest, HoverMovesFromWidgetToWidgetFalseBeforeTrue) {
    ok(R"(a <- make(Rec, "A", 0, 0, 100, 100); ui.add_widget_to_layer("base", a);
          b <- make(Rec, "B", 200, 0, 100, 100); ui.add_widget_to_layer("base", b))");
    mouse(50, 50);
    ok("ui.update(0.1)");
    EXPECT_EQ(take(), "A:hover0+ A:hover1+");
    EXPECT_TRUE(run_bool("return a.is_mouse_hovering(0) && a.is_mouse_hovering(1) && a.is_any_mouse_hovering()"));
    ok("ui.update(0.1)");
    EXPECT_EQ(take(), "");  // no change, no calls
    mouse(250, 50);
    ok("ui.update(0.1)");
    EXPECT_EQ(take(), "A:hover0- B:hover0+ A:hover1- B:hover1+");
    EXPECT_FALSE(run_bool("return a.is_any_mouse_hovering()"));
    // A bare root hovers nothing.
    mouse(150, 50);
    ok("ui.update(0.1)");
    EXPECT_EQ(take(), "B:hover0- B:hover1-");
    // Hover changes only inside update.
    mouse(50, 50);
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    EXPECT_EQ(take(), "A:down178");
    EXPECT_FALSE(run_bool("return a.is_mouse_hovering(0)"));
}

TEST_F(DispatchTest, CaptureHoldsKeysOutsideTheWidgetUntilReleased) {
    ok(R"(class Cap extends Rec {
              function on_key_down(k) { base.on_key_down(k); capture_mouse(mouse_index_from_key(k)); }
          }
          c <- make(Cap, "C", 0, 0, 100, 100); ui.add_widget_to_layer("base", c);
          p <- make(Rec, "P", 200, 0, 100, 100); ui.add_widget_to_layer("base", p))");
    // Pressing alone captures nothing.
    mouse(250, 50);
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    mouse(400, 400);
    EXPECT_FALSE(run_bool("return ui.handle_key_up(MOUSE_LEFT)"));
    EXPECT_EQ(take(), "P:down178");
    // The capturing widget keeps the pointer's keys wherever it is.
    mouse(50, 50);
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    mouse(400, 400);
    EXPECT_TRUE(run_bool("return ui.handle_key_up(MOUSE_LEFT)"));
    mouse(250, 50);
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    EXPECT_EQ(take(), "C:down178 C:up178 C:down178");
    // Other pointers are not captured.
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_RIGHT)"));
    EXPECT_EQ(take(), "P:down179");
    // Another widget's release leaves the capture alone; the owner's ends it.
    ok("p.release_mouse(0)");
    EXPECT_TRUE(run_bool("return ui.handle_key_up(MOUSE_LEFT)"));
    ok("c.release_mouse(0)");
    EXPECT_TRUE(run_bool("return ui.handle_key_up(MOUSE_LEFT)"));
    mouse(400, 400);
    EXPECT_FALSE(run_bool("return ui.handle_key_up(MOUSE_LEFT)"));
    EXPECT_EQ(take(), "C:up178 P:up178");
}

// A dialog that closes itself on a press: the capture it took ends as it
// leaves the UI, so the release goes to the widget under the pointer and
// later presses reach the widgets below. Put back, it holds nothing.
TEST_F(DispatchTest, ADialogThatClosesItselfOnPressLetsGoOfThePointer) {
    ok(R"(class Dialog extends Rec {
              function on_key_down(k) {
                  base.on_key_down(k);
                  capture_mouse(mouse_index_from_key(k));
                  remove_from_parent_widget();
              }
              function on_key_up(k) { base.on_key_up(k); release_mouse(mouse_index_from_key(k)); }
          }
          p <- make(Rec, "P", 200, 0, 100, 100); ui.add_widget_to_layer("base", p);
          d <- make(Dialog, "D", 0, 0, 100, 100); ui.add_widget_to_layer("top", d))");
    mouse(50, 50);
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    mouse(250, 50);
    EXPECT_TRUE(run_bool("return ui.handle_key_up(MOUSE_LEFT)"));
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    mouse(50, 50);
    EXPECT_FALSE(run_bool("return ui.handle_key_up(MOUSE_LEFT)"));
    EXPECT_EQ(take(), "D:down178 P:up178 P:down178");
    // Releasing on the detached dialog is harmless, and putting it back does
    // not bring its old capture back.
    ok("d.release_mouse(0); d.on_key_up(MOUSE_LEFT)");
    ok(R"(ui.add_widget_to_layer("top", p); ui.add_widget_to_layer("top", d))");
    take();
    mouse(250, 50);
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_RIGHT)"));
    EXPECT_EQ(take(), "P:down179");
}

// Every way a captured widget leaves its UI ends the capture; moving to
// another layer of the same UI keeps it.
TEST_F(DispatchTest, CaptureEndsWhenTheWidgetLeavesItsUI) {
    struct Case {
        const char* what;
        const char* leave;
        const char* receiver;
    } cases[] = {
        {"removed from its parent", "c.remove_from_parent_widget()", "P:down178"},
        {"its parent removed", "box.remove_from_parent_widget()", "P:down178"},
        {"moved under a detached widget", "loose <- SimpleUIWidget(); loose.add_child_widget(c)", "P:down178"},
        {"its layer's root replaced", "lower.init_screen_canvas()", "P:down178"},
        {"moved to another layer of the UI", "ui.add_widget_to_layer(\"top\", c)", "C:down178"},
        {"its layer added to another UI", "other_ui <- SimpleUI(); other_ui.add_layer(lower)", "P:down178"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ok(R"(box <- make(Rec, "B", 0, 0, 100, 100); ui.add_widget_to_layer("base", box);
              c <- make(Rec, "C", 0, 0, 50, 50); box.add_child_widget(c);
              p <- make(Rec, "P", 200, 0, 100, 100); ui.add_widget_to_layer("top", p))");
        ASSERT_TRUE(run_bool("return c.capture_mouse(0)"));
        ok(c.leave);
        mouse(250, 50);
        EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
        EXPECT_EQ(take(), c.receiver);
        ok(R"(c.release_mouse(0); c.remove_from_parent_widget(); box.remove_from_parent_widget();
              p.remove_from_parent_widget())");
    }
}

TEST_F(DispatchTest, TopLayerWinsAndABareRootFallsThrough) {
    ok(R"(a <- make(Rec, "A", 0, 0, 100, 100); ui.add_widget_to_layer("base", a);
          t <- make(Rec, "T", 50, 50, 100, 100); ui.add_widget_to_layer("top", t))");
    const struct {
        float x, y;
        bool handled;
        const char* events;
    } cases[] = {
        {60, 60, true, "T:down178"},   // both cover it: the top layer wins
        {10, 10, true, "A:down178"},   // bare area of the top root: falls through
        {50, 50, true, "T:down178"},   // left and top edges are inside
        {149.5f, 60, true, "T:down178"},
        {150, 60, false, ""},          // right edge is outside
        {99.9f, 20, true, "A:down178"},
        {100, 20, false, ""},
        {20, 100, false, ""},          // bottom edge is outside
        {300, 300, false, ""},
    };
    for (const auto& c : cases) {
        mouse(c.x, c.y);
        EXPECT_EQ(run_bool("return ui.handle_key_down(MOUSE_LEFT)"), c.handled) << c.x << "," << c.y;
        EXPECT_EQ(take(), c.events) << c.x << "," << c.y;
    }
}

TEST_F(DispatchTest, DisabledVoidAndHiddenWidgets) {
    ok(R"(d <- make(Rec, "D", 0, 0, 200, 200); ui.add_widget_to_layer("base", d);
          e <- make(Rec, "E", 0, 0, 50, 50); d.add_child_widget(e);
          under <- make(Rec, "U", 300, 0, 100, 100); ui.add_widget_to_layer("base", under);
          v <- make(Rec, "V", 300, 0, 100, 100); ui.add_widget_to_layer("base", v);
          vc <- make(Rec, "VC", 0, 0, 10, 10); v.add_child_widget(vc);
          d.set_disabled(true); v.set_void(1))");
    // A disabled panel is hit itself, never its children.
    mouse(10, 10);
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    EXPECT_EQ(take(), "D:down178");
    EXPECT_TRUE(run_bool("return e.is_disabled() && !under.is_disabled()"));
    // A void widget and its subtree take no hits: the widget below gets it.
    mouse(305, 5);
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    EXPECT_EQ(take(), "U:down178");
    EXPECT_TRUE(run_bool("return vc.is_void() && v.is_void() && !e.is_void()"));
    // Labels and sprite widgets are void unless told otherwise.
    ok(R"(label <- SimpleUILabel(); label.set_frame_size(640, 480); ui.add_widget_to_layer("top", label);
          pic <- SimpleUISprite(); pic.set_frame_size(640, 480); ui.add_widget_to_layer("top", pic))");
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    EXPECT_EQ(take(), "U:down178");
    ok("pic.set_void(false)");
    // Hit, though it has no script method to call.
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    EXPECT_EQ(take(), "");
    ok("pic.set_hidden(true)");
    // Hidden widgets neither take hits nor let their children take them.
    ok("d.set_disabled(0); d.set_hidden(1)");
    mouse(10, 10);
    EXPECT_FALSE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    EXPECT_TRUE(run_bool("return e.is_hidden() && d.is_hidden() && !under.is_hidden()"));
    ok("d.set_hidden(false)");
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    EXPECT_EQ(take(), "E:down178");
    // A hidden root hides its whole layer.
    ok("lower.get_root_widget().set_hidden(true)");
    EXPECT_FALSE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
}

TEST_F(DispatchTest, ScrollOffsetMovesChildrenAndLocalPositions) {
    ok(R"(panel <- make(Rec, "P", 20, 10, 200, 200); ui.add_widget_to_layer("base", panel);
          panel.set_local_frame_position(100, 0);
          k <- make(Rec, "K", 100, 0, 50, 50); panel.add_child_widget(k))");
    mouse(25, 15);
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    EXPECT_EQ(take(), "K:down178");
    EXPECT_EQ(run_string("local p = k.mouse_to_local(0); return p[0] + \",\" + p[1]"), "5,5");
    EXPECT_EQ(run_string("local p = panel.mouse_to_local(1); return p[0] + \",\" + p[1]"), "105,5");
    // Outside a layer of a UI there is no position.
    EXPECT_EQ(run_string("local p = Rec().mouse_to_local(0); return p[0] + \",\" + p[1]"), "0,0");
    mouse(80, 15);
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    EXPECT_EQ(take(), "P:down178");
}

TEST_F(DispatchTest, KeysOfNoPointerCallNothing) {
    ok(R"(a <- make(Rec, "A", 0, 0, 640, 480); ui.add_widget_to_layer("base", a))");
    mouse(10, 10);
    for (const char* key : {"KEY_A", "KEY_SPACE", "MOUSE_MIDDLE", "0", "-1", "213", "100000"}) {
        EXPECT_FALSE(run_bool(std::string("return ui.handle_key_down(") + key + ")")) << key;
        EXPECT_FALSE(run_bool(std::string("return ui.handle_key_up(") + key + ")")) << key;
    }
    EXPECT_EQ(take(), "");
    const struct {
        const char* key;
        int pointer;
    } map[] = {{"MOUSE_LEFT", 0}, {"MOUSE_RIGHT", 1}, {"TOUCH_0", 2}, {"TOUCH_1", 3},
               {"TOUCH_2", 4},    {"TOUCH_3", 5},     {"KEY_A", -1},  {"MOUSE_MIDDLE", -1}};
    for (const auto& m : map)
        EXPECT_EQ(run_int(std::string("return a.mouse_index_from_key(") + m.key + ")"), m.pointer) << m.key;
}

TEST_F(DispatchTest, UpdatePassSkipsHiddenRootsAndLayersWithoutView) {
    ok(R"(u1 <- make(Upd, "U1", 0, 0, 10, 10); ui.add_widget_to_layer("base", u1);
          u2 <- make(Upd, "U2", 0, 0, 10, 10); u1.add_child_widget(u2); u2.set_hidden(true);
          u3 <- make(Upd, "U3", 0, 0, 10, 10); ui.add_widget_to_layer("top", u3);
          bare <- SimpleUILayer(); ui.add_layer(bare))");
    ok("ui.update(0.5)");
    // Hidden children below a visible root still update.
    EXPECT_EQ(take(), "U1:update0.5 U2:update0.5 U3:update0.5");
    ok("upper.get_root_widget().set_hidden(true); ui.update(0.25)");
    EXPECT_EQ(take(), "U1:update0.25 U2:update0.25");
}

TEST_F(DispatchTest, SixPointersAtOnce) {
    ok(R"(w <- [];
          for (local i = 0; i < 6; ++i) { w.append(make(Rec, "W" + i, i * 100, 0, 100, 100));
                                          ui.add_widget_to_layer("base", w[i]); })");
    mouse(50, 50);
    for (int k = 0; k < 4; ++k) {
        g_app->touches[k].x = 100.0f * (k + 2) + 50.0f;
        g_app->touches[k].y = 50.0f;
        g_app->key_states[TOUCH_0 + k] = KEY_HELD;
    }
    ok("ui.update(0)");
    EXPECT_EQ(take(), "W0:hover0+ W0:hover1+ W2:hover2+ W3:hover3+ W4:hover4+ W5:hover5+");
    SimpleUI* ui = native<SimpleUI>("ui");
    ASSERT_NE(ui, nullptr);
    for (int p = 0; p < 6; ++p) {
        ASSERT_NE(ui->hovered[p].get(), nullptr) << p;
        EXPECT_EQ(ui->hovered[p].get(), ui->hit_test(p == 1 ? 0 : p)) << p;
    }
    // Each touch key reaches the widget under its own touch.
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(ui->handle_key_down(TOUCH_0 + k));
    EXPECT_EQ(take(), "W2:down209 W3:down210 W4:down211 W5:down212");
    // A touch that is no longer held loses its hover at the next update.
    g_app->key_states[TOUCH_1] = 0;
    g_app->touches[3].x = 50.0f;
    ok("ui.update(0)");
    EXPECT_EQ(take(), "W3:hover3- W5:hover5- W0:hover5+");
    EXPECT_EQ(ui->hovered[3].get(), nullptr);
}

TEST_F(DispatchTest, PointerIndicesOutsideTheSixAreRefused) {
    ok(R"(a <- make(Rec, "A", 0, 0, 100, 100); ui.add_widget_to_layer("base", a))");
    mouse(50, 50);
    ok("ui.update(0)");
    take();
    for (const char* p : {"-1", "6", "7", "1000000", "-2147483648"}) {
        const std::string i(p);
        EXPECT_FALSE(run_bool("return a.capture_mouse(" + i + ")")) << p;
        EXPECT_FALSE(run_bool("return a.is_mouse_hovering(" + i + ")")) << p;
        ok("a.release_mouse(" + i + ")");
        EXPECT_EQ(run_string("local q = a.mouse_to_local(" + i + "); return q[0] + \",\" + q[1]"), "0,0") << p;
    }
    // A widget outside any UI captures nothing.
    EXPECT_FALSE(run_bool("return Rec().capture_mouse(0)"));
    EXPECT_FALSE(run_bool("return Rec().is_any_mouse_hovering()"));
    EXPECT_TRUE(run_bool("return a.capture_mouse(5)"));
}

}  // namespace
}  // namespace me
