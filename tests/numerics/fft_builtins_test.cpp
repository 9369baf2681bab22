// The Fourier transform built-ins called as handlers: directions, lengths and dimensions, the
// multidimensional forms, round trips, the workspace and the break.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "linalg/linalg.h"
#include "numerics_fixture.h"

namespace mervato::testing {
namespace {

// Pushes arrays, runs the transform handlers on them and compares the planes they leave on the
// stack. Small cases are held against figures worked out by hand, larger ones against other calls:
// an inverse must return its input, and a multidimensional transform must match successive
// one-dimensional ones. Further tests pin results bit for bit and force the failures for lack of
// data space and for a break. Generated input comes from filled_array, which gives the same values
// on each build, so a test can build its input twice.
const Call kFft1 = handler_call(fft_builtin, 1, 'f');
const Call kFft2 = handler_call(fft_builtin, 2, 'f');
const Call kFft3 = handler_call(fft_builtin, 3, 'f');
const Call kIfft1 = handler_call(fft_builtin, 1, 'i');
// One handler serves both families: '2' and 'I' are the forward and inverse transforms over the
// first two dimensions, 'f' and 'i' those over the whole array.
const Call kFft2d1 = handler_call(fftn_builtin, 1, '2');
const Call kFft2d2 = handler_call(fftn_builtin, 2, '2');
const Call kFft2d3 = handler_call(fftn_builtin, 3, '2');
const Call kIfft2d1 = handler_call(fftn_builtin, 1, 'I');
const Call kFftn1 = handler_call(fftn_builtin, 1, 'f');
const Call kFftn2 = handler_call(fftn_builtin, 2, 'f');
const Call kIfftn1 = handler_call(fftn_builtin, 1, 'i');

// Imaginary part in the 3-point transform of 1, 2, 3: (3 - 2) * sin 60 degrees, next to the real
// part 1 - (2 + 3) / 2 = -1.5.
constexpr double kSin60 = 0.8660254037844386;

/// The operator fixture over a block whose data stack holds transforms of a thousand elements.
class FftBuiltins : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests use ctx without
        // checking it.
        ctx = block.create_and_reset();
        ASSERT_NE(ctx, nullptr);
    }
    void run(const std::vector<OpCase>& cases) {
        for (const OpCase& c : cases)
            run_case(ctx, c);
    }
    EngineBlock block{1024 * 1024};
    EngineContext* ctx = nullptr;
};

/// A complex result to rounding (a zero may come out with either sign).
Expect cx(Dims dims, std::vector<double> re, std::vector<double> im) {
    return within(cdbl(std::move(dims), std::move(re), std::move(im)), 1e-15);
}

// Without a dimension the transform runs along the first one that isn't 1: the columns of a 2 x 2,
// dimension 3 of a 1 x 1 x 2. Matrix values are listed row by row, so {4, 6, -2, -2} holds the
// column sums above the differences. The forward transform isn't scaled; the inverse divides by
// the length, which gives 10 / 4 = 2.5 in the first bin. Real input gives a complex result even
// when the imaginary plane is zero, but an empty array gives a real 0 x 0.
TEST_F(FftBuiltins, OneDimension) {
    run({
        {"fft([1 2 3 4])",
         {row({1, 2, 3, 4})},
         kFft1,
         within(cx({1, 4}, {10, -2, -2, -2}, {0, 2, 0, -2}), 1e-14)},
        {"fft([1; 2; 3])",
         {mat(3, 1, {1, 2, 3})},
         kFft1,
         within(cx({3, 1}, {6, -1.5, -1.5}, {0, kSin60, -kSin60}), 1e-14)},
        {"ifft([1 2 3 4])",
         {row({1, 2, 3, 4})},
         kIfft1,
         within(cx({1, 4}, {2.5, -0.5, -0.5, -0.5}, {0, -0.5, 0, 0.5}), 1e-15)},
        {"fft(1i)", {cplx(0, 1)}, kFft1, cx({1, 1}, {0}, {1})},
        {"fft(5) is complex", {num(5)}, kFft1, cx({1, 1}, {5}, {0})},
        {"fft([1 2; 3 4]) along the columns",
         {mat(2, 2, {1, 2, 3, 4})},
         kFft1,
         within(cx({2, 2}, {4, 6, -2, -2}, {0, 0, 0, 0}), 1e-15)},
        {"fft([1 2; 3 4], [], 2) along the rows",
         {mat(2, 2, {1, 2, 3, 4}), mat(0, 0, {}), num(2)},
         kFft3,
         within(cx({2, 2}, {3, -1, 7, -1}, {0, 0, 0, 0}), 1e-15)},
        {"fft(2 x 1 x 2) along dimension 3",
         {raw_doubles({1, 1, 2}, {1, 3})},
         kFft1,
         cx({1, 1, 2}, {4, -2}, {0, 0})},
        {"fft([])", {mat(0, 0, {})}, kFft1, dbl({0, 0}, {})},
        {"fft({1})", {scalar_list({1})}, kFft1, fails(err::wrongType46)},
        {"fft(int8)", {int_scalar(ArrayClass::int8, 1)}, kFft1, fails(err::wrongType46)},
    });
}

// The second argument is the length along the transformed dimension: shorter data is padded with
// zeros, longer data is cut, [] keeps the length, and 0 or less gives an empty result. Cutting 1
// to 5 down to 3 repeats the transform of [1; 2; 3]. A dimension beyond the array's own has length
// 1, so length 1 there leaves the values as they are, while length 2 adds a page of zeros and the
// transform has two equal pages.
TEST_F(FftBuiltins, LengthsAndDimensions) {
    run({
        {"fft((1:5)', 8) pads",
         {mat(5, 1, {1, 1, 1, 1, 1}), num(8)},
         kFft2,
         within(cx({8, 1}, {5, 0, 1, 0, 1, 0, 1, 0},
                   {0, -2.414213562373095, 0, -0.4142135623730950, 0, 0.4142135623730950, 0,
                    2.414213562373095}),
                1e-14)},
        {"fft((1:5)', 3) truncates",
         {mat(5, 1, {1, 2, 3, 4, 5}), num(3)},
         kFft2,
         within(cx({3, 1}, {6, -1.5, -1.5}, {0, kSin60, -kSin60}), 1e-14)},
        {"fft(x, 0)", {row({1, 2}), num(0)}, kFft2, dbl({0, 0}, {})},
        {"fft(x, -2)", {row({1, 2}), num(-2)}, kFft2, dbl({0, 0}, {})},
        {"fft(x, 1)", {row({1, 2}), num(1)}, kFft2, cx({1, 1}, {1}, {0})},
        {"fft(x, []) keeps the length",
         {row({1, 2}), mat(0, 0, {})},
         kFft2,
         cx({1, 2}, {3, -1}, {0, 0})},
        {"fft([1 2; 3 4], 2, 3) along a new dimension",
         {mat(2, 2, {1, 2, 3, 4}), num(2), num(3)},
         kFft3,
         cx({2, 2, 2}, {1, 2, 3, 4, 1, 2, 3, 4}, {0, 0, 0, 0, 0, 0, 0, 0})},
        {"fft([1 2; 3 4], 1, 3) needs no resizing",
         {mat(2, 2, {1, 2, 3, 4}), num(1), num(3)},
         kFft3,
         cx({2, 2}, {1, 2, 3, 4}, {0, 0, 0, 0})},
        {"fft(x, 4, 0)", {row({1, 2}), num(4), num(0)}, kFft3, fails(err::badDim)},
        {"fft(x, 2.5)", {row({1, 2}), num(2.5)}, kFft2, fails(err::nonIntArg)},
    });
    // fft(x, 4, 3) of a 2 x 2 matrix: a 2 x 2 x 4 array, each position transformed from [x 0 0 0].
    mat(2, 2, {1, 2, 3, 4})(ctx);
    num(4)(ctx);
    num(3)(ctx);
    ASSERT_EQ(kFft3(ctx), 0);
    std::vector<double> all(16);
    // One sample followed by zeros has a flat transform, so the 4 pages each repeat 1, 2, 3, 4;
    // element 5, the second of page 2, is 1 + 5 % 4 = 2.
    for (int k = 0; k < 16; ++k)
        all[k] = 1 + k % 4;
    expect_value(ctx, 0, cx({2, 2, 4}, all, std::vector<double>(16, 0.0)));
}

// Sizes come as one number, which fft2 uses for both dimensions, as two numbers, or as a vector. A
// lone 1 padded with zeros transforms to ones throughout, so these rows mainly check the output
// size. The inverse divides by the number of transformed elements, 10 / 4 = 2.5 for the 2 x 2. A
// count of sizes that doesn't fit the transform gives badSize, but 17 sizes give objTooLarge.
TEST_F(FftBuiltins, MultidimensionalForms) {
    run({
        {"fft2([1 2; 3 4])",
         {mat(2, 2, {1, 2, 3, 4})},
         kFft2d1,
         cx({2, 2}, {10, -2, -4, 0}, {0, 0, 0, 0})},
        {"ifft2([1 2; 3 4])",
         {mat(2, 2, {1, 2, 3, 4})},
         kIfft2d1,
         cx({2, 2}, {2.5, -0.5, -1, 0}, {0, 0, 0, 0})},
        {"fft2(1, 2) pads to 2 x 2",
         {num(1), num(2)},
         kFft2d2,
         cx({2, 2}, {1, 1, 1, 1}, {0, 0, 0, 0})},
        {"fft2(1, 2, 3) pads to 2 x 3",
         {num(1), num(2), num(3)},
         kFft2d3,
         cx({2, 3}, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0})},
        {"fft2(1, [1 2])", {num(1), row({1, 2})}, kFft2d2, cx({1, 2}, {1, 1}, {0, 0})},
        {"fft2(7) of size 1 is complex", {num(7)}, kFft2d1, cx({1, 1}, {7}, {0})},
        {"fftn(2 x 2 x 2 of ones)",
         {raw_doubles({1, 1, 2}, {1, 1})},
         kFftn1,
         cx({1, 1, 2}, {2, 0}, {0, 0})},
        {"ifftn([4 0])", {row({4, 0})}, kIfftn1, cx({1, 2}, {2, 2}, {0, 0})},
        {"fft2(x, [1 2 3])", {num(1), row({1, 2, 3})}, kFft2d2, fails(err::badSize)},
        {"fftn(x, 4) of a 2-D x", {num(1), num(4)}, kFftn2, fails(err::badSize)},
        {"fftn(x, 1:17)",
         {num(1), row({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1})},
         kFftn2,
         fails(err::objTooLarge)},
        {"fftn(x, [2 2.5])", {num(1), row({2, 2.5})}, kFftn2, fails(err::nonIntArg)},
        {"fft2(x, 'ab')", {num(1), str("ab")}, kFft2d2, fails(err::wrongType46)},
        {"fft2(list)", {scalar_list({1})}, kFft2d1, fails(err::wrongType46)},
    });
}

/// An array of the given dimensions in the engine; value(k, plane) gives element k of the real
/// (plane 0) and the imaginary plane (1), asked for in that order element by element.
template <typename Value>
Builder filled_array(std::vector<int32_t> dims, bool complex, Value value) {
    return [=](EngineContext* c) {
        Value next = value;  // every build starts from the same state
        double *re = nullptr, *im = nullptr;
        // Without an address for the imaginary plane a real array is pushed, and im stays null.
        ASSERT_EQ(push_nd_double(c, static_cast<int>(dims.size()), dims.data(), &re,
                                 complex ? &im : nullptr),
                  0);
        int64_t n = 1;
        for (int32_t d : dims)
            n *= d;
        for (int64_t k = 0; k < n; ++k) {
            re[k] = next(k, 0);
            if (complex) im[k] = next(k, 1);
        }
    };
}

/// A random array of the given dimensions in the engine.
Builder random_array(std::vector<int32_t> dims, bool complex, unsigned seed) {
    // The generator is captured by value and filled_array copies the functor before filling, so
    // equal dimensions, kind and seed give the same array again.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    return filled_array(std::move(dims), complex, [=](int64_t, int) mutable { return u(rng); });
}

// Copies the values out, so they stay available after later calls have replaced the array on the
// stack. A missing imaginary plane reads as zeros, which lets real input be compared with a
// complex result.
std::vector<std::complex<double>> elements(EngineContext* ctx, int depth) {
    int32_t numel = 0, dims[kMaxListDims];
    double *re = nullptr, *im = nullptr;
    EXPECT_EQ(get_double_array(ctx, depth, nullptr, dims, &numel, &re, &im), 0);
    std::vector<std::complex<double>> out;
    for (int32_t k = 0; k < numel; ++k)
        out.emplace_back(re[k], im ? im[k] : 0.0);
    return out;
}

double max_difference(const std::vector<std::complex<double>>& a,
                      const std::vector<std::complex<double>>& b) {
    EXPECT_EQ(a.size(), b.size());
    double most = 0;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k)
        most = std::max(most, std::abs(a[k] - b[k]));
    return most;
}

TEST_F(FftBuiltins, InverseUndoesTheTransform) {
    std::vector<int32_t> lengths;
    // Lengths 1 to 64 take in powers of two, other composites and primes; of the larger ones 97 is
    // prime, 243 is 3^5 and 1000 is 2^3 * 5^3.
    for (int32_t n = 1; n <= 64; ++n)
        lengths.push_back(n);
    for (int32_t n : {97, 243, 1000})
        lengths.push_back(n);
    for (bool complex : {false, true})
        for (int32_t n : lengths) {
            SCOPED_TRACE(n);
            // Odd lengths become columns and even ones rows, so one loop covers both layouts.
            const std::vector<int32_t> dims =
                n % 2 ? std::vector<int32_t>{n, 1} : std::vector<int32_t>{1, n};
            random_array(dims, complex, n)(ctx);
            const auto x = elements(ctx, 0);
            ASSERT_EQ(kFft1(ctx), 0);
            ASSERT_EQ(kIfft1(ctx), 0);
            EXPECT_LT(max_difference(elements(ctx, 0), x), 1e-13);
            drop_below(ctx, 0, 1);
        }
    // 3-D arrays along each dimension.
    const Call kIfft3 = handler_call(fft_builtin, 3, 'i');
    for (int dim = 1; dim <= 3; ++dim) {
        SCOPED_TRACE(dim);
        random_array({4, 3, 6}, dim == 2, 7)(ctx);
        const auto x = elements(ctx, 0);
        // [] and the dimension go on top of the array already there; the result of the forward
        // call then serves as the first argument of the inverse.
        for (const Call& call : {kFft3, kIfft3}) {
            mat(0, 0, {})(ctx);
            num(dim)(ctx);
            ASSERT_EQ(call(ctx), 0);
        }
        EXPECT_LT(max_difference(elements(ctx, 0), x), 1e-14);
        drop_below(ctx, 0, 1);
    }
}

TEST_F(FftBuiltins, FftnIsFftAlongEachDimension) {
    for (const std::vector<int32_t>& dims :
         {std::vector<int32_t>{4, 3, 6}, std::vector<int32_t>{5, 1, 2},
          std::vector<int32_t>{2, 3, 2}}) {
        random_array(dims, false, 3)(ctx);
        for (int dim = 1; dim <= 3; ++dim) {
            mat(0, 0, {})(ctx);
            num(dim)(ctx);
            ASSERT_EQ(kFft3(ctx), 0);
        }
        // The reference is copied out before it is dropped. The input has been replaced by its
        // transform, so the same seed builds it again for the single fftn call.
        const auto expected = elements(ctx, 0);
        drop_below(ctx, 0, 1);
        random_array(dims, false, 3)(ctx);
        ASSERT_EQ(kFftn1(ctx), 0);
        EXPECT_LT(max_difference(elements(ctx, 0), expected), 1e-13);
        drop_below(ctx, 0, 1);
    }
    // fft2 of a 2 x 3 x 2 array transforms dimensions 1 and 2 only.
    random_array({2, 3, 2}, true, 5)(ctx);
    for (int dim = 1; dim <= 2; ++dim) {
        mat(0, 0, {})(ctx);
        num(dim)(ctx);
        ASSERT_EQ(kFft3(ctx), 0);
    }
    const auto expected = elements(ctx, 0);
    drop_below(ctx, 0, 1);
    random_array({2, 3, 2}, true, 5)(ctx);
    ASSERT_EQ(kFft2d1(ctx), 0);
    EXPECT_LT(max_difference(elements(ctx, 0), expected), 1e-14);
}

/// Exact inputs (multiples of 1/1024) of the given dimensions.
Builder exact_array(std::vector<int32_t> dims, bool complex, int32_t seed) {
    return filled_array(std::move(dims), complex, [seed](int64_t k, int plane) {
        // The codes stay below 2048 and are divided by a power of two, so the values are exact.
        // They also don't depend on std::uniform_real_distribution, whose algorithm is left to the
        // library. For k = 0 and seed 1 the real plane gives 104729 % 2003 = 573, hence 573 / 1024
        // - 1 = -0.4404296875.
        const int64_t code =
            plane == 0 ? (k * 7919 + seed * 104729) % 2003 : (k * 6271 + seed) % 1999;
        return static_cast<double>(code) / 1024.0 - 1.0;
    });
}

/// FNV-1a over the bits of the real plane and then of the imaginary plane of the top value.
uint64_t bits_hash(EngineContext* ctx) {
    int32_t numel = 0, dims[kMaxListDims];
    double *re = nullptr, *im = nullptr;
    EXPECT_EQ(get_double_array(ctx, 0, nullptr, dims, &numel, &re, &im), 0);
    uint64_t h = 14695981039346656037ull;
    for (const double* plane : {re, im}) {
        for (int32_t k = 0; plane != nullptr && k < numel; ++k) {
            uint64_t word = 0;
            std::memcpy(&word, plane + k, 8);
            // Taking the bytes by shifts, lowest first, keeps the hash independent of the
            // machine's byte order. It works on bits, not values, so 0 and -0 hash differently.
            for (int b = 0; b < 8; ++b) {
                h ^= (word >> (8 * b)) & 0xFF;
                h *= 1099511628211ull;
            }
        }
    }
    return h;
}

TEST(FftBuiltinFigures, SmallFactorLengthsKeepTheirBits) {
    // The figures of transforms whose lengths have small factors, as hashes of every bit of
    // the results: real and complex rows and columns, the left-over real row of a matrix, a
    // few rows transformed side by side, inverses, and the multidimensional forms. Any change to
    // how the built-ins or the kernel compute them shows here.
    const struct {
        const char* what;
        std::vector<int32_t> dims;
        bool complex;
        // Carries the argument count, so it has to agree with dim: kFft3 when a dimension is
        // given, a one-argument call when dim is 0.
        Call call;
        int dim;  // 0: none given, else [] and the dimension follow the array
        // Tied to the position in the table, because the seed counts up from row to row: a case
        // inserted in the middle changes the input, and so the hash, of those after it.
        uint64_t hash;
    } cases[] = {
        {"fft of a real row of 2^16", {1, 65536}, false, kFft1, 0, 0x0936721b97dd9a31},
        {"fft of a complex row of 2^16", {1, 65536}, true, kFft1, 0, 0xd5ad9ef562433bb4},
        {"fft of a real row of 2^18", {1, 262144}, false, kFft1, 0, 0x952289ddb3df2bd7},
        {"fft of a real column of 3^10", {59049, 1}, false, kFft1, 0, 0x1a420766a4809f34},
        {"ifft of a complex column of 3^10", {59049, 1}, true, kIfft1, 0, 0x93a071e5842662b1},
        {"fft of the real rows of a 5 x 810", {5, 810}, false, kFft3, 2, 0xc3a5b8dcd964a594},
        {"fft of a complex row of 2^5 3^4 5^2", {1, 64800}, true, kFft1, 0, 0x359e4972c10c5446},
        {"fft2 of a real 24 x 30", {24, 30}, false, kFft2d1, 0, 0x4b4e328fa4c857d4},
        {"ifftn of a complex 6 x 10 x 4", {6, 10, 4}, true, kIfftn1, 0, 0xccf251f776210a90},
        {"fft of the real columns of a 1536 x 6", {1536, 6}, false, kFft1, 0, 0xfc516704d29d1bc9},
        {"ifft of a real row of 2 x 3^5", {1, 486}, false, kIfft1, 0, 0x8516dac5f34d830a},
        {"fft of the complex rows of a 3 x 3^8", {3, 6561}, true, kFft3, 2, 0x3b8c0e1272052bc1},
        {"fft of the real rows of a 6 x 5^3 7", {6, 875}, false, kFft3, 2, 0x440abb9198b6dfcf},
        {"ifft of a complex row of 7^4", {1, 2401}, true, kIfft1, 0, 0x6c87d154e9c3b4f4},
    };
    // This is 64 MiB. The real row of 2^18 takes 2 MiB as input and 4 MiB as a complex result,
    // before the kernel's workspace.
    EngineBlock block{size_t{64} << 20};
    EngineContext* ctx = block.create_and_reset();
    ASSERT_NE(ctx, nullptr);
    // The DataStack takes most of the block: the real row of 2^18 needs 12 MiB.
    for (int k = 0; k < 2; ++k)
        ASSERT_TRUE(make_area_room(ctx, err::dataOverflow));
    int32_t seed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        exact_array(c.dims, c.complex, ++seed)(ctx);
        if (c.dim > 0) {
            mat(0, 0, {})(ctx);
            num(c.dim)(ctx);
        }
        ASSERT_EQ(c.call(ctx), 0);
        EXPECT_EQ(bits_hash(ctx), c.hash);
        drop_below(ctx, 0, 1);
    }
}

int g_break_polls = 0;
// Reports a pending break whenever it is asked and counts the calls, so the test can tell that the
// handler did poll.
int break_pending(intptr_t) {
    ++g_break_polls;
    return 1;
}

TEST_F(FftBuiltins, WorkspaceAndBreak) {
    // A complex column of 9: the result takes 18 units, the kernel its workspace after them.
    random_array({9, 1}, true, 1)(ctx);
    const int32_t capacity = ctx->data_capacity;
    const int32_t need = 18 + static_cast<int32_t>(fft_work_size(9));
    // One unit short must fail and the exact need must be enough, which fixes the demand from both
    // sides. The failed call has to leave the array on the stack, as the second call transforms
    // the same one.
    ctx->data_capacity = ctx->data_used + need - 1;
    EXPECT_EQ(kFft1(ctx), err::dataOverflow);
    ctx->data_capacity = ctx->data_used + need;
    EXPECT_EQ(kFft1(ctx), 0);
    ctx->data_capacity = capacity;
    drop_below(ctx, 0, 1);

    // The cast stores the function under the engine's generic callback type; it has to be cast
    // back to int(intptr_t) before it is called.
    ctx->interrupt = reinterpret_cast<GenericCallback>(break_pending);
    random_array({1, 9}, false, 2)(ctx);
    EXPECT_EQ(kFft1(ctx), err::halted);
    EXPECT_GT(g_break_polls, 0);
    // The multidimensional handler has to stop on the same break, so it is run as well before the
    // callback is removed.
    random_array({3, 3}, false, 2)(ctx);
    EXPECT_EQ(kFft2d1(ctx), err::halted);
    ctx->interrupt = nullptr;
}

}  // namespace
}  // namespace mervato::testing
