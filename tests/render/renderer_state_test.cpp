// Which GL calls the renderer makes: render-state changes by difference,
// interning, the bind caches, clearing and the frame's window binds, and the
// camera's viewport. Recorded through the GL call table, without a driver.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/camera.h"
#include "render/render_state.h"
#include "render/shader.h"
#include "render/vertex_buffer.h"
#include "render/vertex_geometry.h"
#include "render/view2d.h"
#include "render_test_support.h"

namespace me {
namespace {

using test::RecordingRendererFixture;

class RendererCalls : public RecordingRendererFixture {};

// One transition: the depth bits, cull mode and blend mode of the state made current first and of
// the next, with the exact calls expected for the second.
struct StateChange {
    uint32_t from_depth, from_cull;
    int from_blend;
    uint32_t to_depth, to_cull;
    int to_blend;
    const char* calls;
};

TEST_F(RendererCalls, StateChangeIssuesOnlyTheCallsForWhatDiffers) {
    const uint32_t k_less_w = RenderState::DEPTH_LESS | RenderState::DEPTH_WRITE;
    const uint32_t k_lequal_w = RenderState::DEPTH_LEQUAL | RenderState::DEPTH_WRITE;
    // Reading the rows: cull 1 gives CullFace(GL_BACK) and 2 GL_FRONT. Moving between two blending
    // modes (3 to 4) re-issues only BlendFunc. Dropping DEPTH_LESS while keeping DEPTH_WRITE
    // disables the test without touching the mask. A state set against itself (2 to 2) issues
    // nothing.
    const StateChange cases[] = {
        {0, 0, 0, 0, 0, 3, "Enable(GL_BLEND); BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA)"},
        {0, 0, 3, 0, 0, 0, "Disable(GL_BLEND)"},
        {0, 0, 3, 0, 0, 4, "BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA)"},
        {k_less_w, 0, 0, k_lequal_w, 0, 0, "DepthFunc(GL_LEQUAL)"},
        {0, 0, 0, k_less_w, 0, 0, "Enable(GL_DEPTH_TEST); DepthFunc(GL_LESS); DepthMask(1)"},
        {k_less_w, 0, 0, RenderState::DEPTH_WRITE, 0, 0, "Disable(GL_DEPTH_TEST)"},
        {k_less_w, 0, 0, RenderState::DEPTH_LESS, 0, 0, "DepthMask(0)"},
        {0, 0, 0, 0, 1, 0, "Enable(GL_CULL_FACE); CullFace(GL_BACK)"},
        {0, 1, 0, 0, 2, 0, "CullFace(GL_FRONT)"},
        {0, 2, 0, 0, 0, 0, "Disable(GL_CULL_FACE)"},
        {k_less_w, 1, 0, 0, 0, 1,
         "Disable(GL_DEPTH_TEST); DepthMask(0); Disable(GL_CULL_FACE); Enable(GL_BLEND); BlendFunc(GL_ONE, GL_ONE)"},
        {0, 0, 5, 0, 0, 6, "BlendFunc(GL_DST_COLOR, GL_ONE)"},
        {0, 0, 2, 0, 0, 2, ""},
    };
    for (const StateChange& c : cases) {
        RenderState* from = renderer->get_render_state(c.from_depth, c.from_cull, c.from_blend);
        RenderState* to = renderer->get_render_state(c.to_depth, c.to_cull, c.to_blend);
        renderer->set_render_state(from);
        // Making `from` current first and then discarding its calls leaves only the difference to
        // `to` in the recording.
        gl->take();
        renderer->set_render_state(to);
        EXPECT_EQ(gl->take_joined(), c.calls) << c.from_depth << "/" << c.from_cull << "/" << c.from_blend << " -> "
                                              << c.to_depth << "/" << c.to_cull << "/" << c.to_blend;
        EXPECT_EQ(renderer->current_render_state(), to);
    }
}

TEST_F(RendererCalls, InitLeavesTheDefaultStateCurrentAfterApplyingItInFull) {
    // The fixture's recorder is still the installed call table, so the fresh renderer's init is
    // recorded too.
    test::GlRecorder* recorder = gl.get();
    Renderer fresh;
    fresh.init();
    const std::string calls = recorder->take_joined();
    // The four calls in a row show the default state applied in full: depth test, mask, culling
    // and blending are all set explicitly rather than by difference.
    EXPECT_NE(calls.find("Disable(GL_DEPTH_TEST); DepthMask(0); Disable(GL_CULL_FACE); Disable(GL_BLEND)"),
              std::string::npos)
        << calls;
    RenderState* current = fresh.current_render_state();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current, fresh.default_render_state());
    EXPECT_EQ(current->depth, 0u);
    EXPECT_EQ(current->cull, 0u);
    EXPECT_FALSE(current->blending());
    // Besides the default, init prepares the frame state (DEPTH_LESS with write, cull 1) and the
    // clear state (write only, since GL clears depth only while the depth mask is on).
    EXPECT_EQ(fresh.frame_render_state()->depth, RenderState::DEPTH_LESS | RenderState::DEPTH_WRITE);
    EXPECT_EQ(fresh.frame_render_state()->cull, 1u);
    EXPECT_EQ(fresh.clear_render_state()->depth, static_cast<uint32_t>(RenderState::DEPTH_WRITE));
    // The fixed shader is built and valid.
    ASSERT_NE(fresh.fixed_shader(), nullptr);
    EXPECT_TRUE(fresh.fixed_shader()->is_loaded());
    EXPECT_EQ(fresh.fixed_shader()->attribute_count, 3);
    EXPECT_EQ(fresh.fixed_shader()->sampler_count, 1);
    EXPECT_EQ(fresh.fixed_shader()->samplers[0].type, SHADER_TYPE_TEXTURE | 4u);
}

TEST_F(RendererCalls, StatesAreInternedOnceAndBlendModesMapToFactors) {
    RenderState* a = renderer->get_render_state(0, 0, 3);
    EXPECT_EQ(renderer->get_render_state(0, 0, 3), a);
    EXPECT_EQ(a->blend_src, static_cast<GLenum>(GL_SRC_ALPHA));
    EXPECT_EQ(a->blend_dst, static_cast<GLenum>(GL_ONE_MINUS_SRC_ALPHA));
    // An all-zero request returns the very state init made the default, not a new slot.
    EXPECT_EQ(renderer->get_render_state(0, 0, 0), renderer->default_render_state());
    // An unknown mode keeps the factors of a fresh state: blending off.
    EXPECT_EQ(renderer->get_render_state(0, 0, 99), renderer->default_render_state());
    // `a` was the newest state interned, so its index is the last in use; indexes are positions in
    // the table.
    EXPECT_EQ(a->index, renderer->render_state_count() - 1);
}

TEST_F(RendererCalls, FullStateTableHandsBackTheFirstSlot) {
    int asked = 0;
    // Each new cull value makes a distinct state, filling the table up to k_max_render_states
    // without an overflow message.
    for (uint32_t cull = 100; renderer->render_state_count() < Renderer::k_max_render_states; ++cull, ++asked)
        renderer->get_render_state(0, cull, 0);
    EXPECT_EQ(new_log().find("Too many render states"), std::string::npos);
    // One more distinct state finds no room: it gets the state in slot 0, the count does not grow,
    // and a message is logged.
    RenderState* overflow = renderer->get_render_state(0, 5000, 0);
    EXPECT_EQ(overflow->index, 0);
    EXPECT_EQ(renderer->render_state_count(), Renderer::k_max_render_states);
    EXPECT_NE(new_log().find("Too many render states"), std::string::npos);
}

TEST_F(RendererCalls, FullLayoutTableHandsBackTheFirstSlot) {
    VertexLayout layout;
    // Each offset gives a distinct layout; offset i is expected to land in slot i, as the lookup
    // of offset 3 below relies on.
    for (int i = 0; renderer->vertex_layout_count() < Renderer::k_max_vertex_layouts; ++i) {
        layout.slots[0].offset = i;
        renderer->intern_vertex_layout(layout);
    }
    layout.slots[0].offset = 100000;
    VertexLayout* overflow = renderer->intern_vertex_layout(layout);
    EXPECT_EQ(overflow->index, 0);
    EXPECT_NE(new_log().find("Too many vertex layouts"), std::string::npos);
    layout.slots[0].offset = 3;
    // A layout already interned is still found at its own slot once the table is full.
    EXPECT_EQ(renderer->intern_vertex_layout(layout)->index, 3);
}

TEST_F(RendererCalls, ClearSwitchesToTheClearStateAndClearsEveryBuffer) {
    // Depth test, culling and blending all on here, so every group has to change when clear
    // switches away.
    renderer->set_render_state(renderer->get_render_state(RenderState::DEPTH_LESS, 1, 3));
    gl->take();
    renderer->clear_color[0] = 0.25f;
    renderer->clear();
    // DepthMask(1) appears because the earlier state lacked DEPTH_WRITE; the colour channels not
    // set here are expected as 0, 0 and 1.
    EXPECT_EQ(gl->take_joined(),
              "Disable(GL_DEPTH_TEST); DepthMask(1); Disable(GL_CULL_FACE); Disable(GL_BLEND); "
              "ClearColor(0.25, 0, 0, 1); Clear(0x4700)");
    EXPECT_EQ(renderer->current_render_state(), renderer->clear_render_state());
}

// One frame: whether clearing is on, how many window binds drawers add, and the Clear calls and
// frame_buffer_binds expected after end_frame.
struct FrameCase {
    bool clear_on;
    int extra_binds;  // window binds made by drawers during the frame
    int clears;
    int binds_after;
};

TEST_F(RendererCalls, WindowFrameBufferClearsAtTheFirstBindOfAFrameOnly) {
    // Per the rows, a frame clears once when clearing is on whatever the binds, and the bind count
    // ends at the larger of 1 and the drawers' binds.
    const FrameCase cases[] = {
        {true, 0, 1, 1},
        {false, 0, 0, 1},
        {true, 1, 1, 1},
        {true, 2, 1, 2},
        {false, 2, 0, 2},
    };
    for (const FrameCase& c : cases) {
        renderer->clear_screen = c.clear_on;
        renderer->begin_frame();
        for (int i = 0; i < c.extra_binds; ++i) renderer->bind_window_frame_buffer();
        renderer->end_frame();
        int clears = 0;
        // Only calls beginning with "Clear(" are counted; rfind at position 0 is a prefix test, so
        // ClearColor is excluded.
        for (const std::string& call : gl->take())
            if (call.rfind("Clear(", 0) == 0) ++clears;
        EXPECT_EQ(clears, c.clears) << c.clear_on << " " << c.extra_binds;
        EXPECT_EQ(renderer->frame_buffer_binds, c.binds_after) << c.clear_on << " " << c.extra_binds;
    }
}

TEST_F(RendererCalls, BeginFrameRestoresTheFrameStateAndRollsTheCounters) {
    // Setting both counters first shows begin_frame moving this frame's triangles into
    // triangles_last_frame and zeroing the bind count.
    renderer->triangles_this_frame = 42;
    renderer->frame_buffer_binds = 3;
    renderer->begin_frame();
    EXPECT_EQ(gl->take_joined(), "Enable(GL_DEPTH_TEST); DepthFunc(GL_LESS); DepthMask(1); Enable(GL_CULL_FACE); "
                                 "CullFace(GL_BACK)");
    EXPECT_EQ(renderer->current_render_state(), renderer->frame_render_state());
    EXPECT_EQ(renderer->triangles_last_frame, 42);
    EXPECT_EQ(renderer->triangles_this_frame, 0);
    EXPECT_EQ(renderer->frame_buffer_binds, 0);
    // A second begin_frame finds the frame state already current and records nothing.
    renderer->begin_frame();
    EXPECT_EQ(gl->take_joined(), "");
}

TEST_F(RendererCalls, ShaderBindsCallTheProgramOnlyWhenGlslIsInvolved) {
    Shader glsl_a, glsl_b;
    glsl_a.kind = glsl_b.kind = Shader::KIND_GLSL;
    glsl_a.program = 7;
    glsl_b.program = 9;
    Shader* fixed = renderer->fixed_shader();
    // At the start no GLSL program is in use, so binding the fixed shader records nothing.
    renderer->bind_shader(fixed);
    EXPECT_EQ(gl->take_joined(), "");
    renderer->bind_shader(&glsl_a);
    // The repeated bind of the same program is dropped: only one UseProgramObject(7) is expected.
    renderer->bind_shader(&glsl_a);
    EXPECT_EQ(gl->take_joined(), "UseProgramObject(7)");
    renderer->bind_shader(&glsl_b);
    EXPECT_EQ(gl->take_joined(), "UseProgramObject(9)");
    // Leaving GLSL for the fixed shader or for null issues UseProgramObject(0); null after the
    // fixed shader issues nothing.
    renderer->bind_shader(fixed);
    EXPECT_EQ(gl->take_joined(), "UseProgramObject(0)");
    renderer->bind_shader(nullptr);
    EXPECT_EQ(gl->take_joined(), "");
    renderer->bind_shader(&glsl_a);
    gl->take();
    renderer->bind_shader(nullptr);
    EXPECT_EQ(gl->take_joined(), "UseProgramObject(0)");
    // The names 7 and 9 were never created by GL; they are zeroed before the shaders go out of
    // scope.
    glsl_a.program = glsl_b.program = 0;
}

TEST_F(RendererCalls, VertexBufferBindsCompareGlNames) {
    VertexBuffer a, b, client;
    a.gl_name = 5;
    b.gl_name = 6;
    renderer->bind_vertex_buffer(&a);
    renderer->bind_vertex_buffer(&a);
    EXPECT_EQ(gl->take_joined(), "BindBuffer(GL_ARRAY_BUFFER, 5)");
    renderer->bind_vertex_buffer(&b);
    EXPECT_EQ(gl->take_joined(), "BindBuffer(GL_ARRAY_BUFFER, 6)");
    // `client` keeps its default name, so the comparison (6 against 0) emits BindBuffer with 0,
    // while the cache remembers the object itself.
    renderer->bind_vertex_buffer(&client);
    EXPECT_EQ(gl->take_joined(), "BindBuffer(GL_ARRAY_BUFFER, 0)");
    EXPECT_EQ(renderer->current_vertex_buffer(), &client);
    // With the client buffer current the bound name is already 0, so unbinding records nothing.
    renderer->unbind_vertex_buffer();
    EXPECT_EQ(gl->take_joined(), "");
    renderer->bind_vertex_buffer(&a);
    gl->take();
    renderer->unbind_vertex_buffer();
    EXPECT_EQ(gl->take_joined(), "BindBuffer(GL_ARRAY_BUFFER, 0)");
    a.gl_name = b.gl_name = 0;
}

TEST_F(RendererCalls, UnbindTextureClearsEveryUnitAndTargetItHolds) {
    // The two ints serve only as distinct texture identities; 11 and 12 are the GL names passed
    // along.
    int texture = 0, other = 0;
    // Unit 0 needs no ActiveTexture call, being the active unit at the start; the repeated bind to
    // unit 3 below is dropped.
    renderer->bind_texture(0, GL_TEXTURE_2D, &texture, 11);
    renderer->bind_texture(2, GL_TEXTURE_2D, &other, 12);
    renderer->bind_texture(3, GL_TEXTURE_CUBE_MAP, &texture, 11);
    renderer->bind_texture(3, GL_TEXTURE_CUBE_MAP, &texture, 11);
    EXPECT_EQ(gl->take_joined(),
              "BindTexture(GL_TEXTURE_2D, 11); ActiveTexture(GL_TEXTURE2); BindTexture(GL_TEXTURE_2D, 12); "
              "ActiveTexture(GL_TEXTURE3); BindTexture(GL_TEXTURE_CUBE_MAP, 11)");
    // Unbinding visits the units holding this texture (0 and 3), activating each before binding 0
    // to its target, and leaves unit 2's other texture in place.
    renderer->unbind_texture(&texture);
    EXPECT_EQ(gl->take_joined(),
              "ActiveTexture(GL_TEXTURE0); BindTexture(GL_TEXTURE_2D, 0); ActiveTexture(GL_TEXTURE3); "
              "BindTexture(GL_TEXTURE_CUBE_MAP, 0)");
    EXPECT_EQ(renderer->bound_texture(0, GL_TEXTURE_2D), nullptr);
    EXPECT_EQ(renderer->bound_texture(2, GL_TEXTURE_2D), &other);
    renderer->unbind_texture(&texture);
    EXPECT_EQ(gl->take_joined(), "");
}

// A 2D view's viewport rectangle in float pixels measured from the top, the screen height, and the
// Viewport call expected.
struct ViewportCase {
    float x, y, w, h;
    int screen_height;
    const char* viewport;
};

TEST_F(RendererCalls, SetCameraLoadsTheMatricesAndPlacesTheViewportFromTheTop) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each component is truncated to an int and y flips to the bottom: in row two 10.7 gives 10,
    // 100.5 gives 100, 50.5 gives 50, and y becomes 480 - 20 - 50 = 410.
    const ViewportCase cases[] = {
        {0, 0, 320, 240, 480, "Viewport(0, 240, 320, 240)"},
        {10.7f, 20.9f, 100.5f, 50.5f, 480, "Viewport(10, 410, 100, 50)"},
        {0, 32, 1280, 960, 1024, "Viewport(0, 32, 1280, 960)"},
        // Sizes that are not finite are held at the limits instead of
        // converting out of range.
        {nan, nan, nan, nan, 100, "Viewport(0, 100, 0, 0)"},
        {0, -inf, inf, 10, 100, "Viewport(0, 2147483647, 2147483647, 10)"},
        {0, 0, -5, -5, 100, "Viewport(0, 100, 0, 0)"},
    };
    for (const ViewportCase& c : cases) {
        View2d view;
        view.set_viewport_position(c.x, c.y);
        view.set_viewport_size(c.w, c.h);
        view.set_canvas_size(320, 240);
        // Every view loads a y-flipped projection, multiplies in its own projection and loads its
        // view matrix before setting the viewport.
        renderer->set_camera(view, c.screen_height);
        EXPECT_EQ(gl->take_joined(),
                  std::string("MatrixMode(GL_PROJECTION); LoadIdentity; Scalef(1, -1, 1); MultMatrixf; "
                              "MatrixMode(GL_MODELVIEW); LoadMatrixf; ") +
                      c.viewport)
            << c.x << "," << c.y << "," << c.w << "," << c.h;
    }
    // The last row's width of -5 was held at 0, while the canvas keeps the 320 set in every row.
    EXPECT_EQ(renderer->viewport_width(), 0);
    EXPECT_EQ(renderer->canvas_width(), 320.0f);

    // A camera goes through the same steps.
    Camera camera;
    camera.set_viewport_position(10, 20);
    camera.set_viewport_size(300, 200);
    camera.set_canvas_size(40, 30);
    // 480 - 20 - 200 = 260 gives the bottom-based y.
    renderer->set_camera(camera, 480);
    EXPECT_EQ(gl->take_joined(), "MatrixMode(GL_PROJECTION); LoadIdentity; Scalef(1, -1, 1); MultMatrixf; "
                                 "MatrixMode(GL_MODELVIEW); LoadMatrixf; Viewport(10, 260, 300, 200)");
    EXPECT_EQ(renderer->viewport_width(), 300);
    EXPECT_EQ(renderer->canvas_width(), 40.0f);
}

}  // namespace
}  // namespace me
