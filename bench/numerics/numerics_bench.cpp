// The element-wise numerics built-ins over 10^6 doubles, each beside a plain loop of the C
// library function it competes with over the same doubles: erf and erfc against std::erf and
// std::erfc, gamma against std::tgamma, gammaln against std::lgamma, nthroot against std::pow,
// hypot against std::hypot, cdf("norm") against 0.5 std::erfc(-x / sqrt 2). The quantile
// solvers (Newton over the incomplete functions) are timed per element on 10^4 values.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/support/handler_bench.h"
#include "numerics/numerics.h"

namespace mervato {
namespace {

// Compares element-wise built-ins with C library functions, and times two quantile solvers on
// their own. A built-in row creates an Engine and pushes its arguments from a cached vector for
// each call; its peer reads the same vector, mostly through plain_loop. The solver rows need no
// engine: they call the numeric functions directly, one probability at a time. Each row reports
// items processed, which makes rates comparable despite the different element counts.
constexpr int32_t kCount = 1000000;
// A hundredth of kCount, because a quantile is found by iteration and costs far more than one
// function evaluation.
constexpr int32_t kQuantileCount = 10000;

std::vector<double> uniform(double lo, double hi, int32_t count = kCount) {
    // Every set starts from the same seed, so runs repeat exactly and sets of equal length are the
    // same draws stretched over different ranges.
    std::mt19937_64 rng(55);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> v(static_cast<size_t>(count));
    for (double& x : v)
        x = u(rng);
    return v;
}

/// An engine with room for a few arrays of kCount doubles; each call counts kCount items.
struct Engine : bench::HandlerBench {
    Engine() : HandlerBench(size_t{256} << 20, 0, kCount) {}
};

// Taking the function as a template parameter lets the compiler inline the lambda, so the loop
// pays for no indirect call.
template <typename F>
void plain_loop(benchmark::State& state, const std::vector<double>& in, F&& f) {
    // Allocated once outside the timed loop, so allocation does not count towards the peer's time.
    std::vector<double> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = f(in[i]);
        // Together these two calls make the compiler treat the results as used; without them it
        // could drop the stores and the calculation with them.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // iterations() holds the full count only after the loop has ended, so the total is set here.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

const std::vector<double>& erf_args() {
    // The range covers both tails, where erf is close to -1 and 1, and the steep middle. The
    // normal distribution rows reuse it.
    static const std::vector<double> v = uniform(-3, 3);
    return v;
}
const std::vector<double>& gamma_args() {
    // Starting at 0.1 avoids the pole of gamma at 0, and up to 20 the results stay far from
    // overflow, which begins a little above 171.
    static const std::vector<double> v = uniform(0.1, 20);
    return v;
}
const std::vector<double>& gammaln_args() {
    // The logarithm grows slowly, so this range can reach further than that of gamma_args.
    static const std::vector<double> v = uniform(0.1, 100);
    return v;
}
// Positive, so that the peer's pow does the same work (it answers NaN at once for a negative
// base with a fractional exponent, where nthroot takes the real root).
const std::vector<double>& root_args() {
    static const std::vector<double> v = uniform(0, 100);
    return v;
}
const std::vector<double>& other_args() {
    static const std::vector<double> v = uniform(-50, 50);
    return v;
}

void BM_Erf(benchmark::State& state) {
    Engine e;
    e.run(state, erf_builtin, 1, 1, 1, [&] { e.push(erf_args()); });
}
void BM_StdErf(benchmark::State& state) {
    plain_loop(state, erf_args(), [](double x) { return std::erf(x); });
}
void BM_Erfc(benchmark::State& state) {
    Engine e;
    // The same handler serves both functions: the last number is 1 in the erf row and 2 here for
    // erfc. gamma_builtin is shared between gamma and gammaln in the same way.
    e.run(state, erf_builtin, 1, 1, 2, [&] { e.push(erf_args()); });
}
void BM_StdErfc(benchmark::State& state) {
    plain_loop(state, erf_args(), [](double x) { return std::erfc(x); });
}
void BM_Gamma(benchmark::State& state) {
    Engine e;
    e.run(state, gamma_builtin, 1, 1, 1, [&] { e.push(gamma_args()); });
}
void BM_StdTgamma(benchmark::State& state) {
    plain_loop(state, gamma_args(), [](double x) { return std::tgamma(x); });
}
void BM_Gammaln(benchmark::State& state) {
    Engine e;
    e.run(state, gamma_builtin, 1, 1, 2, [&] { e.push(gammaln_args()); });
}
void BM_StdLgamma(benchmark::State& state) {
    plain_loop(state, gammaln_args(), [](double x) { return std::lgamma(x); });
}
void BM_Nthroot(benchmark::State& state) {
    Engine e;
    // The array goes first and the degree 3 second; the peer computes the same cube root as a
    // power of 1.0 / 3.
    e.run(state, nthroot_builtin, 2, 1, 0, [&] {
        e.push(root_args());
        push_real(e.ctx(), 3);
    });
}
void BM_StdPow(benchmark::State& state) {
    plain_loop(state, root_args(), [](double x) { return std::pow(x, 1.0 / 3); });
}
void BM_Hypot(benchmark::State& state) {
    Engine e;
    e.run(state, hypot_builtin, 2, 1, 0, [&] {
        e.push(root_args());
        e.push(other_args());
    });
}
void BM_StdHypot(benchmark::State& state) {
    const auto& a = root_args();
    const auto& b = other_args();
    // Written out because plain_loop passes one input to its function and hypot needs two; the
    // barriers and the item count follow the same pattern.
    std::vector<double> out(a.size());
    for (auto _ : state) {
        for (size_t i = 0; i < a.size(); ++i)
            out[i] = std::hypot(a[i], b[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(a.size()));
}
void BM_CdfNorm(benchmark::State& state) {
    Engine e;
    // The distribution's name has to be pushed before the values, and 'c' selects the cumulative
    // function.
    e.run(state, distribution_builtin, 2, 1, 'c', [&] {
        e.push_text("norm");
        e.push(erf_args());
    });
}
void BM_StdErfcNorm(benchmark::State& state) {
    // The constant is the square root of 2. At x = 0 the formula gives 0.5 erfc(0) = 0.5, and at x
    // = 1.96 about 0.975.
    plain_loop(state, erf_args(),
               [](double x) { return 0.5 * std::erfc(-x / 1.4142135623730951); });
}

void BM_IcdfGamma(benchmark::State& state) {
    // Probabilities keep clear of 0 and 1, where the gamma quantile reaches the ends of its range,
    // 0 and infinity. They are drawn before timing starts.
    const auto p = uniform(0.001, 0.999, kQuantileCount);
    double x = 0;
    for (auto _ : state)
        for (double v : p) {
            gamma_quantile(v, 2.5, 1, &x);
            // The solver overwrites x for every probability, so each result must be marked as used
            // before the next one replaces it.
            benchmark::DoNotOptimize(x);
        }
    state.SetItemsProcessed(state.iterations() * kQuantileCount);
}
void BM_IcdfBeta(benchmark::State& state) {
    const auto p = uniform(0.001, 0.999, kQuantileCount);
    double x = 0;
    for (auto _ : state)
        for (double v : p) {
            beta_quantile(v, 2, 3, &x);
            benchmark::DoNotOptimize(x);
        }
    state.SetItemsProcessed(state.iterations() * kQuantileCount);
}

BENCHMARK(BM_Erf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdErf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Erfc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdErfc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gamma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdTgamma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gammaln)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdLgamma)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nthroot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdPow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hypot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdHypot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CdfNorm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdErfcNorm)->Unit(benchmark::kMillisecond);
// Microseconds suit these rows, which process 10,000 elements per iteration instead of a million.
BENCHMARK(BM_IcdfGamma)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IcdfBeta)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mervato
