// The renderer's own cost of state changes, with GL calls that do nothing:
// switching between interned render states (the comparison and the calls of
// what differs), redundant switches (one pointer comparison), interning a
// state when the table is nearly full (a linear scan), and redundant binds of
// a shader and a vertex buffer.
#include <benchmark/benchmark.h>

#include "render/gl_calls.h"
#include "render/render_state.h"
#include "render/renderer.h"
#include "render/shader.h"
#include "render/vertex_buffer.h"

namespace {

// A renderer over a GL table whose calls do nothing.
struct QuietRenderer {
    me::GlCalls saved = me::g_gl;
    me::Renderer* renderer = nullptr;
    QuietRenderer() {
        me::GlCalls t = me::g_gl;
        t.Enable = t.Disable = [](GLenum) {};
        t.DepthFunc = t.CullFace = t.FrontFace = t.ShadeModel = [](GLenum) {};
        t.DepthMask = [](GLboolean) {};
        t.BlendFunc = [](GLenum, GLenum) {};
        t.UseProgramObject = [](GLhandleARB) {};
        t.BindBuffer = [](GLenum, GLuint) {};
        me::g_gl = t;
        renderer = new me::Renderer();
        renderer->init();
    }
    ~QuietRenderer() {
        delete renderer;
        me::g_gl = saved;
    }
};

void BM_SwitchBetweenTwoStates(benchmark::State& state) {
    QuietRenderer q;
    me::RenderState* a = q.renderer->get_render_state(me::RenderState::DEPTH_LESS | me::RenderState::DEPTH_WRITE, 1, 0);
    me::RenderState* b = q.renderer->get_render_state(0, 0, me::RenderState::BLEND_PREMULTIPLIED);
    for (auto _ : state) {
        q.renderer->set_render_state(a);
        q.renderer->set_render_state(b);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SwitchBetweenTwoStates);

void BM_RedundantStateSwitch(benchmark::State& state) {
    QuietRenderer q;
    me::RenderState* a = q.renderer->get_render_state(0, 0, me::RenderState::BLEND_PREMULTIPLIED);
    q.renderer->set_render_state(a);
    for (auto _ : state) {
        q.renderer->set_render_state(a);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RedundantStateSwitch);

void BM_InternInANearlyFullTable(benchmark::State& state) {
    QuietRenderer q;
    for (uint32_t cull = 100; q.renderer->render_state_count() < me::Renderer::k_max_render_states; ++cull)
        q.renderer->get_render_state(0, cull, 0);
    const uint32_t last_cull = 100 + me::Renderer::k_max_render_states - 5;  // found near the end
    for (auto _ : state) benchmark::DoNotOptimize(q.renderer->get_render_state(0, last_cull, 0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InternInANearlyFullTable);

void BM_RedundantShaderAndBufferBinds(benchmark::State& state) {
    QuietRenderer q;
    me::Shader* fixed = q.renderer->fixed_shader();
    me::VertexBuffer buffer;
    buffer.gl_name = 1;
    for (auto _ : state) {
        q.renderer->bind_shader(fixed);
        q.renderer->bind_vertex_buffer(&buffer);
        benchmark::ClobberMemory();
    }
    q.renderer->unbind_vertex_buffer();
    buffer.gl_name = 0;
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_RedundantShaderAndBufferBinds);

}  // namespace

BENCHMARK_MAIN();
