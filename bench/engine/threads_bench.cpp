// Switching language threads: a round trip main -> thread -> main against two copies of the
// 100 bytes of saved state, which is what a switch must do at the least.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "compiler/function_table.h"
#include "engine/engine.h"
#include "engine/strings.h"
#include "engine/threads.h"

namespace mervato {
namespace {

struct ThreadEngine {
    ThreadEngine() : block(std::make_unique<uint64_t[]>(kBytes / 8)) {
        create_engine_context(block.get(), kBytes, &ctx);
        reset_engine(ctx);
        const char source[] = "function worker\n";
        define_function_from_text(ctx, "worker", 6, nullptr, 0, 0, source, sizeof source - 1, 1,
                                  false);
        push_string(ctx, 6, "worker");
        int32_t id = 0;
        create_thread(ctx, 8192, 0, 0, false, 21, &id);
        find_thread_by_id(ctx, id, &index);
    }
    static constexpr size_t kBytes = 1u << 20;
    std::unique_ptr<uint64_t[]> block;
    EngineContext* ctx = nullptr;
    int32_t index = 0;
};

void BM_SwitchRoundTrip(benchmark::State& state) {
    ThreadEngine e;
    if (e.index == 0) {
        state.SkipWithError("no thread");
        return;
    }
    for (auto _ : state) {
        switch_thread(e.ctx, e.index);
        switch_thread(e.ctx, 0);
        benchmark::DoNotOptimize(e.ctx->descriptor_base);
    }
}
BENCHMARK(BM_SwitchRoundTrip);

// The peer: the saved state copied out and back in.
void BM_TwoCopiesOfTheSavedState(benchmark::State& state) {
    alignas(8) uint8_t context_state[kSavedThreadStateBytes] = {};
    alignas(8) uint8_t record[kSavedThreadStateBytes] = {};
    uint8_t* escaped[] = {context_state, record};
    benchmark::DoNotOptimize(escaped);
    for (auto _ : state) {
        std::memcpy(record, context_state, sizeof record);
        benchmark::ClobberMemory();
        std::memcpy(context_state, record, sizeof record);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TwoCopiesOfTheSavedState);

}  // namespace
}  // namespace mervato
