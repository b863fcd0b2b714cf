// Sprites: definitions over real textures (static rectangles, pivots,
// borders, flips, frames, animated frame lists, collision shapes, refusals),
// playback through hand-built sprites, hit tests and the quads they emit.
#include "render/sprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "image_files.h"
#include "render/quad_batch.h"
#include "render/texture.h"
#include "render_test_support.h"
#include "support/script_fixture.h"

namespace me {
namespace {

// Fixture for sprites defined by script. It writes a 32 x 16 PNG and registers three textures over
// it: a plain one, a scale2x one, and "cells", cut into 8 x 8 frames with frame pivot (2, 3). 32 x
// 16 in 8 x 8 cells gives 4 columns by 2 rows, so cell indices run 0 to 7. Frame 5 sits at column
// 1, row 1, which is pixel (8, 8).
class SpriteDefs : public test::GlFixture {
protected:
    void SetUp() override {
        GlFixture::SetUp();
        // When the base fixture has skipped the test, nothing is written or defined, so the test
        // body must not rely on the textures.
        if (IsSkipped()) return;
        test::PngSpec png;
        png.width = 32;
        png.height = 16;
        // Three samples per pixel for 32 x 16 pixels is 1536 values, all 200, so the image is
        // uniform.
        png.samples.assign(32 * 16 * 3, 200);
        test::write_file(dir().file("data/img.png"), test::make_png(png));
        ok("g_texture_defs[\"img\"] <- { file = \"img.png\", mipmaps = false };"
           "g_texture_defs[\"img2x\"] <- { file = \"img.png\", mipmaps = false, scale2x = true };"
           "g_texture_defs[\"cells\"] <- { file = \"img.png\", mipmaps = false, frame_size = [8, 8],"
           "                               frame_pivot = [2, 3] };");
        // Log marks separate setup messages from the test's own, since logged() only searches text
        // after the last mark.
        mark_log();
    }
    // Pastes the name and table straight into script text, so names must not contain quotes. It
    // returns a null Ref when the definition is refused, which the refusal tests rely on.
    Ref<Sprite> define(const std::string& name, const std::string& table) {
        ok("g_sprite_defs[\"" + name + "\"] <- " + table + ";");
        return get_sprite_by_c_string(name.c_str());
    }
    bool logged(const std::string& text) const { return new_log().find(text) != std::string::npos; }
};

// Corner order is top-left, top-right, bottom-left, bottom-right, as the whole-image case
// (0,0),(1,0),(0,1),(1,1) shows. The expected list must hold at least four entries.
void expect_uv(const Sprite& s, const std::vector<Vec2>& uv) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(s.corner_uv[i].x, uv[i].x) << "corner " << i;
        EXPECT_FLOAT_EQ(s.corner_uv[i].y, uv[i].y) << "corner " << i;
    }
}

TEST_F(SpriteDefs, StaticSpritesCoverTheImageOrTheirRectangle) {
    Ref<Sprite> whole = define("whole", "{ texture = \"img\" }");
    ASSERT_TRUE(whole) << new_log();
    EXPECT_EQ(whole->sprite_kind, Sprite::STATIC);
    EXPECT_EQ(whole->size, Vec2(32, 16));
    expect_uv(*whole, {{0, 0}, {1, 0}, {0, 1}, {1, 1}});

    // scale2x doubles the reported size to 64 x 32, but the UVs still span the whole texture.
    Ref<Sprite> doubled = define("doubled", "{ texture = \"img2x\" }");
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled->size, Vec2(64, 32));
    expect_uv(*doubled, {{0, 0}, {1, 0}, {0, 1}, {1, 1}});

    // With rect x 8, y 4, width 16 and height 16, u runs 8/32 = 0.25 to 24/32 = 0.75 and v runs
    // 4/16 = 0.25 to 20/16 = 1.25. The rectangle is accepted even though it reaches past the image
    // bottom.
    Ref<Sprite> part = define("part", "{ texture = \"img\", rect = [8, 4, 16] }");  // height defaults
    ASSERT_TRUE(part);
    EXPECT_EQ(part->size, Vec2(16, 16));
    expect_uv(*part, {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 1.25f}, {0.75f, 1.25f}});

    // The texture frame decides the cut. Frame 5 gives an 8 x 8 sprite at (8, 8), and the given 1
    // x 1 rect does not shrink it.
    Ref<Sprite> cell = define("cell", "{ texture = \"cells\", frame = 5, rect = [0, 0, 1, 1] }");
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->size, Vec2(8, 8));
    EXPECT_FLOAT_EQ(cell->rect[0], 8);
    EXPECT_FLOAT_EQ(cell->rect[1], 8);

    Ref<Sprite> tinted = define("tinted", "{ texture = \"img\", color = [255, 0, 0, 128] }");
    ASSERT_TRUE(tinted);
    // Red 255 with alpha 128 comes out as 128/255, so the colour channels are multiplied by alpha.
    EXPECT_FLOAT_EQ(tinted->color.r, 128.0f / 255);
    EXPECT_EQ(tinted->packed_color, tinted->color.pack());
}

TEST_F(SpriteDefs, ASpriteOverAWholeTextureHoldsIt) {
    for (const char* name : {"img", "img2x"}) {
        Ref<Texture> texture = get_texture(name);
        ASSERT_TRUE(texture);
        // The count is read before the sprite exists, so the later checks measure only the
        // reference this sprite takes.
        const int32_t before = texture->refcount();
        {
            Ref<Sprite> s(new Sprite());
            s->init_from_texture(texture.get());
            EXPECT_TRUE(s->is_loaded());
            EXPECT_EQ(texture->refcount(), before + 1);
            const float k = std::string(name) == "img2x" ? 2.0f : 1.0f;
            EXPECT_EQ(s->size, Vec2(32 * k, 16 * k)) << name;
            EXPECT_EQ(s->pivot, Vec2());
            expect_uv(*s, {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
        }
        // Leaving the inner block drops the sprite, which must give back exactly the one texture
        // reference it took.
        EXPECT_EQ(texture->refcount(), before);
    }
}

TEST_F(SpriteDefs, PivotsAndBorders) {
    const struct {
        const char* def;
        Vec2 pivot;
    } pivots[] = {
        {"{ texture = \"img\", rect = [0, 0, 31, 20], pivot = \"bottom\" }", {15, 20}},
        {"{ texture = \"img\", rect = [0, 0, 31, 20], pivot = \"center\" }", {15, 10}},
        {"{ texture = \"img\", pivot = [3] }", {3, 0}},
        {"{ texture = \"img\", pivot = \"middle\" }", {0, 0}},
    };
    int n = 0;
    for (const auto& p : pivots) {
        Ref<Sprite> s = define("pivot" + std::to_string(n++), p.def);
        ASSERT_TRUE(s) << p.def;
        EXPECT_EQ(s->pivot, p.pivot) << p.def;
    }
    EXPECT_TRUE(logged("Don't know how to handle 'middle' pivot for static sprite 'pivot3'.")) << new_log();

    const struct {
        const char* border;
        float expected[4];
        bool has;
    } borders[] = {
        {"[10, 10, 4, 4]", {8, 8, 4, 4}, true},
        {"[-3, 2, 20, 12]", {0, 2, 10, 6}, true},
        {"[0, 0, 0, 0]", {0, 0, 0, 0}, false},
    };
    for (const auto& b : borders) {
        Ref<Sprite> s = define("border" + std::to_string(n++),
                               std::string("{ texture = \"img\", rect = [0, 0, 16, 16], border = ") + b.border + " }");
        ASSERT_TRUE(s) << b.border;
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(s->border[i], b.expected[i]) << b.border << " " << i;
        EXPECT_EQ(s->has_border, b.has) << b.border;
    }
}

TEST_F(SpriteDefs, FlipStringsMirrorSwapAndMovePivots) {
    // Frame (8, 0, 8, 16) of the 32 x 16 image: u 0.25..0.5, v 0..1; pivot (2, 4); borders 1, 2, 3, 4.
    const std::string base = "texture = \"img\", rect = [8, 0, 8, 16], pivot = [2, 4], border = [1, 2, 3, 4]";
    const struct {
        const char* flip;
        Vec2 pivot, size;
        std::vector<Vec2> uv;
        float border[4];
    } cases[] = {
        {"", {2, 4}, {8, 16}, {{0.25f, 0}, {0.5f, 0}, {0.25f, 1}, {0.5f, 1}}, {1, 2, 3, 4}},
        {"1", {2, 4}, {8, 16}, {{0.5f, 0}, {0.25f, 0}, {0.5f, 1}, {0.25f, 1}}, {2, 1, 3, 4}},
        {"1001", {6, 4}, {8, 16}, {{0.5f, 0}, {0.25f, 0}, {0.5f, 1}, {0.25f, 1}}, {2, 1, 3, 4}},
        {"01", {2, 4}, {8, 16}, {{0.25f, 1}, {0.5f, 1}, {0.25f, 0}, {0.5f, 0}}, {1, 2, 4, 3}},
        {"0000", {2, 4}, {8, 16}, {{0.25f, 0}, {0.5f, 0}, {0.25f, 1}, {0.5f, 1}}, {1, 2, 3, 4}},
        // Swap: corners (old bottom-left, old top-left, old bottom-right, old top-right).
        {"001", {2, 4}, {16, 8}, {{0.25f, 1}, {0.25f, 0}, {0.5f, 1}, {0.5f, 0}}, {4, 3, 1, 2}},
        {"0011", {12, 2}, {16, 8}, {{0.25f, 1}, {0.25f, 0}, {0.5f, 1}, {0.5f, 0}}, {4, 3, 1, 2}},
        {"000011", {2, 4}, {8, 16}, {{0.25f, 0}, {0.5f, 0}, {0.25f, 1}, {0.5f, 1}}, {1, 2, 3, 4}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("flip \"") + c.flip + "\"");
        const std::string name = "flip" + std::to_string(n++);
        Ref<Sprite> s = define(name, "{ " + base + ", flip = \"" + c.flip + "\" }");
        ASSERT_TRUE(s) << new_log();
        EXPECT_EQ(s->pivot, c.pivot);
        EXPECT_EQ(s->size, c.size);
        expect_uv(*s, c.uv);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(s->border[i], c.border[i]) << i;
    }
    EXPECT_TRUE(logged("Invalid format of flip for sprite 'flip7'.")) << new_log();
}

TEST_F(SpriteDefs, AnimatedSpritesFromEveryFormOfFrameList) {
    define("f0", "{ texture = \"img\", rect = [0, 0, 4, 4], pivot = [2, 2] }");
    define("f1", "{ texture = \"img\", rect = [0, 0, 10, 6] }");
    const struct {
        const char* frames;
        int count;
        float duration, range;
        std::vector<float> frame_durations, frame_ranges;
    } cases[] = {
        {"[\"f0\", \"f1\"]", 2, 1.0f, 0.0f, {0.5f, 0.5f}, {0, 0}},
        {"[[\"f0\", 0.25], [\"f1\", 0.5]]", 2, 0.75f, 0.0f, {0.25f, 0.5f}, {0, 0}},
        {"[[\"f0\", 0.3, 0.1], [\"f1\", 0.2]]", 2, 0.3f, 0.2f, {0.1f, 0.2f}, {0.2f, 0}},
        {"[1, 2, 7, 0]", 4, 1.0f, 0.0f, {0.25f, 0.25f, 0.25f, 0.25f}, {0, 0, 0, 0}},
        {"[[3, 0.2], [4, 0.1, 0.4]]", 2, 0.3f, 0.3f, {0.2f, 0.1f}, {0, 0.3f}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        Ref<Sprite> s = define("anim" + std::to_string(n++),
                               std::string("{ texture = \"cells\", duration = 1.0, frames = ") + c.frames + " }");
        ASSERT_TRUE(s) << new_log();
        EXPECT_EQ(s->sprite_kind, Sprite::ANIMATED);
        ASSERT_EQ(s->frames.count(), c.count);
        EXPECT_NEAR(s->duration, c.duration, 1e-6);
        EXPECT_NEAR(s->duration_range, c.range, 1e-6);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_NEAR(s->frames[i].duration, c.frame_durations[i], 1e-6) << i;
            EXPECT_NEAR(s->frames[i].duration_range, c.frame_ranges[i], 1e-6) << i;
        }
    }
    // Bounds of f0 (-2, -2)-(2, 2) and f1 (0, 0)-(10, 6).
    Ref<Sprite> named = get_sprite_by_c_string("anim0");
    EXPECT_EQ(named->pivot, Vec2(2, 2));
    // The union of f0's bounds (-2, -2)-(2, 2) and f1's bounds (0, 0)-(10, 6) spans 12 x 8. The
    // pivot is minus the union's top-left corner.
    EXPECT_EQ(named->size, Vec2(12, 8));
    // Texture frames keep the texture's frame pivot and cut.
    Ref<Sprite> cut = get_sprite_by_c_string("anim3");
    EXPECT_EQ(cut->frames[2].sprite->pivot, Vec2(2, 3));
    // Cell 7 is column 3, row 1, so it starts at (24, 8), and its right u reaches 32/32 = 1.
    EXPECT_FLOAT_EQ(cut->frames[2].sprite->rect[0], 24);
    EXPECT_FLOAT_EQ(cut->frames[2].sprite->rect[1], 8);
    EXPECT_FLOAT_EQ(cut->frames[2].sprite->corner_uv[3].x, 1.0f);
}

TEST_F(SpriteDefs, RefusedDefinitionsLogTheirError) {
    define("still", "{ texture = \"img\" }");
    const struct {
        const char* def;
        const char* error;
    } cases[] = {
        {"{ texture = \"nothing\" }", "Sprite texture 'nothing' failed to load."},
        {"{ duration = 1 }", "No texture specified for static sprite 'bad'."},
        {"{ texture = \"img\", frames = [] }", "Empty frames not supported for animated sprite 'bad'."},
        {"{ texture = \"img\", frames = 5 }", "Empty frames not supported for animated sprite 'bad'."},
        {"{ frames = [\"missing\"] }", "Can't load subsprite 'missing' of animated sprite 'bad'."},
        {"{ frames = [\"still\", 3] }", "Invalid subsprite of animated sprite 'bad'."},
        {"{ frames = [[\"still\", 0.1], [\"still\"]] }", "Invalid subsprite of animated sprite 'bad'."},
        {"{ frames = [[\"still\", \"x\"]] }", "Invalid subsprite of animated sprite 'bad'."},
        {"{ frames = [[\"still\", 0.1, 0.2, 0.3]] }", "Invalid subsprite of animated sprite 'bad'."},
        {"{ frames = [1, 2] }", "Texture required for animated sprite 'bad'."},
        {"{ texture = \"cells\", frames = [1, 8] }", "Invalid subsprite index 8 of animated sprite 'bad'."},
        {"{ texture = \"cells\", frames = [1, -1] }", "Invalid subsprite index -1 of animated sprite 'bad'."},
        {"{ texture = \"cells\", frames = [[1, 0.1], [9, 0.1]] }", "Invalid subsprite index of animated sprite 'bad'."},
        {"{ texture = \"cells\", frames = [[1, 0.1], [\"still\", 0.1]] }", "Invalid subsprite of animated sprite 'bad'."},
        {"{ texture = \"img\", ccircle = [1, 2] }", "Specify x,y,radius for circle collision."},
        {"{ texture = \"img\", ccircle = [1, 2, 0] }", "Zero or negative radius of collision circle!"},
        {"{ texture = \"img\", crect = [1, 2, 3] }", "Specify x,y,width,height for rect collsion."},
        {"{ frames = [\"bad\"] }", "Animated sprite 'bad' names itself among its frames."},
    };
    for (const auto& c : cases) {
        mark_log();
        EXPECT_FALSE(define("bad", c.def)) << c.def;
        EXPECT_TRUE(logged(c.error)) << c.def << "\n" << new_log();
        EXPECT_TRUE(logged("Unable to load sprite 'bad'.")) << c.def << "\n" << new_log();
    }
}

TEST_F(SpriteDefs, FramesThatLeadBackToTheSpriteAreRefused) {
    // ping is defined before its frames exist, so loading ping pulls in pong, which names ping
    // again and forms a loop.
    ok("g_sprite_defs[\"ping\"] <- { frames = [\"pong\"] };"
       "g_sprite_defs[\"pong\"] <- { frames = [[\"still2\", 0.1], [\"ping\", 0.1]] };"
       "g_sprite_defs[\"still2\"] <- { texture = \"img\" };");
    EXPECT_FALSE(get_sprite_by_c_string("ping"));
    EXPECT_TRUE(logged("Animated sprite 'pong' names itself among its frames.")) << new_log();
    // Neither stays in the cache half-built.
    EXPECT_FALSE(get_sprite_by_c_string("pong"));
}

// Collision shapes are stored relative to the pivot (5, 5). The circle at (10, 5) becomes (5, 0),
// and its radius is untouched.
TEST_F(SpriteDefs, CollisionShapesAreRelativeToThePivot) {
    Ref<Sprite> s = define("shapes", "{ texture = \"img\", rect = [0, 0, 20, 10], pivot = [5, 5], "
                                     "ccircle = [10, 5, 3], crect = [0, 0, 4, 2] }");
    ASSERT_TRUE(s) << new_log();
    ASSERT_EQ(s->collision_shapes.count(), 2);
    const CollisionShape& circle = s->collision_shapes[0];
    EXPECT_EQ(circle.kind, CollisionShape::CIRCLE);
    EXPECT_FLOAT_EQ(circle.center_x, 5);
    EXPECT_FLOAT_EQ(circle.center_y, 0);
    EXPECT_FLOAT_EQ(circle.radius, 3);
    const CollisionShape& rect = s->collision_shapes[1];
    EXPECT_EQ(rect.kind, CollisionShape::RECTANGLE);
    // Rect [0, 0, 4, 2] has centre (2, 1), which becomes (-3, -4) after the pivot. Its offsets are
    // minus half the size.
    EXPECT_FLOAT_EQ(rect.center_x, -3);
    EXPECT_FLOAT_EQ(rect.center_y, -4);
    EXPECT_FLOAT_EQ(rect.offset_x, -2);
    EXPECT_FLOAT_EQ(rect.offset_y, -1);

    // crect = -1 takes the whole 20 x 10 rect: centre x is 10 - 5 = 5 and width is 20.
    Ref<Sprite> whole = define("whole_rect", "{ texture = \"img\", rect = [0, 0, 20, 10], pivot = [5, 5], crect = -1 }");
    ASSERT_EQ(whole->collision_shapes.count(), 1);
    EXPECT_FLOAT_EQ(whole->collision_shapes[0].center_x, 5);
    EXPECT_FLOAT_EQ(whole->collision_shapes[0].width, 20);

    // An animated sprite ignores crect, flip and pivot, logging one message for each and adding no
    // collision shape.
    Ref<Sprite> anim = define("anim_rect", "{ frames = [\"whole_rect\"], crect = -1, flip = \"1\", pivot = [1, 1] }");
    ASSERT_TRUE(anim);
    EXPECT_EQ(anim->collision_shapes.count(), 0);
    EXPECT_TRUE(logged("crect ignored for for animated sprite 'anim_rect'!")) << new_log();
    EXPECT_TRUE(logged("The flip is ignored for animated sprite 'anim_rect'.")) << new_log();
    EXPECT_TRUE(logged("The pivot is ignored for animated sprite 'anim_rect'.")) << new_log();
}

TEST_F(SpriteDefs, TheDefaultWhiteAndNullSpritesLoad) {
    ASSERT_TRUE(renderer->white_sprite);
    ASSERT_TRUE(renderer->null_sprite);
    // The casts assume the renderer's default sprites are Sprite objects.
    const Sprite* white = static_cast<const Sprite*>(renderer->white_sprite.get());
    const Sprite* null_sprite = static_cast<const Sprite*>(renderer->null_sprite.get());
    EXPECT_FALSE(white->hidden);
    EXPECT_EQ(white->size, Vec2(1, 1));
    EXPECT_TRUE(null_sprite->hidden);
}

// ---------------------------------------------------------------------------
// Playback on hand-built sprites.

Ref<Sprite> frame_sprite(float w, float h) {
    // Builds a static w x h sprite over the full UV range 0 to 1 with a pixel rect at the origin.
    Ref<Sprite> s(new Sprite());
    const float uv[4] = {0, 0, 1, 1}, px[4] = {0, 0, w, h};
    s->init_frame(Color(), Vec2(), uv, nullptr, px, false);
    return s;
}

// Hand-built animated sprite of 4 x 4 frames whose totals are summed as the definitions do, so the
// playback tests need no textures.
Ref<Sprite> animation(const std::vector<std::pair<float, float>>& frames, bool loop) {
    Ref<Sprite> s(new Sprite());
    s->sprite_kind = Sprite::ANIMATED;
    s->loop = loop;
    for (const auto& f : frames) {
        SpriteFrame frame;
        frame.sprite = frame_sprite(4, 4);
        frame.duration = f.first;
        frame.duration_range = f.second;
        s->frames.push_back(frame);
        s->duration += f.first;
        s->duration_range += f.second;
    }
    return s;
}

class Playback : public test::ScriptFixture {};

TEST_F(Playback, ForwardLoopingAndNonLoopingPlays) {
    // Frame durations 0.1, 0.2 and 0.3 make a 0.6 loop.
    Ref<Sprite> s = animation({{0.1f, 0}, {0.2f, 0}, {0.3f, 0}}, true);
    SpritePlayback pb;
    Sprite::start_animation(0.0f, *s, pb);
    EXPECT_EQ(pb.flags, SpritePlayback::PLAYING | SpritePlayback::LOOPING);
    EXPECT_EQ(pb.frame, 0);
    // 0.15 passes frame 0 (0.1) and uses 0.05 of frame 1, leaving 0.15 of it.
    EXPECT_FALSE(Sprite::update_animation(pb, *s, 0.15f));
    EXPECT_EQ(pb.frame, 1);
    EXPECT_NEAR(pb.time_left, 0.15f, 1e-6);
    // 0.5 uses frame 1's 0.15 and frame 2's 0.3, then carries the last 0.05 into frame 0.
    EXPECT_FALSE(Sprite::update_animation(pb, *s, 0.5f));  // through 2, wraps to 0
    EXPECT_EQ(pb.frame, 0);
    // A step longer than the whole loop wraps by the remainder: 6.5 laps + 0.05.
    pb = SpritePlayback();
    Sprite::start_animation(0.0f, *s, pb);
    // The step is 3.75, and 3.75 mod 0.6 is 0.15, which leaves the same state as a single 0.15
    // step. The looser tolerance absorbs float error in the remainder.
    EXPECT_FALSE(Sprite::update_animation(pb, *s, 0.6f * 6 + 0.15f));
    EXPECT_EQ(pb.frame, 1);
    EXPECT_NEAR(pb.time_left, 0.15f, 1e-4);

    s->loop = false;
    pb = SpritePlayback();
    Sprite::start_animation(0.0f, *s, pb);
    // 0.35 passes frames 0 and 1 (0.3) and stops 0.05 into the last frame.
    EXPECT_FALSE(Sprite::update_animation(pb, *s, 0.35f));
    EXPECT_EQ(pb.frame, 2);
    // The rest of frame 2 is 0.25, so 0.3 ends the play. It reports true and clears PLAYING while
    // staying on the last frame.
    EXPECT_TRUE(Sprite::update_animation(pb, *s, 0.3f));
    EXPECT_EQ(pb.frame, 2);
    EXPECT_FALSE(pb.flags & SpritePlayback::PLAYING);
    EXPECT_FALSE(Sprite::update_animation(pb, *s, 0.3f));  // finishing is reported once
    // A long step ends a non-looping play at once, on the last frame.
    pb = SpritePlayback();
    Sprite::start_animation(0.0f, *s, pb);
    EXPECT_TRUE(Sprite::update_animation(pb, *s, 10.0f));
    EXPECT_EQ(pb.frame, 2);
}

TEST_F(Playback, ABackwardNonLoopingPlayEndsOnFrameZeroAndReportsItOnce) {
    Ref<Sprite> s = animation({{0.1f, 0}, {0.1f, 0}, {0.1f, 0}}, false);
    SpritePlayback pb;
    // BACKWARD is set before the start so that the start places the play on the last frame.
    pb.flags = SpritePlayback::BACKWARD;
    Sprite::start_animation(0.0f, *s, pb);
    EXPECT_EQ(pb.frame, 2);
    int finished = 0;
    // Ten steps of 0.07 far exceed the 0.3 play; the sum counts how many calls reported the end.
    for (int i = 0; i < 10; ++i) finished += Sprite::advance_animation(pb, *s, 0.07f);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(pb.frame, 0);
    EXPECT_EQ(pb.flags & SpritePlayback::PLAYING, 0);
    EXPECT_NE(pb.flags & SpritePlayback::BACKWARD, 0);
}

TEST_F(Playback, AStartOffsetThatEndsThePlayKeepsItPlaying) {
    Ref<Sprite> s = animation({{0.1f, 0}, {0.1f, 0}}, false);
    SpritePlayback pb;
    // An offset of 0.15 into two 0.1 frames lands on frame 1.
    Sprite::start_animation(0.15f, *s, pb);
    EXPECT_EQ(pb.frame, 1);
    // An offset of 5.0, past the 0.2 total, still leaves the play marked as playing.
    Sprite::start_animation(5.0f, *s, pb);
    EXPECT_NE(pb.flags & SpritePlayback::PLAYING, 0);
    // Looping chosen by the caller wins over the sprite's own.
    pb = SpritePlayback();
    pb.flags = SpritePlayback::LOOP_CHOSEN | SpritePlayback::LOOPING;
    Sprite::start_animation(0.0f, *s, pb);
    EXPECT_NE(pb.flags & SpritePlayback::LOOPING, 0);
}

TEST_F(Playback, RandomDurationsFollowTheEngineGenerator) {
    Ref<Sprite> s = animation({{0.1f, 0.2f}, {0.05f, 0}}, true);
    g_app->random.seed_words(11, 22, 33, 44);
    // The copy shares the seeded state, so each of its outputs predicts the draw behind each
    // engine duration.
    Xorshift128 copy = g_app->random;
    for (int i = 0; i < 20; ++i) {
        // The expected draw is the base duration plus the range times a unit float, so it falls
        // within 0.1 to 0.3.
        const float expected = 0.1f + 0.2f * random_output_to_unit_float(copy.next());
        const float d = s->get_frame_duration(0);
        EXPECT_FLOAT_EQ(d, expected) << i;
        EXPECT_GE(d, 0.1f);
        EXPECT_LE(d, 0.3f + 1e-6f);
    }
    EXPECT_FLOAT_EQ(s->get_frame_duration(1), 0.05f);
    // The copy advanced 20 times to match the 20 ranged draws, so equal state shows the fixed
    // frame drew nothing.
    EXPECT_EQ(g_app->random.x, copy.x);  // a fixed duration draws nothing
}

TEST_F(Playback, PlaysAtHugeSpeedsEnd) {
    const struct {
        std::vector<std::pair<float, float>> frames;
        float step;
    } cases[] = {
        {{{0.1f, 0}, {0.2f, 0}}, 1e30f},
        {{{1e-30f, 0}, {1e-30f, 0}}, 1e10f},
        {{{0.0f, 0}, {0.0f, 0}}, 1.0f},
        {{{0.01f, 0.5f}, {0.02f, 0.1f}}, 3e38f},
        {{{0.1f, 0}, {0.1f, 0}}, std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : cases) {
        Ref<Sprite> s = animation(c.frames, true);
        SpritePlayback pb;
        Sprite::start_animation(0.0f, *s, pb);
        Sprite::update_animation(pb, *s, c.step);
        Sprite::advance_animation(pb, *s, c.step);
        EXPECT_NE(pb.flags & SpritePlayback::PLAYING, 0) << c.step;
        EXPECT_GE(pb.frame, 0);
        EXPECT_LT(pb.frame, int(c.frames.size()));
    }
}

TEST_F(Playback, StaticSpritesAreOneTimer) {
    Ref<Sprite> s = frame_sprite(4, 4);
    s->duration = 0.5f;
    SpritePlayback pb;
    Sprite::start_animation(0.0f, *s, pb);
    EXPECT_FALSE(Sprite::update_animation(pb, *s, 0.3f));
    EXPECT_TRUE(Sprite::update_animation(pb, *s, 0.3f));
    s->loop = true;
    Sprite::start_animation(0.0f, *s, pb);
    EXPECT_FALSE(Sprite::update_animation(pb, *s, 0.7f));
    // When looping, a 0.7 step restarts the timer at the full 0.5 instead of keeping the 0.2
    // surplus.
    EXPECT_FLOAT_EQ(pb.time_left, 0.5f);  // the excess is dropped
}

TEST(SpriteHits, CirclesAndRectanglesUnderATransform) {
    CollisionShape circle;
    circle.kind = CollisionShape::CIRCLE;
    circle.center_x = 2;
    circle.radius = 3;
    Affine2d t = Affine2d::scale(10, 10);  // moves the centre, not the radius
    t.translation = Vec2(100, 0);
    // Scale 10 moves the centre from x 2 to 20, plus 100, giving 120. The radius of 3 is unscaled,
    // so 123 is on the edge and hits.
    EXPECT_TRUE(Sprite::test_circle_hit(t, circle, Vec2(120, 0)));
    EXPECT_TRUE(Sprite::test_circle_hit(t, circle, Vec2(123, 0)));
    EXPECT_FALSE(Sprite::test_circle_hit(t, circle, Vec2(124, 0)));

    CollisionShape rect;
    rect.kind = CollisionShape::RECTANGLE;
    rect.center_x = 5;
    rect.center_y = 5;
    rect.offset_x = -2;
    rect.offset_y = -1;
    rect.width = 4;
    rect.height = 2;
    Affine2d move;
    // The rect's top-left is centre (5, 5) plus the move (10, 10) plus offsets (-2, -1), giving
    // (13, 14), and it spans 4 x 2 to (17, 16).
    move.translation = Vec2(10, 10);
    const struct {
        Vec2 p;
        bool hit;
    } points[] = {{{13, 14}, true}, {{16.99f, 15.99f}, true}, {{17, 15}, false}, {{13, 16}, false}, {{12.9f, 14}, false}};
    for (const auto& p : points) EXPECT_EQ(Sprite::test_rect_hit(rect, move, p.p), p.hit) << p.p.x << "," << p.p.y;
}

// Fixture that records every flushed quad as four vertices in order through the batch observer, so
// tests can read emitted geometry directly.
class Emit : public test::ScriptFixture, public QuadBatchObserver {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        // The batch is put into plain memory mode and the fixture is set as observer before any
        // begin, so every flush reaches on_flush.
        batch.use_plain_memory(true);
        batch.set_observer(this);
    }
    void on_flush(const Texture*, int quad_count, const QuadVertex* v) override {
        vertices.insert(vertices.end(), v, v + 4 * quad_count);
    }
    QuadBatch batch;
    std::vector<QuadVertex> vertices;
};

TEST_F(Emit, SpritesEmitTheirCornersAroundThePivot) {
    Ref<Sprite> s = frame_sprite(10, 6);
    s->pivot = Vec2(2, 1);
    s->color = Color(0.5f, 0.5f, 0.5f, 0.5f);
    Ref<Sprite> anim = animation({{0.1f, 0}}, true);
    anim->frames[0].sprite = s;
    Affine2d move;
    move.translation = Vec2(100, 50);
    batch.begin();
    // The 10 x 6 sprite with pivot (2, 1) moved by (100, 50) spans x 98 to 108 and y 49 to 55.
    s->emit_quad(batch, move, 0x11223344u);
    // The animated sprite's only frame is s, so this quad repeats the first one.
    anim->emit_quad(batch, move, 0x11223344u);  // draws its first frame
    s->emit_tinted_quad(batch, Color(1, 0, 0, 1), move);
    s->emit_scaled_quad(batch, Color(), Vec2(5, 5), Vec2(2, 3), Affine2d::identity());
    s->emit_stretched_quad(batch, Color(), Vec2(5, 5), Vec2(2, 3), Affine2d::identity());
    s->hidden = true;
    // A hidden sprite emits nothing, so five quads give the 20 vertices.
    s->emit_quad(batch, move, 0x11223344u);
    batch.end();
    ASSERT_EQ(vertices.size(), 20u);
    // Right-top, left-top, right-bottom, left-bottom.
    EXPECT_FLOAT_EQ(vertices[0].x, 108);
    EXPECT_FLOAT_EQ(vertices[0].y, 49);
    EXPECT_FLOAT_EQ(vertices[3].x, 98);
    EXPECT_FLOAT_EQ(vertices[3].y, 55);
    EXPECT_FLOAT_EQ(vertices[0].u, 1);
    EXPECT_FLOAT_EQ(vertices[0].v, 0);
    EXPECT_FLOAT_EQ(vertices[3].u, 0);
    EXPECT_FLOAT_EQ(vertices[3].v, 1);
    EXPECT_EQ(vertices[0].color, 0x11223344u);
    EXPECT_FLOAT_EQ(vertices[4].x, 108);
    // The red tint times the sprite colour 0.5 gives (0.5, 0, 0, 0.5) on the third quad, vertices
    // 8 to 11.
    EXPECT_EQ(vertices[8].color, Color(0.5f, 0, 0, 0.5f).pack());
    // Scaled: (5 - 2 x 2, 5 - 1 x 3) to that + (20, 18).
    EXPECT_FLOAT_EQ(vertices[13].x, 1);
    EXPECT_FLOAT_EQ(vertices[13].y, 2);
    EXPECT_FLOAT_EQ(vertices[14].x, 21);
    EXPECT_FLOAT_EQ(vertices[14].y, 20);
    // Stretched ignores the pivot.
    EXPECT_FLOAT_EQ(vertices[17].x, 5);
    EXPECT_FLOAT_EQ(vertices[18].x, 25);
    EXPECT_FLOAT_EQ(vertices[18].y, 23);
}

}  // namespace
}  // namespace me
