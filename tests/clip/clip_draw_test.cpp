// Clips drawn for real under X: z order, pre-order for equal z, inherited z,
// the nested-clip boundary, the clip's own sprite under its children,
// animated sprites left out, premultiplied colours, text and render_to_view.
#include <gtest/gtest.h>

#include <string>

#include "clip/clip.h"
#include "image_files.h"
#include "render/quad_batch.h"
#include "render/view2d.h"
#include "render_test_support.h"

namespace me::clip {
namespace {

// A solid 8 x 8 picture.
std::string solid_png(uint8_t r, uint8_t g, uint8_t b) {
    // A solid 8 x 8 PNG with three samples per pixel, 64 pixels in all. The samples are cleared
    // first so only these pixels are written.
    test::PngSpec png;
    png.width = 8;
    png.height = 8;
    png.samples.clear();
    for (int i = 0; i < 64; ++i) png.samples.insert(png.samples.end(), {r, g, b});
    return test::make_png(png);
}

// Sprites "red", "green", "blue", "white" (8 x 8, pivot at the top left), an
// animated one "anim", the font "blocks", and a view onto the whole window.
class ClipDraw : public test::GlFixture {
protected:
    // Builds the scene shared by every test, and ends with a frame already begun so each test's
    // first render starts from a cleared window.
    void SetUp() override {
        GlFixture::SetUp();
        // Without a display the GL fixture skips, and nothing below may touch GL.
        if (IsSkipped()) return;
        // A batch installed elsewhere is reused; otherwise the fixture makes one and owns it, and
        // TearDown removes it again.
        if (!g_quad_batch) {
            own_batch_ = std::make_unique<QuadBatch>();
            g_quad_batch = own_batch_.get();
        }
        g_quad_batch->init();
        const struct {
            const char* name;
            uint8_t r, g, b;
        } colours[] = {{"red", 255, 0, 0}, {"green", 0, 255, 0}, {"blue", 0, 0, 255}, {"white", 255, 255, 255}};
        // Each colour gets its PNG in data/ plus a texture and sprite definition. Nearest
        // filtering without mipmaps keeps a scaled sprite exactly its colour up to its edges.
        for (const auto& c : colours) {
            test::write_file(dir().file(std::string("data/") + c.name + ".png"), solid_png(c.r, c.g, c.b));
            ok(std::string("g_texture_defs[\"") + c.name + "\"] <- { file = \"" + c.name +
               ".png\", mipmaps = false, filtering = \"nearest\" };"
               "g_sprite_defs[\"" + c.name + "\"] <- { texture = \"" + c.name + "\", pivot = [0, 0] };");
        }
        define_block_font();
        // With the viewport and the canvas the same size, one canvas unit is one window pixel.
        // square scales the 8 x 8 sprite by 4, so a square at (10, 10) covers 10..41 on both axes.
        ok("g_sprite_defs[\"anim\"] <- { frames = [[\"green\", 0.1], [\"blue\", 0.1]] };"
           "view <- View2d(); view.set_viewport_size(" + std::to_string(k_width) + ", " + std::to_string(k_height) +
           "); view.set_canvas_size(" + std::to_string(k_width) + ", " + std::to_string(k_height) + ");"
           // A big square of a sprite: 8 x 8 scaled by 4.
           "function square(sprite, x, y, z = null) { local o = ClipObject(); o.set_sprite(sprite);"
           "  o.set_scale(4, 4); o.set_position(x, y); if (z != null) o.set_z_order(z); return o; }");
        // An opaque black clear makes every uncovered point read as k_black.
        renderer->clear_color[0] = renderer->clear_color[1] = renderer->clear_color[2] = 0.0f;
        renderer->clear_color[3] = 1.0f;
        renderer->clear_screen = true;
        renderer->begin_frame();
    }
    // A skipped test never set up GL, so teardown goes straight to ScriptFixture and skips the GL
    // fixture's own.
    void TearDown() override {
        // Without a display there is no context to tidy up.
        if (IsSkipped()) return ScriptFixture::TearDown();
        if (g_quad_batch) g_quad_batch->shutdown();
        GlFixture::TearDown();
        // The global is reset only when this fixture installed the batch, so a batch owned
        // elsewhere stays in place.
        if (own_batch_) g_quad_batch = nullptr;
        own_batch_.reset();
    }
    // The colour at canvas point (x, y) (y down) as "r,g,b".
    std::string at(int x, int y) {
        // pixel counts rows from the bottom, so canvas y is flipped. For example, y 20 reads row
        // k_height - 21.
        const Rgba c = pixel(x, k_height - 1 - y);
        // Values above 200 snap to 255 and values below 55 snap to 0, so small colour errors still
        // match the k_ strings. Values in between come out exact; for example, 128 stays "128".
        auto level = [](int v) { return v > 200 ? std::string("255") : v < 55 ? std::string("0") : std::to_string(v); };
        return level(c.r) + "," + level(c.g) + "," + level(c.b);
    }
    // The script must leave the scene in the global root, because that is what gets rendered.
    void draw(const char* script) {
        ok(script);
        ok("root.render_to_view(view)");
    }

    std::unique_ptr<QuadBatch> own_batch_;
};

const char k_red[] = "255,0,0";
const char k_green[] = "0,255,0";
const char k_blue[] = "0,0,255";
const char k_black[] = "0,0,0";

// Red (z 2) is added before green (z 1) yet ends on top, so z order, not insertion order, decides.
TEST_F(ClipDraw, HigherZDrawsLaterWhateverTheInsertionOrder) {
    draw("root <- Clip(); root.add_child(square(\"red\", 10, 10, 2)); root.add_child(square(\"green\", 10, 10, 1));");
    EXPECT_EQ(at(20, 20), k_red);
    EXPECT_EQ(at(5, 5), k_black);
    // 10 + 32 = 42 is the first column past the square.
    EXPECT_EQ(at(42, 20), k_black) << "the square covers 10..41";
    EXPECT_EQ(at(41, 41), k_red);
}

TEST_F(ClipDraw, EqualZDrawsInPreOrder) {
    // a, its child a1, then b: b ends on top; without b, a1 over a.
    draw("root <- Clip(); a <- square(\"red\", 10, 10); a1 <- square(\"blue\", 0, 0); a1.set_scale(1, 1);"
         "a.add_child(a1); root.add_child(a); b <- square(\"green\", 60, 10); root.add_child(b);"
         "b2 <- square(\"green\", 10, 10); root.add_child(b2);");
    // b2 is added last at a's place and covers both a and a1.
    EXPECT_EQ(at(20, 20), k_green);
    EXPECT_EQ(at(70, 20), k_green);
    // A new frame makes the next render clear the window first, so earlier drawing does not
    // remain.
    renderer->begin_frame();
    draw("b2.remove_from_parent()");
    // a1 sits at its parent's origin and is scaled with it, so it covers a exactly; blue shows
    // that it is drawn after its parent.
    EXPECT_EQ(at(20, 20), k_blue) << "the child after its parent";
}

TEST_F(ClipDraw, InheritedZOrder) {
    // p (z 5) and its child q (inherits 5) draw after r (z 3), q last.
    draw("root <- Clip(); p <- square(\"red\", 10, 10, 5); q <- square(\"blue\", 0, 0); q.set_scale(1, 1);"
         "p.add_child(q); root.add_child(p); root.add_child(square(\"green\", 10, 10, 3));");
    // Blue on top shows that q drew after both p and r, even though r was added later.
    EXPECT_EQ(at(20, 20), k_blue);
    EXPECT_EQ(run_int("return q.get_real_z_order()"), 5);
}

TEST_F(ClipDraw, ANestedClipDrawsItsOwnSubtreeAtItsOwnPlace) {
    // Inside the nested clip (z 1) the child's z 10 only orders it among the
    // nested clip's children: the outer green (z 2) stays on top.
    draw("root <- Clip(); nested <- Clip(); nested.set_z_order(1);"
         "nested.add_child(square(\"blue\", 10, 10, 10)); root.add_child(nested);"
         "root.add_child(square(\"green\", 10, 10, 2)); root.add_child(square(\"red\", 10, 10, 0));");
    EXPECT_EQ(at(20, 20), k_green);
    renderer->begin_frame();
    // Raising the nested clip above green's z 2 lifts its whole subtree, including the blue
    // square.
    draw("nested.set_z_order(3)");
    EXPECT_EQ(at(20, 20), k_blue);
}

// The red sprite scaled by 8 covers 0..63. The child at (1, 1) lands at (8, 8) in the parent's
// scale, and its z of -5 still puts it over the parent's own sprite.
TEST_F(ClipDraw, TheClipsOwnSpriteGoesUnderItsChildren) {
    draw("root <- Clip(); root.set_sprite(\"red\"); root.set_scale(8, 8);"
         "child <- square(\"blue\", 1, 1, -5); child.set_scale(1, 1); root.add_child(child);");
    EXPECT_EQ(at(30, 30), k_blue) << "the child at (8, 8) scaled with its parent";
    EXPECT_EQ(at(4, 4), k_red);
}

TEST_F(ClipDraw, AnimatedSpritesAreNotDrawn) {
    draw("root <- Clip(); root.add_child(square(\"red\", 10, 10)); root.add_child(square(\"anim\", 10, 10));");
    // The animated square is added later at the same place, yet red shows because it is not drawn
    // at all.
    EXPECT_EQ(at(20, 20), k_red);
}

// Colours multiply down the tree and are premultiplied. w's red at alpha 1 times root's 0.5 gives
// about 128 red. g's alpha 0.5 times 0.5 gives 0.25, so its green and blue come out near 64 over
// black.
TEST_F(ClipDraw, ColoursArePremultipliedAndInheritedDownTheTree) {
    draw("root <- Clip(); root.set_color(1, 1, 1, 0.5);"
         "w <- square(\"white\", 10, 10); w.set_color(1, 0, 0, 1); root.add_child(w);"
         "g <- square(\"white\", 60, 10); g.set_color(0, 1, 1, 0.5); root.add_child(g);");
    // Raw pixels with tolerances are read here, because at() would report the in-between values
    // exactly.
    const Rgba half = pixel(20, k_height - 1 - 20);
    EXPECT_NEAR(half.r, 128, 2);
    EXPECT_NEAR(half.g, 0, 1);
    const Rgba quarter = pixel(70, k_height - 1 - 20);
    EXPECT_NEAR(quarter.r, 0, 1);
    EXPECT_NEAR(quarter.g, 64, 2);
    EXPECT_NEAR(quarter.b, 64, 2);
}

TEST_F(ClipDraw, RenderToViewClearsOnlyOnTheFramesFirstBind) {
    draw("root <- Clip(); root.add_child(square(\"red\", 10, 10));");
    ok("other <- Clip(); other.add_child(square(\"green\", 60, 10)); other.render_to_view(view);");
    // Red survives because the second render in the same frame binds without clearing.
    EXPECT_EQ(at(20, 20), k_red) << "the second bind of the frame kept the first drawing";
    EXPECT_EQ(at(70, 20), k_green);
    EXPECT_EQ(renderer->frame_buffer_binds, 2);
    renderer->begin_frame();
    ok("other.render_to_view(view)");
    // Only other renders in this frame, so its first bind clears away the red.
    EXPECT_EQ(at(20, 20), k_black) << "a new frame's first bind clears";
    // A plain object drawn as a root draws only itself.
    renderer->begin_frame();
    // Used as the root, the plain object draws itself but not its red child at x 60.
    ok("local o = square(\"blue\", 10, 10); o.add_child(square(\"red\", 60, 10)); o.render_to_view(view);");
    EXPECT_EQ(at(20, 20), k_blue);
    EXPECT_EQ(at(70, 20), k_black);
}

TEST_F(ClipDraw, DrawnUnderAnOuterTransform) {
    ok("root <- Clip(); root.add_child(square(\"red\", 10, 10));");
    Clip* root = native<Clip>("root");
    ok("view.set_canvas_size(" + std::to_string(k_width) + ", " + std::to_string(k_height) + ")");
    // Renders by hand instead of through render_to_view: the window's frame buffer is bound, the
    // view becomes the camera, and drawing happens between the batch's begin and end.
    renderer->bind_window_frame_buffer();
    renderer->set_camera(*native<View2d>("view"), k_height);
    g_quad_batch->begin();
    Affine2d shift = Affine2d::identity();
    shift.translation = Vec2(100, 40);
    // The shift moves the square from (10, 10) to (110, 50), so (120, 60) falls inside it and (20,
    // 20) does not.
    root->draw_root_transformed(*g_quad_batch, shift);
    g_quad_batch->end();
    EXPECT_EQ(at(20, 20), k_black);
    EXPECT_EQ(at(120, 60), k_red);
}

// Int channel 0 picks part's sprite by index into the sprite-name list: 0 is red, 1 is green and
// -1 clears it. The jumps below reach the later samples.
TEST_F(ClipDraw, SpriteControllerAndSkins) {
    draw(R"(
res <- ClipResource(); res.set_duration_in_milliseconds(10); res.init_channels(3, 1, 1);
res.set_int_channel_data(0, 0, [0, 1, -1]);
res.set_sprite_names(["red", "green"]);
root <- Clip(); root.init(res);
part <- square(null, 10, 10); root.add_child(part);
root.add_controller(ClipSpriteChannelController(root, part, 0));
)");
    EXPECT_EQ(at(20, 20), k_red);
    renderer->begin_frame();
    draw("root.jump_to_time(600)");
    EXPECT_EQ(at(20, 20), k_green);
    renderer->begin_frame();
    draw("root.apply_skin([\"blue\"], true)");
    // The one-name skin replaces only entry 0, so index 1 still names green.
    EXPECT_EQ(at(20, 20), k_green) << "a shorter list replaces the first entries only";
    renderer->begin_frame();
    draw("root.apply_skin([\"blue\", \"blue\"], true)");
    EXPECT_EQ(at(20, 20), k_blue);
    renderer->begin_frame();
    // reset_skin drops the skin, so index 1 is green again.
    draw("root.reset_skin(true)");
    EXPECT_EQ(at(20, 20), k_green);
    renderer->begin_frame();
    draw("root.advance_in_time(400)");
    EXPECT_EQ(at(20, 20), k_black) << "a negative index clears the sprite";
    // A sprite index past the list is ignored.
    draw("res.set_int_channel_data(0, 0, [7, 7, 7]); part.set_sprite(\"blue\"); root.jump_to_time(0)");
    renderer->begin_frame();
    // An empty script only renders the current state into the new frame.
    draw("");
    EXPECT_EQ(at(20, 20), k_blue);
}

// The controller sets red's z from the channel: 5 at the start puts it over green at z 0, and -5
// later puts it under.
TEST_F(ClipDraw, ZOrderControllerReordersTheParts) {
    draw(R"(
res <- ClipResource(); res.set_duration_in_milliseconds(10); res.init_channels(2, 1, 1);
res.set_int_channel_data(0, 0, [5, -5]);
root <- Clip(); root.init(res);
red <- square("red", 10, 10, 0); root.add_child(red);
root.add_child(square("green", 10, 10, 0));
root.add_controller(ClipZOrderChannelController(root, red, 0));
)");
    EXPECT_EQ(at(20, 20), k_red);
    renderer->begin_frame();
    draw("root.jump_to_time(1000)");
    EXPECT_EQ(at(20, 20), k_green);
}

TEST_F(ClipDraw, TextIsCentredOnItsObject) {
    ok("t <- ClipTextObject(); t.set_font(\"blocks\"); t.set_text(\"AA\");");
    // Two glyphs 8 wide, advancing 10 each: 20 x 12, centred: offset (-10,
    // -6), and each glyph drawn 1 right and 2 down of its pen.
    EXPECT_EQ(run_string("local s = t.get_text_size(); return s[0] + \",\" + s[1]"), "20,12") << new_log();
    // The centred box starts at (100 - 10, 50 - 6) = (90, 44), and the glyph offset moves it to
    // (91, 46). The glyph covers columns 91..98, and the second pen at 100 gives 101..108. Row 53
    // is the last red row, so rows 46..53 hold the glyph.
    draw("root <- Clip(); t.set_position(100, 50); t.set_color(1, 0, 0, 1); root.add_child(t);");
    EXPECT_EQ(at(91, 46), k_red) << "first glyph from (91, 46)";
    EXPECT_EQ(at(90, 47), k_black);
    EXPECT_EQ(at(91, 45), k_black);
    EXPECT_EQ(at(99, 47), k_black) << "the gap between the glyphs";
    EXPECT_EQ(at(108, 53), k_red) << "second glyph to (108, 53)";
    EXPECT_EQ(at(109, 53), k_black);
    EXPECT_EQ(at(108, 54), k_black);
    // One glyph, left aligned: still centred on the object as a whole.
    renderer->begin_frame();
    // The size is now 10 x 12, so the offset is -5 and the glyph starts at 100 - 5 + 1 = 96.
    draw("t.set_text_alignment(-1); t.set_text(\"A\")");
    EXPECT_EQ(at(96, 46), k_red);
    EXPECT_EQ(at(95, 46), k_black);
    EXPECT_EQ(run_string("local s = t.get_text_size(); return s[0] + \",\" + s[1]"), "10,12");
}

}  // namespace
}  // namespace me::clip
