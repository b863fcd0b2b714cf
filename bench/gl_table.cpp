// The GL call table's own cost per call: calls through `g_gl` as
// bind_gl_entry_points fills it from GLEW's pointers, here planted with
// functions that do nothing (no context needed), so the figure is the
// table's way to the driver and not the driver's work. When the entries
// were thunks that called GLEW's pointer, a call cost about 2.3 ns on the
// machine where the one-pointer table measured 1.5 ns.
#include <benchmark/benchmark.h>

#include "render/gl_calls.h"

namespace {

void planted_bind_buffer(GLenum, GLuint) {}
void planted_active_texture(GLenum) {}
void planted_bind_framebuffer(GLenum, GLuint) {}
void planted_enable_attribute(GLuint) {}

// GLEW's pointers for the calls of the loop, planted for the driver's
// table's life and given back after.
struct PlantedDriver {
    PFNGLBINDBUFFERPROC bind_buffer = glBindBuffer;
    PFNGLACTIVETEXTUREPROC active_texture = glActiveTexture;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = glBindFramebuffer;
    PFNGLENABLEVERTEXATTRIBARRAYPROC enable_attribute = glEnableVertexAttribArray;
    PlantedDriver() {
        glBindBuffer = planted_bind_buffer;
        glActiveTexture = planted_active_texture;
        glBindFramebuffer = planted_bind_framebuffer;
        glEnableVertexAttribArray = planted_enable_attribute;
        me::bind_gl_entry_points(me::GlCoreEntryPoints());
    }
    ~PlantedDriver() {
        glBindBuffer = bind_buffer;
        glActiveTexture = active_texture;
        glBindFramebuffer = bind_framebuffer;
        glEnableVertexAttribArray = enable_attribute;
        me::bind_gl_entry_points(me::GlCoreEntryPoints());
    }
};

// 256 calls a pass: four entries, 64 times each.
void BM_TableCalls256(benchmark::State& state) {
    PlantedDriver planted;
    for (auto _ : state) {
        for (GLuint i = 0; i < 64; ++i) {
            me::g_gl.BindBuffer(GL_ARRAY_BUFFER, i);
            me::g_gl.ActiveTexture(GL_TEXTURE0 + (i & 3));
            me::g_gl.BindFramebuffer(GL_FRAMEBUFFER, i);
            me::g_gl.EnableVertexAttribArray(i & 3);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_TableCalls256);

}  // namespace

BENCHMARK_MAIN();
