// Clip playback and drawing costs: one looping clip of 64 parts, each moved,
// turned and recoloured by its own controllers, advanced by a 60 Hz frame;
// and the gather-and-sort of a 64-part tree with mixed z orders (the quad
// batch in plain memory, so no GL is needed).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "clip/clip.h"
#include "clip/clip_controller.h"
#include "render/quad_batch.h"

namespace {

using namespace me;
using namespace me::clip;

constexpr int k_parts = 64;
constexpr int k_frames = 30;

struct Rig {
    Ref<ClipResource> resource{new ClipResource()};
    Clip clip;
    std::vector<std::unique_ptr<ClipObject>> parts;
    std::vector<std::unique_ptr<ClipTransformChannelController>> moves;
    std::vector<std::unique_ptr<ClipColorChannelController>> colours;

    Rig() {
        // Per part: x, y, rotation (floats) and red, green, blue.
        const int channels = k_parts * 6;
        String error;
        resource->set_duration_in_milliseconds(1000);
        resource->init_channels(k_frames, channels, channels, &error);
        for (int c = 0; c < channels; ++c) {
            resource->set_channel_data(CHANNEL_FLOAT, c, c, ScriptObject(), &error);
            for (int f = 0; f < k_frames; ++f)
                resource->frame_table[f * channels + c] = float_bits(float(f * (c % 7)) * 0.1f);
        }
        clip.init(resource.get());
        clip.looping = true;
        for (int i = 0; i < k_parts; ++i) {
            parts.push_back(std::make_unique<ClipObject>());
            parts.back()->z_order = (i * 7) % 5;
            clip.add_child(parts.back().get());
            moves.push_back(std::make_unique<ClipTransformChannelController>());
            moves.back()->setup(clip, parts.back().get(), i * 6, i * 6 + 2, -1);
            clip.add_controller(moves.back().get());
            colours.push_back(std::make_unique<ClipColorChannelController>());
            colours.back()->target = parts.back().get();
            colours.back()->color_channel = i * 6 + 3;
            clip.add_controller(colours.back().get());
        }
    }
    ~Rig() {
        clip.init(nullptr);
        for (auto& p : parts) p->remove_from_parent();
    }
};

void BM_ClipAdvanceFrame(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        rig.clip.advance_in_time(1667);
        benchmark::DoNotOptimize(rig.parts[0]->position);
    }
    state.SetItemsProcessed(state.iterations() * k_parts);
}
BENCHMARK(BM_ClipAdvanceFrame);

void BM_ClipGatherAndSort(benchmark::State& state) {
    Rig rig;
    QuadBatch batch;
    batch.use_plain_memory(true);
    batch.begin();
    for (auto _ : state) {
        rig.clip.draw_root(batch);
        benchmark::DoNotOptimize(rig.clip.draw_list.data());
    }
    batch.end();
    batch.use_plain_memory(false);
    state.SetItemsProcessed(state.iterations() * k_parts);
}
BENCHMARK(BM_ClipGatherAndSort);

}  // namespace

BENCHMARK_MAIN();
