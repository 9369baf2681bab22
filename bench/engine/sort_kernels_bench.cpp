// shell_sort_real and sort_indices_with_comparator on 10^6 doubles, one in 64 a NaN and the rest
// drawn from 10^4 values so that ties are common. Each iteration sorts a fresh copy in place
// (the copy is not timed); the comparator kernel uses only the caller's int32 index vector.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/engine.h"

namespace {

constexpr int kCount = 1000000;

std::vector<double> random_doubles_with_nan_and_ties() {
    std::vector<double> values(kCount);
    uint64_t state = 0x2545F4914F6CDD1Dull;
    for (double& x : values) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const uint64_t r = state >> 33;
        x = (r % 64 == 0) ? std::numeric_limits<double>::quiet_NaN()
                          : static_cast<double>(r % 10000) * 0.5 - 2500.0;
    }
    return values;
}

void BM_ShellSortReal(benchmark::State& state) {
    const std::vector<double> source = random_doubles_with_nan_and_ties();
    std::vector<double> data(source.size());
    const bool descending = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        data = source;
        state.ResumeTiming();
        mervato::shell_sort_real(data.data(), kCount, 1, descending);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ShellSortReal)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A comparator in the manner of the element comparators of sort: -1, 0 or +1 by value, NaN
// after every number in the direction of the sort.
struct View {
    const double* data;
    bool ascending;
};

int compare_doubles(int i, int j, void* user) {
    const auto* view = static_cast<const View*>(user);
    const double a = view->data[i], b = view->data[j];
    const bool nan_a = std::isnan(a), nan_b = std::isnan(b);
    if (nan_a || nan_b) {
        if (nan_a && nan_b) return 0;
        const int u = view->ascending ? 1 : -1;
        return nan_a ? u : -u;
    }
    return (a > b) - (a < b);
}

void BM_SortIndicesWithComparator(benchmark::State& state) {
    const std::vector<double> source = random_doubles_with_nan_and_ties();
    std::vector<int32_t> index(source.size());
    const bool descending = state.range(0) != 0;
    View view{source.data(), !descending};
    for (auto _ : state) {
        mervato::sort_indices_with_comparator(kCount, compare_doubles, index.data(), &view,
                                              descending);
        benchmark::DoNotOptimize(index.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SortIndicesWithComparator)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
