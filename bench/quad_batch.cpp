// CPU cost of the quad batch and of text layout, without GL: the batch runs
// on plain memory (nothing mapped, nothing drawn).
//
// - 1024 tinted sprite quads per pass (position, texture coordinates and
//   premultiplied colour written), next to a memcpy of the same 80 KB of
//   vertex bytes; the run ends by printing the ratio of the two, which is
//   to stay at 4 or below.
// - Layout of a 500-character paragraph with wrapping and colour codes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "median_reporter.h"
#include "render/font.h"
#include "render/quad_batch.h"
#include "render/sprite.h"

namespace {

// The sprite has no texture, which is enough here because the batch draws nothing.
me::Ref<me::Sprite> make_sprite() {
    me::Ref<me::Sprite> s(new me::Sprite());
    const float uv[4] = {0.25f, 0.5f, 0.125f, 0.25f}, px[4] = {0, 0, 16, 16};
    s->init_frame(me::Color(1, 1, 1, 1), me::Vec2(8, 8), uv, nullptr, px, false);
    return s;
}

void BM_TintedQuads1024(benchmark::State& state) {
    me::QuadBatch batch;
    batch.use_plain_memory(true);
    me::Ref<me::Sprite> sprite = make_sprite();
    // The tint is premultiplied once, before the loop.
    const me::Color tint = me::Color(1.0f, 0.5f, 0.25f, 0.5f).premultiplied();
    // One rotation serves all quads, and only the translation changes.
    me::Affine2d t = me::Affine2d::rotation(0.1f);
    for (auto _ : state) {
        batch.begin();
        // k_max_quads quads fill the batch in one pass. They lie on a grid 32 wide, 20 units
        // apart, so i = 33 lands at (20, 20).
        for (int i = 0; i < me::QuadBatch::k_max_quads; ++i) {
            t.translation = me::Vec2(float(i & 31) * 20.0f, float(i >> 5) * 20.0f);
            sprite->emit_tinted_quad(batch, tint, t);
        }
        batch.end();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * me::QuadBatch::k_max_quads);
    // The byte count equals the memcpy's, so the two byte rates compare directly.
    state.SetBytesProcessed(state.iterations() * me::QuadBatch::k_max_vertices * int64_t(sizeof(me::QuadVertex)));
}
BENCHMARK(BM_TintedQuads1024);

// The same quads with a colour packed once beforehand (what scene sprites
// pass), so the ratio shows the batch's own writing cost.
void BM_PackedColorQuads1024(benchmark::State& state) {
    me::QuadBatch batch;
    batch.use_plain_memory(true);
    me::Ref<me::Sprite> sprite = make_sprite();
    // Premultiplied and packed once, so the loop passes the packed value as it is.
    const uint32_t packed = me::Color(1.0f, 0.5f, 0.25f, 0.5f).premultiplied().pack();
    me::Affine2d t = me::Affine2d::rotation(0.1f);
    for (auto _ : state) {
        batch.begin();
        for (int i = 0; i < me::QuadBatch::k_max_quads; ++i) {
            t.translation = me::Vec2(float(i & 31) * 20.0f, float(i >> 5) * 20.0f);
            sprite->emit_quad(batch, t, packed);
        }
        batch.end();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * me::QuadBatch::k_max_quads);
    state.SetBytesProcessed(state.iterations() * me::QuadBatch::k_max_vertices * int64_t(sizeof(me::QuadVertex)));
}
BENCHMARK(BM_PackedColorQuads1024);

void BM_MemcpyQuadBytes1024(benchmark::State& state) {
    // The same size as the batch's full vertex storage.
    const size_t bytes = size_t(me::QuadBatch::k_max_vertices) * sizeof(me::QuadVertex);
    std::vector<unsigned char> from(bytes, 7), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        // Both calls keep the copy from being dropped as unused.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * me::QuadBatch::k_max_quads);
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_MemcpyQuadBytes1024);

// Glyphs 33 to 126 sit 32 to a row, 9 units apart, in rows 18 high. The space has no glyph and an
// advance of 5. The two kernings pair A with V and T with o, pairs that occur in "AVery" and
// "Tomorrow".
std::string ascii_font() {
    std::string text = "common lineHeight=18 base=14 scaleW=300 scaleH=100 pages=1\n"
                       "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=5\n";
    for (int c = 33; c < 127; ++c)
        text += "char id=" + std::to_string(c) + " x=" + std::to_string((c % 32) * 9) + " y=" +
                std::to_string((c / 32) * 18) + " width=8 height=14 xoffset=0 yoffset=2 xadvance=9\n";
    text += "kernings count=2\nkerning first=65 second=86 amount=-1\nkerning first=84 second=111 amount=-2\n";
    return text;
}

void BM_LayoutParagraph500(benchmark::State& state) {
    me::Ref<me::Font> font(new me::Font());
    const std::string file = ascii_font();
    if (!me::parse_bmfont(file.data(), file.size(), *font)) {
        state.SkipWithError("font refused");
        return;
    }
    const char* words[] = {"^1AVery", "long", "^2Tomorrow", "text", "with", "^0colours", "and", "wrapping"};
    std::vector<uint16_t> text;
    // Words are repeated until the text holds at least 500 code units. The resize then cuts it to
    // exactly 500, which may end it mid-word.
    for (int i = 0; text.size() < 500; ++i) {
        for (const char* w = words[i % 8]; *w; ++w) text.push_back(uint16_t(*w));
        text.push_back(' ');
    }
    text.resize(500);
    me::TextLayout layout;
    for (auto _ : state) {
        // Wraps at a width of 320 and centres each line. The layout object is reused from pass to
        // pass.
        me::layout_text(layout, *font, text.data(), int(text.size()), 320.0f, me::ALIGN_CENTER, 1.0f);
        benchmark::DoNotOptimize(layout.quads.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
    // The line count comes from the last pass's layout.
    state.counters["lines"] = float(layout.lines.count());
}
BENCHMARK(BM_LayoutParagraph500);

// Each benchmark's time per iteration, so the ratio can be printed at the
// end.
bool time_per_iteration(const benchmark::BenchmarkReporter::Run& r, std::string* name, double* value) {
    *name = r.run_name.function_name;
    *value = r.GetAdjustedRealTime();
    // Figures are kept under the function name, so every run of one function writes the same
    // entry.
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The reporter prints as the console reporter does while collecting each benchmark's time per
    // iteration.
    MedianReporter reporter(time_per_iteration);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto copy = reporter.figures.find("BM_MemcpyQuadBytes1024");
    const auto quads = reporter.figures.find("BM_TintedQuads1024");
    // The ratio is printed only when both figures exist, for example when no filter left either
    // benchmark out, and the copy time is above zero. That check also keeps the division from
    // being by zero.
    if (quads != reporter.figures.end() && copy != reporter.figures.end() && copy->second > 0) {
        const double ratio = quads->second / copy->second;
        // For example, 2.0 µs for the quads over 0.5 µs for the copy gives 4.00, which still meets
        // the target.
        std::printf("tinted quads / memcpy of the same bytes: %.2f (to stay at 4 or below)%s\n", ratio,
                    ratio <= 4.0 ? "" : "  ABOVE THE TARGET");
    }
    const auto packed = reporter.figures.find("BM_PackedColorQuads1024");
    // This ratio is printed without a target.
    if (packed != reporter.figures.end() && copy != reporter.figures.end() && copy->second > 0)
        std::printf("quads with a packed colour / memcpy of the same bytes: %.2f\n", packed->second / copy->second);
    benchmark::Shutdown();
    return 0;
}
