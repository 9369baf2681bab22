// The system's own dense kernels against the LAPACK routine for the same job on the same matrix,
// timed in the same benchmark: each iteration copies the operand (outside the timed parts) and
// runs both sides; the counters give each side's time per call and their ratio. The provider is
// the one liblapack.so.3 and libblas.so.3 resolve to; run with one thread (OPENBLAS_NUM_THREADS=1)
// for the reference figures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/support/bench_engine.h"
#include "linalg/lapack_binding.h"
#include "linalg/linalg.h"

namespace mervato::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The result depends on the seed and length alone, so runs are repeatable. Callers give the real
// and imaginary planes different seeds to keep them from being equal.
std::vector<double> random_plane(size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(n);
    for (double& x : v)
        x = u(rng);
    return v;
}

// Column-major (interleaved when complex) copy for LAPACK.
std::vector<double> column_major(const std::vector<double>& re, const std::vector<double>* im,
                                 int n) {
    // The width w is the number of doubles per element: 2 when an imaginary plane is given, 1
    // otherwise.
    const int w = im ? 2 : 1;
    std::vector<double> out(size_t(n) * n * w);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // Element (i, j) moves from i*n + j to j*n + i. For n = 200, element (1, 0) goes from
            // 200 to 1, and in the interleaved layout to doubles 2 and 3.
            const size_t at = size_t(j) * n + i;
            out[w * at] = re[size_t(i) * n + j];
            if (im) out[w * at + 1] = (*im)[size_t(i) * n + j];
        }
    return out;
}

// Runs native() and lapack() once per iteration, each on fresh copies made by reset().
template <typename Reset, typename Native, typename Lapack>
void compare(benchmark::State& state, Reset reset, Native native, Lapack lapack) {
    // The operands are rebuilt before the first clock reading, so reset() costs nothing in either
    // sum. It has to run in each pass because the factorizations overwrite their input.
    double native_s = 0, lapack_s = 0;
    for (auto _ : state) {
        reset();
        auto t0 = Clock::now();
        native();
        auto t1 = Clock::now();
        lapack();
        auto t2 = Clock::now();
        native_s += std::chrono::duration<double>(t1 - t0).count();
        lapack_s += std::chrono::duration<double>(t2 - t1).count();
        // The time reported to the library is both sides together. The time of one side is found
        // in the counters.
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["native_ms"] = 1e3 * native_s / runs;
    state.counters["lapack_ms"] = 1e3 * lapack_s / runs;
    // This is a ratio of total times, so long passes weigh more than in a mean of ratios. A value
    // below 1 means the native side was faster.
    state.counters["ratio"] = native_s / lapack_s;
}

constexpr int kN = 200;

// Real kernels: operand a (row-major) and its column-major copy f, fresh in every iteration.
struct RealCase {
    // Member initializers run before the constructor body, so src is already filled when the
    // diagonal is raised.
    std::vector<double> src = random_plane(size_t(kN) * kN, 1);
    std::vector<double> a, f, out, work;
    // The explicit vector on the right gives kN elements; braces around kN would make a single
    // element holding 200.
    std::vector<int> ipiv = std::vector<int>(kN);
    RealCase() {
        // Each diagonal entry ends up at 199 or more, while the other 199 entries of its row are
        // at most 1 in magnitude. This keeps the matrix well away from singular.
        for (int i = 0; i < kN; ++i)
            src[size_t(i) * kN + i] += kN;  // diagonally dominant
    }
    void reset() {
        a = src;
        f = column_major(src, nullptr, kN);
    }
};

void BM_SvdRealValues(benchmark::State& state) {
    RealCase c;
    std::vector<double> w(kN), scratch(kN), s(kN), work(64 * kN);
    // No vectors are requested, so one double with leading dimension 1 stands for both U and VT.
    double dummy = 0;
    compare(
        state, [&] { c.reset(); },
        [&] { svd_real(c.a.data(), kN, kN, w.data(), nullptr, scratch.data()); },
        [&] {
            lapack::dgesvd('N', 'N', kN, kN, c.f.data(), kN, s.data(), &dummy, 1, &dummy, 1,
                           work.data(), int(work.size()));
        });
}

void BM_SvdRealVectors(benchmark::State& state) {
    RealCase c;
    // Passing v makes the native kernel produce vectors, and it is given a longer scratch here:
    // 301 doubles instead of the 200 used for values alone.
    std::vector<double> w(kN), v(size_t(kN) * kN), scratch(kN + kN / 2 + 1), s(kN),
        u(size_t(kN) * kN), vt(size_t(kN) * kN), work(64 * kN);
    compare(
        state, [&] { c.reset(); },
        [&] { svd_real(c.a.data(), kN, kN, w.data(), v.data(), scratch.data()); },
        [&] {
            lapack::dgesvd('S', 'A', kN, kN, c.f.data(), kN, s.data(), u.data(), kN, vt.data(), kN,
                           work.data(), int(work.size()));
        });
}

void BM_SvdComplex(benchmark::State& state) {
    const auto re = random_plane(size_t(kN) * kN, 2), im = random_plane(size_t(kN) * kN, 3);
    // LAPACK's complex arrays are interleaved, hence twice the doubles for u, vt and work. The
    // later sizes use ur.size(), so ur must be declared before them.
    std::vector<double> ar, ai, f, s(kN), ur(size_t(kN) * kN), ui(ur.size()), vr(ur.size()),
        vi(ur.size()), scratch(5 * kN), u(2 * ur.size()), vt(2 * ur.size()), work(2 * 64 * kN),
        rwork(5 * kN);
    int info = 0;
    // For ZGESVD lwork counts complex elements, so 64 * kN here matches the 2 * 64 * kN doubles of
    // work.
    const int n = kN, lwork = 64 * kN;
    compare(
        state,
        [&] {
            ar = re;
            ai = im;
            f = column_major(re, &im, kN);
        },
        [&] {
            svd_complex(ar.data(), ai.data(), kN, kN, s.data(), ur.data(), ui.data(), kN, vr.data(),
                        vi.data(), kN, scratch.data());
        },
        [&] {
            lapack::zgesvd_("A", "A", &n, &n, f.data(), &n, s.data(), u.data(), &n, vt.data(), &n,
                            work.data(), &lwork, rwork.data(), &info, 1, 1);
        });
}

void BM_QrRealWithQ(benchmark::State& state) {
    RealCase c;
    std::vector<double> q(size_t(kN) * kN), work(2 * kN), tau(kN), lw(64 * kN);
    int info = 0;
    const int n = kN, lwork = 64 * kN;
    compare(
        state, [&] { c.reset(); },
        [&] { qr_real(c.a.data(), kN, kN, q.data(), nullptr, work.data()); },
        [&] {
            // DGEQRF leaves reflectors in f and their factors in tau, and DORGQR expands them into
            // Q in the same array, overwriting R. Both calls are timed because the native call
            // also delivers Q.
            lapack::dgeqrf_(&n, &n, c.f.data(), &n, tau.data(), lw.data(), &lwork, &info);
            lapack::dorgqr_(&n, &n, &n, c.f.data(), &n, tau.data(), lw.data(), &lwork, &info);
        });
}

void BM_LuReal(benchmark::State& state) {
    RealCase c;
    std::vector<int32_t> order(kN);
    compare(
        state, [&] { c.reset(); }, [&] { lu_factor_real(c.a.data(), kN, kN, order.data()); },
        [&] { lapack::getrf(false, kN, kN, c.f.data(), kN, c.ipiv.data()); });
}

void BM_CholeskyReal(benchmark::State& state) {
    // The symmetry is set up once in src, before compare() starts, so each reset copies the
    // symmetric operand. The raised positive diagonal still dominates the rows, which makes the
    // matrix positive definite.
    RealCase c;
    // A symmetric positive definite operand: the dominant matrix plus its transpose.
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < i; ++j)
            c.src[size_t(i) * kN + j] = c.src[size_t(j) * kN + i];
    int info = 0;
    const int n = kN;
    // DPOTRF reads just the upper triangle, and the operand is symmetric, so the choice of
    // triangle does not change the problem.
    compare(
        state, [&] { c.reset(); }, [&] { cholesky_real(c.a.data(), kN); },
        [&] { lapack::dpotrf_("U", &n, c.f.data(), &n, &info, 1); });
}

// One call per frequency point of a sigma plot.
void BM_SvdValuesComplexSmall(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto re = random_plane(size_t(n) * n, 4), im = random_plane(size_t(n) * n, 5);
    std::vector<double> s(n), scratch(4 * n * n + 5 * n + 1), f, work(2 * 64 * n + 64),
        rwork(5 * n);
    double dummy[2] = {};
    int info = 0;
    // The count is again in complex elements: for n = 10, 672 of them fill the 1344 doubles of
    // work.
    const int one = 1, lwork = 64 * n + 32;
    // The native kernel takes the constant planes directly, so the LAPACK copy is the one operand
    // to restore.
    compare(
        state, [&] { f = column_major(re, &im, n); },
        [&] { svd_values_complex(re.data(), im.data(), n, n, s.data(), scratch.data()); },
        [&] {
            lapack::zgesvd_("N", "N", &n, &n, f.data(), &n, s.data(), dummy, &one, dummy, &one,
                            work.data(), &lwork, rwork.data(), &info, 1, 1);
        });
}

// norm of a 10^6-element vector through the built-in against a plain loop over the squares.
void BM_NormOfAMillion(benchmark::State& state) {
    constexpr int32_t kCount = 1000000;
    const auto x = random_plane(kCount, 6);
    Engine engine(size_t{400} << 20);
    EngineContext* ctx = engine.ctx;
    double plain = 0;
    compare(
        state,
        [&] {
            // The operand is pushed anew for each pass, outside the timed parts, and the values
            // are copied into the storage that push_matrix hands back.
            double* re = nullptr;
            push_matrix(ctx, 1, kCount, &re, nullptr);
            std::memcpy(re, x.data(), 8 * x.size());
        },
        [&] {
            // The stack clean-up belongs to the native time here, as it runs inside the timed
            // call.
            if (norm_builtin(ctx, 1, 1, nullptr) != 0) state.SkipWithError("norm failed");
            drop_below(ctx, 0, 1);
        },
        [&] {
            // The squares are summed without scaling. That is enough here, since entries within
            // [-1, 1) keep the sum at or below 10^6, far from overflow.
            double s = 0;
            for (double v : x)
                s += v * v;
            plain = std::sqrt(s);
            benchmark::DoNotOptimize(plain);
        });
}

// Manual time is required because compare() reports through SetIterationTime; otherwise the
// copying in reset() would count too.
BENCHMARK(BM_SvdRealValues)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SvdRealVectors)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SvdComplex)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QrRealWithQ)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuReal)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CholeskyReal)->UseManualTime()->Unit(benchmark::kMillisecond);
// No unit is set, so these small orders are reported in the library's default of nanoseconds,
// while the counters stay in milliseconds.
BENCHMARK(BM_SvdValuesComplexSmall)->Arg(2)->Arg(4)->Arg(10)->UseManualTime();
BENCHMARK(BM_NormOfAMillion)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mervato::bench
