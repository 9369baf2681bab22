// The singular-value, QR, Cholesky, eigenvalue and matrix-function handlers of the "!lapack"
// section, and the native sqrtm and logm, called directly: room, the empty rule, errors, closed
// forms and residuals on random matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "engine/numeric_constants.h"
#include "linalg/lapack_fixture.h"

namespace mervato::testing {
namespace {

using Vec = std::vector<double>;

// The outputs are numbered from 0 in the order the handler leaves them. The checked at() throws
// when there are too few, so a missing output fails the test instead of reading past the vector.
Mat value(const Outcome& o, int k) {
    return as_matrix(o.values.at(static_cast<size_t>(k)));
}
// Widens a real output to complex, so that one set of residual formulas serves both real and
// complex runs. Tests that care whether a result is real look at value() and its im instead.
CMat cvalue(const Outcome& o, int k) {
    return from(value(o, k));
}

CMat identity(int n) {
    CMat m{n, n, std::vector<Cx>(static_cast<size_t>(n) * n)};
    // The vector starts out as zeros, so the diagonal is all that has to be set.
    for (int i = 0; i < n; ++i)
        m.at(i, i) = 1.0;
    return m;
}

// ‖X^H X - I‖ for a matrix with orthonormal columns.
double orthonormality(const CMat& x) {
    // The identity has the order of the columns, not the rows, so tall matrices work too: a 5-by-4
    // null-space basis gives a 4-by-4 product. Orthonormal rows are not tested by this.
    return norm1(minus(times(adjoint(x), x), identity(x.c)));
}

const Builder kEmpty = real_matrix(0, 0, {});
const Builder kZeroByThree = [](EngineContext* c) { push_raw(c, 0, 0, 3); };
Builder scalar(double x) {
    // x is captured by copy because the builder runs later, when run_handler pushes the arguments
    // and this parameter is gone.
    return [=](EngineContext* c) { push_real(c, x); };
}

// Expected elements are listed row by row: {2, 1, 0, 3} is [2 1; 0 3]. With the default tolerance
// of 0 the real parts must be equal, and with the default im the result must be real. re must not
// hold more than rows * cols elements, since its length drives the loop.
void expect_matrix(const Mat& m, int rows, int cols, const Vec& re, double tol = 0,
                   const Vec& im = {}) {
    // A failed ASSERT returns from this helper alone; the calling test goes on with its next
    // statement.
    ASSERT_EQ(m.rows, rows);
    ASSERT_EQ(m.cols, cols);
    // An empty im marks a real matrix. Checking the length here also keeps the last loop from
    // indexing an imaginary part that is not there.
    ASSERT_EQ(m.im.size(), im.size()) << "complex when expected real, or the other way";
    for (size_t k = 0; k < re.size(); ++k) {
        // Equal values are accepted before any subtraction, because infinity minus infinity is NaN
        // and lies within no tolerance. The infinite eigenvalue of a pencil with a singular B
        // depends on this.
        if (m.re[k] != re[k]) {
            EXPECT_NEAR(m.re[k], re[k], tol) << "re " << k;
        }
    }
    for (size_t k = 0; k < im.size(); ++k)
        EXPECT_NEAR(m.im[k], im[k], tol) << "im " << k;
}

// ---------------------------------------------------------------------------------------------
// Room: the least free data stack gives the large block's result; one unit less answers 3 with
// no LAPACK call and the arguments as they were.

struct RoomCase {
    const char* label;
    BuiltinHandler handler;
    std::vector<Builder> args;
    // The number of outputs asked for changes what is returned, not just how much: qr gives the
    // packed factor array for 1, Q and R for 2, and a column-pivoted factorisation for 3.
    int nargout;
    // Picks the function where one handler serves two: 'c' for the condition number and 'r' for
    // the rank in lapack_cond, 'l' for the logarithm and 's' for the square root in lapack_logm.
    // The other handlers are run with 0.
    intptr_t user = 0;
};

// Each case runs three times: in a large block, in the least room that least_room finds, and in
// one unit less. The first two must agree, and the third must fail before any work is done.
TEST(LapackDecompositions, LeastRoomAndOneUnitLess) {
    const Builder sq = real_matrix(3, 3, {4, 1, 2, 1, 5, 3, 2, 1, 6});
    const Builder csq =
        complex_matrix(3, 3, {4, 1, 2, 1, 5, 3, 2, 1, 6}, {1, 0, -1, 2, 0, 1, 0, 1, 1});
    const Builder spd = real_matrix(3, 3, {4, 1, 2, 1, 5, 3, 2, 3, 6});
    const Builder rot = real_matrix(2, 2, {0, 1, -1, 0});
    const Builder tall = real_matrix(4, 2, {1, 1, 2, 1, 3, 1, 4, 1});
    const Builder cwide = complex_matrix(2, 4, {1, 2, 3, 4, 0, 1, 0, 1}, {1, 0, 0, 1, 1, 1, 0, 0});
    // The null space of one row of 60 elements has a 60-by-59 basis, 3540 elements, so the result
    // is far larger than the argument it replaces.
    const Builder row60 = real_matrix(1, 60, Vec(60, 1.0));
    const std::vector<RoomCase> cases = {
        {"svd 1", lapack_svd, {tall}, 1},
        {"svd 3", lapack_svd, {tall}, 3},
        {"svd 3 economy", lapack_svd, {cwide, scalar(0)}, 3},
        {"svd 2 complex", lapack_svd, {cwide}, 2},
        {"cond", lapack_cond, {cwide}, 1, 'c'},
        {"rank tol", lapack_cond, {tall, scalar(0.1)}, 1, 'r'},
        {"orth", lapack_orth, {tall}, 1},
        {"null wide", lapack_null, {cwide}, 1},
        {"null of a long row", lapack_null, {row60}, 1},
        {"qr 1", lapack_qr, {tall}, 1},
        {"qr 2", lapack_qr, {csq}, 2},
        {"qr 3", lapack_qr, {tall}, 3},
        {"qr 3 complex economy", lapack_qr, {cwide, scalar(0)}, 3},
        {"chol", lapack_chol, {spd}, 1},
        {"eig 1", lapack_eig, {rot}, 1},
        {"eig 2", lapack_eig, {rot}, 2},
        {"eig complex 2", lapack_eig, {csq}, 2},
        {"eig pencil 2", lapack_eig, {sq, spd}, 2},
        {"eig mixed pencil 1", lapack_eig, {sq, csq}, 1},
        {"schur 2", lapack_schur, {sq}, 2},
        {"schur complex 1", lapack_schur, {csq}, 1},
        {"qz 4", lapack_qz, {sq, spd}, 4},
        {"qz 3 mixed", lapack_qz, {sq, csq}, 3},
        {"qz 4 mixed", lapack_qz, {csq, sq}, 4},
        {"hess 2", lapack_hess, {csq}, 2},
        {"balance 2", lapack_balance, {sq}, 2},
        {"logm 2", lapack_logm, {sq}, 2, 'l'},
        {"sqrtm complex 1", lapack_logm, {csq}, 1, 's'},
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A room of -1 asks run_handler for the large block; other values are the exact free room.
        const Outcome large = run_handler(c.handler, c.args, c.nargout, -1, c.user);
        ASSERT_EQ(large.error, 0);
        const int64_t room = least_room(c.handler, c.args, c.nargout, c.user);
        // Running again in exactly the room found shows that the handler's own room check and the
        // space it really uses agree.
        const Outcome exact = run_handler(c.handler, c.args, c.nargout, room, c.user);
        ASSERT_EQ(exact.error, 0);
        ASSERT_EQ(exact.values.size(), large.values.size());
        for (size_t k = 0; k < exact.values.size(); ++k) {
            const CMat x = from(as_matrix(exact.values[k])), y = from(as_matrix(large.values[k]));
            // The d parts must match exactly, while the elements below may differ by rounding,
            // since LAPACK can choose another block size when it gets less workspace. The 1 in the
            // bound keeps it usable when the result is close to zero.
            ASSERT_EQ(exact.values[k].d, large.values[k].d);
            EXPECT_LE(norm1(minus(x, y)), 1e-12 * (1 + norm1(y)));
        }
        // Needed before the subtraction below: with a room of 0, room - 1 would be -1, which means
        // the large block, and the run would succeed.
        ASSERT_GT(room, 0);
        const Outcome less = run_handler(c.handler, c.args, c.nargout, room - 1, c.user);
        EXPECT_EQ(less.error, err::dataOverflow);
        // No call may have been made, so the handler has to work out its whole need, workspace
        // included, before it first enters LAPACK.
        EXPECT_EQ(less.calls, 0);
        EXPECT_EQ(less.values, less.arguments);
    }
}

// ---------------------------------------------------------------------------------------------
// Empty arguments: one empty per output and no LAPACK call; svd and qr keep a 0-by-3 argument
// as their last output, orth and null return it.

TEST(LapackDecompositions, EmptyArguments) {
    // max_out is the largest number of outputs tried for the handler; the loop below runs 1 up to
    // that number, because each count can take another path through the handler.
    const struct {
        BuiltinHandler handler;
        int max_out;
        intptr_t user;
    } singles[] = {{lapack_svd, 3, 0},   {lapack_qr, 3, 0},      {lapack_schur, 2, 0},
                   {lapack_hess, 2, 0},  {lapack_balance, 2, 0}, {lapack_eig, 2, 0},
                   {lapack_logm, 2, 'l'}, {lapack_logm, 2, 's'}, {lapack_chol, 1, 0}};
    for (const auto& s : singles)
        for (int outputs = 1; outputs <= s.max_out; ++outputs) {
            const Outcome o = run_handler(s.handler, {kEmpty}, outputs, -1, s.user);
            ASSERT_EQ(o.error, 0);
            ASSERT_EQ(o.values.size(), static_cast<size_t>(outputs));
            for (const StackValue& v : o.values)
                EXPECT_EQ(v.d.size, 0);
            EXPECT_EQ(o.calls, 0);
        }
    // qz takes two arguments and up to four outputs, so it does not fit the table above.
    for (int outputs = 1; outputs <= 4; ++outputs) {
        const Outcome o = run_handler(lapack_qz, {kEmpty, kEmpty}, outputs);
        ASSERT_EQ(o.error, 0);
        EXPECT_EQ(o.values.size(), static_cast<size_t>(outputs));
    }
    const Outcome pencil = run_handler(lapack_eig, {kEmpty, kEmpty}, 2);
    ASSERT_EQ(pencil.error, 0);
    EXPECT_EQ(pencil.values.size(), 2u);
    // The two functions of lapack_cond do not follow the rule of empty outputs: they return a
    // number, infinity for the condition of an empty matrix and 0 for its rank.
    EXPECT_EQ(value(run_handler(lapack_cond, {kEmpty}, 1, -1, 'c'), 0).re, Vec{HUGE_VAL});
    EXPECT_EQ(value(run_handler(lapack_cond, {kEmpty}, 1, -1, 'r'), 0).re, Vec{0.0});

    for (BuiltinHandler h : {lapack_svd, lapack_qr}) {
        // With one output the argument comes back as it was, 0-by-3 shape included, rather than as
        // an empty list of singular values or factors.
        const Outcome one = run_handler(h, {kZeroByThree}, 1);
        EXPECT_EQ(one.values, one.arguments);
        const Outcome three = run_handler(h, {kZeroByThree, scalar(0)}, 3);
        ASSERT_EQ(three.error, 0);
        EXPECT_EQ(three.values[0].d.size, 0);
        EXPECT_EQ(three.values[1].d.size, 0);
        EXPECT_EQ(three.values[2], one.arguments[0]);
    }
    for (BuiltinHandler h : {lapack_orth, lapack_null}) {
        const Outcome o = run_handler(h, {kZeroByThree}, 1);
        ASSERT_EQ(o.error, 0);
        EXPECT_EQ(o.values, o.arguments);
    }
}

// Besides the error code, each case checks that the handler leaves its arguments on the stack
// unchanged, including the cases where LAPACK has already run and failed on a working copy or on
// NaN input.
TEST(LapackDecompositions, Errors) {
    const Builder ones23 = real_matrix(2, 3, Vec(6, 1.0));
    const Builder eye2 = real_matrix(2, 2, {1, 0, 0, 1});
    const Builder eye3 = real_matrix(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    const Builder nan2 = real_matrix(2, 2, {NAN, 1, 1, 1});
    const Builder nan3 = real_matrix(3, 3, {1, 4, 7, 2, NAN, 8, 3, 6, 9});
    // Shape errors come in two kinds: a matrix that is not square gives badSize, as with eye2 and
    // ones23, while two square matrices of different orders, eye2 and eye3, give incompSize. The
    // indefinite matrix [1 2; 2 1] has eigenvalues 3 and -1, so it has no Cholesky factor.
    const struct {
        const char* label;
        BuiltinHandler handler;
        std::vector<Builder> args;
        int nargout;
        intptr_t user;
        int error;
    } cases[] = {
        {"chol not square", lapack_chol, {ones23}, 1, 0, err::badSize},
        {"chol indefinite", lapack_chol, {real_matrix(2, 2, {1, 2, 2, 1})}, 1, 0, err::badArg},
        {"eig not square", lapack_eig, {ones23}, 1, 0, err::badSize},
        {"eig pencil orders", lapack_eig, {eye2, eye3}, 1, 0, err::incompSize},
        {"eig pencil not square", lapack_eig, {eye2, ones23}, 1, 0, err::badSize},
        {"schur not square", lapack_schur, {ones23}, 2, 0, err::badSize},
        {"hess not square", lapack_hess, {ones23}, 1, 0, err::badSize},
        {"balance not square", lapack_balance, {ones23}, 1, 0, err::badSize},
        {"sqrtm not square", lapack_logm, {ones23}, 1, 's', err::badSize},
        {"qz orders", lapack_qz, {eye2, eye3}, 1, 0, err::incompSize},
        {"qz not square", lapack_qz, {ones23, ones23}, 1, 0, err::badSize},
        {"svd switch 0.5", lapack_svd, {eye2, scalar(0.5)}, 1, 0, err::wrongType46},
        {"qr switch 0.5", lapack_qr, {eye2, scalar(0.5)}, 1, 0, err::wrongType46},
        // NaN: the illegal-argument report, or no convergence.
        {"eig NaN", lapack_eig, {nan2}, 1, 0, err::badArg},
        {"balance NaN", lapack_balance, {nan2}, 2, 0, err::badArg},
        {"schur NaN", lapack_schur, {nan3}, 2, 0, err::noConvergence},
        {"svd NaN", lapack_svd, {nan3}, 3, 0, err::noConvergence},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome o = run_handler(c.handler, c.args, c.nargout, -1, c.user);
        EXPECT_EQ(o.error, c.error);
        EXPECT_EQ(o.values, o.arguments);
    }
}

// ---------------------------------------------------------------------------------------------
// Singular values, QR and Cholesky.

TEST(LapackDecompositions, SingularValuesConditionAndRank) {
    // The diagonal holds 3 and 4 in rising order, so this also shows that the singular values come
    // out sorted from largest to smallest.
    expect_matrix(value(run_handler(lapack_svd, {real_matrix(2, 2, {3, 0, 0, 4})}, 1), 0), 2, 1,
                  {4, 3});
    // For A = [1 2; 3 4], A^T A has trace 30 and determinant 4, so its eigenvalues are 15 ±
    // sqrt(15 * 15 - 4) = 15 ± sqrt(221). Their roots, about 5.465 and 0.366, are the singular
    // values; the tolerance is scaled by the larger one.
    const double r = std::sqrt(221.0);
    expect_matrix(value(run_handler(lapack_svd, {real_matrix(2, 2, {1, 2, 3, 4})}, 1), 0), 2, 1,
                  {std::sqrt(15 + r), std::sqrt(15 - r)}, 40 * kEps * 5.5);
    // Shapes of [U, S, V]: economy and full, tall and wide; [U, S].
    const Builder tall = real_matrix(5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1});
    const Builder wide = real_matrix(2, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1});
    // With a switch of 0 the inner size is min(5, 2) = 2, so U, S and V are cut to two columns
    // whichever side is longer. A switch of 1 gives the tall matrix the same full U and S as no
    // switch at all.
    const struct {
        Builder a;
        std::vector<Builder> extra;
        int outputs;
        std::vector<std::pair<int, int>> shapes;  // U, S, V
    } shapes[] = {
        {tall, {scalar(0)}, 3, {{5, 2}, {2, 2}, {2, 2}}},
        {wide, {scalar(0)}, 3, {{2, 2}, {2, 2}, {5, 2}}},
        {tall, {scalar(1)}, 3, {{5, 5}, {5, 2}, {2, 2}}},
        {wide, {}, 3, {{2, 2}, {2, 5}, {5, 5}}},
        {tall, {}, 2, {{5, 5}, {5, 2}}},
    };
    for (const auto& s : shapes) {
        std::vector<Builder> args{s.a};
        args.insert(args.end(), s.extra.begin(), s.extra.end());
        const Outcome o = run_handler(lapack_svd, args, s.outputs);
        ASSERT_EQ(o.error, 0);
        for (size_t k = 0; k < s.shapes.size(); ++k) {
            EXPECT_EQ(value(o, static_cast<int>(k)).rows, s.shapes[k].first) << k;
            EXPECT_EQ(value(o, static_cast<int>(k)).cols, s.shapes[k].second) << k;
        }
    }

    auto cond = [](const Builder& a) {
        return value(run_handler(lapack_cond, {a}, 1, -1, 'c'), 0).re[0];
    };
    // tol is taken by value, so putting the matrix in front of it to form the argument list does
    // not touch the caller's vector. Left out, it gives a call with the matrix alone and the
    // default tolerance.
    auto rank = [](const Builder& a, std::vector<Builder> tol = {}) {
        tol.insert(tol.begin(), a);
        return value(run_handler(lapack_cond, tol, 1, -1, 'r'), 0).re[0];
    };
    // The condition number is the plain quotient of the largest and smallest singular values: 1 /
    // 0 gives infinity here, and 0 / 0 gives NaN for the zero matrix below. Neither is an error.
    EXPECT_EQ(cond(real_matrix(2, 2, {1, 0, 0, 0})), HUGE_VAL);
    EXPECT_TRUE(std::isnan(cond(real_matrix(2, 2, {0, 0, 0, 0}))));
    const Builder w = real_matrix(2, 3, {1, 2, 3, 4, 5, 6});
    const Outcome sv = run_handler(lapack_svd, {w}, 1);
    // Exact equality holds because both sides divide the same two singular values, so cond must
    // get them just as a one-output svd does.
    EXPECT_EQ(cond(w), value(sv, 0).re[0] / value(sv, 0).re[1]);
    EXPECT_TRUE(std::isfinite(cond(w)));
    // With a largest singular value of 1, the default tolerance for a 2-by-2 matrix must fall
    // between 1e-16 and 1e-15: the second value counts here and not in the next check.
    EXPECT_EQ(rank(real_matrix(2, 2, {1, 0, 0, 1e-15})), 2);
    EXPECT_EQ(rank(real_matrix(2, 2, {1, 0, 0, 1e-16})), 1);
    const Builder tiny = real_matrix(2, 2, {1, 0, 0, 1e-16});
    // A negative or NaN tolerance is replaced by the default. Taken literally, -1 would count both
    // singular values and give 2, and NaN would fail each comparison and give 0.
    EXPECT_EQ(rank(tiny, {scalar(-1)}), 1);
    EXPECT_EQ(rank(tiny, {scalar(NAN)}), 1);
    // Zero is a valid tolerance and is not replaced: 1e-16 is greater than 0, so both values
    // count.
    EXPECT_EQ(rank(tiny, {scalar(0)}), 2);
    // The comparison is strict: a singular value of 0 is not greater than a tolerance of 0 and is
    // left out.
    EXPECT_EQ(rank(real_matrix(2, 2, {1, 0, 0, 0}), {scalar(0)}), 1);
    EXPECT_EQ(rank(real_matrix(2, 2, {1, 0, 0, 0.4}), {scalar(0.5)}), 1);
}

TEST(LapackDecompositions, OrthAndNull) {
    const Mat n1 = value(run_handler(lapack_null, {real_matrix(1, 2, {1, 1})}, 1), 0);
    ASSERT_EQ(n1.rows, 2);
    ASSERT_EQ(n1.cols, 1);
    // A basis vector is fixed only up to its sign, so the size of one element is checked first and
    // then that the two are opposite.
    EXPECT_NEAR(std::fabs(n1.re[0]), std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(n1.re[0], -n1.re[1], 1e-15);

    for (bool complex : {false, true}) {
        // Seeding inside the loop gives the real and the complex run the same starting state, so
        // neither depends on the other.
        std::mt19937_64 rng(11);
        const CMat row = random_matrix(rng, 1, 5, complex, 1);
        const CMat n5 = cvalue(run_handler(lapack_null, {push_cmat(row, complex)}, 1), 0);
        ASSERT_EQ(n5.r, 5);
        ASSERT_EQ(n5.c, 4);
        EXPECT_LE(orthonormality(n5), 1e-14);
        // The row times its null-space basis must vanish; the bound is relative to the row because
        // the rounding error grows with it.
        EXPECT_LE(norm1(times(row, n5)), 1e-14 * norm1(row));
    }
    // A result larger than the argument, in the least room and in a large block.
    for (bool complex : {false, true}) {
        const Builder row = complex ? complex_matrix(1, 60, Vec(60, 1.0), Vec(60, 0.5))
                                    : real_matrix(1, 60, Vec(60, 1.0));
        // The matrix is taken from the arguments recorded by the run, so the residual below uses
        // what the handler was really given.
        const CMat a = from(as_matrix(run_handler(lapack_null, {row}, 1).arguments[0]));
        for (int64_t room : {int64_t{-1}, least_room(lapack_null, {row}, 1)}) {
            const CMat big = cvalue(run_handler(lapack_null, {row}, 1, room), 0);
            ASSERT_EQ(big.r, 60);
            ASSERT_EQ(big.c, 59);
            EXPECT_LE(orthonormality(big), 1e-13);
            EXPECT_LE(norm1(times(a, big)), 1e-13 * norm1(a));
        }
    }

    // Row i holds i + 1 three times, so all columns are (1, 2, 3) and the rank is 1. The range
    // then has a single basis vector, ±(1, 2, 3) / sqrt(14).
    Vec outer(9);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            outer[i * 3 + j] = i + 1.0;
    const Mat o = value(run_handler(lapack_orth, {real_matrix(3, 3, outer)}, 1), 0);
    ASSERT_EQ(o.rows, 3);
    ASSERT_EQ(o.cols, 1);
    // The sign of the vector is free, so the other elements are checked as multiples of the first,
    // and the length through s * s * (1 + 4 + 9) = 1.
    const double s = o.re[0];
    EXPECT_NEAR(o.re[1], 2 * s, 1e-15);
    EXPECT_NEAR(o.re[2], 3 * s, 1e-15);
    EXPECT_NEAR(s * s * 14, 1.0, 1e-15);
}

TEST(LapackDecompositions, QrShapesPivotsAndConventions) {
    const Builder a32 = real_matrix(3, 2, {1, 2, 3, 4, 5, 6});
    const Outcome full = run_handler(lapack_qr, {a32}, 2);
    const Mat q = value(full, 0), rr = value(full, 1);
    EXPECT_EQ(q.rows, 3);
    EXPECT_EQ(q.cols, 3);
    // Elements 0, 1 and 3 are compared with themselves, so what this tests is the shape, that R is
    // real, and that the three places below the diagonal are exactly 0. LAPACK leaves Householder
    // vectors there, which the handler has to clear.
    expect_matrix(rr, 3, 2, {rr.re[0], rr.re[1], 0, rr.re[3], 0, 0});
    const Outcome econ = run_handler(lapack_qr, {a32, scalar(0)}, 2);
    EXPECT_EQ(value(econ, 0).rows, 3);
    EXPECT_EQ(value(econ, 0).cols, 2);
    EXPECT_EQ(value(econ, 1).rows, 2);
    EXPECT_EQ(value(econ, 1).cols, 2);

    // Column pivoting: E as column numbers in economy size, as a permutation matrix otherwise.
    const CMat a = from(as_matrix(run_handler(lapack_qr, {real_matrix(2, 2, {1, 2, 3, 4})}, 1)
                                      .arguments[0]));
    const Outcome p0 = run_handler(lapack_qr, {real_matrix(2, 2, {1, 2, 3, 4}), scalar(0)}, 3);
    ASSERT_EQ(p0.error, 0);
    // The columns of [1 2; 3 4] have squared lengths 10 and 20, so pivoting takes the second
    // first. Column numbers count from 1, hence {2, 1}.
    expect_matrix(value(p0, 2), 1, 2, {2, 1});
    // A with its columns swapped, [2 1; 4 3], written row by row; Q * R must give this and not A.
    CMat permuted{2, 2, {a.at(0, 1), a.at(0, 0), a.at(1, 1), a.at(1, 0)}};
    EXPECT_LE(norm1(minus(times(cvalue(p0, 0), cvalue(p0, 1)), permuted)), 1e-14);
    const Outcome p1 = run_handler(lapack_qr, {real_matrix(2, 2, {1, 2, 3, 4})}, 3);
    // The same pivots as a matrix: column k of E has its 1 in the row of the chosen column, so
    // that A * E = Q * R.
    expect_matrix(value(p1, 2), 2, 2, {0, 1, 1, 0});
    EXPECT_LE(norm1(minus(times(cvalue(p1, 0), cvalue(p1, 1)), times(a, cvalue(p1, 2)))), 1e-14);

    // LAPACK's convention for a 1-by-1 argument; one output is the factor array.
    const Outcome two = run_handler(lapack_qr, {scalar(2)}, 2);
    // A single row leaves nothing to eliminate, so the reflector is the identity and the sign
    // stays: Q = 1 and R = 2, not -1 and -2.
    EXPECT_EQ(value(two, 0).re, Vec{1});
    EXPECT_EQ(value(two, 1).re, Vec{2});
    const Mat packed = value(run_handler(lapack_qr, {a32}, 1), 0);
    // The upper triangle must equal the R of the two-output call exactly. The three elements below
    // the diagonal are compared with themselves, since their values are not fixed here.
    expect_matrix(packed, 3, 2, {rr.re[0], rr.re[1], packed.re[2], rr.re[3], packed.re[4],
                                 packed.re[5]});
    EXPECT_NE(packed.re[2], 0.0);  // a Householder vector below the diagonal
}

TEST(LapackDecompositions, Cholesky) {
    // The factor is the upper one, with A = R^T R: from [4 2; 2 3], r11 = 2, r12 = 2 / 2 = 1 and
    // r22 = sqrt(3 - 1) = sqrt(2).
    expect_matrix(value(run_handler(lapack_chol, {real_matrix(2, 2, {4, 2, 2, 3})}, 1), 0), 2, 2,
                  {2, 1, 0, std::sqrt(2.0)}, 1e-15);
    // Only the upper triangle is read.
    EXPECT_EQ(value(run_handler(lapack_chol, {real_matrix(2, 2, {4, 2, 99, 3})}, 1), 0).re,
              value(run_handler(lapack_chol, {real_matrix(2, 2, {4, 2, 2, 3})}, 1), 0).re);
}

TEST(LapackDecompositions, RandomFactorisationsReproduceTheMatrix) {
    std::mt19937_64 rng(5);
    for (bool complex : {false, true})
        for (auto [m, n] : {std::pair{1, 1}, {5, 3}, {3, 5}, {30, 30}, {12, 29}}) {
            SCOPED_TRACE(::testing::Message() << complex << " " << m << "x" << n);
            const CMat a = random_matrix(rng, m, n, complex, 100);
            // The error allowed grows with the size and the norm of A. The orthonormality checks
            // below leave out the norm, because the columns have unit length however large A is.
            const double tol = 10 * std::max(m, n) * kEps * norm1(a) * 10;
            // svd, full and economy: U S V^H = A, orthonormal U and V, S real.
            for (int economy = 0; economy < 2; ++economy) {
                std::vector<Builder> args{push_cmat(a, complex)};
                if (economy) args.push_back(scalar(0));
                const Outcome o = run_handler(lapack_svd, args, 3);
                ASSERT_EQ(o.error, 0);
                // Singular values are real, so S must carry no imaginary part even when A is
                // complex.
                EXPECT_TRUE(value(o, 1).im.empty());
                const CMat u = cvalue(o, 0), s = cvalue(o, 1), v = cvalue(o, 2);
                EXPECT_LE(norm1(minus(times(times(u, s), adjoint(v)), a)), tol);
                EXPECT_LE(orthonormality(u), 100 * std::max(m, n) * kEps);
                EXPECT_LE(orthonormality(v), 100 * std::max(m, n) * kEps);
            }
            // qr with and without pivoting.
            const Outcome qr = run_handler(lapack_qr, {push_cmat(a, complex)}, 2);
            ASSERT_EQ(qr.error, 0);
            EXPECT_LE(norm1(minus(times(cvalue(qr, 0), cvalue(qr, 1)), a)), tol);
            EXPECT_LE(orthonormality(cvalue(qr, 0)), 100 * m * kEps);
            const Outcome qre = run_handler(lapack_qr, {push_cmat(a, complex)}, 3);
            ASSERT_EQ(qre.error, 0);
            // Without the economy switch the third output is a permutation matrix, so it can be
            // multiplied directly: Q R = A E.
            EXPECT_LE(norm1(minus(times(cvalue(qre, 0), cvalue(qre, 1)), times(a, cvalue(qre, 2)))),
                      tol);
            EXPECT_LE(orthonormality(cvalue(qre, 0)), 100 * m * kEps);
            // The rest of the body builds its matrix from a square A; the svd and qr checks above
            // have already covered the other shapes.
            if (m != n) continue;
            // chol of the Hermitian positive definite A^H A + I.
            CMat h = times(adjoint(a), a);
            // A^H A has no negative eigenvalues, so adding 1 to the diagonal keeps them at 1 or
            // more and the factorisation cannot fail, even if A is nearly singular.
            for (int i = 0; i < n; ++i)
                h.at(i, i) += 1.0;
            const Outcome c = run_handler(lapack_chol, {push_cmat(h, complex)}, 1);
            ASSERT_EQ(c.error, 0);
            const CMat r = cvalue(c, 0);
            EXPECT_LE(norm1(minus(times(adjoint(r), r), h)), 10 * n * kEps * norm1(h));
        }
}

// ---------------------------------------------------------------------------------------------
// Eigenvalues and Schur forms.

TEST(LapackDecompositions, EigenvaluesInClosedForm) {
    expect_matrix(value(run_handler(lapack_eig, {real_matrix(2, 2, {2, 0, 0, 3})}, 1), 0), 2, 1,
                  {2, 3});
    const Builder rot = real_matrix(2, 2, {0, 1, -1, 0});
    // The rotation has the eigenvalues i and -i; a real argument gives a complex result here, with
    // the positive imaginary part first, as LAPACK orders conjugate pairs.
    expect_matrix(value(run_handler(lapack_eig, {rot}, 1), 0), 2, 1, {0, 0}, 1e-15, {1, -1});
    const Outcome vd = run_handler(lapack_eig, {rot}, 2);
    const double h = std::sqrt(0.5);
    expect_matrix(value(vd, 1), 2, 2, {0, 0, 0, 0}, 1e-15, {1, 0, 0, -1});
    // The columns are (h, ih) and (h, -ih), of unit length. Check of the first: [0 1; -1 0] times
    // (h, ih) is (ih, -h), which is i times (h, ih).
    expect_matrix(value(vd, 0), 2, 2, {h, h, 0, 0}, 1e-15, {0, 0, h, -h});
    // A real symmetric matrix: real V and D.
    const Outcome sym = run_handler(lapack_eig, {real_matrix(2, 2, {2, 1, 1, 2})}, 2);
    EXPECT_TRUE(value(sym, 0).im.empty());
    EXPECT_TRUE(value(sym, 1).im.empty());
    // A singular B: an infinite eigenvalue and no error.
    const Outcome inf = run_handler(
        lapack_eig, {real_matrix(2, 2, {1, 0, 0, 1}), real_matrix(2, 2, {1, 0, 0, 0})}, 1);
    ASSERT_EQ(inf.error, 0);
    // The eigenvalues are quotients of the diagonals, 1 / 1 and 1 / 0. The second is accepted by
    // the equality test in expect_matrix.
    expect_matrix(value(inf, 0), 2, 1, {1, HUGE_VAL});
    // A real A with a complex B is A + 0i with B, bit for bit.
    const Builder b = complex_matrix(2, 2, {2, 0, 1, 1}, {0, 1, 0, 3});
    for (int outputs = 1; outputs <= 2; ++outputs) {
        const Outcome mixed =
            run_handler(lapack_eig, {real_matrix(2, 2, {1, 2, 3, 4}), b}, outputs);
        const Outcome both =
            run_handler(lapack_eig, {complex_matrix(2, 2, {1, 2, 3, 4}, {0, 0, 0, 0}), b}, outputs);
        ASSERT_EQ(mixed.error, 0);
        EXPECT_EQ(mixed.values, both.values);
    }
}

TEST(LapackDecompositions, RandomEigenvectorsAndPencils) {
    std::mt19937_64 rng(9);
    for (bool complex : {false, true})
        for (int n : {1, 2, 7, 30}) {
            SCOPED_TRACE(::testing::Message() << complex << " n=" << n);
            const CMat a = random_matrix(rng, n, n, complex, 1);
            const Outcome o = run_handler(lapack_eig, {push_cmat(a, complex)}, 2);
            ASSERT_EQ(o.error, 0);
            const CMat v = cvalue(o, 0), d = cvalue(o, 1);
            const Outcome values = run_handler(lapack_eig, {push_cmat(a, complex)}, 1);
            const CMat lambda = cvalue(values, 0);
            for (int j = 0; j < n; ++j) {
                // Asking for vectors as well must change neither the eigenvalues nor their order,
                // to the last bit.
                EXPECT_EQ(d.at(j, j), lambda.at(j, 0));
                double r = 0;
                for (int i = 0; i < n; ++i) {
                    Cx s = 0;
                    for (int k = 0; k < n; ++k)
                        s += a.at(i, k) * v.at(k, j);
                    // Adds up one column of A V - V D. The bound needs no factor for v, because
                    // the eigenvectors of the standard problem have unit length.
                    r += std::abs(s - d.at(j, j) * v.at(i, j));
                }
                EXPECT_LE(r, 100 * n * kEps * norm1(a)) << j;
            }
            // The pencil (A, B).
            const CMat b = random_matrix(rng, n, n, complex, 1);
            const Outcome p = run_handler(lapack_eig, {push_cmat(a, complex), push_cmat(b, complex)}, 2);
            ASSERT_EQ(p.error, 0);
            const CMat pv = cvalue(p, 0), pd = cvalue(p, 1);
            for (int j = 0; j < n; ++j) {
                const Cx l = pd.at(j, j);
                // A singular or nearly singular B can give an infinite eigenvalue, and the
                // residual would then be NaN and fail any bound.
                if (!std::isfinite(std::abs(l))) continue;
                double r = 0, scale = 0;
                for (int i = 0; i < n; ++i) {
                    Cx s = 0;
                    for (int k = 0; k < n; ++k)
                        s += (a.at(i, k) - l * b.at(i, k)) * pv.at(k, j);
                    r += std::abs(s);
                    // Eigenvectors of a pencil are not scaled to unit length by LAPACK, so their
                    // size is measured here and enters the bound.
                    scale += std::abs(pv.at(i, j));
                }
                // The bound follows the size of A - l B, so a large eigenvalue from a badly
                // conditioned B gets a matching allowance.
                EXPECT_LE(r, 100 * n * kEps * (norm1(a) + std::abs(l) * norm1(b)) * scale) << j;
            }
        }
}

TEST(LapackDecompositions, SchurQzAndHessenbergForms) {
    const Outcome s = run_handler(lapack_schur, {real_matrix(2, 2, {1, 2, -3, 4})}, 2);
    ASSERT_EQ(s.error, 0);
    const Mat t = value(s, 1);
    ASSERT_TRUE(t.im.empty());
    // The eigenvalues of [1 2; -3 4] are 2.5 ± i sqrt(3.75). A real Schur form cannot put them on
    // the diagonal, so the element below it stays nonzero.
    EXPECT_NE(t.re[2], 0.0);  // one 2-by-2 block
    // The form is not unique, but trace and determinant survive the similarity: 1 + 4 = 5 and 1 *
    // 4 + 2 * 3 = 10, which is 2.5 * 2.5 + 3.75.
    const Cx tr = t.re[0] + t.re[3], det = t.re[0] * t.re[3] - t.re[1] * t.re[2];
    EXPECT_NEAR(tr.real(), 5, 1e-14);
    EXPECT_NEAR(det.real(), 2.5 * 2.5 + 3.75, 1e-13);
    // The same matrix with an explicit zero imaginary part takes the complex path, which gives a
    // triangular form with the eigenvalues on its diagonal.
    const Outcome sc = run_handler(
        lapack_schur, {complex_matrix(2, 2, {1, 2, -3, 4}, {0, 0, 0, 0})}, 1);
    const Mat tc = value(sc, 0);
    ASSERT_FALSE(tc.im.empty());
    EXPECT_EQ(tc.re[2], 0.0);
    EXPECT_EQ(tc.im[2], 0.0);
    // Either eigenvalue may come first, so the sign of the imaginary part is ignored.
    EXPECT_NEAR(std::fabs(tc.im[0]), std::sqrt(3.75), 1e-14);

    std::mt19937_64 rng(13);
    for (int kind = 0; kind < 3; ++kind)  // real, complex, complex A with a real B
        for (int n : {1, 3, 30}) {
            SCOPED_TRACE(::testing::Message() << kind << " n=" << n);
            const bool ca = kind > 0, cb = kind == 1;
            const CMat a = random_matrix(rng, n, n, ca, 1);
            const CMat b = random_matrix(rng, n, n, cb, 1);
            const double tol = 100 * n * kEps;
            const Outcome us = run_handler(lapack_schur, {push_cmat(a, ca)}, 2);
            ASSERT_EQ(us.error, 0);
            const CMat u = cvalue(us, 0);
            EXPECT_LE(norm1(minus(times(times(u, cvalue(us, 1)), adjoint(u)), a)),
                      tol * norm1(a));
            EXPECT_LE(orthonormality(u), tol);

            const Outcome q = run_handler(lapack_qz, {push_cmat(a, ca), push_cmat(b, cb)}, 4);
            ASSERT_EQ(q.error, 0);
            const CMat aa = cvalue(q, 0), bb = cvalue(q, 1), qq = cvalue(q, 2), zz = cvalue(q, 3);
            // The outputs satisfy A = Q AA Z with no transpose. LAPACK's own relation is A = VSL S
            // VSR^H, so the fourth output corresponds to VSR^H, not VSR.
            EXPECT_LE(norm1(minus(times(times(qq, aa), zz), a)), tol * norm1(a));
            EXPECT_LE(norm1(minus(times(times(qq, bb), zz), b)), tol * norm1(b));
            EXPECT_EQ(value(run_handler(lapack_qz, {push_cmat(a, ca), push_cmat(b, cb)}, 1), 0)
                          .re,
                      value(q, 0).re);
            // A real B beside a complex A must act just like B with a zero imaginary part, in all
            // four outputs.
            if (kind == 2) {
                const Outcome same = run_handler(lapack_qz, {push_cmat(a, true), push_cmat(b, true)}, 4);
                EXPECT_EQ(same.values, q.values);
            }

            const Outcome ph = run_handler(lapack_hess, {push_cmat(a, ca)}, 2);
            ASSERT_EQ(ph.error, 0);
            const CMat p = cvalue(ph, 0), hh = cvalue(ph, 1);
            EXPECT_LE(norm1(minus(times(times(p, hh), adjoint(p)), a)), tol * norm1(a));
            // Everything below the first subdiagonal must be exactly 0, not merely small, as
            // LAPACK keeps its reflectors in that part of the array. For n = 3 this is the single
            // element (2, 0); for n = 1 there is none.
            for (int i = 2; i < n; ++i)
                for (int j = 0; j + 2 <= i; ++j)
                    EXPECT_EQ(hh.at(i, j), Cx(0.0));
        }
}

TEST(LapackDecompositions, BalancingIsExact) {
    // The balanced matrix is T^-1 A T. In the first case t = diag(16, 0.25), so 100 becomes 100 *
    // 0.25 / 16 = 1.5625 and 0.01 becomes 0.01 * 16 / 0.25 = 0.64. The scale factors are powers of
    // two and add no rounding, which is why the checks below use equality.
    const struct {
        Vec a, t, b;
    } cases[] = {
        {{1, 100, 0.01, 1}, {16, 0, 0, 0.25}, {1, 1.5625, 0.64, 1}},
        {{1, 1024, 1, 1}, {32, 0, 0, 1}, {1, 32, 32, 1}},
    };
    for (const auto& c : cases) {
        const Outcome o = run_handler(lapack_balance, {real_matrix(2, 2, c.a)}, 2);
        ASSERT_EQ(o.error, 0);
        EXPECT_EQ(value(o, 0).re, c.t);
        EXPECT_EQ(value(o, 1).re, c.b);
        // With one output the handler returns the balanced matrix, which is the second output when
        // two are asked for.
        EXPECT_EQ(value(run_handler(lapack_balance, {real_matrix(2, 2, c.a)}, 1), 0).re, c.b);
    }
}

// ---------------------------------------------------------------------------------------------
// Matrix square root and logarithm: the LAPACK handler and the native one.

struct FunctionCase {
    const char* label;
    Builder a;
    char kind;
    // The order of the square result; re, and im if given, hold n * n elements row by row.
    int n;
    Vec re, im;  // im empty: a real result
};

TEST(MatrixFunctions, ClosedFormsInBothHandlers) {
    // For a Jordan block the entries above the diagonal are f' and f'' / 2 at 1, which for the
    // square root are 0.5 and -0.125. The nilpotent matrix has no square root at all; both
    // handlers must still return zeros without an error. Negative scalars give principal values,
    // such as 2i and i times pi.
    const std::vector<FunctionCase> cases = {
        {"sqrtm diag", real_matrix(2, 2, {4, 0, 0, 9}), 's', 2, {2, 0, 0, 3}, {}},
        {"sqrtm negative", real_matrix(2, 2, {-4, 0, 0, 1}), 's', 2, {0, 0, 0, 1}, {2, 0, 0, 0}},
        {"sqrtm nilpotent", real_matrix(2, 2, {0, 1, 0, 0}), 's', 2, {0, 0, 0, 0}, {}},
        {"sqrtm Jordan 2", real_matrix(2, 2, {1, 1, 0, 1}), 's', 2, {1, 0.5, 0, 1}, {}},
        {"sqrtm Jordan 3",
         real_matrix(3, 3, {1, 1, 0, 0, 1, 1, 0, 0, 1}),
         's',
         3,
         {1, 0.5, -0.125, 0, 1, 0.5, 0, 0, 1},
         {}},
        {"logm eye", real_matrix(2, 2, {1, 0, 0, 1}), 'l', 2, {0, 0, 0, 0}, {}},
        {"sqrtm -4", scalar(-4), 's', 1, {0}, {2}},
        {"logm -1", scalar(-1), 'l', 1, {0}, {std::numbers::pi}},
    };
    for (BuiltinHandler h : {lapack_logm, matrix_function_builtin})
        for (const FunctionCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.label << (h == lapack_logm ? " lapack" : " native"));
            const Outcome o = run_handler(h, {c.a}, 2, -1, c.kind);
            ASSERT_EQ(o.error, 0);
            expect_matrix(value(o, 0), c.n, c.n, c.re, 1e-15, c.im);
            // The second output is an error estimate, which for these nonempty matrices must lie
            // between kEps and 1.
            const double e = value(o, 1).re[0];
            EXPECT_GE(e, kEps);
            EXPECT_LE(e, 1.0);
        }
    // The native estimate: nT = 9, sep = 16; coinciding eigenvalues give 1.
    EXPECT_EQ(value(run_handler(matrix_function_builtin, {real_matrix(2, 2, {4, 0, 0, 9})}, 2, -1,
                                's'),
                    1)
                  .re[0],
              2.25 * kEps);
    EXPECT_EQ(value(run_handler(matrix_function_builtin, {real_matrix(2, 2, {1, 0, 0, 1})}, 2, -1,
                                'l'),
                    1)
                  .re[0],
              1.0);
    // A singular matrix: no error.
    EXPECT_EQ(run_handler(lapack_logm, {real_matrix(2, 2, {1, 2, 0, 0})}, 1, -1, 'l').error, 0);
    // The native handler has its own code for a matrix that is not square; lapack_logm answers
    // badSize to the same shape.
    EXPECT_EQ(run_handler(matrix_function_builtin, {real_matrix(2, 3, Vec(6, 1))}, 1, -1, 's').error,
              err::nonSquareSize);
    // Both empty results of [X, e] = sqrtm([]) in the native handler: [] and 0.
    const Outcome empty = run_handler(matrix_function_builtin, {kEmpty}, 2, -1, 's');
    ASSERT_EQ(empty.error, 0);
    EXPECT_EQ(value(empty, 0).re.size(), 0u);
    // The handlers differ here: for an empty argument lapack_logm leaves its second output empty,
    // while the native one gives the number 0, below the range that holds for nonempty matrices.
    EXPECT_EQ(value(empty, 1).re, Vec{0.0});
}

TEST(MatrixFunctions, RandomPositiveDefiniteAndAgreement) {
    std::mt19937_64 rng(17);
    for (int n : {1, 4, 20}) {
        SCOPED_TRACE(n);
        // A = B^T B + I scaled: symmetric positive definite with a modest condition number.
        const CMat b = random_matrix(rng, n, n, false, 10);
        CMat a = times(adjoint(b), b);
        // Raises the eigenvalues to at least 0.1 and so away from zero, which keeps the logarithm
        // finite and makes both the principal square root and the logarithm real.
        for (int i = 0; i < n; ++i)
            a.at(i, i) += 0.1;
        for (BuiltinHandler h : {lapack_logm, matrix_function_builtin}) {
            const Outcome s = run_handler(h, {push_cmat(a, false)}, 1, -1, 's');
            ASSERT_EQ(s.error, 0);
            EXPECT_TRUE(value(s, 0).im.empty());
            const CMat x = cvalue(s, 0);
            EXPECT_LE(norm1(minus(times(x, x), a)), 1e-10 * norm1(a));
            // expm(logm(A)) = A.
            const Outcome l = run_handler(h, {push_cmat(a, false)}, 1, -1, 'l');
            ASSERT_EQ(l.error, 0);
            const Mat lg = value(l, 0);
            // Only the real part goes back through expm, which is enough because the logarithm of
            // a symmetric positive definite matrix is real.
            const Outcome e = run_handler(expm, {real_matrix(n, n, lg.re)}, 1);
            EXPECT_LE(norm1(minus(cvalue(e, 0), a)), 1e-10 * norm1(a));
        }
    }
    // General matrices with well-separated eigenvalues: the two handlers agree.
    for (bool complex : {false, true})
        for (char kind : {'s', 'l'}) {
            CMat a = random_matrix(rng, 6, 6, complex, 1);
            // Adds 3, 6, up to 18 to the diagonal, which spreads the eigenvalues. Where they
            // coincide the native handler's error estimate rises to 1, so close agreement could
            // not be expected.
            for (int i = 0; i < 6; ++i)
                a.at(i, i) += 3.0 * (i + 1);
            const CMat x = cvalue(run_handler(lapack_logm, {push_cmat(a, complex)}, 1, -1, kind), 0);
            const CMat y =
                cvalue(run_handler(matrix_function_builtin, {push_cmat(a, complex)}, 1, -1, kind), 0);
            EXPECT_LE(norm1(minus(x, y)), 1e-10 * norm1(x)) << complex << kind;
        }
}

}  // namespace
}  // namespace mervato::testing
