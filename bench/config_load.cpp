// Reading "game_config.txt": every line looks its variable up by name and
// creates it when it is new, in the registry and in the script table the
// natives read. The time per line must stay flat as the file grows (a walk
// of every variable per line made start-up grow with the square of the
// lines: about 10 s to load 40,000 lines, 16 s of start-up).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/services.h"
#include "core/cvar.h"
#include "core/log.h"
#include "script/script_host.h"

namespace {

// The script VM the registry's table lives in, for the whole run.
struct Scripting {
    Scripting() {
        me::create_services(me::ServiceSet::SCRIPTING);
        me::g_log->console = false;
        me::start_scripting(true);
    }
};

// A saved configuration of `lines` variables of its own, as the engine
// writes it.
std::string config_text(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "game::setting_" + std::to_string(i) + " = \"" + std::to_string(i * 7) + "\"\r\n";
    return text;
}

void BM_LoadGameConfig(benchmark::State& state) {
    static Scripting scripting;
    const int lines = static_cast<int>(state.range(0));
    const std::string text = config_text(lines);
    for (auto _ : state) {
        auto registry = std::make_unique<me::CVarRegistry>();
        registry->table = me::make_script_table();
        registry->apply_config_text(text.data(), static_cast<int>(text.size()), true);
        benchmark::DoNotOptimize(registry->vars().count());
        state.PauseTiming();
        registry.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
    // Seconds a line (printed with its SI prefix: "310n" is 310 ns).
    state.counters["per_line"] = benchmark::Counter(static_cast<double>(state.iterations() * lines),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadGameConfig)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
