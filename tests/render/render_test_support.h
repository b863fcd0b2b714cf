// Helpers for the renderer tests: a recording GL call table (no driver
// needed), a real GL context under X with an initialised renderer, pixel
// read-back, and test-only drawing. The engine's only draw call belongs to
// the quad batch; the draws here exist for the tests alone.
#pragma once
#include <GL/glew.h>
#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "render/gl_calls.h"
#include "render/quad_batch.h"
#include "render/renderer.h"
#include "support/scoped_global.h"
#include "support/script_fixture.h"

namespace me::test {

// Replaces the GL call table with one that records the calls of the state,
// bind, matrix, clear and frame-buffer groups as text ("Enable(GL_BLEND)",
// "DepthFunc(GL_LEQUAL)", ...) and, when `forward` is set, passes them on to
// the driver. The previous table comes back at destruction.
class GlRecorder {
public:
    explicit GlRecorder(bool forward);
    ~GlRecorder();
    GlRecorder(const GlRecorder&) = delete;
    GlRecorder& operator=(const GlRecorder&) = delete;

    // The calls since the last take(), then starts over.
    std::vector<std::string> take();
    // All the calls since the last take(), joined with "; ".
    std::string take_joined();

private:
    GlCalls saved_;
};

// A script environment and a renderer initialised over the recorder only
// (no GL context): for tests of which calls the renderer makes.
class RecordingRendererFixture : public ScriptFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<GlRecorder> gl;
    std::unique_ptr<Renderer> renderer;
};

// A real window and GL context (compatibility profile) under X, GLEW started
// and a renderer initialised. Skips when no display can be opened.
class GlFixture : public ScriptFixture {
protected:
    static constexpr int k_width = 200;
    static constexpr int k_height = 100;
    void SetUp() override;
    void TearDown() override;

    struct Rgba {
        int r, g, b, a;
    };
    // The colour of one pixel of the bound read buffer (y from the bottom).
    static Rgba pixel(int x, int y);
    static std::string to_string(const Rgba& c);
    // All pixels of a rectangle, as bytes.
    static std::vector<unsigned char> read_rect(int x, int y, int w, int h);

    // Writes `text` to `name` in the working directory.
    void write_file(const std::string& name, const std::string& text);
    // Defines the bitmap font "blocks" (and its texture, nearest filtering,
    // no mipmaps) from files written under data/fonts: on a 40 x 20 page (a
    // 64 x 32 texture), 'A' is a white 8 x 8 block at (2, 2) drawn 1 right
    // and 2 down of the pen, 'B' a green one at (24, 10) drawn 2 down; both
    // advance 10, the space 4, and lines are 12 apart (base 10).
    void define_block_font();

    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::unique_ptr<Renderer> renderer;

private:
    // Set once the script environment is up, so a test skipped for want of a
    // display tears down nothing it never built.
    bool script_ready_ = false;
};

// A GlFixture whose quad batch is the engine's (`g_quad_batch`, put back at
// the end), for tests that draw through scenes, widgets or clips.
class BatchGlFixture : public GlFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    QuadBatch batch;

private:
    std::unique_ptr<ScopedGlobal<QuadBatch>> engine_batch_;
};

}  // namespace me::test
