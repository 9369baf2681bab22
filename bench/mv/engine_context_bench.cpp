// Creation and the in-place re-split of the application engine, each against its peer measured
// in the same iteration. mv_create over 8 MiB against create_engine_context over a block of
// segment 0's size plus the install of the engine's table (the counter ratio_to_peer is
// mv_create's time over the peer's); mv_grow re-splitting the language engine's areas of a fresh
// 8 MiB engine for its data stack, against a plain memcpy of the language segment
// (ratio_to_memcpy).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "mv/mv.h"

namespace mervato {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kSmall = size_t{8} << 20;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_MVCreate(benchmark::State& state) {
    std::vector<uint64_t> block(kSmall / 8), peer(kSmall / 8);
    int32_t sizes[kSegmentCount];
    mv_split_arena(kSmall, sizes);
    double mv_seconds = 0, peer_seconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        MVEngineContext* holder = nullptr;
        if (mv_create(&holder, block.data(), kSmall, "utf-8", 2) != 0) {
            state.SkipWithError("mv_create failed");
            return;
        }
        mv_seconds += seconds_since(t0);

        t0 = Clock::now();
        EngineContext* lang = nullptr;
        if (create_engine_context(peer.data(), static_cast<size_t>(sizes[0]), &lang) != 0 ||
            install_extension_table(lang, mv_engine_extension_table(), true) != 0) {
            state.SkipWithError("create_engine_context failed");
            return;
        }
        peer_seconds += seconds_since(t0);
        benchmark::DoNotOptimize(holder);
        benchmark::DoNotOptimize(lang);
    }
    state.counters["ratio_to_peer"] = mv_seconds / peer_seconds;
}
BENCHMARK(BM_MVCreate)->Unit(benchmark::kMicrosecond);

void BM_MVGrow(benchmark::State& state) {
    std::vector<uint64_t> block(kSmall / 8), copy(kSmall / 8);
    double grow_seconds = 0, copy_seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MVEngineContext* holder = nullptr;
        if (mv_create(&holder, block.data(), kSmall, "utf-8", 2) != 0) {
            state.SkipWithError("mv_create failed");
            return;
        }
        const size_t language = static_cast<size_t>(holder->segment_size[kLanguageSegment]);
        state.ResumeTiming();

        auto t0 = Clock::now();
        if (!mv_grow(&holder, 3)) {
            state.SkipWithError("mv_grow failed");
            return;
        }
        grow_seconds += seconds_since(t0);

        t0 = Clock::now();
        std::memcpy(copy.data(), block.data(), language);
        copy_seconds += seconds_since(t0);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.counters["ratio_to_memcpy"] = grow_seconds / copy_seconds;
}
BENCHMARK(BM_MVGrow)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mervato
