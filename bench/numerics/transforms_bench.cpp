// The Fourier, polynomial and geometry built-ins, each beside the kernel calls or plain loop it
// wraps, measured in the same run: fft of 2^20 complex and of 2^20 real doubles against a direct
// fft_mixed_radix call on a copy of the same data; fft along dimension 2 and fft2 of a
// 1024 x 1024 matrix against the same kernel calls with the same strides; polyval of degree 10
// at 10^6 points against a Horner loop; roots of degree 50 against poly_roots_real; delaunay of
// 1000 and 4000 points (quadratic at worst: at most 16 times); circumsphere against the closed
// 2-D circumcentre; griddata of 10^4 queries over 1000 points.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/support/handler_bench.h"
#include "linalg/linalg.h"
#include "numerics/numerics.h"

namespace mervato {
namespace {

// Times numeric built-ins through an engine harness, and next to most of them the same work done
// by a direct kernel call or a plain loop. Inputs come from seeded generators, so both members of
// a pair work on equal data. A built-in's benchmark hands the harness a lambda that pushes its
// arguments, and the count given to run matches those pushes. The Fourier peers share one routine
// that walks the dimensions pass by pass, while the Delaunay and griddata cases have no peer here.
std::vector<double> uniform_values(size_t count, double lo, double hi, unsigned seed) {
    // A fresh generator per call makes the result depend on the arguments alone. A longer vector
    // from the same seed and range therefore begins with the values of a shorter one.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> v(count);
    for (double& x : v)
        x = u(rng);
    return v;
}

/// An engine over 512 MiB (a 64 MiB data stack) whose stacks are reset before every call.
struct BenchEngine : bench::HandlerBench {
    BenchEngine() : HandlerBench(size_t{512} << 20) {}
};

constexpr int32_t kFftLength = 1 << 20;
// kSide * kSide must not exceed kFftLength (here both are 1048576), because the matrix benchmarks
// take their elements from the same signal vectors and kernel_passes copies rows * cols doubles
// out of them.
constexpr int32_t kSide = 1024;

// Built on the first call and kept until the program ends, so references and pointers to it stay
// valid across benchmarks.
const std::vector<double>& signal_re() {
    static const auto v = uniform_values(kFftLength, -1, 1, 1);
    return v;
}
const std::vector<double>& signal_im() {
    static const auto v = uniform_values(kFftLength, -1, 1, 2);
    return v;
}

void BM_FftComplex(benchmark::State& state) {
    BenchEngine e;
    e.run(state, fft_builtin, 1, 1, 'f', [&] { e.push(1, kFftLength, signal_re(), &signal_im()); });
}
void BM_FftReal(benchmark::State& state) {
    BenchEngine e;
    // With no imaginary vector pushed the argument is real, matching the null imaginary pointer in
    // the kernel peer.
    e.run(state, fft_builtin, 1, 1, 'f', [&] { e.push(1, kFftLength, signal_re()); });
}

/// Direct kernel calls over copies of the same data, one pass per dimension from first_dim on,
/// the output of one pass the input of the next.
void kernel_passes(benchmark::State& state, bool real, int32_t rows, int32_t cols, int passes,
                   int first_dim) {
    const int64_t n = int64_t{rows} * cols;
    std::vector<double> xr(n), xi(n), yr(n), yi(n);
    // One work buffer serves both dimensions, so it is sized for the longer one.
    std::vector<double> work(fft_work_size(std::max(rows, cols)));
    for (auto _ : state) {
        state.PauseTiming();
        // Reloaded in every iteration because a second pass writes its output over xr and xi; the
        // copy stays outside the timed region.
        std::memcpy(xr.data(), signal_re().data(), n * sizeof(double));
        std::memcpy(xi.data(), signal_im().data(), n * sizeof(double));
        state.ResumeTiming();
        double* in[2] = {xr.data(), xi.data()};
        double* out[2] = {yr.data(), yi.data()};
        for (int p = 0; p < passes; ++p) {
            const int dim = first_dim + p;
            // Row-major: along the rows (dim 0) the stride is cols; along the columns it is 1.
            const int32_t len = dim == 0 ? rows : cols, inner = dim == 0 ? cols : 1;
            const int32_t outer = dim == 0 ? 1 : rows;
            // Only the first pass can read real data: its output is complex, so later passes must
            // supply the imaginary part.
            const bool real_input = real && p == 0;
            for (int32_t o = 0; o < outer; ++o) {
                // Start of the o-th block. For a 1024 x 1024 matrix along dim 1, row 3 starts at 3
                // * 1024 * 1 = 3072; along dim 0 there is a single block at 0 and the kernel gets
                // inner = 1024.
                const int64_t at = int64_t{o} * len * inner;
                fft_mixed_radix(in[0] + at, real_input ? nullptr : in[1] + at, len, inner, inner, 1,
                                out[0] + at, out[1] + at, false, work.data(),
                                static_cast<int64_t>(work.size()), nullptr);
            }
            // The output becomes the next input. After the last pass in therefore points at the
            // final result, which is what DoNotOptimize receives below.
            std::swap(in, out);
        }
        benchmark::DoNotOptimize(in[0]);
    }
}

void BM_FftKernelComplex(benchmark::State& state) {
    kernel_passes(state, false, 1, kFftLength, 1, 1);
}
void BM_FftKernelReal(benchmark::State& state) {
    kernel_passes(state, true, 1, kFftLength, 1, 1);
}
void BM_FftAlongRows(benchmark::State& state) {
    BenchEngine e;
    // The three arguments are the matrix, an empty placeholder and the dimension 2, which counts
    // from 1 and so corresponds to first_dim 1 in the kernel peer.
    e.run(state, fft_builtin, 3, 1, 'f', [&] {
        e.push(kSide, kSide, signal_re(), &signal_im());
        push_empty(e.ctx());
        push_real(e.ctx(), 2);
    });
}
void BM_FftKernelAlongRows(benchmark::State& state) {
    kernel_passes(state, false, kSide, kSide, 1, 1);
}
void BM_Fft2(benchmark::State& state) {
    BenchEngine e;
    e.run(state, fftn_builtin, 1, 1, '2', [&] { e.push(kSide, kSide, signal_re(), &signal_im()); });
}
void BM_Fft2Kernel(benchmark::State& state) {
    kernel_passes(state, false, kSide, kSide, 2, 0);
}

constexpr int32_t kPoints = 1000000;
// Highest power first, as the Horner loop reads them: at x = 0 the result is 11, at x = 1 it is 6.
const std::vector<double> kPoly10 = {1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11};

void BM_Polyval(benchmark::State& state) {
    BenchEngine e;
    const auto x = uniform_values(kPoints, -1, 1, 3);
    e.run(state, polyval_builtin, 2, 1, 0, [&] {
        e.push(1, 11, kPoly10);
        e.push(1, kPoints, x);
    });
    state.SetItemsProcessed(state.iterations() * kPoints);
}
void BM_HornerLoop(benchmark::State& state) {
    const auto x = uniform_values(kPoints, -1, 1, 3);
    std::vector<double> out(x.size());
    for (auto _ : state) {
        for (size_t i = 0; i < x.size(); ++i) {
            double r = 0;
            for (double c : kPoly10)
                r = r * x[i] + c;
            out[i] = r;
        }
        benchmark::DoNotOptimize(out.data());
        // Together with the escaped pointer above, this forces the stores into out to be treated
        // as observable, so the loop cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

const std::vector<double>& poly50() {
    static const auto v = uniform_values(51, -1, 1, 4);
    return v;
}
void BM_Roots50(benchmark::State& state) {
    BenchEngine e;
    e.run(state, roots_builtin, 1, 1, 0, [&] { e.push(1, 51, poly50()); });
}
void BM_PolyRootsReal50(benchmark::State& state) {
    std::vector<double> p(51), re(50), im(50), work(50 * 50 + 50);
    for (auto _ : state) {
        state.PauseTiming();
        // Restores the coefficients before each call, untimed, so every iteration starts from the
        // same polynomial whatever the call leaves in p.
        p = poly50();
        state.ResumeTiming();
        benchmark::DoNotOptimize(poly_roots_real(p.data(), 50, re.data(), im.data(), work.data()));
    }
}

void BM_Delaunay(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    // x and y need different seeds: equal ones would put every point on the line y = x, leaving
    // nothing to triangulate.
    const auto x = uniform_values(n, 0, 1, 5), y = uniform_values(n, 0, 1, 6);
    BenchEngine e;
    e.run(state, delaunay_builtin, 2, 1, 0, [&] {
        e.push(1, n, x);
        e.push(1, n, y);
    });
}

const std::vector<double>& triangle_points() {
    // 1024 separate triangles of three vertices, each vertex an adjacent x, y pair.
    static const auto v = uniform_values(3 * 1024 * 2, 0, 1, 7);
    return v;
}
void BM_Circumsphere(benchmark::State& state) {
    const auto& X = triangle_points();
    std::vector<double> scratch(circumsphere_scratch(2));
    double centre[2], r2 = 0;
    for (auto _ : state)
        for (int32_t t = 0; t < 1024; ++t) {
            // Vertex indices, not offsets into the doubles: triangle 2 has vertices 6, 7 and 8,
            // stored in doubles 12 to 17, where the closed form also finds them through 6 * t.
            const int32_t v[3] = {3 * t, 3 * t + 1, 3 * t + 2};
            circumsphere(X.data(), 2, v, centre, &r2, scratch.data());
            benchmark::DoNotOptimize(r2);
        }
    state.SetItemsProcessed(state.iterations() * 1024);
}
void BM_ClosedFormCircumcentre(benchmark::State& state) {
    const auto& X = triangle_points();
    for (auto _ : state)
        for (int32_t t = 0; t < 1024; ++t) {
            const double* a = &X[6 * t];
            // Moving vertex a to the origin shortens the formula, and ux, uy are then relative to
            // a, so their squared length is the squared radius. For (0,0), (1,0), (0,1), d is 2,
            // ux and uy are 0.5 and the result is 0.5.
            const double bx = a[2] - a[0], by = a[3] - a[1], cx = a[4] - a[0], cy = a[5] - a[1];
            const double d = 2 * (bx * cy - by * cx);
            const double ux = (cy * (bx * bx + by * by) - by * (cx * cx + cy * cy)) / d;
            const double uy = (bx * (cx * cx + cy * cy) - cx * (bx * bx + by * by)) / d;
            benchmark::DoNotOptimize(ux * ux + uy * uy);
        }
    state.SetItemsProcessed(state.iterations() * 1024);
}

void BM_Griddata(benchmark::State& state) {
    const int32_t n = 1000, q = 10000;
    const auto x = uniform_values(n, 0, 1, 8), y = uniform_values(n, 0, 1, 9);
    const auto z = uniform_values(n, 0, 1, 10);
    // Queries fill the same unit square as the points, so some near its border can lie outside
    // their convex hull.
    const auto xi = uniform_values(q, 0, 1, 11), yi = uniform_values(q, 0, 1, 12);
    BenchEngine e;
    e.run(state, tsearch_griddata_builtin, 5, 1, 'g', [&] {
        e.push(1, n, x);
        e.push(1, n, y);
        e.push(n, 1, z);
        e.push(1, q, xi);
        e.push(1, q, yi);
    });
}

// Benchmarks run in registration order, so registering each peer directly after its built-in puts
// the two results next to each other.
BENCHMARK(BM_FftComplex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FftKernelComplex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FftReal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FftKernelReal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FftAlongRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FftKernelAlongRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fft2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fft2Kernel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Polyval)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HornerLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Roots50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PolyRootsReal50)->Unit(benchmark::kMicrosecond);
// Each Arg is one run, read back as state.range(0) for the number of points.
BENCHMARK(BM_Delaunay)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Circumsphere)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClosedFormCircumcentre)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Griddata)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato
