// Reductions and sort against plain C++ peers in the same run, each over a copy of the same data
// made inside the timed loop on both sides:
// - sort of 10^6 doubles (1% NaN, many ties) without and with positions, against std::sort of
//   the numbers after the NaNs were moved to the end (targets: within 2x and 3x);
// - median of sorted, reverse-sorted, constant and random vectors of 10^6 doubles against
//   std::nth_element (target: within 3x);
// - sum of 10^7 doubles against a loop with one accumulator (target: within 1.2x), and
//   [m, i] = max of 10^6 doubles against a plain loop (target: within 1.5x);
// - recorded only: sort of 10^6 int32 (the comparator path) and of a list of 10^4 strings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "builtins/builtins.h"
#include "bench/support/bench_engine.h"

namespace mervato {
namespace {

constexpr int32_t kSortCount = 1000000;
constexpr int32_t kSumCount = 10000000;

// Random doubles with many ties (1000 distinct values) and one NaN in a hundred.
const std::vector<double>& sort_data() {
    static const std::vector<double> data = [] {
        std::vector<double> d(kSortCount);
        uint32_t seed = 2024;
        for (double& x : d) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t r = seed >> 8;
            x = r % 100 == 0 ? std::numeric_limits<double>::quiet_NaN()
                             : static_cast<double>(r % 1000) / 8;
        }
        return d;
    }();
    return data;
}

// Vectors for the median: 0 sorted, 1 reverse-sorted, 2 constant, 3 random.
std::vector<double> median_data(int64_t kind) {
    std::vector<double> d(kSortCount);
    uint32_t seed = 77;
    for (int32_t k = 0; k < kSortCount; ++k) {
        seed = seed * 1664525u + 1013904223u;
        switch (kind) {
            case 0:
                d[static_cast<size_t>(k)] = k;
                break;
            case 1:
                d[static_cast<size_t>(k)] = kSortCount - k;
                break;
            case 2:
                d[static_cast<size_t>(k)] = 5;
                break;
            default:
                d[static_cast<size_t>(k)] = seed >> 4;
                break;
        }
    }
    return d;
}

bench::GrownEngine& engine() {
    static bench::GrownEngine e(16u << 20, 256u << 20);
    return e;
}

void push_copy(EngineContext* ctx, const std::vector<double>& data) {
    double* re = nullptr;
    push_matrix(ctx, 1, static_cast<int32_t>(data.size()), &re, nullptr);
    std::memcpy(re, data.data(), sizeof(double) * data.size());
}

void sort_doubles(benchmark::State& state) {
    EngineContext* ctx = engine().ctx;
    if (!ctx) return state.SkipWithError("engine");
    const int nargout = static_cast<int>(state.range(0));
    for (auto _ : state) {
        push_copy(ctx, sort_data());
        if (sort(ctx, 1, nargout) != 0) return state.SkipWithError("sort");
        benchmark::DoNotOptimize(value_data(ctx, 0));
        reset_engine(ctx);
    }
}

void std_sort_peer(benchmark::State& state) {
    std::vector<double> copy(sort_data().size());
    for (auto _ : state) {
        std::memcpy(copy.data(), sort_data().data(), sizeof(double) * copy.size());
        const auto end = std::stable_partition(copy.begin(), copy.end(),
                                               [](double x) { return !std::isnan(x); });
        std::sort(copy.begin(), end);
        benchmark::DoNotOptimize(copy.data());
    }
}

void median_of(benchmark::State& state) {
    EngineContext* ctx = engine().ctx;
    if (!ctx) return state.SkipWithError("engine");
    const std::vector<double> data = median_data(state.range(0));
    for (auto _ : state) {
        push_copy(ctx, data);
        if (sum(ctx, 'd', 1) != 0) return state.SkipWithError("median");
        benchmark::DoNotOptimize(value_data(ctx, 0));
        reset_engine(ctx);
    }
}

void nth_element_peer(benchmark::State& state) {
    const std::vector<double> data = median_data(state.range(0));
    std::vector<double> copy(data.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), data.data(), sizeof(double) * copy.size());
        const auto half = copy.begin() + static_cast<std::ptrdiff_t>(copy.size() / 2);
        std::nth_element(copy.begin(), half, copy.end());
        const double m = (*half + *std::max_element(copy.begin(), half)) / 2;
        benchmark::DoNotOptimize(m);
    }
}

const std::vector<double>& sum_data() {
    static const std::vector<double> data = [] {
        std::vector<double> d(kSumCount);
        for (int32_t k = 0; k < kSumCount; ++k)
            d[static_cast<size_t>(k)] = (k % 1000) * 0.5;
        return d;
    }();
    return data;
}

// A value the handlers consume without changing it beyond its first units: put back after each
// call instead of pushed again, so that only the reduction is timed.
struct Restorer {
    explicit Restorer(EngineContext* c) : ctx(c) {
        top = ctx->descriptor_top;
        used = ctx->data_used;
        descriptor = *value_descriptor(ctx, 0);
        std::memcpy(units, value_data(ctx, 0), sizeof units);
    }
    void restore() {
        ctx->descriptor_top = top;
        ctx->data_used = used;
        *value_descriptor(ctx, 0) = descriptor;
        std::memcpy(value_data(ctx, 0), units, sizeof units);
    }
    EngineContext* ctx;
    int32_t top = 0, used = 0;
    ValueDescriptor descriptor{};
    uint64_t units[4] = {};
};

void sum_doubles(benchmark::State& state) {
    EngineContext* ctx = engine().ctx;
    if (!ctx) return state.SkipWithError("engine");
    push_copy(ctx, sum_data());
    Restorer x(ctx);
    for (auto _ : state) {
        if (sum(ctx, 's', 1) != 0) return state.SkipWithError("sum");
        benchmark::DoNotOptimize(value_data(ctx, 0));
        x.restore();
    }
    reset_engine(ctx);
}

void sum_loop_peer(benchmark::State& state) {
    const std::vector<double>& data = sum_data();
    for (auto _ : state) {
        double s = 0;
        for (double x : data)
            s += x;
        benchmark::DoNotOptimize(s);
    }
}

void max_with_index(benchmark::State& state) {
    EngineContext* ctx = engine().ctx;
    if (!ctx) return state.SkipWithError("engine");
    push_copy(ctx, median_data(3));
    Restorer x(ctx);
    for (auto _ : state) {
        if (min(ctx, 1, 1, 2) != 0) return state.SkipWithError("max");
        benchmark::DoNotOptimize(value_data(ctx, 0));
        x.restore();
    }
    reset_engine(ctx);
}

void max_loop_peer(benchmark::State& state) {
    const std::vector<double> data = median_data(3);
    for (auto _ : state) {
        double best = data[0];
        int32_t index = 0;
        for (int32_t k = 1; k < kSortCount; ++k) {
            const double x = data[static_cast<size_t>(k)];
            if (std::isnan(x)) continue;
            if (std::isnan(best) || x > best) {
                best = x;
                index = k;
            }
        }
        benchmark::DoNotOptimize(best);
        benchmark::DoNotOptimize(index);
    }
}

void sort_int32(benchmark::State& state) {
    EngineContext* ctx = engine().ctx;
    if (!ctx) return state.SkipWithError("engine");
    for (auto _ : state) {
        push_copy(ctx, sort_data());
        if (convert_to_int_class(ctx, 0, 4, false, false) != 0)
            return state.SkipWithError("int32");
        if (sort(ctx, 1, 1) != 0) return state.SkipWithError("sort");
        benchmark::DoNotOptimize(value_data(ctx, 0));
        reset_engine(ctx);
    }
}

void sort_strings(benchmark::State& state) {
    EngineContext* ctx = engine().ctx;
    if (!ctx) return state.SkipWithError("engine");
    constexpr int kStrings = 10000;
    for (auto _ : state) {
        uint32_t seed = 5;
        for (int k = 0; k < kStrings; ++k) {
            uint16_t* chars = nullptr;
            push_char_row(ctx, 8, &chars);
            for (int c = 0; c < 8; ++c) {
                seed = seed * 1664525u + 1013904223u;
                chars[c] = static_cast<uint16_t>('a' + (seed >> 24) % 26);
            }
        }
        make_list(ctx, kStrings, false, nullptr, 0);
        if (sort(ctx, 1, 1) != 0) return state.SkipWithError("sort");
        benchmark::DoNotOptimize(value_data(ctx, 0));
        reset_engine(ctx);
    }
}

BENCHMARK(sort_doubles)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(std_sort_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(median_of)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(nth_element_peer)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(sum_doubles)->Unit(benchmark::kMillisecond);
BENCHMARK(sum_loop_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(max_with_index)->Unit(benchmark::kMillisecond);
BENCHMARK(max_loop_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(sort_int32)->Unit(benchmark::kMillisecond);
BENCHMARK(sort_strings)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
