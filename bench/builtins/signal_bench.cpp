// The signal built-ins against plain C++ loops in the same run, each side copying the same data
// inside the timed loop:
// - conv of 10^5 by 10^3 doubles, 'full' against a plain double loop (target: within 1.5x);
//   'same' and 'valid' cost no more than 'full' times their share of its output;
// - conv2 of 1000 x 1000 by 15 x 15 against a plain four-loop convolution (target: within 1.5x);
// - filter of order 8 over 10^6 samples against a plain transposed direct form loop (target:
//   within 2x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/support/bench_engine.h"
#include "builtins/builtins.h"

namespace mervato {
namespace {

std::vector<double> random_doubles(size_t n, uint32_t seed) {
    std::vector<double> d(n);
    for (double& x : d) {
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits and the divisor is 2²⁴, so the result lies in [-0.5, 0.5): 0
        // gives -0.5 and 8,388,608 gives 0.
        x = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    }
    return d;
}

const std::vector<double>& signal_u() {
    static const std::vector<double> d = random_doubles(100000, 11);
    return d;
}
const std::vector<double>& signal_v() {
    static const std::vector<double> d = random_doubles(1000, 12);
    return d;
}
const std::vector<double>& image() {
    static const std::vector<double> d = random_doubles(1000 * 1000, 13);
    return d;
}
const std::vector<double>& kernel() {
    static const std::vector<double> d = random_doubles(15 * 15, 14);
    return d;
}
const std::vector<double>& samples() {
    static const std::vector<double> d = random_doubles(1000000, 15);
    return d;
}
// A stable order-8 low-pass: b from a binomial, a from a pole at 0.5 raised to the 8th.
const std::vector<double> kB = {1, 8, 28, 56, 70, 56, 28, 8, 1};
// The terms are C(8,k) · (-0.5)^k, for example 28 · 0.25 = 7 for k = 2 and 70 · 0.0625 = 4.375 for
// k = 4. The leading 1 matters: filter_loop_peer does not divide by it.
const std::vector<double> kA = {1, -4, 7, -7, 4.375, -1.75, 0.4375, -0.0625, 0.00390625};

bench::GrownEngine& engine() {
    static bench::GrownEngine e(16u << 20, 256u << 20);
    return e;
}

// Copies the data flat and without a length check, so rows · cols must equal data.size(); a longer
// vector would write past the matrix.
void push_copy(EngineContext* ctx, int32_t rows, int32_t cols, const std::vector<double>& data) {
    double* re = nullptr;
    push_matrix(ctx, rows, cols, &re, nullptr);
    std::memcpy(re, data.data(), sizeof(double) * data.size());
}

void push_row(EngineContext* ctx, const std::vector<double>& data) {
    push_copy(ctx, 1, static_cast<int32_t>(data.size()), data);
}

// range(0): 0 full, 1 same, 2 valid.
void conv_rows(benchmark::State& state) {
    EngineContext* ctx = engine().ctx;
    if (!ctx) return state.SkipWithError("engine");
    static const char* kShapes[] = {"full", "same", "valid"};
    // The argument indexes the table directly, so the range registered for conv_rows must stay
    // within its three entries.
    const char* shape = kShapes[state.range(0)];
    for (auto _ : state) {
        push_row(ctx, signal_u());
        push_row(ctx, signal_v());
        push_string(ctx, static_cast<int>(std::strlen(shape)), shape);
        // The 3 counts the values pushed above: both signals and the shape string.
        if (conv(ctx, 3) != 0) return state.SkipWithError("conv");
        benchmark::DoNotOptimize(value_data(ctx, 0));
        reset_engine(ctx);
    }
}

void conv_loop_peer(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> u = signal_u(), v = signal_v();
        // The full convolution has 100,000 + 1000 - 1 = 100,999 elements. They start at zero
        // because each product is added to r[i + j], whose largest index is 99,999 + 999 =
        // 100,998.
        std::vector<double> r(u.size() + v.size() - 1, 0.0);
        for (size_t i = 0; i < u.size(); ++i)
            for (size_t j = 0; j < v.size(); ++j)
                r[i + j] += v[j] * u[i];
        benchmark::DoNotOptimize(r.data());
    }
}

void conv2_image(benchmark::State& state) {
    EngineContext* ctx = engine().ctx;
    if (!ctx) return state.SkipWithError("engine");
    for (auto _ : state) {
        push_copy(ctx, 1000, 1000, image());
        push_copy(ctx, 15, 15, kernel());
        if (conv2(ctx, 2) != 0) return state.SkipWithError("conv2");
        benchmark::DoNotOptimize(value_data(ctx, 0));
        reset_engine(ctx);
    }
}

void conv2_loop_peer(benchmark::State& state) {
    // The full output is 1000 + 15 - 1 = 1014 on each side; the last image row 999 with kernel row
    // 14 lands in row 1013.
    const int m = 1000, n = 1000, p = 15, q = 15, rm = m + p - 1, rn = n + q - 1;
    for (auto _ : state) {
        std::vector<double> a = image(), b = kernel();
        std::vector<double> r(static_cast<size_t>(rm) * rn, 0.0);
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j)
                for (int h = 0; h < p; ++h)
                    for (int l = 0; l < q; ++l)
                        r[static_cast<size_t>(i + h) * rn + (j + l)] +=
                            a[static_cast<size_t>(i) * n + j] * b[static_cast<size_t>(h) * q + l];
        benchmark::DoNotOptimize(r.data());
    }
}

void filter_order8(benchmark::State& state) {
    EngineContext* ctx = engine().ctx;
    if (!ctx) return state.SkipWithError("engine");
    for (auto _ : state) {
        // The order on the stack is b, a, then the samples.
        push_row(ctx, kB);
        push_row(ctx, kA);
        push_row(ctx, samples());
        if (filter(ctx, 3, 1) != 0) return state.SkipWithError("filter");
        benchmark::DoNotOptimize(value_data(ctx, 0));
        reset_engine(ctx);
    }
}

void filter_loop_peer(benchmark::State& state) {
    const int m = 8;
    for (auto _ : state) {
        std::vector<double> b = kB, a = kA, x = samples();
        // z carries the eight delay states from one sample to the next. It starts at zero in each
        // iteration, so every pass filters from rest.
        std::vector<double> y(x.size()), z(m, 0.0);
        for (size_t h = 0; h < x.size(); ++h) {
            // The output needs only the state left by earlier samples, so it is computed before
            // the update below, which in turn uses it for the feedback.
            const double xv = x[h], yv = b[0] * xv + z[0];
            // k must rise: z[k] takes z[k + 1] before that is overwritten, so it still belongs to
            // the previous sample, and the last state has no successor and takes 0. For an input
            // of 1 followed by 0, the first output is 1, z[0] becomes 8 + 0 + 4 · 1 = 12, and the
            // second output is 12.
            for (int k = 0; k < m; ++k)
                z[k] = b[k + 1] * xv + (k + 1 < m ? z[k + 1] : 0.0) - a[k + 1] * yv;
            y[h] = yv;
        }
        benchmark::DoNotOptimize(y.data());
    }
}

// DenseRange includes both ends, so this runs full, same and valid; conv_loop_peer computes only
// the full shape.
BENCHMARK(conv_rows)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(conv_loop_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(conv2_image)->Unit(benchmark::kMillisecond);
BENCHMARK(conv2_loop_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(filter_order8)->Unit(benchmark::kMillisecond);
BENCHMARK(filter_loop_peer)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
