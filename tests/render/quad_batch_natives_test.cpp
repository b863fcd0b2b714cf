// The "QuadBatch" script table: passes, sprites by name and argument errors,
// with the batch on plain memory and its flushes observed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/quad_batch.h"
#include "render/sprite.h"
#include "render_test_support.h"

namespace me {
namespace {

// The fixture is also the batch's observer; SetUp puts its own batch in g_quad_batch so the script
// natives draw into it and every flushed quad lands in vertices.
class QuadBatchNatives : public test::GlFixture, public QuadBatchObserver {
protected:
    void SetUp() override {
        GlFixture::SetUp();
        if (IsSkipped()) return;
        // Plain memory keeps the quads out of GL buffers, and the observer receives each flushed
        // run.
        batch.use_plain_memory(true);
        batch.set_observer(this);
        // The engine's batch is kept here and put back in TearDown.
        saved = g_quad_batch;
        g_quad_batch = &batch;
        // The view's viewport and canvas are both 200 x 100, the view that begin takes in the
        // tests.
        ok("view <- View2d(); view.set_viewport_size(200, 100); view.set_canvas_size(200, 100);");
    }
    void TearDown() override {
        g_quad_batch = saved;
        GlFixture::TearDown();
    }
    // Each quad has four vertices, so a flush of n quads adds 4n entries.
    void on_flush(const Texture*, int quads, const QuadVertex* v) override {
        vertices.insert(vertices.end(), v, v + 4 * quads);
    }
    QuadBatch batch;
    QuadBatch* saved = nullptr;
    std::vector<QuadVertex> vertices;
};

TEST_F(QuadBatchNatives, SpritesAreDrawnByNameInAPass) {
    ok("QuadBatch.begin(view);"
       "QuadBatch.draw_sprite(\"_white_\", 10, 20, 0, 5);"
       "QuadBatch.draw_sprite(\"_null_\", 10, 20);"
       "QuadBatch.draw_sprite(\"_white_\", 50, 60);"
       "QuadBatch.end();");
    // Two quads, not three: the "_null_" sprite allocates nothing, as the null texture refuses
    // quads.
    ASSERT_EQ(vertices.size(), 8u);
    // Right-top, left-top, right-bottom, left-bottom of a 5 x 5 square at (10, 20).
    EXPECT_FLOAT_EQ(vertices[0].x, 15);
    EXPECT_FLOAT_EQ(vertices[0].y, 20);
    EXPECT_FLOAT_EQ(vertices[3].x, 10);
    EXPECT_FLOAT_EQ(vertices[3].y, 25);
    EXPECT_EQ(vertices[0].color, 0xFFFFFFFFu);
    // The third call passes no size, and its left-bottom corner sits one unit below and beside
    // (50, 60), a 1 x 1 quad.
    EXPECT_FLOAT_EQ(vertices[7].x, 50);
    EXPECT_FLOAT_EQ(vertices[7].y, 61);
    // end closes the pass the script began.
    EXPECT_FALSE(batch.in_pass());
}

TEST_F(QuadBatchNatives, MisuseRaisesErrors) {
    const struct {
        const char* code;
        const char* error;
    } cases[] = {
        {"QuadBatch.draw_sprite(\"_white_\", 1, 2);", "QuadBatch.begin must come first."},
        {"QuadBatch.draw_text(\"font\", \"hi\", 1, 2);", "QuadBatch.begin must come first."},
        {"QuadBatch.begin(5);", "Expecting View2d"},
        {"QuadBatch.begin(view); QuadBatch.draw_sprite(5, 1, 2);", "Expecting string."},
        {"QuadBatch.begin(view); QuadBatch.draw_sprite(\"_white_\", \"x\", 2);", "Expecting float."},
        {"QuadBatch.begin(view); QuadBatch.draw_text(\"font\", 7, 1, 2);", "Expecting string."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run_error(c.code), c.error) << c.code;
        // end runs after each case so the next one starts with no open pass; it is accepted even
        // when the failing call left none open.
        ok("QuadBatch.end();");
    }
    // Unknown resources draw nothing.
    ok("QuadBatch.begin(view); QuadBatch.draw_sprite(\"nothing\", 1, 2); QuadBatch.draw_text(\"none\", \"x\", 1, 2);"
       "QuadBatch.end();");
    // Also shows that none of the failed cases above flushed a quad.
    EXPECT_TRUE(vertices.empty());
}

}  // namespace
}  // namespace me
