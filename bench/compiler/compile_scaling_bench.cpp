// Compile time against the size of the text, N and 2N: assignments to N distinct names at the
// command level (the base frame's name table starts empty and grows as the text needs), and
// one expression of N operands joined by "&&", compiled at optimisation level 4. Compiling is
// meant to stay near linear: the time of 2N over the time of N should be close to 2, which the
// "per_item" rate shows as a flat figure across the two sizes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "compiler/compiler.h"

namespace mervato {
namespace {

constexpr size_t kRoom = sizeof(EngineContext) + (64u << 20);

struct Engine {
    std::unique_ptr<uint64_t[]> storage = std::make_unique<uint64_t[]>(kRoom / 8 + 1);
    EngineContext* ctx = nullptr;
    Engine() {
        if (create_engine_context(storage.get(), kRoom, &ctx) != 0) ctx = nullptr;
    }
};

std::string distinct_assignments(int n) {
    std::string text;
    for (int k = 0; k < n; ++k) {
        const std::string number = std::to_string(k);
        text.append("v").append(number).append(" = ").append(number).append(";\n");
    }
    return text;
}

std::string and_chain(int n) {
    std::string text = "x = 1";
    for (int k = 1; k < n; ++k)
        text += " && 1";
    return text + ";\n";
}

// Each round starts from a fresh engine, so that the name table grows in every round.
void BM_CommandLineDistinctNames(benchmark::State& state) {
    Engine engine;
    if (engine.ctx == nullptr) {
        state.SkipWithError("no context");
        return;
    }
    const auto n = static_cast<int>(state.range(0));
    const std::string text = distinct_assignments(n);
    for (auto _ : state) {
        state.PauseTiming();
        reset_engine(engine.ctx);
        engine.ctx->optimisation_level = 4;
        state.ResumeTiming();
        const int e = eval_in_frame(engine.ctx, text.data(), static_cast<int32_t>(text.size()), 0,
                                    false, false, 0, false, false, true, true, false, false);
        if (e != 0) {
            state.SkipWithError("compile failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_CommandLineDistinctNames)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CompileAndChain(benchmark::State& state) {
    Engine engine;
    if (engine.ctx == nullptr) {
        state.SkipWithError("no context");
        return;
    }
    reset_engine(engine.ctx);
    engine.ctx->optimisation_level = 4;
    const auto n = static_cast<int>(state.range(0));
    const std::string text = and_chain(n);
    const int32_t capacity = 8 * n + 1024;
    auto code = std::make_unique<CodeWord[]>(static_cast<size_t>(capacity));
    char names[kLocalNameBytes] = {};
    for (auto _ : state) {
        int32_t length = 0;
        int32_t name_count = 0;
        const int e = compile_source(engine.ctx, 0, text.data(), static_cast<int32_t>(text.size()),
                                     false, code.get(), capacity, &length, names, &name_count, 1,
                                     kModeWorkspace, 1, 0, nullptr, false, false, false, false);
        if (e != 0) {
            state.SkipWithError("compile failed");
            return;
        }
        benchmark::DoNotOptimize(code.get());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_CompileAndChain)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
