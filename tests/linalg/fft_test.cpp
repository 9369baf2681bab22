// The Fourier transform kernel against a direct DFT in long double: every length up to 128 and
// a few large ones, strided layouts, real input, the workspace bound and interruption; the
// figures of the direct decimation kept bit for bit where the factors are small, and the
// accuracy of the chirp transform where one is large.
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
            ASSERT_EQ(status, err::ok) << n;
            expect_near_vectors(y, testing::long_double_dft(x, inverse), tolerance,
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
            expect_near_vectors(y, testing::long_double_dft(x, false), 1e-12 * rows * 2, "strided");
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
                expect_near_vectors(y, testing::long_double_dft(x, inverse), 1e-12 * c.n, "real");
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
    EXPECT_EQ(status, err::ok);
    EXPECT_EQ(g_polls, 0);
}

// The digests of the kernel's figures in every layout (testing::run_every_layout), recorded
// from the direct decimation in time, depth first, that combines every factor up to 128.
struct Pin {
    int32_t n;
    uint64_t digest;
};
constexpr Pin kSmallFactorPins[] = {
    {1, 0xCA7F04763A8F21B1ull},   {2, 0x8E3064F807CE2E61ull},   {3, 0x020BB67BBA4E38A7ull},
    {4, 0xEB43E4D325EE666Bull},   {5, 0x37B44D8182F627F0ull},   {6, 0xF136866D46BF9C35ull},
    {7, 0x847BE0D912476EC7ull},   {8, 0xA504C8A402E49F9Eull},   {9, 0xD7FED2CE6446D0DFull},
    {10, 0x8237BDCD03E3ADB9ull},  {11, 0xCD79FA4ACEB070BFull},  {12, 0xA49C1FFD8BB0E800ull},
    {13, 0x17D478F86EB83BE8ull},  {14, 0xFE65853E7F993CEEull},  {15, 0xFC51AF5C847078AFull},
    {16, 0xCB46DA7D4562B822ull},  {17, 0xA04A8F74E62D059Eull},  {18, 0xEF308771CAC27D49ull},
    {19, 0x1473834793C20802ull},  {20, 0x53A4E2F7CE67E06Eull},  {21, 0x16F0259151D8A55Full},
    {22, 0x379D375445322E6Bull},  {23, 0x43659A5A260BEDA6ull},  {24, 0xD65B8C624CDD3801ull},
    {25, 0x7889F942599568EBull},  {26, 0x69F692367E40725Bull},  {27, 0x645DA7F2221C66F8ull},
    {28, 0x4C5E1FAC4AB7BC18ull},  {29, 0x073E7D06D522293Cull},  {30, 0x4120CCC080C7F9BAull},
    {31, 0x966E06CCC73AB6C6ull},  {32, 0x2BCF136FA08A395Bull},  {33, 0xF141D0F87E4987D3ull},
    {34, 0xD760EBE69C051CDDull},  {35, 0x900F6E91EB3EDD7Cull},  {36, 0x464E0992137D53F5ull},
    {37, 0x64C63D3E2C8CD36Full},  {38, 0xDB0121C5DEFFC04Bull},  {39, 0x54DA2721AB64EC7Full},
    {40, 0x1C040955CA110E02ull},  {41, 0x58416C0472E2EE2Bull},  {42, 0x39C2A13AD7CD709Aull},
    {43, 0xADF603E4E590F8C2ull},  {44, 0x5FF4F49577C9CBF8ull},  {45, 0x3C5005B219E3935Eull},
    {46, 0x317DAB95F33B2D38ull},  {47, 0x64B14CB82CA9FBE5ull},  {48, 0x55F44D20A016D649ull},
    {49, 0xC830E2B5AF02F935ull},  {50, 0x4CF236224CBF06FBull},  {51, 0x153949DAE6C1A117ull},
    {52, 0xF82D18227F3DDEF7ull},  {53, 0x61396406F9C08CDCull},  {54, 0x5242921FDDBC42CCull},
    {55, 0xB682A77A2D8A97DEull},  {56, 0xA5D3E2031C0C572Full},  {57, 0xADB228E163893FB0ull},
    {58, 0xC9BF68F6036D7F6Aull},  {59, 0x8EEA71AEDCF3CD49ull},  {60, 0x7CF4EC050F8849E4ull},
    {61, 0x8C397FA740B4E43Cull},  {62, 0xD16E6013E5E573ADull},  {63, 0xA798B49E7280F00Cull},
    {64, 0xDF10651C8FB6A8B9ull},  {65, 0x2C1616B0020974C8ull},  {66, 0xFAB24C70612A545Aull},
    {67, 0x713C64751423D86Eull},  {68, 0x1643E4664DB546EEull},  {69, 0xD2CBE8C898B2077Eull},
    {70, 0xEB470103038A2A7Full},  {71, 0x716A5DE3F690DEFAull},  {72, 0xB2DF54367FFA8042ull},
    {73, 0xAFBCA19974DB4AB8ull},  {74, 0xD9DDE9164C39A900ull},  {75, 0xA2300A2D2B098643ull},
    {76, 0xFC72D821EBD39704ull},  {77, 0x359FD57E5F115A69ull},  {78, 0xC801C6ACE949FD76ull},
    {79, 0xEC8A8447F8B3E387ull},  {80, 0x3265558B6D509CEEull},  {81, 0xD3004EF5C05A6A29ull},
    {82, 0xC5AD21EE1BD24AA0ull},  {83, 0x9A88D163C9771C25ull},  {84, 0x94C432F6618CD77Bull},
    {85, 0x7BD589858A578A5Bull},  {86, 0xFB3BB31598B77674ull},  {87, 0x83D777A0C85225ADull},
    {88, 0x20508A80B8C8177Bull},  {89, 0xD733C81FBFA36CAEull},  {90, 0x39E1CAB0D28AC372ull},
    {91, 0x41347F187BEDA6F8ull},  {92, 0x3560DDD75FAA7794ull},  {93, 0x0C1294319A2BDA23ull},
    {94, 0x156B968AFAA14835ull},  {95, 0xBBE1034D48892B16ull},  {96, 0x94733E25D9BC7BC2ull},
    {97, 0xB1D7FF2CBD8C5921ull},  {98, 0xB42DAD794D3A9850ull},  {99, 0x5E65FB40E80E6B94ull},
    {100, 0x9C02E234BB27E22Bull}, {101, 0xE8C06B8095D9AC0Dull}, {102, 0x569898974CA90343ull},
    {103, 0x355B3D6C52339306ull}, {104, 0x6A04AEB0CDB82F9Full}, {105, 0x5AB8DF1475B3E86Aull},
    {106, 0x650A61F36BAA1AFAull}, {107, 0x904F749DAB9E7EE8ull}, {108, 0x7CA85D3018D97604ull},
    {109, 0xC9E72EC31934B5A9ull}, {110, 0xA3137EF62A09AA1Dull}, {111, 0xD444FBF864847441ull},
    {112, 0x954D6AF85A2878BBull}, {113, 0x5F16AAD85CF3DFD2ull}, {114, 0x846B0D907B14DA40ull},
    {115, 0x1AEB45AC3B3541C0ull}, {116, 0x807D87439235B448ull}, {117, 0x99031B90F1720282ull},
    {118, 0x95A3D54ABE9BB00Bull}, {119, 0xEE08D6A8AE2D16E0ull}, {120, 0xD92D4F3D4EA26550ull},
    {121, 0x4266BB9C109BA421ull}, {122, 0xC87E26ACE2684323ull}, {123, 0xFE148C54D8032462ull},
    {124, 0x2DA41E235F9F4605ull}, {125, 0x6106942457D26988ull}, {126, 0xED6326E974A555FCull},
    {127, 0x475168859C7F89F5ull}, {128, 0xCDD29E720A7ACBDCull}, {242, 0x1DDC8667A7F224DFull},
    {243, 0x583A56117120BFFDull}, {1000, 0xD64EBDCD273D1DA2ull}, {1024, 0xD684948F613A71F5ull},
};

TEST(Fft, SmallFactorsKeepTheFiguresOfTheDirectDecimation) {
    // Every length up to 128 (no factor can exceed the bound of 128) and a few composites whose
    // factors stay small, among them 2 x 11 x 11, whose real transform of one vector runs at
    // the half length 121, combined as one factor of 121. fft_long_test covers the large ones.
    // Every layout and direction keeps its figures bit for bit, and lies within 3e-14 of the
    // long-double transform relative to its largest magnitude (the most, 2e-14, at 1024).
    for (const Pin& pin : kSmallFactorPins) {
        const testing::LayoutRuns runs = testing::run_every_layout(pin.n);
        EXPECT_EQ(runs.digest, pin.digest) << "N=" << pin.n;
        EXPECT_LT(runs.error, 3e-14) << "N=" << pin.n;
    }
}

TEST(Fft, SpecialValuesKeepTheFiguresOfTheDirectDecimation) {
    // Infinities, zeros of both signs, the largest finite values and subnormals in every layout,
    // without and with NaNs of distinct payloads. 9, 54, 81, 90, 135, 486, 729 and 6561 combine
    // their two top levels in one pass (n / 9 leaving 1, 2 or 3 over its runs of four at 81,
    // 90 and 135, and element spacings other than 1 in the strided layouts); where a NaN meets
    // another in a sum, the one that comes out must be the one the separate levels give. The
    // others keep one level at a time. The digests were recorded from the decimation that
    // combines one level at a time. Which payload a sum of two NaNs keeps is the compiler's
    // choice of operand order, which the sanitizer build makes otherwise: there only the
    // figures without NaNs are held.
    const struct {
        int32_t n;
        uint64_t without_nans, with_nans;
    } pins[] = {
        {9, 0x5990F6698F889C11ull, 0xDBE2466E07F506F5ull},
        {12, 0x2C1C8A7AF60A32DCull, 0x47EFC7BE74276F05ull},
        {18, 0xC9E527179ECE5123ull, 0x8FD6E3218531B65Dull},
        {27, 0x73DBD510F95F04C5ull, 0xD85A655AB8C189E9ull},
        {36, 0x20150E5EC724190Dull, 0xD40F06003BADF6BDull},
        {45, 0x86D1F814B2151005ull, 0xDA439B1B4A92F80Cull},
        {54, 0x631B5A2BC1370125ull, 0xED49426772981CD2ull},
        {63, 0x4BDC68D171B13745ull, 0xAC3219B83B594785ull},
        {81, 0xEB53B8C04A48CD85ull, 0xF94048B8AF293895ull},
        {90, 0x19683BE0E5D8C2A5ull, 0xF416B584F922BABDull},
        {135, 0xDB98C75127B05F45ull, 0xE40211A1957647A5ull},
        {243, 0xF84CCE135A1873C5ull, 0x9E89E49FF5091FE5ull},
        {324, 0x7D74760AEA4A6CE5ull, 0xFD2C5723AB46CB5Dull},
        {486, 0xD67C4786E4F74125ull, 0xFEE9CF85BBE20BE5ull},
        {729, 0xD59BF76F4B7F5885ull, 0x4368F5872E97F929ull},
        {2187, 0x5824D291934C7AC5ull, 0xFE76A93AAB701B9Dull},
        {6561, 0x75973DD699485F85ull, 0xB1F27EC37D82C5B5ull},
    };
    for (const auto& pin : pins) {
        EXPECT_EQ(testing::special_values_digest(pin.n, false), pin.without_nans) << "N=" << pin.n;
#ifndef __SANITIZE_ADDRESS__
        EXPECT_EQ(testing::special_values_digest(pin.n, true), pin.with_nans) << "N=" << pin.n;
#endif
    }
}

TEST(Fft, ALargeFactorGoesThroughTheChirpAndIsAsAccurateAsTheDirectTransform) {
    // The prime just above the bound, the square of 17 (which the decimation would combine as
    // one factor of 289), a prime and a composite with a large prime factor. The error of
    // either transform is its largest deviation from the long-double transform over the largest
    // magnitude: about 1e-15 for the chirp transform, against the direct decimation's figures
    // below; fft_long_test states the figures near 10^4.
    const struct {
        int32_t n;
        double direct_forward, direct_inverse;
    } cases[] = {{131, 1.6e-15, 2.0e-15},
                 {289, 5.7e-15, 4.8e-15},
                 {1009, 8.8e-15, 8.7e-15},
                 {4 * 257, 1.9e-14, 2.1e-14}};
    for (const auto& c : cases) {
        for (bool inverse : {false, true}) {
            const double error = testing::error_against_long_double(
                c.n, inverse, 31u + static_cast<unsigned>(c.n));
            EXPECT_LT(error, 2e-15) << c.n;
            EXPECT_LE(error, inverse ? c.direct_inverse : c.direct_forward) << c.n;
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
            expect_near_vectors(got, testing::long_double_dft(x, false), 1e-13 * l.n, "chirp layout");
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
