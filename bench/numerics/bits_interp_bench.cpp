// The bit operations, interpolators and map2int over 10^6 elements, each beside a plain loop
// over the same data: bitand of uint32 arrays against a[i] & b[i], bitand of doubles against a
// loop with its own checked conversion, igraycode of uint32 against the same fold, interp1
// (linear and shape-preserving) on a 1000-point grid and interpn on a 100 x 100 grid against
// binary searches with the same formulas, map2int to uint8 against its formula.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/support/handler_bench.h"
#include "numerics/numerics.h"

namespace mervato {
namespace {

// Times engine built-ins and hand-written loops on shared inputs, so the two rows of a comparison
// can be set side by side. Accessor functions build each vector on first use and keep it for the
// rest of the process; the random ones differ by seed. A built-in row passes Bench a lambda that
// pushes the arguments again for every call, while a loop row binds the same vectors by reference
// before its timed loop and writes to an output allocated once. Both interpolation peers find
// their cells through interval, which relies on queries that lie inside the grid.
constexpr int32_t kCount = 1000000;
constexpr int32_t kGrid = 1000;
constexpr int32_t kSide = 100;

std::vector<double> uniform(double lo, double hi, int32_t count = kCount, unsigned seed = 56) {
    // A fixed seed gives the same values on every run, so timings of two runs compare like with
    // like.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> v(static_cast<size_t>(count));
    for (double& x : v)
        x = u(rng);
    return v;
}
std::vector<uint32_t> words(unsigned seed) {
    // mt19937 yields 32-bit words over the full range, so the high bits are exercised as well as
    // the low ones.
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(kCount);
    for (uint32_t& x : v)
        x = rng();
    return v;
}
std::vector<double> steps(int32_t n) {
    std::vector<double> v(static_cast<size_t>(n));
    // Unit spacing from 0: the grid of 1000 points runs from 0 to 999, and point k has the value
    // k.
    for (int32_t k = 0; k < n; ++k)
        v[k] = k;
    return v;
}

/// An engine whose stack is reset and refilled before every timed call; each call counts kCount
/// items.
struct Bench : bench::HandlerBench {
    // kCount is the item count per call, so each built-in benchmarked through Bench must be given
    // kCount elements or queries.
    Bench() : HandlerBench(size_t{4} << 20, size_t{64} << 20, kCount) {}
    using HandlerBench::push;
    // The using declaration above is needed because this overload would otherwise hide the base
    // class's push for doubles.
    void push(const std::vector<uint32_t>& v) const {
        const int32_t dims[2] = {1, static_cast<int32_t>(v.size())};
        void* data = nullptr;
        // The engine hands back the storage of a 1 x n array, which the copy then fills. The
        // element width of 4 must agree with sizeof(uint32_t) below. A failed push aborts, since a
        // call without its argument would give a meaningless time.
        if (push_int_array(ctx(), 2, dims, 4, true, &data) != 0) std::abort();
        std::memcpy(data, v.data(), v.size() * sizeof(uint32_t));
    }
};

const std::vector<uint32_t>& words_a() {
    // Built once, on the first call, then shared by the built-in row and its loop. The seed
    // differs from that of words_b, so the two operands are not equal.
    static const auto v = words(1);
    return v;
}
const std::vector<uint32_t>& words_b() {
    static const auto v = words(2);
    return v;
}
const std::vector<double>& doubles_a() {
    // The range passes 2^32 on both sides of zero, so the conversion has to handle negative values
    // and values wider than 32 bits; doubles_b stays below 2^32.
    static const auto v = uniform(-1e10, 1e10, kCount, 3);
    return v;
}
const std::vector<double>& doubles_b() {
    static const auto v = uniform(0, 4e9, kCount, 4);
    return v;
}
const std::vector<double>& grid() {
    static const auto v = steps(kGrid);
    return v;
}
const std::vector<double>& samples() {
    static const auto v = uniform(-1, 1, kGrid, 5);
    return v;
}
const std::vector<double>& queries() {
    // Queries stay between the first and last grid points, so no lookup falls outside the grid and
    // interval never returns -1.
    static const auto v = uniform(0, kGrid - 1, kCount, 6);
    return v;
}
const std::vector<double>& side() {
    static const auto v = steps(kSide);
    return v;
}
const std::vector<double>& table() {
    static const auto v = uniform(-1, 1, kSide * kSide, 7);
    return v;
}
const std::vector<double>& queries_1() {
    static const auto v = uniform(0, kSide - 1, kCount, 8);
    return v;
}
const std::vector<double>& queries_2() {
    static const auto v = uniform(0, kSide - 1, kCount, 9);
    return v;
}

uint32_t checked_low_bits(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775808.0) return ~uint32_t{0};
    if (x < -9223372036854775808.0) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(x)));
}

/// The interval of q in the grid by upper_bound, the last point in the last interval.
int32_t interval(const std::vector<double>& x, double q) {
    const auto it = std::upper_bound(x.begin(), x.end(), q);
    // upper_bound finds the first point above q, so one step back is the last point not above it:
    // q = 2.5 on the grid 0, 1, 2, ... finds index 3 and gives 2.
    const auto i = static_cast<int32_t>(it - x.begin()) - 1;
    // For q = 999 on the 1000-point grid the step back gives 999, which has no right neighbour;
    // the limit 998 makes x[i + 1] valid and the weight exactly 1.
    return std::min(i, static_cast<int32_t>(x.size()) - 2);
}

void BM_BitandUint32(benchmark::State& state) {
    Bench b;
    // The 2 matches the two arrays pushed by the lambda; the other rows keep the same agreement
    // between that number and their pushes.
    b.run(state, bitand_builtin, 2, 1, 0, [&] {
        b.push(words_a());
        b.push(words_b());
    });
}
void BM_LoopAndUint32(benchmark::State& state) {
    std::vector<uint32_t> out(kCount);
    const auto &a = words_a(), &c = words_b();
    bench::timed_loop(state, kCount, [&] {
        for (int32_t i = 0; i < kCount; ++i)
            out[i] = a[i] & c[i];
        benchmark::DoNotOptimize(out.data());
    });
}
void BM_BitandDouble(benchmark::State& state) {
    Bench b;
    b.run(state, bitand_builtin, 2, 1, 0, [&] {
        b.push(doubles_a());
        b.push(doubles_b());
    });
}
void BM_LoopAndDouble(benchmark::State& state) {
    std::vector<double> out(kCount);
    const auto &a = doubles_a(), &c = doubles_b();
    bench::timed_loop(state, kCount, [&] {
        for (int32_t i = 0; i < kCount; ++i)
            out[i] = static_cast<double>(checked_low_bits(a[i]) & checked_low_bits(c[i]));
        benchmark::DoNotOptimize(out.data());
    });
}
void BM_IgraycodeUint32(benchmark::State& state) {
    Bench b;
    b.run(state, graycode_builtin, 1, 1, 'i', [&] { b.push(words_a()); });
}
void BM_LoopInverseGray(benchmark::State& state) {
    std::vector<uint32_t> out(kCount);
    const auto& a = words_a();
    bench::timed_loop(state, kCount, [&] {
        for (int32_t i = 0; i < kCount; ++i) {
            uint64_t x = a[i];
            // Each step folds x onto itself at twice the previous distance, so every bit ends as
            // the xor of itself and all higher bits. For 6 (binary 110): shift 1 gives 6 ^ 3 = 5,
            // shift 2 gives 5 ^ 1 = 4, and 4 is the number whose Gray code is 6.
            for (int s = 1; s < 32; s *= 2) {
                const uint64_t t = x >> s;
                x ^= t;
                // Once t is at most 1, x has no bit above position s, so a shift by 2s would give
                // zero and change nothing.
                if (t <= 1) break;
            }
            out[i] = static_cast<uint32_t>(x);
        }
        benchmark::DoNotOptimize(out.data());
    });
}
void BM_Interp1Linear(benchmark::State& state) {
    Bench b;
    b.run(state, interp1_builtin, 3, 1, 0, [&] {
        b.push(grid());
        b.push(samples());
        b.push(queries());
    });
}
void BM_Interp1Pchip(benchmark::State& state) {
    Bench b;
    b.run(state, interp1_builtin, 4, 1, 0, [&] {
        b.push(grid());
        b.push(samples());
        b.push(queries());
        b.push_text("p");
    });
}
void BM_LoopLinear(benchmark::State& state) {
    std::vector<double> out(kCount);
    const auto &x = grid(), &y = samples(), &q = queries();
    bench::timed_loop(state, kCount, [&] {
        for (int32_t k = 0; k < kCount; ++k) {
            const int32_t i = interval(x, q[k]);
            // t is the fraction of the way through the interval: q = 2.25 gives i = 2 and t =
            // 0.25, hence 0.75 y[2] + 0.25 y[3].
            const double t = (q[k] - x[i]) / (x[i + 1] - x[i]);
            out[k] = (1 - t) * y[i] + t * y[i + 1];
        }
        benchmark::DoNotOptimize(out.data());
    });
}
void BM_Interpn2D(benchmark::State& state) {
    Bench b;
    b.run(state, interpn_builtin, 5, 1, 0, [&] {
        b.push(side());
        b.push(side());
        b.push(table(), kSide);
        b.push(queries_1());
        b.push(queries_2());
    });
}
void BM_LoopBilinear(benchmark::State& state) {
    std::vector<double> out(kCount);
    const auto &x = side(), &v = table(), &q1 = queries_1(), &q2 = queries_2();
    bench::timed_loop(state, kCount, [&] {
        for (int32_t k = 0; k < kCount; ++k) {
            const int32_t i = interval(x, q1[k]), j = interval(x, q2[k]);
            const double u = (q1[k] - x[i]) / (x[i + 1] - x[i]);
            const double w = (q2[k] - x[j]) / (x[j + 1] - x[j]);
            // The table is read with the first coordinate choosing the row: i = 2 and j = 3 start
            // at element 203, and r1 is the same column one row on, at 303. Since interval limits
            // i and j to 98, r1[1] is at most the last element.
            const double* r0 = &v[static_cast<size_t>(i) * kSide + j];
            const double* r1 = r0 + kSide;
            out[k] = (1 - u) * ((1 - w) * r0[0] + w * r0[1]) + u * ((1 - w) * r1[0] + w * r1[1]);
        }
        benchmark::DoNotOptimize(out.data());
    });
}
void BM_Map2intUint8(benchmark::State& state) {
    Bench b;
    b.run(state, map2int_builtin, 1, 1, 0, [&] { b.push(queries()); });
}
void BM_LoopMap2intUint8(benchmark::State& state) {
    std::vector<uint8_t> out(kCount);
    const auto& x = queries();
    bench::timed_loop(state, kCount, [&] {
        for (int32_t k = 0; k < kCount; ++k) {
            // Clamps to 0 through 1; NaN fails both comparisons and becomes 0. The factor 255.999
            // then maps 1 to 255 and 0.5 to 127 after truncation, so the cast never exceeds a
            // byte.
            const double v = x[k] > 1 ? 1 : x[k] >= 0 ? x[k] : 0;
            out[k] = static_cast<uint8_t>(v * 255.999);
        }
        benchmark::DoNotOptimize(out.data());
    });
}

// Each peer is registered right after the built-in it belongs to, so the two stand together in the
// report; BM_LoopLinear follows both interp1 rows.
BENCHMARK(BM_BitandUint32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopAndUint32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BitandDouble)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopAndDouble)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IgraycodeUint32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopInverseGray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Interp1Linear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Interp1Pchip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopLinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Interpn2D)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopBilinear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Map2intUint8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopMap2intUint8)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
