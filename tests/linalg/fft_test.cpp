// The Fourier transform kernel against a direct DFT: every length up to 128 and a few large
// ones, strided layouts, real input, the workspace bound and interruption; the figures of the
// former kernel kept bit for bit where the factors are small, and the accuracy of the chirp
// transform where one is large.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "linalg/linalg.h"
#include "linalg/support/fft_reference.h"

namespace mervato {
namespace {

using Vec = std::vector<std::complex<double>>;
constexpr double kGuard = -12345.678;

Vec direct_dft(const Vec& x, bool inverse) {
    const size_t n = x.size();
    std::vector<std::complex<long double>> roots(n);
    for (size_t m = 0; m < n; ++m) {
        const long double angle = (inverse ? 2.0L : -2.0L) * std::numbers::pi_v<long double> *
                                  static_cast<long double>(m) / static_cast<long double>(n);
        roots[m] = {std::cos(angle), std::sin(angle)};
    }
    Vec y(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<long double> sum = 0;
        for (size_t j = 0; j < n; ++j)
            sum += std::complex<long double>(x[j].real(), x[j].imag()) * roots[(j * k) % n];
        if (inverse) sum /= static_cast<long double>(n);
        y[k] = {static_cast<double>(sum.real()), static_cast<double>(sum.imag())};
    }
    return y;
}

Vec random_vector(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Vec x(n);
    for (auto& v : x)
        v = {u(gen), u(gen)};
    return x;
}

double max_abs(const Vec& x) {
    double m = 0.0;
    for (const auto& v : x)
        m = std::max(m, std::abs(v));
    return m;
}

// Workspace of exactly the size asked for, with guards on both sides that must survive.
struct Work {
    explicit Work(int64_t size) : data(static_cast<size_t>(size) + 8, kGuard) {}
    double* begin() { return data.data() + 4; }
    int64_t size() const { return static_cast<int64_t>(data.size()) - 8; }
    bool guards_intact() const {
        for (size_t k = 0; k < 4; ++k)
            if (data[k] != kGuard || data[data.size() - 1 - k] != kGuard) return false;
        return true;
    }
    std::vector<double> data;
};

// Transforms one contiguous complex vector through the kernel.
Vec transform(const Vec& x, bool inverse, Work& work, int* status = nullptr,
              EngineContext* ctx = nullptr) {
    const int32_t n = static_cast<int32_t>(x.size());
    std::vector<double> xr(n), xi(n), yr(n, 0.0), yi(n, 0.0);
    for (int32_t k = 0; k < n; ++k) {
        xr[k] = x[k].real();
        xi[k] = x[k].imag();
    }
    const int e = fft_mixed_radix(xr.data(), xi.data(), n, 1, 1, n, yr.data(), yi.data(), inverse,
                                  work.begin(), work.size(), ctx);
    if (status != nullptr) *status = e;
    Vec y(n);
    for (int32_t k = 0; k < n; ++k)
        y[k] = {yr[k], yi[k]};
    return y;
}

void expect_near_vectors(const Vec& got, const Vec& want, double tolerance, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); ++k)
        ASSERT_LE(std::abs(got[k] - want[k]), tolerance)
            << what << " N=" << got.size() << " k=" << k;
}

TEST(Fft, MatchesTheDirectTransformForEveryLength) {
    std::vector<int32_t> lengths;
    for (int32_t n = 1; n <= 128; ++n)
        lengths.push_back(n);
    lengths.insert(lengths.end(), {243, 997, 1000, 1024});
    for (int32_t n : lengths) {
        const Vec x = random_vector(n, 7u + n);
        const double tolerance = 1e-12 * n * max_abs(x);
        for (bool inverse : {false, true}) {
            Work work(fft_work_size(n));
            int status = -1;
            const Vec y = transform(x, inverse, work, &status);
            ASSERT_EQ(status, 0) << n;
            expect_near_vectors(y, direct_dft(x, inverse), tolerance,
                                inverse ? "inverse" : "forward");
            ASSERT_TRUE(work.guards_intact()) << n;
        }
    }
}

TEST(Fft, LengthOneIsTheInput) {
    Work work(fft_work_size(1));
    const Vec x{{2.5, -1.25}};
    EXPECT_EQ(transform(x, false, work), x);
    EXPECT_EQ(transform(x, true, work), x);
}

TEST(Fft, SplitsLengthsIntoTheExpectedFactors) {
    // The frames stay in the workspace: frame 1 records the first factor split off, or is
    // untouched when the length went to the radix-2 kernel whole.
    const struct {
        int32_t n;
        int32_t first_factor;  // 0: none
        int32_t sub_length;
    } cases[] = {
        {8, 0, 0},    // radix 2 alone
        {6, 3, 2},    // one factor 3 over transforms of length 2
        {25, 25, 1},  // 5 x 5 is not below 25: one factor 25
        {49, 7, 7},   // 7 x 7
        {10, 5, 2},   // the odd part
    };
    for (const auto& c : cases) {
        Work work(fft_work_size(c.n));
        transform(random_vector(c.n, 3), false, work);
        const FftFrame* frames = reinterpret_cast<const FftFrame*>(work.begin() + 2 * c.n);
        EXPECT_EQ(frames[0].length, c.n);
        if (c.first_factor == 0) {
            EXPECT_EQ(work.begin()[2 * c.n + 3], kGuard) << c.n;
        } else {
            EXPECT_EQ(frames[1].count, c.first_factor) << c.n;
            EXPECT_EQ(frames[1].length, c.sub_length) << c.n;
        }
    }
}

TEST(Fft, ForwardThenInverseGivesTheVectorBack) {
    const Vec x = random_vector(12, 99);
    Work work(fft_work_size(12));
    expect_near_vectors(transform(transform(x, false, work), true, work), x, 1e-15, "round trip");
}

TEST(Fft, StridedVectorsOfATwoDimensionalArray) {
    // An R-by-inner array stored with the inner dimension fastest: vector v (v < inner) has its
    // elements at v + k * inner.
    const int32_t rows = 12;
    for (int32_t inner : {1, 2, 3}) {
        const int32_t total = rows * inner;
        const Vec data = random_vector(total, 40 + inner);
        std::vector<double> xr(total), xi(total), yr(total, 0.0), yi(total, 0.0);
        for (int32_t k = 0; k < total; ++k) {
            xr[k] = data[k].real();
            xi[k] = data[k].imag();
        }
        Work work(fft_work_size(rows));
        ASSERT_EQ(fft_mixed_radix(xr.data(), xi.data(), rows, inner, inner, 1, yr.data(), yi.data(),
                                  false, work.begin(), work.size(), nullptr),
                  0);
        for (int32_t v = 0; v < inner; ++v) {
            Vec x(rows), y(rows);
            for (int32_t k = 0; k < rows; ++k) {
                x[k] = data[v + k * inner];
                y[k] = {yr[v + k * inner], yi[v + k * inner]};
            }
            expect_near_vectors(y, direct_dft(x, false), 1e-12 * rows * 2, "strided");
        }
        EXPECT_TRUE(work.guards_intact());
    }
}

TEST(Fft, RealInputGivesTheComplexSpectra) {
    const struct {
        int32_t n;
        int32_t count;
    } cases[] = {{5, 2}, {12, 2}, {9, 4}, {2, 1}, {6, 1}, {8, 3}, {10, 3}, {1000, 1}, {1, 2}};
    for (const auto& c : cases) {
        for (bool inverse : {false, true}) {
            const int32_t total = c.n * c.count;
            const Vec data = random_vector(total, 5 + c.n);
            std::vector<double> xr(total), yr(total, 0.0), yi(total, 0.0);
            for (int32_t k = 0; k < total; ++k)
                xr[k] = data[k].real();
            Work work(fft_work_size(c.n));
            ASSERT_EQ(fft_mixed_radix(xr.data(), nullptr, c.n, 1, c.count, c.n, yr.data(),
                                      yi.data(), inverse, work.begin(), work.size(), nullptr),
                      0);
            ASSERT_TRUE(work.guards_intact());
            for (int32_t v = 0; v < c.count; ++v) {
                Vec x(c.n), y(c.n);
                for (int32_t k = 0; k < c.n; ++k) {
                    x[k] = {data[v * c.n + k].real(), 0.0};
                    y[k] = {yr[v * c.n + k], yi[v * c.n + k]};
                }
                expect_near_vectors(y, direct_dft(x, inverse), 1e-12 * c.n, "real");
                EXPECT_EQ(y[0].imag(), 0.0);
                for (int32_t k = 1; k < c.n; ++k)
                    ASSERT_EQ(y[c.n - k], std::conj(y[k]))
                        << "N=" << c.n << " count=" << c.count << " k=" << k;
            }
        }
    }
}

// A real vector transformed alone: its spectrum as two planes.
std::vector<double> real_spectrum(const std::vector<double>& x, bool inverse) {
    const int32_t n = static_cast<int32_t>(x.size());
    std::vector<double> xr = x, y(2 * static_cast<size_t>(n), 0.0);
    Work work(fft_work_size(n));
    EXPECT_EQ(fft_mixed_radix(xr.data(), nullptr, n, 1, 1, n, y.data(), y.data() + n, inverse,
                              work.begin(), work.size(), nullptr),
              0);
    return y;
}

TEST(Fft, ARealVectorTransformedOverItsInputKeepsItsFigures) {
    // The output's real plane is the input; the workspace is exactly the size asked for plus n.
    // 578 is transformed at half its length through the chirp, whose workspace exceeds the
    // one of 578 itself.
    for (int32_t n : {2, 6, 256, 578, 4096, 6144}) {
        for (bool inverse : {false, true}) {
            const Vec data = random_vector(static_cast<size_t>(n), 31 + n);
            std::vector<double> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
            for (int32_t k = 0; k < n; ++k)
                x[k] = data[k].real();
            const std::vector<double> apart = real_spectrum(x, inverse);
            Work work(fft_work_size(n) + n);
            ASSERT_EQ(fft_mixed_radix(x.data(), nullptr, n, 1, 1, n, x.data(), y.data(), inverse,
                                      work.begin(), work.size(), nullptr),
                      0);
            EXPECT_TRUE(work.guards_intact()) << "N=" << n;
            x.insert(x.end(), y.begin(), y.end());
            EXPECT_EQ(x, apart) << "N=" << n << " inverse=" << inverse;
        }
    }
}

TEST(Fft, ComplexVectorsTransformedOverTheirInputKeepTheirFigures) {
    // Lengths the kernel may write over their input: powers of two from 256 (odd and even
    // numbers of bits between the four lowest and the four highest) and chirp lengths, also
    // strided and several at once.
    const struct {
        int32_t n, stride, count, vstride;
    } cases[] = {{256, 1, 1, 256},     {512, 1, 1, 512}, {8192, 1, 1, 8192},
                 {65536, 1, 1, 65536}, {151, 1, 1, 151}, {151, 3, 3, 1},
                 {1202, 1, 2, 1202},   {302, 2, 2, 1},   {100003, 1, 1, 100003}};
    for (const auto& c : cases) {
        ASSERT_TRUE(fft_runs_over_input(c.n, c.stride, c.count)) << "N=" << c.n;
        for (bool inverse : {false, true}) {
            const size_t total = static_cast<size_t>(c.n) * c.count;
            const Vec data = random_vector(total, 11 + c.n);
            std::vector<double> xr(total), xi(total), yr(total), yi(total);
            for (size_t k = 0; k < total; ++k) {
                xr[k] = data[k].real();
                xi[k] = data[k].imag();
            }
            std::vector<double> copy_re = xr, copy_im = xi;
            Work work(fft_work_size(c.n));
            ASSERT_EQ(
                fft_mixed_radix(copy_re.data(), copy_im.data(), c.n, c.stride, c.count, c.vstride,
                                yr.data(), yi.data(), inverse, work.begin(), work.size(), nullptr),
                0);
            ASSERT_EQ(
                fft_mixed_radix(xr.data(), xi.data(), c.n, c.stride, c.count, c.vstride, xr.data(),
                                xi.data(), inverse, work.begin(), work.size(), nullptr),
                0);
            EXPECT_TRUE(work.guards_intact());
            EXPECT_TRUE(xr == yr && xi == yi) << "N=" << c.n << " inverse=" << inverse;
        }
    }
    // The decimation by odd factors and short or strided powers of two need a second buffer.
    EXPECT_FALSE(fft_runs_over_input(59049, 1, 1));
    EXPECT_FALSE(fft_runs_over_input(128, 1, 1));
    EXPECT_FALSE(fft_runs_over_input(1024, 2, 1));
    EXPECT_FALSE(fft_runs_over_input(1024, 1, 2));
}

TEST(Fft, RealVectorsFromManyThreadsAtOnceKeepTheFiguresOfOneThread) {
    // Threads transform real vectors of different lengths and both directions at the same time;
    // every spectrum must equal, bit for bit, the one computed alone. 302 and 1202 are
    // transformed at half their length by the chirp transform (151 and 601 are prime).
    const int32_t lengths[] = {96, 302, 1024, 1202, 4096};
    std::vector<std::vector<double>> inputs, alone;
    for (int32_t n : lengths) {
        for (bool inverse : {false, true}) {
            const Vec data = random_vector(static_cast<size_t>(n), 77 + n);
            std::vector<double> x(static_cast<size_t>(n));
            for (int32_t k = 0; k < n; ++k)
                x[k] = data[k].real();
            inputs.push_back(x);
            alone.push_back(real_spectrum(x, inverse));
        }
    }
    constexpr int kThreads = 6;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                const size_t c = static_cast<size_t>(t + round) % inputs.size();
                if (real_spectrum(inputs[c], c % 2 == 1) != alone[c]) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

TEST(Fft, TooSmallAWorkspaceTouchesNothing) {
    // 27 needs the twiddles (54) and four frames of three doubles each.
    EXPECT_EQ(fft_work_size(27), 66);
    const Vec x = random_vector(27, 1);
    std::vector<double> xr(27), xi(27), yr(27, 7.0), yi(27, 7.0);
    for (int k = 0; k < 27; ++k) {
        xr[k] = x[k].real();
        xi[k] = x[k].imag();
    }
    std::vector<double> work(66, kGuard);
    EXPECT_EQ(fft_mixed_radix(xr.data(), xi.data(), 27, 1, 1, 27, yr.data(), yi.data(), false,
                              work.data(), 65, nullptr),
              2);
    EXPECT_EQ(yr, std::vector<double>(27, 7.0));
    EXPECT_EQ(yi, std::vector<double>(27, 7.0));
    EXPECT_EQ(work, std::vector<double>(66, kGuard));
    EXPECT_EQ(fft_mixed_radix(xr.data(), xi.data(), 27, 1, 1, 27, yr.data(), yi.data(), false,
                              work.data(), 66, nullptr),
              0);
}

int g_polls = 0;
int break_pending(intptr_t) {
    ++g_polls;
    return 1;
}

TEST(Fft, APendingBreakStopsAfterACombinationStep) {
    alignas(8) static uint8_t block[sizeof(EngineContext) + (1 << 16)];
    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
    reset_engine(ctx);
    ctx->interrupt = reinterpret_cast<GenericCallback>(break_pending);
    const struct {
        int32_t n;
        int status;
        int polls;
    } cases[] = {{9, 1, 1}, {8, 0, 0}, {27, 1, 1}};
    for (const auto& c : cases) {
        g_polls = 0;
        Work work(fft_work_size(c.n));
        int status = -1;
        transform(random_vector(c.n, 2), false, work, &status, ctx);
        EXPECT_EQ(status, c.status) << c.n;
        EXPECT_EQ(g_polls, c.polls) << c.n;
    }
    // Without a context the transform runs to its end.
    g_polls = 0;
    Work work(fft_work_size(9));
    int status = -1;
    transform(random_vector(9, 2), false, work, &status, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(g_polls, 0);
}

TEST(Fft, SmallFactorsKeepTheFiguresOfTheDirectDecimation) {
    // Every length up to 128 (no factor can exceed the bound of 128) and a few composites whose
    // factors stay small, among them 2 x 11 x 11, whose real transform of one vector runs at
    // the half length 121, combined as one factor of 121. fft_long_test covers the large ones.
    std::vector<int32_t> lengths;
    for (int32_t n = 1; n <= 128; ++n)
        lengths.push_back(n);
    lengths.insert(lengths.end(), {242, 243, 1000, 1024});
    for (int32_t n : lengths)
        EXPECT_EQ(testing::first_difference_from_reference(n), "");
}

TEST(Fft, ALargeFactorGoesThroughTheChirpAndIsAsAccurateAsTheDirectTransform) {
    // The prime just above the bound, the square of 17 (which the decimation would combine as
    // one factor of 289), a prime and a composite with a large prime factor. The error of
    // either transform is its largest deviation from the long-double transform over the largest
    // magnitude: here about 1e-15 for the chirp transform against 1.6e-15 (at 131) to 2e-14
    // (at 1028) for the direct one; fft_long_test states the figures near 10^4.
    const int32_t lengths[] = {131, 289, 1009, 4 * 257};
    for (int32_t n : lengths) {
        for (bool inverse : {false, true}) {
            const testing::FftErrors e =
                testing::errors_against_long_double(n, inverse, 31u + static_cast<unsigned>(n));
            EXPECT_LT(e.kernel, 2e-15) << n;
            EXPECT_LE(e.kernel, e.reference) << n;
        }
    }
}

TEST(Fft, TheChirpTransformServesEveryLayout) {
    // A prime length in the layouts the built-ins use, against the same vectors transformed
    // one at a time: columns side by side and interleaved rows, complex and real (in pairs, and
    // one vector left over, which runs at half its length, also a chirp length).
    const int32_t n = 257;
    const struct {
        int32_t n, stride, count, vstride;
        bool real;
    } layouts[] = {
        {n, 1, 3, n, false}, {n, 3, 3, 1, false},        {n, 1, 2, n, true},
        {n, 4, 4, 1, true},  {2 * n, 1, 1, 2 * n, true},
    };
    for (const auto& l : layouts) {
        const size_t span =
            static_cast<size_t>(int64_t{l.count - 1} * l.vstride + int64_t{l.n - 1} * l.stride + 1);
        const Vec data = random_vector(span, 5);
        std::vector<double> xr(span), xi(span), yr(span, 0.0), yi(span, 0.0);
        for (size_t k = 0; k < span; ++k) {
            xr[k] = data[k].real();
            xi[k] = l.real ? 0.0 : data[k].imag();
        }
        Work work(fft_work_size(l.n));
        ASSERT_EQ(fft_mixed_radix(xr.data(), l.real ? nullptr : xi.data(), l.n, l.stride, l.count,
                                  l.vstride, yr.data(), yi.data(), false, work.begin(), work.size(),
                                  nullptr),
                  0);
        ASSERT_TRUE(work.guards_intact());
        for (int32_t v = 0; v < l.count; ++v) {
            Vec x(static_cast<size_t>(l.n)), got(static_cast<size_t>(l.n));
            for (int32_t k = 0; k < l.n; ++k) {
                const size_t at =
                    static_cast<size_t>(int64_t{v} * l.vstride + int64_t{k} * l.stride);
                x[k] = {data[at].real(), l.real ? 0.0 : data[at].imag()};
                got[k] = {yr[at], yi[at]};
            }
            expect_near_vectors(got, direct_dft(x, false), 1e-13 * l.n, "chirp layout");
        }
    }
}

TEST(Fft, TheChirpTransformNeedsItsWorkspaceAndStopsAtABreak) {
    // 131 runs power-of-two transforms of 512: three tables of 2 x 512 doubles and the chirp.
    EXPECT_EQ(fft_work_size(131), 6 * 512 + 2 * 131);
    // A real vector of 578 left over from pairing runs at 289, a chirp length.
    EXPECT_EQ(fft_work_size(578), fft_work_size(289));
    const Vec x = random_vector(131, 1);
    std::vector<double> xr(131), xi(131), yr(131, 7.0), yi(131, 7.0);
    for (int k = 0; k < 131; ++k) {
        xr[k] = x[k].real();
        xi[k] = x[k].imag();
    }
    std::vector<double> work(static_cast<size_t>(fft_work_size(131)), kGuard);
    EXPECT_EQ(fft_mixed_radix(xr.data(), xi.data(), 131, 1, 1, 131, yr.data(), yi.data(), false,
                              work.data(), fft_work_size(131) - 1, nullptr),
              2);
    EXPECT_EQ(yr, std::vector<double>(131, 7.0));
    EXPECT_EQ(work, std::vector<double>(work.size(), kGuard));

    alignas(8) static uint8_t block[sizeof(EngineContext) + (1 << 16)];
    EngineContext* ctx = nullptr;
    ASSERT_EQ(create_engine_context(block, sizeof block, &ctx), 0);
    reset_engine(ctx);
    ctx->interrupt = reinterpret_cast<GenericCallback>(break_pending);
    g_polls = 0;
    EXPECT_EQ(fft_mixed_radix(xr.data(), xi.data(), 131, 1, 1, 131, yr.data(), yi.data(), false,
                              work.data(), static_cast<int64_t>(work.size()), ctx),
              1);
    EXPECT_EQ(g_polls, 1);
}

}  // namespace
}  // namespace mervato
