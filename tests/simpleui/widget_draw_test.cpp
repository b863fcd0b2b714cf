// Labels and sprite widgets drawn through the toolkit's render pass into a
// real GL context and read back pixel by pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/app_state.h"
#include "image_files.h"
#include "render/quad_batch.h"
#include "render/view2d.h"
#include "render_test_support.h"
#include "simpleui/label.h"
#include "simpleui/simpleui.h"
#include "simpleui/sprite_widget.h"

namespace me {
namespace {

// An RGB image of w x h whose pixel colour comes from `at(x, y)`.
template <typename F>
std::string rgb_png(int w, int h, F at) {
    test::PngSpec png;
    png.width = w;
    png.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::vector<uint8_t> c = at(x, y);
            png.samples.insert(png.samples.end(), c.begin(), c.end());
        }
    return test::make_png(png);
}

const std::vector<uint8_t> k_red{255, 0, 0}, k_green{0, 255, 0}, k_blue{0, 0, 255}, k_white{255, 255, 255};

class WidgetDraw : public test::GlFixture {
protected:
    void SetUp() override {
        GlFixture::SetUp();
        if (IsSkipped()) return;
        batch.init();
        saved_batch = g_quad_batch;
        g_quad_batch = &batch;
        renderer->clear_screen = true;
        // Three 10-pixel columns: red, green, blue.
        test::write_file(dir().file("data/stripes.png"), rgb_png(30, 30, [](int x, int) {
                             return x < 10 ? k_red : x < 20 ? k_green : k_blue;
                         }));
        // A red top-left quadrant, white elsewhere.
        test::write_file(dir().file("data/quadrant.png"), rgb_png(64, 64, [](int x, int y) {
                             return x < 32 && y < 32 ? k_red : k_white;
                         }));
        // A font whose one glyph "A" is a white block 100 x 20.
        test::write_file(dir().file("data/fonts/system.png"), rgb_png(128, 32, [](int, int) { return k_white; }));
        test::write_file(dir().file("data/fonts/system.fnt"),
                         "info face=\"Block\" size=20\ncommon lineHeight=20 base=16 scaleW=128 scaleH=32 pages=1\n"
                         "page id=0 file=\"system.png\"\nchars count=1\n"
                         "char id=65 x=0 y=0 width=100 height=20 xoffset=0 yoffset=0 xadvance=100\n");
        ok(R"(foreach (name in ["stripes", "quadrant", "fonts/system.png"])
                  g_texture_defs[name] <- { mipmaps = false, filtering = "nearest" };
              g_texture_defs["stripes"].file <- "stripes.png";
              g_texture_defs["quadrant"].file <- "quadrant.png";
              g_sprite_defs["sliced"] <- { texture = "stripes", border = [10, 10, 0, 0] };
              g_sprite_defs["big"] <- { texture = "quadrant", pivot = "center" };
              g_font_defs["system"] <- { file = "fonts/system.fnt" };
              ui <- SimpleUI();
              layer <- SimpleUILayer(); layer.set_name("ui"); layer.init_screen_canvas(); ui.add_layer(layer))");
    }
    void TearDown() override {
        if (!IsSkipped()) {
            g_quad_batch = saved_batch;
            batch.shutdown();
        }
        GlFixture::TearDown();
    }
    // One frame: the toolkit's render pass.
    void draw() {
        renderer->begin_frame();
        ok("ui.render()");
    }
    // The pixel at (x, y) with y from the top of the window.
    std::string at(int x, int y) { return to_string(pixel(x, k_height - 1 - y)); }
    // Every pixel of the rectangle [x0, x1) x [y0, y1) has colour `c`.
    void expect_rect(int x0, int y0, int x1, int y1, const std::string& c, const std::string& what) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) ASSERT_EQ(at(x, y), c) << what << " at " << x << "," << y;
    }
    // Black on the ring of pixels just outside [x0, x1) x [y0, y1).
    void expect_ring(int x0, int y0, int x1, int y1, const std::string& what) {
        for (int x = x0; x < x1; ++x) {
            if (y0 > 0) {
                EXPECT_EQ(at(x, y0 - 1), "0,0,0") << what << " above " << x;
            }
            if (y1 < k_height) {
                EXPECT_EQ(at(x, y1), "0,0,0") << what << " below " << x;
            }
        }
        for (int y = y0; y < y1; ++y) {
            if (x0 > 0) {
                EXPECT_EQ(at(x0 - 1, y), "0,0,0") << what << " left of " << y;
            }
            if (x1 < k_width) {
                EXPECT_EQ(at(x1, y), "0,0,0") << what << " right of " << y;
            }
        }
    }

    QuadBatch batch;
    QuadBatch* saved_batch = nullptr;
};

TEST_F(WidgetDraw, NineSliceSidesShrinkWhenTheFrameIsNarrowerThanTheBorders) {
    const struct {
        int width;
        int red, green, blue;  // column widths
    } cases[] = {
        {10, 5, 0, 5},  // L = R = 10 in 10: 5-wide sides, no middle
        {12, 6, 0, 6},
        {20, 10, 0, 10},
        {50, 10, 30, 10},
    };
    ok(R"(s <- SimpleUISprite(); s.set_sprite("sliced"); s.set_frame_position(50, 20);
          ui.add_widget_to_layer("ui", s))");
    for (const auto& c : cases) {
        ok("s.set_frame_size(" + std::to_string(c.width) + ", 20)");
        draw();
        const std::string what = "width " + std::to_string(c.width);
        int x = 50;
        expect_rect(x, 20, x + c.red, 40, "255,0,0", what);
        x += c.red;
        expect_rect(x, 20, x + c.green, 40, "0,255,0", what);
        x += c.green;
        expect_rect(x, 20, x + c.blue, 40, "0,0,255", what);
        EXPECT_EQ(at(49, 30), "0,0,0") << what;
        EXPECT_EQ(at(50 + c.width, 30), "0,0,0") << what;
        EXPECT_EQ(at(55, 19), "0,0,0") << what;
        EXPECT_EQ(at(55, 40), "0,0,0") << what;
    }
}

TEST_F(WidgetDraw, CentreModeShrinksToFitAndNeverEnlarges) {
    ok(R"(s <- SimpleUISprite(); s.set_sprite("big"); s.set_sprite_mode_center(); ui.add_widget_to_layer("ui", s))");
    const struct {
        int x, y, w, h;      // frame
        int left, top, size;  // where the image lands
    } cases[] = {
        {100, 20, 32, 32, 100, 20, 32},  // 64 x 64 in 32 x 32: scale 0.5, filling the frame
        {0, 0, 128, 80, 32, 8, 64},      // a larger frame: scale 1, centred
        {10, 10, 100, 20, 50, 10, 20},   // the lower side decides
    };
    for (const auto& c : cases) {
        ok("s.set_frame_position(" + std::to_string(c.x) + ", " + std::to_string(c.y) + "); s.set_frame_size(" +
           std::to_string(c.w) + ", " + std::to_string(c.h) + ")");
        draw();
        const std::string what = "frame " + std::to_string(c.w) + "x" + std::to_string(c.h);
        const int half = c.size / 2;
        expect_rect(c.left, c.top, c.left + half, c.top + half, "255,0,0", what);
        expect_rect(c.left + half, c.top, c.left + c.size, c.top + half, "255,255,255", what);
        expect_rect(c.left, c.top + half, c.left + c.size, c.top + c.size, "255,255,255", what);
        expect_ring(c.left, c.top, c.left + c.size, c.top + c.size, what);
    }
}

TEST_F(WidgetDraw, ScaleToFillStretchesAndOffsetsMoveTheImage) {
    ok(R"(s <- SimpleUISprite(); s.set_sprite("big"); s.set_frame_position(10, 10); s.set_frame_size(100, 40);
          s.set_offset(5, 6); ui.add_widget_to_layer("ui", s))");
    draw();
    expect_rect(15, 16, 65, 36, "255,0,0", "stretched");
    expect_rect(65, 16, 115, 56, "255,255,255", "stretched");
    expect_ring(15, 16, 115, 56, "stretched");
    // No sprite, nothing drawn.
    ok("s.set_sprite(null)");
    draw();
    EXPECT_EQ(at(20, 20), "0,0,0");
}

TEST_F(WidgetDraw, LabelsShrinkToFitAndFollowTheirAlignment) {
    // The canvas is twice the window: two canvas units a pixel.
    native<simpleui::SimpleUILayer>("layer")->view->set_canvas_size(2.0f * k_width, 2.0f * k_height);
    ok(R"(l <- SimpleUILabel(); l.set_text("AA"); ui.add_widget_to_layer("ui", l))");
    const struct {
        const char* setup;
        int x0, y0, x1, y1;  // pixels
    } cases[] = {
        // 200 wide in 100: scale 0.5 (100 x 10), centred vertically at 50.
        {"l.set_frame_position(0, 0); l.set_frame_size(100, 110)", 0, 25, 50, 30},
        // In 400: scale 1, centred from 100.
        {"l.set_frame_position(0, 100); l.set_frame_size(400, 40)", 50, 55, 150, 65},
        {"l.set_alignment(-1, -1)", 0, 50, 100, 60},
        {"l.set_alignment(1, 1)", 100, 60, 200, 70},
        {"l.set_alignment(0, 0); l.set_offset(20, -10)", 60, 50, 160, 60},
        // Never grown.
        {"l.set_offset(0, 0); l.set_frame_position(0, 0); l.set_frame_size(400, 200)", 50, 45, 150, 55},
    };
    for (const auto& c : cases) {
        ok(c.setup);
        draw();
        expect_rect(c.x0, c.y0, c.x1, c.y1, "255,255,255", c.setup);
        expect_ring(c.x0, c.y0, c.x1, c.y1, c.setup);
    }
    // Empty text draws nothing.
    ok("l.set_text(\"\")");
    draw();
    EXPECT_EQ(at(100, 50), "0,0,0");
}

TEST_F(WidgetDraw, AlphaMultipliesDownTheTreeAndColourStaysWithItsWidget) {
    ok(R"(panel <- SimpleUIWidget(); panel.set_frame_size(200, 100); panel.set_color(1, 0, 0, 0.5);
          ui.add_widget_to_layer("ui", panel);
          s <- SimpleUISprite(); s.set_sprite("big"); s.set_frame_size(64, 64); s.set_color(0.5, 0.5, 1, 1);
          panel.add_child_widget(s))");
    draw();
    // White texels x (0.5, 0.5, 1) x alpha 0.5, premultiplied, over black.
    const Rgba c = pixel(50, k_height - 1 - 50);
    EXPECT_NEAR(c.r, 64, 2);
    EXPECT_NEAR(c.g, 64, 2);
    EXPECT_NEAR(c.b, 128, 2);
}

TEST_F(WidgetDraw, AHiddenRootStillBindsAndClearsItsLayer) {
    ok(R"(s <- SimpleUISprite(); s.set_sprite("big"); s.set_frame_size(64, 64); ui.add_widget_to_layer("ui", s))");
    draw();
    EXPECT_EQ(at(50, 50), "255,255,255");
    renderer->clear_color[2] = 1.0f;
    ok("layer.get_root_widget().set_hidden(true)");
    draw();
    EXPECT_EQ(renderer->frame_buffer_binds, 1);
    EXPECT_EQ(at(50, 50), "0,0,255");
    EXPECT_EQ(at(150, 80), "0,0,255");
    // A layer without a view binds nothing.
    ok("ui.add_layer(SimpleUILayer())");
    draw();
    EXPECT_EQ(renderer->frame_buffer_binds, 1);
}

}  // namespace
}  // namespace me
