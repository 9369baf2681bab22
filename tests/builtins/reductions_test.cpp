// The reduction geometry, any and all, the statistics of the sum handler, the running sums and
// products, and the median selection.
#include <cmath>

#include "builtins/reduction_geometry.h"
#include "support/results_fixture.h"

namespace mervato::testing {
namespace {

// Flag 0 asks for any and 1 for all. nargin counts the operands, so with 2 a dimension, counted
// from 1, follows the array. The lambda captures by value because it runs after this function has
// returned.
Call any_of(int flag, int nargin) {
    return [=](EngineContext* c) { return any(c, flag, nargin); };
}
// The letter picks the statistic: s sum, p product, m mean, d median, v variance, t standard
// deviation, e skewness, k kurtosis, M central moment. A moment's order or a variance's weighting
// flag comes before the dimension.
Call stat(char letter, int nargin) {
    return [=](EngineContext* c) { return sum(c, letter, nargin); };
}
// Flag 0 gives running sums and 1 running products.
Call running(int flag, int nargin) {
    return [=](EngineContext* c) { return cumsum(c, flag, nargin); };
}
// Wraps the single expectation in a list, since a case holds one expectation per result.
ResultsCase one(std::string what, std::vector<Builder> args, Call call, Expect e) {
    return {std::move(what), std::move(args), std::move(call), {std::move(e)}};
}
Expect scalar(double x) {
    return dbl({1, 1}, {x});
}

using ReductionsTest = ResultsTest;

// Dimensions count from 0 here, and -1 asks for the default. The rows agree with taking the first
// length above 1, or dimension 0 if there is none: {0, 3} reduces along 1, {0, 0} along 0.
TEST(ReductionGeometry, ShapesAndCounts) {
    struct Case {
        Dims dims;
        int dim;
        int want_dim;
        int32_t outer, stride, len;
        Dims shape;
    };
    // Rows are contiguous within a page and pages follow one another. For {2, 3, 4} along 0,
    // neighbours in a column lie 3 apart, each holds 2 elements and there are 4 pages, so outer *
    // stride * len = 4 * 3 * 2 = 24, the element count. Along 2 the reduced length 1 is trailing
    // and is dropped, leaving {2, 3}.
    const Case cases[] = {
        {{1, 5}, -1, 1, 1, 1, 5, {1, 1}},
        {{3, 1}, -1, 0, 1, 1, 3, {1, 1}},
        {{1, 1}, -1, 0, 1, 1, 1, {1, 1}},
        {{0, 0}, -1, 0, 1, 0, 0, {1, 0}},
        {{0, 3}, -1, 1, 0, 1, 3, {0, 1}},
        {{2, 3, 4}, 0, 0, 4, 3, 2, {1, 3, 4}},
        {{2, 3, 4}, 1, 1, 8, 1, 3, {2, 1, 4}},
        {{2, 3, 4}, 2, 2, 1, 6, 4, {2, 3}},
        {{2, 3}, 4, 4, 1, 6, 1, {2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.dims) + " along " + std::to_string(c.dim));
        Reduction r;
        // An assertion rather than an expectation, because r is not initialized and may be read
        // only after success.
        ASSERT_EQ(reduction_geometry(static_cast<int>(c.dims.size()), c.dims.data(), c.dim, &r),
                  0);
        EXPECT_EQ(r.dim, c.want_dim);
        EXPECT_EQ(r.outer, c.outer);
        EXPECT_EQ(r.stride, c.stride);
        EXPECT_EQ(r.len, c.len);
        // Comparing whole vectors checks ndims too, so a trailing 1 that was not dropped fails.
        EXPECT_EQ(Dims(r.dims, r.dims + r.ndims), c.shape);
    }
    // There is just one element, so it is the number of dimensions that is refused.
    const Dims many(17, 1);
    Reduction r;
    EXPECT_EQ(reduction_geometry(17, many.data(), -1, &r), err::outOfRangeArg);
}

// Nothing to test gives the neutral answers, any 0 and all 1, even for a 0-by-3 array along
// dimension 1. NaN counts as nonzero in either part. The int64 value 2^32 has 32 zero low bits, so
// a test of the low word alone would answer 0. For [1 2; 0 3] the columns are (1, 0) and (2, 3),
// hence all gives 0 and 1.
TEST_F(ReductionsTest, AnyAndAll) {
    const double nan = kNaN;
    run_results({
        one("any([])", {mat(0, 0, {})}, any_of(0, 1), lgl_is({1, 1}, {0})),
        one("all([])", {mat(0, 0, {})}, any_of(1, 1), lgl_is({1, 1}, {1})),
        one("all(zeros(0, 3), 1)", {empty_matrix(0, 3), num(1)}, any_of(1, 2),
            lgl_is({1, 1}, {1})),
        one("any(NaN)", {num(nan)}, any_of(0, 1), lgl_is({1, 1}, {1})),
        one("any(complex(0, NaN))", {cplx(0, nan)}, any_of(0, 1), lgl_is({1, 1}, {1})),
        one("any(0 + 0i)", {cplx(0, 0)}, any_of(0, 1), lgl_is({1, 1}, {0})),
        one("any('a')", {str("a")}, any_of(0, 1), lgl_is({1, 1}, {1})),
        one("any(int64(2^32))", {int_scalar(ArrayClass::int64, int64_t{1} << 32)}, any_of(0, 1),
            lgl_is({1, 1}, {1})),
        one("all([1 2; 0 3])", {mat(2, 2, {1, 2, 0, 3})}, any_of(1, 1), lgl_is({1, 2}, {0, 1})),
        one("any([0 0; 0 1], 2)", {mat(2, 2, {0, 0, 0, 1}), num(2)}, any_of(0, 2),
            lgl_is({2, 1}, {0, 1})),
        one("all of a logical row", {lgl({1, 1, 0})}, any_of(1, 1), lgl_is({1, 1}, {0})),
        one("any(x, 0)", {row({1}), num(0)}, any_of(0, 2), fails(err::badDim)),
        one("any(x, 1.5)", {row({1}), num(1.5)}, any_of(0, 2), fails(err::nonIntArg)),
        one("any(single(1))", {sgl({1, 1}, {1})}, any_of(0, 1), fails(err::wrongType46)),
        one("any({1})", {scalar_list({1})}, any_of(0, 1), fails(err::wrongType46)),
    });
}

// An explicit dimension changes the result: zeros(0, 3) sums to the scalar 0 without one and to a
// 0-by-0 array along dimension 1.
TEST_F(ReductionsTest, EmptyArguments) {
    const double nan = kNaN;
    std::vector<ResultsCase> cases = {
        one("sum([])", {mat(0, 0, {})}, stat('s', 1), scalar(0)),
        one("prod([])", {mat(0, 0, {})}, stat('p', 1), scalar(1)),
        one("sum(zeros(0, 3))", {empty_matrix(0, 3)}, stat('s', 1), scalar(0)),
        one("sum(zeros(0, 3), 1)", {empty_matrix(0, 3), num(1)}, stat('s', 2),
            dbl({0, 0}, {})),
        one("moment([], 3)", {mat(0, 0, {}), num(3)}, stat('M', 2), scalar(nan)),
    };
    // The moment is not in this list because it needs an order as a second operand; it has its own
    // case above.
    for (char letter : std::string("mdvtek"))
        cases.push_back(one(std::string("letter ") + letter + " of []", {mat(0, 0, {})},
                            stat(letter, 1), scalar(nan)));
    run_results(cases);
}

// The matrices are listed row by row, so [1 2; 3 4] has column sums 1 + 3 = 4 and 2 + 4 = 6. In
// the accumulator case 1e16 + 1 rounds back to 1e16, -1e16 brings it to 0 and the last 1 gives 1.
// Adding alternate elements in two accumulators would give 0 + 2 = 2, so a change of summation
// order shows here.
TEST_F(ReductionsTest, SumsProductsAndMeans) {
    run_results({
        one("sum([1 2; 3 4])", {mat(2, 2, {1, 2, 3, 4})}, stat('s', 1), dbl({1, 2}, {4, 6})),
        one("sum([1 2; 3 4], 2)", {mat(2, 2, {1, 2, 3, 4}), num(2)}, stat('s', 2),
            dbl({2, 1}, {3, 7})),
        one("prod([1 2; 3 4], 2)", {mat(2, 2, {1, 2, 3, 4}), num(2)}, stat('p', 2),
            dbl({2, 1}, {2, 12})),
        one("mean([1 2; 3 4])", {mat(2, 2, {1, 2, 3, 4})}, stat('m', 1), dbl({1, 2}, {2, 3})),
        one("sum([1+1i 2-3i])", {cmat(1, 2, {1, 2}, {1, -3})}, stat('s', 1),
            cdbl({1, 1}, {3}, {-2})),
        one("prod([1+1i 1-1i])", {cmat(1, 2, {1, 1}, {1, -1})}, stat('p', 1),
            cdbl({1, 1}, {2}, {0})),
        one("mean over the third dimension",
            {raw_doubles({1, 2, 2}, {1, 2, 3, 5}), num(3)}, stat('m', 2), dbl({1, 2}, {2, 3.5})),
        one("one accumulator, left to right", {row({1e16, 1, -1e16, 1})}, stat('s', 1),
            scalar(1)),
        one("sum of an int8 array", {ints(ArrayClass::int8, {1, 2}, {1, 2})}, stat('s', 1),
            fails(err::wrongType46)),
        one("sum of a single array", {sgl({1, 1}, {1})}, stat('s', 1), fails(err::wrongType46)),
    });
}

TEST_F(ReductionsTest, DimensionBeyondTheArrayReturnsItUnmoved) {
    for (const auto& [letter, dim] : {std::pair{'s', 3}, {'p', 5}, {'m', 3}}) {
        SCOPED_TRACE(letter);
        push_rows(ctx, 2, 2, {1, 2, 3, 4});
        // Recorded before the dimension is pushed, so equality afterwards proves that the
        // dimension operand was dropped and no copy was left behind.
        const int32_t top = ctx->descriptor_top, used = ctx->data_used;
        const uint64_t* data = value_data(ctx, 0);
        ASSERT_EQ(push_real(ctx, dim), 0);
        ASSERT_EQ(sum(ctx, letter, 2), 0);
        EXPECT_EQ(ctx->descriptor_top, top);
        EXPECT_EQ(ctx->data_used, used);
        EXPECT_EQ(value_data(ctx, 0), data);
        expect_value(ctx, 0, dbl({2, 2}, {1, 2, 3, 4}));
        // Puts both tops back by hand, so that each letter starts from an empty frame.
        ctx->descriptor_top = kBaseFrameTop;
        ctx->data_used = 0;
        reset_engine(ctx);
    }
}

// For [1 2 3 4] the mean is 2.5 and the squared deviations add up to 5: flag 0 divides by 3, flag
// 1 by 4, giving 1.25. A single element has 0 / 0 = NaN with flag 0 and 0 / 1 = 0 with flag 1.
// Variance uses squared moduli, so [1i -1i] gives the real 2, while the second moment uses plain
// complex squares and gives -1.
TEST_F(ReductionsTest, VarianceAndMoments) {
    run_results({
        one("var([1 2 3 4])", {row({1, 2, 3, 4})}, stat('v', 1), scalar(1.6666666666666667)),
        one("var([1 2 3 4], 1)", {row({1, 2, 3, 4}), num(1)}, stat('v', 2), scalar(1.25)),
        one("std([1 2 3 4], 1)", {row({1, 2, 3, 4}), num(1)}, stat('t', 2),
            scalar(1.118033988749895)),
        one("var(5)", {num(5)}, stat('v', 1), scalar(kNaN)),
        one("std(5)", {num(5)}, stat('t', 1), scalar(kNaN)),
        one("var(5, 1)", {num(5), num(1)}, stat('v', 2), scalar(0)),
        one("var([1 2; 3 5], 0, 2)", {mat(2, 2, {1, 2, 3, 5}), num(0), num(2)}, stat('v', 3),
            dbl({2, 1}, {0.5, 2})),
        one("var([1i -1i]) is real", {cmat(1, 2, {0, 0}, {1, -1})}, stat('v', 1), scalar(2)),
        one("var(x, 1, 0)", {row({1, 2}), num(1), num(0)}, stat('v', 3), fails(err::badDim)),
        one("moment(x, 0)", {row({1, 5, 9}), num(0)}, stat('M', 2), scalar(1)),
        one("moment(x, 1)", {row({1, 5, 9}), num(1)}, stat('M', 2), scalar(0)),
        one("moment(complex x, 0)", {cmat(1, 2, {1, 2}, {1, 1}), num(0)}, stat('M', 2),
            cdbl({1, 1}, {1}, {0})),
        one("moment(complex x, 1)", {cmat(1, 2, {1, 2}, {1, 1}), num(1)}, stat('M', 2),
            cdbl({1, 1}, {0}, {0})),
        one("moment(x, -1)", {row({1, 2}), num(-1)}, stat('M', 2), fails(err::outOfRangeArg)),
        one("moment([1 2 3 4], 2)", {row({1, 2, 3, 4}), num(2)}, stat('M', 2), scalar(1.25)),
        one("moment([1 2 3 4], 4)", {row({1, 2, 3, 4}), num(4)}, stat('M', 2), scalar(2.5625)),
        one("moment([1 2 3 4], 3, 1) along the rows", {row({1, 2, 3, 4}), num(3), num(1)},
            stat('M', 3), dbl({1, 4}, {0, 0, 0, 0})),
        one("skewness([1 2 10])", {row({1, 2, 10})}, stat('e', 1), scalar(0.6745554845457661)),
        one("kurtosis([1 2 10])", {row({1, 2, 10})}, stat('k', 1), scalar(1.5000000000000007)),
        one("moment([1i -1i], 2)", {cmat(1, 2, {0, 0}, {1, -1}), num(2)}, stat('M', 2),
            cdbl({1, 1}, {-1}, {0})),
        one("skewness of a symmetric complex vector", {cmat(1, 2, {0, 0}, {1, -1})},
            stat('e', 1), within(cdbl({1, 1}, {0}, {0}), 1e-15)),
        one("kurtosis of a complex vector", {cmat(1, 2, {0, 0}, {1, -1})}, stat('k', 1),
            cdbl({1, 1}, {1}, {0})),
    });
}

// An even count averages the two middle values: six elements give (3 + 4) / 2 = 3.5. With a NaN
// the result depends on its position: the same three elements give 1, NaN or 2. Another selection
// order can change those three cases. Complex input is ranked by its real parts.
TEST_F(ReductionsTest, Medians) {
    const double nan = kNaN;
    run_results({
        one("median([3 1 2])", {row({3, 1, 2})}, stat('d', 1), scalar(2)),
        one("median([4 1 3 2])", {row({4, 1, 3, 2})}, stat('d', 1), scalar(2.5)),
        one("median([NaN 1 2])", {row({nan, 1, 2})}, stat('d', 1), scalar(1)),
        one("median([1 NaN 2])", {row({1, nan, 2})}, stat('d', 1), scalar(nan)),
        one("median([1 2 NaN])", {row({1, 2, nan})}, stat('d', 1), scalar(2)),
        one("median of a complex row is real", {cmat(1, 3, {3, 1, 2}, {1, -5, 0})},
            stat('d', 1), scalar(2)),
        one("median([1 2; 3 4])", {mat(2, 2, {1, 2, 3, 4})}, stat('d', 1), dbl({1, 2}, {2, 3})),
        one("median of six", {row({6, 5, 4, 3, 2, 1})}, stat('d', 1), scalar(3.5)),
    });
}

// The elements are 5, 1 and 3 at indices 0, 3 and 6. The filler -7 is below all of them, so
// reading it in place of an element could pull the median under 3. The selection gets a writable
// pointer, so the gaps are checked for stray writes as well.
TEST(SelectMedian, StridedReadsOnlyItsElements) {
    const double s = -7;
    double data[9] = {5, s, s, 1, s, s, 3, s, s};
    EXPECT_EQ(select_median(data, 3, 3), 3);
    for (int k = 0; k < 9; ++k)
        if (k % 3 != 0) {
            EXPECT_EQ(data[k], s) << k;
        }
    // A count of zero gives 0 here, whereas the handler must answer NaN for an empty array, so it
    // cannot pass this value on.
    EXPECT_EQ(select_median(data, 0, 3), 0);
    double one_element = 4;
    EXPECT_EQ(select_median(&one_element, 1, 1), 4);
}

// Long NaN-free rows take another selection than the strided one: the same medians.
TEST_F(ReductionsTest, LongMediansMatchTheSelection) {
    // An odd and an even length cover both the single middle element and the mean of two.
    for (const int32_t n : {1001, 1000}) {
        std::vector<double> data(static_cast<size_t>(n));
        uint32_t seed = static_cast<uint32_t>(n);
        for (double& x : data) {
            // The generator starts from n, so each run sees the same data; unsigned arithmetic
            // wraps modulo 2^32. Dropping the low 8 bits avoids their short periods. At most 500
            // distinct values remain for 1000 or more elements, so duplicates are certain.
            seed = seed * 1103515245u + 12345u;
            x = static_cast<double>((seed >> 8) % 500) / 7;
        }
        // The selection may reorder what it is given, and the handler must get the data in its
        // first order.
        std::vector<double> copy = data;
        const double want = select_median(copy.data(), n, 1);
        run_results({one("median of " + std::to_string(n), {row(data)}, stat('d', 1),
                         scalar(want))});
    }
}

// Without a dimension 17 dimensions are refused, but an array with no elements still sums to 0, so
// emptiness takes precedence over the limit.
TEST_F(ReductionsTest, HighDimensions) {
    Dims seventeen(17, 1);
    seventeen[0] = 2;
    Dims empty17 = seventeen;
    empty17[1] = 0;
    run_results({
        one("sum of 17 dimensions", {raw_doubles(seventeen, {1, 2})}, stat('s', 1),
            fails(err::outOfRangeArg)),
        one("median of 17 dimensions", {raw_doubles(seventeen, {1, 2})}, stat('d', 1),
            fails(err::outOfRangeArg)),
        one("sum of an empty one", {raw_doubles(empty17, {})}, stat('s', 1), scalar(0)),
    });
    // The builder is called at once to push the array, because the tops have to be read before the
    // dimension follows.
    raw_doubles(seventeen, {1, 2})(ctx);
    const int32_t top = ctx->descriptor_top, used = ctx->data_used;
    // Dimension 18 lies one past the last, so the array comes back as it is and the limit of the
    // default reduction does not apply.
    ASSERT_EQ(push_real(ctx, 18), 0);
    EXPECT_EQ(sum(ctx, 's', 2), 0);
    EXPECT_EQ(ctx->descriptor_top, top);
    EXPECT_EQ(ctx->data_used, used);
}

// Each element becomes the total up to itself and the shape stays: down the columns [1 2; 3 4]
// gives 1, 2, 1 + 3 = 4 and 2 + 4 = 6. Complex products stay complex even when the imaginary part
// reaches 0, as in (1+1i)(1-1i) = 2.
TEST_F(ReductionsTest, RunningSumsAndProducts) {
    run_results({
        one("cumsum([1 2; 3 4])", {mat(2, 2, {1, 2, 3, 4})}, running(0, 1),
            dbl({2, 2}, {1, 2, 4, 6})),
        one("cumsum([1 2; 3 4], 2)", {mat(2, 2, {1, 2, 3, 4}), num(2)}, running(0, 2),
            dbl({2, 2}, {1, 3, 3, 7})),
        one("cumprod([1 2 3 4])", {row({1, 2, 3, 4})}, running(1, 1), dbl({1, 4}, {1, 2, 6, 24})),
        one("cumprod([1+1i 1-1i])", {cmat(1, 2, {1, 1}, {1, -1})}, running(1, 1),
            cdbl({1, 2}, {1, 2}, {1, 0})),
        one("cumsum of a complex column", {cmat(2, 1, {1, 2}, {3, -4})}, running(0, 1),
            cdbl({2, 1}, {1, 3}, {3, -1})),
        one("cumsum(x, 3)", {mat(1, 2, {1, 2}), num(3)}, running(0, 2), dbl({1, 2}, {1, 2})),
        one("cumsum([])", {mat(0, 0, {})}, running(0, 1), dbl({0, 0}, {})),
        one("cumsum(x, 0)", {row({1}), num(0)}, running(0, 2), fails(err::badDim)),
        one("cumsum(int8([1 2]))", {ints(ArrayClass::int8, {1, 2}, {1, 2})}, running(0, 1),
            fails(err::wrongType46)),
    });
}

// The totals overwrite the operand: an unchanged descriptor and data top show that no second array
// was made. The values themselves are checked in the test before.
TEST_F(ReductionsTest, RunningSumWorksInPlace) {
    push_rows(ctx, 2, 2, {1, 2, 3, 4});
    const ValueDescriptor before = top();
    const int32_t used = ctx->data_used;
    ASSERT_EQ(cumsum(ctx, 0, 1), 0);
    EXPECT_EQ(top(), before);
    EXPECT_EQ(ctx->data_used, used);
}

}  // namespace
}  // namespace mervato::testing
