// Growing a string by appending: one-byte appends to an empty string, and
// the URL encoder (which appends one to three bytes per input byte). Both
// must stay amortised constant time per appended byte, so the time per byte
// reported here stays flat as the length doubles.
#include <benchmark/benchmark.h>

#include <string>

#include "core/string.h"
#include "core/text.h"

namespace {

void BM_AppendOneByte(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        me::String s;
        for (int i = 0; i < n; ++i) s.append("x", 1);
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendOneByte)->Arg(100000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);

void BM_AppendOwnTail(benchmark::State& state) {
    // The source lies inside the string itself.
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        me::String s("ab");
        for (int i = 0; i < n; ++i) s.append(s.c_str() + s.length() - 1, 1);
        benchmark::DoNotOptimize(s.c_str());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendOwnTail)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

void BM_EncodeForUrl(benchmark::State& state) {
    const std::string input(static_cast<size_t>(state.range(0)), ' ');
    for (auto _ : state) {
        me::String out = me::encode_for_url(input.data(), static_cast<int>(input.size()));
        benchmark::DoNotOptimize(out.c_str());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeForUrl)->Arg(1 << 16)->Arg(1 << 18)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
