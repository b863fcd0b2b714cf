// Scenes drawn on a real GL context and read back: layer and sort order,
// tint, fade, occlusion, hierarchies, lines, tiling and text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "render/image_files.h"
#include "render/quad_batch.h"
#include "render/render_test_support.h"

namespace me::test {
namespace {

class ScenePixels : public BatchGlFixture {
protected:
    void SetUp() override {
        BatchGlFixture::SetUp();
        if (IsSkipped()) return;
        renderer->clear_color[0] = 0.0f;
        renderer->clear_color[1] = 0.0f;
        renderer->clear_color[2] = 1.0f;
        renderer->clear_color[3] = 1.0f;
        ok(R"(
            g_sprite_defs["white"] <- { texture = "_white_", pivot = [0, 0] };
            ::view <- View2d();
            view.set_viewport_size(200, 100);
            view.set_canvas_size(200, 100);
            ::scene <- Scene();
            scene.set_view(view);
            // A w x h box of colour c with its top-left corner at (x, y).
            ::box <- function(x, y, w, h, c, layer = 0) {
                local o = SceneObject();
                o.set_sprite("white");
                o.set_position(x, y);
                o.set_local_scale(w, h);
                o.set_color(c);
                o.set_layer(layer);
                o.set_scene(::scene);
                return o;
            }
        )");
        mark_log();
    }
    // Clears, draws the scene, and reads one canvas pixel (y down).
    void draw(const char* extra = "") {
        renderer->clear();
        ok(std::string(extra) + "; ::scene.render_2d()");
    }
    Rgba at(int x, int y) { return pixel(x, k_height - 1 - y); }
    static std::string rgb(const Rgba& c) {
        return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    }
};

TEST_F(ScenePixels, LayersDrawFromLowToHighAndInsertionOrderWithin) {
    ok(R"(
        ::top <- box(10, 10, 40, 40, [1, 0, 0, 1], 5);
        ::under <- box(30, 30, 40, 40, [0, 1, 0, 1], -5);
        ::first <- box(100, 10, 40, 40, [1, 1, 0, 1]);
        ::second <- box(120, 30, 40, 40, [0, 1, 1, 1]);
    )");
    draw();
    EXPECT_EQ(rgb(at(40, 40)), "255,0,0");     // layer 5 over layer -5
    EXPECT_EQ(rgb(at(60, 60)), "0,255,0");     // only the lower one
    EXPECT_EQ(rgb(at(130, 40)), "0,255,255");  // inserted later, drawn later
    EXPECT_EQ(rgb(at(5, 5)), "0,0,255");       // nothing: the clear colour
    // Sorting by y: the yellow box (y 10) before the cyan one (y 30) - no
    // change; moving yellow below makes it draw last.
    draw("::first.set_position(100, 31); ::scene.sort_layer(0)");
    EXPECT_EQ(rgb(at(130, 40)), "255,255,0");
}

TEST_F(ScenePixels, SortLayerUsesTheTopmostAncestor) {
    ok(R"(
        ::parent <- SceneObject(); parent.set_position(0, 50);
        ::child <- box(10, -40, 40, 40, [1, 0, 0, 1]); child.set_parent(parent);  // drawn at y 10
        ::other <- box(30, 20, 40, 40, [0, 1, 0, 1]);
        scene.sort_layer(0);
    )");
    draw();
    // The child sorts by its parent's y (50) and so draws after the green box.
    EXPECT_EQ(rgb(at(40, 30)), "255,0,0");
}

struct BlendCase {
    const char* setup;  // on `o`, a box over the blue clear colour
    int r, g, b;
};

TEST_F(ScenePixels, TintFadeAndOcclusionBlendPremultiplied) {
    const BlendCase cases[] = {
        {"o.set_color(1, 0, 0, 0.5)", 128, 0, 128},
        {"o.set_color(0.5, 1, 0, 1)", 128, 255, 0},
        // Occlusion 0 keeps the colour and drops the alpha: added on top.
        {"o.set_color(1, 0, 0, 0.5); o.set_occlusion(0)", 128, 0, 255},
        {"o.set_color(1, 0, 0, 1); o.fade_alpha_to(0.5, 1); ::scene.update(1)", 128, 0, 128},
        {"o.set_color(1, 0, 0, 1); o.fade_alpha_to(0, 2); ::scene.update(1)", 128, 0, 128},
        {"o.set_color(1, 0, 0, 0)", 0, 0, 255},
        {"o.set_enabled(false)", 0, 0, 255},
    };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.setup);
        ok("::scene <- Scene(); scene.set_view(view); ::o <- box(10, 10, 40, 40, [1, 1, 1, 1])");
        draw(c.setup);
        const Rgba p = at(30, 30);
        EXPECT_NEAR(p.r, c.r, 2) << rgb(p);
        EXPECT_NEAR(p.g, c.g, 2) << rgb(p);
        EXPECT_NEAR(p.b, c.b, 2) << rgb(p);
    }
}

TEST_F(ScenePixels, ASceneWithoutAViewDrawsNothing) {
    ok("::bare <- Scene(); ::o <- box(0, 0, 200, 100, [1, 0, 0, 1]); o.set_scene(bare)");
    renderer->clear();
    ok("::bare.render_2d()");
    EXPECT_EQ(rgb(at(100, 50)), "0,0,255");
}

TEST_F(ScenePixels, ChildrenFollowTheParentButNotItsLocalScale) {
    ok(R"(
        ::parent <- box(100, 50, 30, 30, [0, 1, 0, 1]);
        ::child <- box(40, 0, 10, 10, [1, 0, 0, 1]);
        child.set_parent(parent);
        parent.set_scale(2, 2);
    )");
    draw();
    // The parent's scale doubles the child's offset and size; the parent's
    // local scale (30) is its own.
    EXPECT_EQ(rgb(at(185, 55)), "255,0,0");
    EXPECT_EQ(rgb(at(179, 55)), "0,0,255");
    EXPECT_EQ(rgb(at(110, 60)), "0,255,0");
    draw("parent.set_position(20, 20)");
    EXPECT_EQ(rgb(at(105, 25)), "255,0,0");
}

TEST_F(ScenePixels, LinesRunFromTheObjectToTheirEnd) {
    ok("::l <- SceneObject(); l.set_position(10, 50); l.set_line(190, 50); l.set_color(1, 1, 0, 1);"
       "l.set_scene(scene)");
    draw();
    int lit = 0;
    for (int x = 20; x < 180; x += 10) lit += at(x, 50).r > 200 || at(x, 49).r > 200;
    EXPECT_EQ(lit, 16);
    EXPECT_EQ(rgb(at(100, 60)), "0,0,255");
    EXPECT_EQ(rgb(at(195, 50)), "0,0,255");
}

TEST_F(ScenePixels, RepeatingObjectsTileTheView) {
    // A 20 x 10 tile repeated along x from x 5: every x of the row is
    // covered, and only the row.
    ok("::t <- box(5, 40, 20, 10, [1, 0, 0, 1]); t.set_repeating(true, false)");
    draw();
    for (int x = 0; x < 200; x += 7) EXPECT_EQ(rgb(at(x, 45)), "255,0,0") << x;
    EXPECT_EQ(rgb(at(50, 55)), "0,0,255");
    // Both ways: the whole view.
    draw("t.set_repeating(true, true)");
    for (int y = 0; y < 100; y += 9) EXPECT_EQ(rgb(at(97, y)), "255,0,0") << y;
}

// Each repeating object writes its tile size to the log when it changes, not
// on every frame: a background at 60 frames a second must not grow the log
// without end.
TEST_F(ScenePixels, RepeatingObjectsLogTheirTileSizeWhenItChanges) {
    ok("::t <- box(5, 40, 20, 10, [1, 0, 0, 1]); t.set_repeating(true, false);"
       "::u <- box(5, 70, 30, 10, [0, 1, 0, 1]); u.set_repeating(true, false)");
    mark_log();
    for (int i = 0; i < 3; ++i) draw();
    EXPECT_EQ(new_log(), "20 10\n30 10\n");
    mark_log();
    draw("t.set_local_scale(25, 10)");
    draw();
    EXPECT_EQ(new_log(), "25 10\n");
    draw("t.set_local_scale(20, 10)");
    EXPECT_EQ(new_log(), "25 10\n20 10\n");
    EXPECT_EQ(rgb(at(100, 45)), "255,0,0");
}

TEST_F(ScenePixels, TilesTooSmallOrEmptyDrawNothingAndSaySoOnce) {
    for (const char* scale : {"0, 10", "-20, 10", "0.0001, 10", "20, 1e-9"}) {
        SCOPED_TRACE(scale);
        ok(std::string("::scene <- Scene(); scene.set_view(view); ::t <- box(5, 40, ") + scale +
           ", [1, 0, 0, 1]); t.set_repeating(true, true)");
        mark_log();
        draw();
        draw();
        EXPECT_EQ(rgb(at(100, 45)), "0,0,255");
        const std::string log = new_log();
        const size_t first = log.find("can't cover the view");
        EXPECT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find("can't cover the view", first + 1), std::string::npos) << log;
    }
}

TEST_F(ScenePixels, TextDrawsWithTheObjectsColourAndStaysAfterTheContentChanges) {
    define_block_font();
    ok(R"(
        ::t <- SceneObject();
        t.set_font("blocks"); t.set_text("A A"); t.set_position(20, 30); t.set_color(0, 1, 0, 1);
        t.set_local_scale(2, 2);
        t.set_scene(scene);
    )");
    EXPECT_EQ(run_string("local s = t.get_text_size(); return s[0] + \"x\" + s[1]"), "24x12");
    draw();
    // Glyphs of 8 x 8 scaled by 2, 1 right and 2 down of the pen: the first
    // at x 22..37, y 34..49, the second 28 further on.
    EXPECT_EQ(rgb(at(27, 37)), "0,255,0");
    EXPECT_EQ(rgb(at(55, 37)), "0,255,0");
    EXPECT_EQ(rgb(at(42, 37)), "0,0,255");
    // A sprite content later: the text is still drawn.
    draw("t.set_sprite(\"white\")");
    EXPECT_EQ(rgb(at(55, 37)), "0,255,0");
}

struct AlignCase {
    const char* align;
    int lit_x;    // inside the glyph
    int dark_x;   // where a glyph with another alignment would be
};

TEST_F(ScenePixels, TextAlignsLeftRightOrCentreInItsWidth) {
    define_block_font();
    // One 8-wide glyph (advance 10) in a 100-wide box from x 20.
    const AlignCase cases[] = {
        {"l", 24, 114},
        {"r", 114, 24},
        {"c", 69, 24},
        // Only "c" and "r" are recognised.
        {"center", 24, 69},
        {"right", 24, 114},
    };
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(c.align);
        ok(std::string("::scene <- Scene(); scene.set_view(view); ::t <- SceneObject(); t.set_font(\"blocks\");"
                       "t.set_text(\"A\"); t.set_text_width(100); t.set_position(20, 30); t.set_scene(scene);"
                       "t.set_text_align(\"") + c.align + "\")");
        draw();
        EXPECT_EQ(rgb(at(c.lit_x, 34)), "255,255,255");
        EXPECT_EQ(rgb(at(c.dark_x, 34)), "0,0,255");
    }
}

// Sprite content: playback and its end event, sizes and pivots, texture
// frames, and picking by the sprite's shapes plus the object's circles.
class SceneSprites : public ScenePixels {
protected:
    void SetUp() override {
        ScenePixels::SetUp();
        if (IsSkipped()) return;
        PngSpec png;
        png.width = 32;
        png.height = 16;
        png.samples.assign(32 * 16 * 3, 255);
        std::filesystem::create_directories(dir().file("data"));
        write_file(dir().file("data/cells.png"), make_png(png));
        ok(R"(
            g_texture_defs["cells"] <- { file = "cells.png", mipmaps = false, frame_size = [8, 8],
                                         frame_pivot = [2, 3] };
            g_sprite_defs["anim"] <- { texture = "cells", frames = [[0, 0.5], [1, 0.5], [2, 0.5]] };
            g_sprite_defs["round"] <- { texture = "cells", pivot = "center", ccircle = [16, 8, 5] };
            ::events <- [];
            class ::Player extends SceneObject {
                function on_animation_end() { ::events.append("end"); }
            }
        )");
    }
};

TEST_F(SceneSprites, PlaybackEndsOnceWithItsEvent) {
    ok("::p <- Player(); p.set_sprite(\"anim\"); p.set_scene(scene); p.set_looping(false); p.play()");
    EXPECT_TRUE(run_bool("return p.is_playing()"));
    // Is_clip_at_end speaks of clips only.
    EXPECT_TRUE(run_bool("return p.is_clip_at_end()"));
    ok("scene.update(0.75)");
    EXPECT_EQ(run_int("return ::events.len()"), 0);
    ok("scene.update(0.75)");
    EXPECT_EQ(run_int("return ::events.len()"), 1);
    EXPECT_FALSE(run_bool("return p.is_playing()"));
    ok("scene.update(0.75)");
    EXPECT_EQ(run_int("return ::events.len()"), 1);
    // Twice as fast: done in 0.75 s.
    ok("p.set_playing_speed(2); p.play(); scene.update(0.5)");
    EXPECT_EQ(run_int("return ::events.len()"), 1);
    ok("scene.update(0.25)");
    EXPECT_EQ(run_int("return ::events.len()"), 2);
    // One huge step ends the play at once instead of walking its frames.
    ok("p.set_playing_speed(1); p.play(); scene.update(1e30)");
    EXPECT_EQ(run_int("return ::events.len()"), 3);
    // Looping never ends; stop stops.
    ok("p.set_looping(true); p.play(); for (local i = 0; i < 20; ++i) scene.update(0.3)");
    EXPECT_EQ(run_int("return ::events.len()"), 3);
    EXPECT_TRUE(run_bool("return p.is_playing()"));
    ok("p.stop()");
    EXPECT_FALSE(run_bool("return p.is_playing()"));
}

TEST_F(SceneSprites, PlaybackDirectionPicksTheFrameDrawn) {
    // Two 8 x 8 frames: red, then green.
    PngSpec png;
    png.width = 16;
    png.height = 8;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            png.samples.push_back(x < 8 ? 255 : 0);
            png.samples.push_back(x < 8 ? 0 : 255);
            png.samples.push_back(0);
        }
    write_file(dir().file("data/two.png"), make_png(png));
    ok(R"(
        g_texture_defs["two"] <- { file = "two.png", mipmaps = false, frame_size = [8, 8], filtering = "nearest" };
        g_sprite_defs["two_frames"] <- { texture = "two", frames = [[0, 1.0], [1, 1.0]] };
        ::p <- SceneObject(); p.set_sprite("two_frames"); p.set_position(50, 50); p.set_local_scale(4, 4);
        p.set_scene(scene);
    )");
    struct Step {
        const char* action;
        const char* colour;
    };
    const Step steps[] = {
        {"p.play()", "255,0,0"},
        {"scene.update(1.5)", "0,255,0"},
        {"p.play_backward()", "0,255,0"},
        {"scene.update(1.5)", "255,0,0"},
        {"p.set_playing_speed(0.5); p.play(); scene.update(1.5)", "255,0,0"},
        {"scene.update(1)", "0,255,0"},
        {"p.stop(); scene.update(5)", "0,255,0"},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.action);
        draw(st.action);
        EXPECT_EQ(rgb(at(60, 60)), st.colour);
    }
}

TEST_F(SceneSprites, SizesPivotsAndFrames) {
    ok("::o <- SceneObject(); o.set_sprite(\"round\")");
    EXPECT_EQ(run_string("local s = o.get_size(); local p = o.get_pivot(); return s[0]+\",\"+s[1]+\" \"+p[0]+\",\"+p[1]"),
              "32,16 16,8");
    ok("o.set_sprite(\"no such sprite\")");
    EXPECT_EQ(run_string("local s = o.get_size(); return s[0]+\",\"+s[1]"), "0,0");
    // A texture frame, and the whole texture for a frame it does not have.
    ok("o.set_texture(\"cells\"); o.set_frame(5)");
    EXPECT_EQ(run_string("local s = o.get_size(); return s[0]+\",\"+s[1]"), "8,8");
    ok("o.set_frame(99)");
    EXPECT_EQ(run_string("local s = o.get_size(); return s[0]+\",\"+s[1]"), "32,16");
    ok("o.set_texture(null)");
    EXPECT_EQ(run_string("local s = o.get_size(); return s[0]+\",\"+s[1]"), "0,0");
}

TEST_F(SceneSprites, TextureFramesDrawWithTheirPivot) {
    ok("::o <- SceneObject(); o.set_texture(\"cells\"); o.set_frame(0); o.set_position(50, 50); o.set_scene(scene)");
    draw();
    // An 8 x 8 white frame with its pivot (2, 3) at (50, 50).
    EXPECT_EQ(rgb(at(48, 47)), "255,255,255");
    EXPECT_EQ(rgb(at(55, 54)), "255,255,255");
    EXPECT_EQ(rgb(at(57, 50)), "0,0,255");
    EXPECT_EQ(rgb(at(47, 50)), "0,0,255");
}

TEST_F(SceneSprites, PickingUsesSpriteShapesAndOwnCircles) {
    ok("::o <- SceneObject(); o.set_sprite(\"round\"); o.set_position(100, 50)");
    EXPECT_TRUE(run_bool("return o.test_collision_with_point(103, 53)"));
    EXPECT_FALSE(run_bool("return o.test_collision_with_point(110, 50)"));
    ok("o.add_collision_circle([10, 0], 2)");
    EXPECT_TRUE(run_bool("return o.test_collision_with_point(110, 50)"));
    // The sprite's shapes count for sprite content only.
    ok("o.set_text(\"x\")");
    EXPECT_FALSE(run_bool("return o.test_collision_with_point(103, 53)"));
    EXPECT_TRUE(run_bool("return o.test_collision_with_point(110, 51)"));
}

}  // namespace
}  // namespace me::test
