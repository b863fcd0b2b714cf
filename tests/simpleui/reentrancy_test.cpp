// Script methods change the toolkit while it walks its layers and trees.
// Each case must leave every walk on live memory (the suite runs under ASan).
#include <gtest/gtest.h>

#include "simpleui/simpleui.h"
#include "simpleui_fixture.h"

namespace me {
namespace {

using simpleui::SimpleUI;
using simpleui::SimpleUIWidget;

class ReentrancyTest : public test::SimpleUIFixture {};

TEST_F(ReentrancyTest, KeyHandlerDestroysItsOwnWidget) {
    ok(R"(class Gone extends Rec {
              function on_key_down(k) { base.on_key_down(k); remove_from_parent_widget(); ::g = null; }
          }
          g <- make(Gone, "G", 0, 0, 100, 100); ui.add_widget_to_layer("base", g);
          g.capture_mouse(1))");
    mouse(10, 10);
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    EXPECT_EQ(take(), "G:down178");
    // Gone from the tree and from the capture it held.
    EXPECT_FALSE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    EXPECT_FALSE(run_bool("return ui.handle_key_down(MOUSE_RIGHT)"));
    EXPECT_EQ(lower_children(), 0);
}

TEST_F(ReentrancyTest, UpdateRemovesDestroysAndReparentsWidgets) {
    ok(R"(class Wrecker extends Upd {
              function on_update(dt) {
                  base.on_update(dt);
                  ::victim.remove_from_parent_widget(); ::victim = null;     // a later sibling
                  ::mover.remove_from_parent_widget(); ::lower.get_root_widget().add_child_widget(::mover);
                  remove_from_parent_widget(); ::wrecker = null;              // itself
              }
          }
          wrecker <- make(Wrecker, "W", 0, 0, 10, 10); ui.add_widget_to_layer("base", wrecker);
          child <- make(Upd, "C", 0, 0, 10, 10); wrecker.add_child_widget(child);
          victim <- make(Upd, "V", 0, 0, 10, 10); ui.add_widget_to_layer("base", victim);
          mover <- make(Upd, "M", 0, 0, 10, 10); ui.add_widget_to_layer("top", mover))");
    ok("ui.update(1)");
    // The removed widgets are skipped (the moved one has left the layer
    // being walked after the walk of its new one began); the child of the
    // removed widget still gets the step its parent passes on.
    EXPECT_EQ(take(), "W:update1 C:update1");
    ok("ui.update(2)");
    EXPECT_EQ(take(), "M:update2");
}

TEST_F(ReentrancyTest, UpdateAddsLayersAndReplacesTheRootBeingWalked) {
    ok(R"(class Rebuilder extends Upd {
              function on_update(dt) {
                  base.on_update(dt);
                  local extra = SimpleUILayer(); extra.set_name("extra"); extra.init_screen_canvas();
                  ::ui.add_layer(extra);
                  ::lower.init_screen_canvas();
              }
          }
          r <- make(Rebuilder, "R", 0, 0, 10, 10); ui.add_widget_to_layer("base", r);
          after <- make(Upd, "A", 0, 0, 10, 10); ui.add_widget_to_layer("base", after);
          t <- make(Upd, "T", 0, 0, 10, 10); ui.add_widget_to_layer("top", t))");
    ok("ui.update(1)");
    EXPECT_EQ(take(), "R:update1 A:update1 T:update1");
    // The old root's subtree has left the layer: its widgets are no longer
    // under a UI.
    EXPECT_FALSE(run_bool("return r.capture_mouse(0)"));
    ok("ui.update(2)");
    EXPECT_EQ(take(), "T:update2");
}

TEST_F(ReentrancyTest, CallbacksDropTheLastReferenceToTheLayerAndTheToolkit) {
    ok(R"(class Dropper extends Rec {
              function on_hovered(p, f) { base.on_hovered(p, f); ::ui = null; ::lower = null; }
              function on_key_down(k) { base.on_key_down(k); ::ui = null; ::lower = null; }
          }
          d <- make(Dropper, "D", 0, 0, 100, 100); ui.add_widget_to_layer("base", d);
          e <- make(Rec, "E", 0, 0, 100, 100); ui.add_widget_to_layer("top", e); e.set_void(1))");
    mouse(10, 10);
    // Called from C++, so that no script frame holds the toolkit either.
    SimpleUI* ui = native<SimpleUI>("ui");
    ASSERT_NE(ui, nullptr);
    ui->update(0.0f);
    EXPECT_EQ(take(), "D:hover0+ D:hover1+");
    EXPECT_TRUE(run_bool("return ui == null && !d.is_any_mouse_hovering()"));

    ok(R"(ui <- SimpleUI(); lower <- SimpleUILayer(); lower.set_name("base"); lower.init_screen_canvas();
          ui.add_layer(lower); ui.add_widget_to_layer("base", d))");
    ui = native<SimpleUI>("ui");
    EXPECT_TRUE(ui->handle_key_down(MOUSE_LEFT));
    EXPECT_EQ(take(), "D:down178");
}

TEST_F(ReentrancyTest, HoverLossDestroysTheNextCandidate) {
    ok(R"(class Spoiler extends Rec {
              function on_hovered(p, f) {
                  base.on_hovered(p, f);
                  if (!f && ::b != null) { ::b.remove_from_parent_widget(); ::b = null; }
              }
          }
          a <- make(Spoiler, "A", 0, 0, 100, 100); ui.add_widget_to_layer("base", a);
          b <- make(Rec, "B", 100, 0, 100, 100); ui.add_widget_to_layer("base", b))");
    mouse(10, 10);
    ok("ui.update(0)");
    EXPECT_EQ(take(), "A:hover0+ A:hover1+");
    mouse(110, 10);
    ok("ui.update(0)");
    // B was gone before its "true": nothing is hovered.
    EXPECT_EQ(take(), "A:hover0- A:hover1-");
    EXPECT_EQ(native<SimpleUI>("ui")->hovered[0].get(), nullptr);
    EXPECT_EQ(native<SimpleUI>("ui")->hovered[1].get(), nullptr);
}

TEST_F(ReentrancyTest, HoverLossThatHoversAnotherWidgetKeepsIt) {
    // A "false" handler that fills the slot itself: the candidate does not
    // replace it.
    ok(R"(class Grabber extends Rec {
              function on_hovered(p, f) {
                  base.on_hovered(p, f);
                  if (!f && p == 0) ::ui.update(0);
              }
          }
          a <- make(Grabber, "A", 0, 0, 100, 100); ui.add_widget_to_layer("base", a);
          b <- make(Rec, "B", 100, 0, 100, 100); ui.add_widget_to_layer("base", b))");
    mouse(10, 10);
    ok("ui.update(0)");
    take();
    mouse(110, 10);
    ok("ui.update(0)");
    SimpleUI* ui = native<SimpleUI>("ui");
    EXPECT_EQ(ui->hovered[0].get(), ui->hit_test(0));
    EXPECT_EQ(take(), "A:hover0- B:hover0+ A:hover1- B:hover1+");
}

TEST_F(ReentrancyTest, ADestroyedParentLetsGoOfItsChildren) {
    ok(R"(p <- make(Rec, "P", 0, 0, 100, 100); ui.add_widget_to_layer("base", p);
          c1 <- make(Rec, "C1", 0, 0, 10, 10); c2 <- make(Rec, "C2", 0, 0, 10, 10);
          p.add_child_widget(c1); p.add_child_widget(c2); c2.capture_mouse(0))");
    auto* c1 = native<SimpleUIWidget>("c1");
    auto* c2 = native<SimpleUIWidget>("c2");
    ASSERT_NE(c1->layer, nullptr);
    ok("p.remove_from_parent_widget(); p = null");
    EXPECT_EQ(c1->parent, nullptr);
    EXPECT_EQ(c2->parent, nullptr);
    EXPECT_EQ(c1->layer, nullptr);
    EXPECT_EQ(c2->layer, nullptr);
    // c2 left the UI with its parent, and its capture with it.
    mouse(300, 300);
    EXPECT_FALSE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    ok("c2 = null");
    EXPECT_FALSE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    EXPECT_EQ(take(), "");
    // The survivor can live on elsewhere.
    ok(R"(ui.add_widget_to_layer("top", c1))");
    mouse(5, 5);
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    EXPECT_EQ(take(), "C1:down178");
}

TEST_F(ReentrancyTest, CyclesAreRefused) {
    ok(R"(p <- make(Rec, "P", 0, 0, 10, 10); c <- make(Rec, "C", 0, 0, 10, 10); g <- make(Rec, "G", 0, 0, 10, 10);
          p.add_child_widget(c); c.add_child_widget(g))");
    const char* cycles[] = {"p.add_child_widget(p)", "c.add_child_widget(p)", "g.add_child_widget(p)",
                            "g.add_child_widget(c)", "g.add_child_widget(g)"};
    for (const char* snippet : cycles)
        EXPECT_EQ(run_error(snippet), "A widget can't be added inside its own subtree.") << snippet;
    // The tree is unchanged, and re-adding a child where it is changes nothing.
    ok("p.add_child_widget(c)");
    ok("lower.get_root_widget().add_child_widget(p)");
    mouse(5, 5);
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    EXPECT_EQ(take(), "G:down178");
}

TEST_F(ReentrancyTest, LayerWithoutRootOrNameIsLoggedAndIgnored) {
    ok(R"(bare <- SimpleUILayer(); bare.set_name("bare"); ui.add_layer(bare);
          w <- make(Rec, "W", 0, 0, 10, 10))");
    EXPECT_TRUE(run_bool("return bare.get_root_widget() == null"));
    ok("ui.add_widget_to_layer(\"bare\", w)");
    EXPECT_TRUE(log_has("SimpleUI::add_widget_to_layer(): Layer 'bare' has no root widget."));
    ok("ui.add_widget_to_layer(\"nowhere\", w)");
    EXPECT_TRUE(log_has("SimpleUI::add_widget_to_layer(): Layer 'nowhere' not found."));
    EXPECT_FALSE(run_bool("return w.capture_mouse(0)"));
    // The first layer of a name wins; a layer keeps its name.
    ok(R"(twin <- SimpleUILayer(); twin.set_name("top"); twin.init_screen_canvas(); ui.add_layer(twin);
          ui.add_widget_to_layer("top", w))");
    EXPECT_TRUE(run_bool("return w.capture_mouse(0)"));
    mouse(5, 5);
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));  // captured
    ok("w.release_mouse(0)");
    // The twin is above "top" and its root is bare: the hit falls through to w.
    EXPECT_TRUE(run_bool("return ui.handle_key_down(MOUSE_LEFT)"));
    EXPECT_EQ(take(), "W:down178 W:down178");
}

}  // namespace
}  // namespace me
