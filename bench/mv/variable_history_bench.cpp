// The variable history's two frequent operations: opening a level on a set of 200 variables with
// all 16 levels in use (so every push drops the oldest level and shifts the rows), and storing a
// 2-unit value among 3,200 live value blocks (compactions included, as they come). The peers are
// plain loops over the same amount of memory: a row shift with a row copy for the push, and the
// walk over 3,200 block headers that a first-fit allocation makes for the store.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "mv/mv.h"

namespace {

constexpr int32_t kVariables = 200;
constexpr int32_t kSize = 196608;

struct Setup {
    Setup() : block(kSize / 8) {
        mervato::history_init(&h, block.data(), kSize);
        mervato::history_add_set(h, 1);
        for (int32_t v = 0; v < kVariables; ++v) {
            mervato::history_add_variable(h, 1, 106 + v, false);
        }
        mervato::history_reset_levels(h, 1);
        // Every level holds its own 2-unit value of every variable: 3,200 live blocks.
        for (int32_t level = 0; level < mervato::kHistoryLevels; ++level) {
            if (level > 0) mervato::history_push_level(h, 1, mervato::UndoReason::key_press);
            for (int32_t v = 0; v < kVariables; ++v) store(0, v);
        }
    }
    bool store(int32_t back, int32_t v) {
        void* data = nullptr;
        if (mervato::history_store_value(h, 1, back, 106 + v, 2, &data) != 0) return false;
        static_cast<uint64_t*>(data)[0] = uint64_t(v);
        static_cast<uint64_t*>(data)[1] = uint64_t(back);
        return true;
    }
    std::vector<uint64_t> block;
    mervato::VariableHistory* h = nullptr;
};

void BM_HistoryPushLevelFull(benchmark::State& state) {
    Setup setup;
    for (auto _ : state) {
        mervato::history_push_level(setup.h, 1, mervato::UndoReason::wheel_step);
    }
    benchmark::DoNotOptimize(setup.block.data());
}
BENCHMARK(BM_HistoryPushLevelFull)->Unit(benchmark::kNanosecond);

void BM_HistoryStoreValue(benchmark::State& state) {
    Setup setup;
    uint32_t random = 12345;
    for (auto _ : state) {
        random = random * 1664525u + 1013904223u;
        const int32_t back = int32_t((random >> 8) % mervato::kHistoryLevels);
        const int32_t v = int32_t((random >> 16) % kVariables);
        if (!setup.store(back, v)) {
            state.SkipWithError("the store failed");
            return;
        }
    }
}
BENCHMARK(BM_HistoryStoreValue)->Unit(benchmark::kNanosecond);

// Peer of the push: move 15 rows of 201 words down by one and copy the last row, counting.
void BM_PlainRowShiftPeer(benchmark::State& state) {
    constexpr int32_t width = kVariables + 1;
    std::vector<int32_t> rows(size_t(width) * mervato::kHistoryLevels, 1);
    std::vector<int32_t> counts(64, 0);
    for (auto _ : state) {
        std::memmove(rows.data(), rows.data() + width, sizeof(int32_t) * width * 15);
        int32_t* last = rows.data() + width * 15;
        const int32_t* current = rows.data() + width * 14;
        for (int32_t k = 0; k < width; ++k) {
            counts[size_t(current[k] & 63)] += 1;
            last[k] = current[k];
        }
        benchmark::DoNotOptimize(rows.data());
        benchmark::DoNotOptimize(counts.data());
    }
}
BENCHMARK(BM_PlainRowShiftPeer)->Unit(benchmark::kNanosecond);

// Peer of the store: walk 3,200 headers of 2-unit blocks by their lengths.
void BM_PlainHeapWalkPeer(benchmark::State& state) {
    std::vector<mervato::HistoryValueHeader> heap(3 * 3200 + 1, {1, 2});
    for (auto _ : state) {
        int32_t position = 0, used = 0;
        while (position < 3 * 3200) {
            used += heap[size_t(position)].count > 0;
            position += 1 + heap[size_t(position)].length;
        }
        benchmark::DoNotOptimize(used);
    }
}
BENCHMARK(BM_PlainHeapWalkPeer)->Unit(benchmark::kNanosecond);

}  // namespace
