// A redraw cycle of the display store: 25 instances, each freeing its list, taking the largest
// free run with compaction allowed, writing 2,000 to 20,000 doubles there and committing them, in
// a store twice the lists' total size. Each iteration also writes the same doubles into one plain
// array; the counter ratio_to_plain is the store cycle's time over the plain loop's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "mv/mv.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kInstances = 25;

int32_t list_length(int32_t instance) { return 2000 + instance * 750; }  // 2,000 .. 20,000

void write_list(double* data, int32_t n, int32_t instance, int64_t cycle) {
    const double base = double(instance) + double(cycle & 7);
    for (int32_t j = 0; j < n; ++j) data[j] = base + j * 0.5;
}

void BM_DisplayStoreRedrawCycle(benchmark::State& state) {
    int64_t total = 0;
    for (int32_t k = 0; k < kInstances; ++k) total += list_length(k) + 2;
    const int32_t region = static_cast<int32_t>(2 * total + 4);
    std::vector<double> memory(size_t(region), 0.0);
    auto* store = reinterpret_cast<mervato::DisplayStore*>(memory.data());
    mervato::display_store_init(store, region);
    std::vector<double> plain(size_t(total), 0.0);

    double store_seconds = 0, plain_seconds = 0;
    int64_t cycle = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int32_t k = 0; k < kInstances; ++k) {
            // Instances redraw in a rotating order, so that the freed lists are scattered.
            const int32_t instance = static_cast<int32_t>((k * 7 + cycle) % kInstances);
            const int32_t n = list_length(instance);
            mervato::display_store_free(store, instance);
            double* data = nullptr;
            int32_t usable = 0;
            mervato::display_store_largest_free(store, &data, &usable, true, nullptr);
            if (usable < n) {
                state.SkipWithError("the store ran out of room");
                return;
            }
            write_list(data, n, instance, cycle);
            mervato::display_store_commit(store, instance, data, n);
        }
        const auto t1 = Clock::now();
        double* out = plain.data();
        for (int32_t k = 0; k < kInstances; ++k) {
            const int32_t instance = static_cast<int32_t>((k * 7 + cycle) % kInstances);
            write_list(out, list_length(instance), instance, cycle);
            out += list_length(instance);
        }
        benchmark::DoNotOptimize(plain.data());
        benchmark::DoNotOptimize(memory.data());
        const auto t2 = Clock::now();
        store_seconds += std::chrono::duration<double>(t1 - t0).count();
        plain_seconds += std::chrono::duration<double>(t2 - t1).count();
        ++cycle;
    }
    state.counters["ratio_to_plain"] = store_seconds / plain_seconds;
    state.counters["cycle_us"] = 1e6 * store_seconds / double(cycle);
}
BENCHMARK(BM_DisplayStoreRedrawCycle)->Unit(benchmark::kMicrosecond);

}  // namespace
