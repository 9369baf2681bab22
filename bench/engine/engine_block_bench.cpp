// Creation and reset of an engine over an 8 MiB block, pool lookups and heap churn.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "engine/engine.h"

namespace mervato {
namespace {

constexpr size_t kBlock = 8u << 20;

// The block is allocated and zero-filled once, outside the timed loop; each pass then builds the
// context again over what the previous pass left there.
void BM_CreateAndReset(benchmark::State& state) {
    auto block = std::make_unique<uint64_t[]>(kBlock / 8);
    for (auto _ : state) {
        EngineContext* ctx = nullptr;
        create_engine_context(block.get(), kBlock, &ctx);
        reset_engine(ctx);
        benchmark::DoNotOptimize(ctx);
    }
}
BENCHMARK(BM_CreateAndReset);

void BM_FindOldestOf1000Names(benchmark::State& state) {
    auto block = std::make_unique<uint64_t[]>(kBlock / 8);
    EngineContext* ctx = nullptr;
    create_engine_context(block.get(), kBlock, &ctx);
    char name[16];
    for (int i = 0; i < 1000; ++i) {
        int n = std::snprintf(name, sizeof name, "name_%d", i);
        name_pool_intern(ctx, name, n, 32, nullptr);
    }
    // The loop looks up "dim", which is not among the 1000 names interned above, so those only add
    // to the pool being searched.
    for (auto _ : state)
        benchmark::DoNotOptimize(name_pool_find(ctx, "dim", 3));
}
BENCHMARK(BM_FindOldestOf1000Names);

void BM_HeapChurnWith100LiveBlocks(benchmark::State& state) {
    auto block = std::make_unique<uint64_t[]>(kBlock / 8);
    EngineContext* ctx = nullptr;
    create_engine_context(block.get(), kBlock, &ctx);
    std::vector<int32_t> live(100);
    for (int i = 0; i < 100; ++i)
        heap_alloc(ctx, 1 + i % 7, &live[i]);
    size_t k = 0;
    for (auto _ : state) {
        // 37 and 100 share no factor, so the slots run 0, 37, 74, 11 and so on, reaching all 100
        // before one repeats. A slot's next turn comes 100 steps later, and 100 % 7 = 2, so from
        // the second round on the new size differs from the freed one.
        const size_t slot = (k * 37) % live.size();
        heap_free(ctx, live[slot]);
        heap_alloc(ctx, 1 + static_cast<int32_t>(k % 7), &live[slot]);
        ++k;
    }
}
BENCHMARK(BM_HeapChurnWith100LiveBlocks);

}  // namespace
}  // namespace mervato
