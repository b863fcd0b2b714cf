// The scene update on its own: N scene objects under a constant-speed move
// tween (long enough never to end while measured), advanced one step per
// iteration. The counter "ns_per_object" is the figure to watch; it is to
// stay at 15 or below at both sizes. The run ends by printing each figure
// against that target.
//
// "Warm" steps the scene again and again, so its arrays stay in the caches
// as far as they fit; "cold" first reads 64 MiB of other memory (outside the
// timing), as a frame's other work would, so the walk comes from memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "median_reporter.h"
#include "render/view2d.h"
#include "scene/scene.h"
#include "scene/scene_object.h"

namespace {

using namespace me;

struct MovingScene {
    Ref<Scene> scene{new Scene()};
    std::vector<Ref<SceneObject>> objects;

    explicit MovingScene(int n) {
        objects.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            Ref<SceneObject> o(new SceneObject());
            o->set_position(float(i % 800), float(i % 600));
            o->set_scene(scene.get());
            // A million units at one unit a second.
            o->move_to(Vec2(1.0e6f, float(i % 600)), 1.0f);
            objects.push_back(o);
        }
    }
    ~MovingScene() {
        for (Ref<SceneObject>& o : objects) o->set_scene(nullptr);
    }
};

void evict_caches() {
    static std::vector<char> other(64 << 20, 1);
    long sum = 0;
    for (size_t i = 0; i < other.size(); i += 64) sum += other[i]++;
    benchmark::DoNotOptimize(sum);
}

void report(benchmark::State& state, int n) {
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_object"] = benchmark::Counter(double(state.iterations()) * n * 1e-9,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SceneUpdateWarm(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    MovingScene s(n);
    for (auto _ : state) {
        s.scene->update(1.0f / 60.0f);
        benchmark::ClobberMemory();
    }
    report(state, n);
}
BENCHMARK(BM_SceneUpdateWarm)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_SceneUpdateCold(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    MovingScene s(n);
    for (auto _ : state) {
        state.PauseTiming();
        evict_caches();
        state.ResumeTiming();
        s.scene->update(1.0f / 60.0f);
        benchmark::ClobberMemory();
    }
    report(state, n);
}
// A fixed count: each iteration first reads 64 MiB outside the timing.
BENCHMARK(BM_SceneUpdateCold)->Arg(10000)->Arg(50000)->Iterations(200)->Unit(benchmark::kMicrosecond);

// Each benchmark's ns per object, for the summary at the end.
bool ns_per_object(const benchmark::BenchmarkReporter::Run& r, std::string* name, double* value) {
    const auto counter = r.counters.find("ns_per_object");
    if (counter == r.counters.end()) return false;
    *name = r.run_name.str();
    *value = counter->second;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MedianReporter reporter(ns_per_object);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& f : reporter.figures)
        std::printf("%s: %.2f ns per moving object (to stay at 15 or below)%s\n", f.first.c_str(), f.second,
                    f.second <= 15.0 ? "" : "  ABOVE THE TARGET");
    benchmark::Shutdown();
    return 0;
}
