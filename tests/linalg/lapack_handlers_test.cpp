// The handlers of the "!lapack" section called directly: the section's rows, the room each
// handler needs (one unit less answers 3 before any LAPACK call, arguments untouched), the empty
// rule, and results against closed forms and residual bounds on random matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "builtins/builtins.h"
#include "engine/numeric_constants.h"
#include "linalg/lapack_fixture.h"

namespace mervato::testing {
namespace {

using Vec = std::vector<double>;

// ---------------------------------------------------------------------------------------------
// The section.

TEST(LapackSection, RowsInTheirFixedOrder) {
    // Expected argument and result limits of one entry, with its user data as an integer, because
    // the entry itself carries that number in a pointer.
    struct Row {
        const char* name;
        int min_in, max_in, min_out, max_out;
        intptr_t user;
    };
    // The comparison below goes by position, so adding, removing or moving an entry in the section
    // means the same change here, plus a change to the count 21 in both loops.
    const Row rows[] = {
        {"balance", 1, 1, 1, 2, 0},  {"chol", 1, 1, 1, 1, 0},     {"cond", 1, 1, 1, 1, 99},
        {"det", 1, 1, 1, 1, 0},      {"eig", 1, 2, 1, 2, 0},      {"hess", 1, 1, 1, 2, 0},
        {"inv", 1, 1, 1, 1, 0},      {"logm", 1, 1, 1, 2, 108},   {"lu", 1, 1, 1, 3, 0},
        {"mldivide", 2, 2, 1, 1, 0}, {"mrdivide", 2, 2, 1, 1, 0}, {"orth", 1, 1, 1, 1, 0},
        {"null", 1, 1, 1, 1, 0},     {"pinv", 1, 2, 1, 1, 0},     {"qr", 1, 2, 1, 3, 0},
        {"qz", 2, 2, 1, 4, 0},       {"rank", 1, 2, 1, 1, 114},   {"rcond", 1, 1, 1, 1, 0},
        {"schur", 1, 1, 1, 2, 0},    {"sqrtm", 1, 1, 1, 2, 115},  {"svd", 1, 2, 1, 3, 0},
    };
    const ExtensionEntry* block = lapack_section();
    EXPECT_STREQ(block[0].name, "!lapack");
    EXPECT_EQ(block[0].handler, nullptr);
    // Entry 0 is the section header, so rows[k] is held against block[k + 1]: "balance" is
    // block[1] and "svd" is block[21].
    for (int k = 0; k < 21; ++k) {
        const ExtensionEntry& e = block[k + 1];
        SCOPED_TRACE(rows[k].name);
        EXPECT_STREQ(e.name, rows[k].name);
        EXPECT_EQ(e.min_in, rows[k].min_in);
        EXPECT_EQ(e.max_in, rows[k].max_in);
        EXPECT_EQ(e.min_out, rows[k].min_out);
        EXPECT_EQ(e.max_out, rows[k].max_out);
        EXPECT_EQ(reinterpret_cast<intptr_t>(e.user_data), rows[k].user);
        EXPECT_EQ(e.type_index, 0);
        EXPECT_NE(e.handler, nullptr);
    }
    // Every row has its handler: on a 2-by-2 argument (twice for two-argument rows) none
    // answers "Not supported", and each leaves one result.
    for (int k = 1; k <= 21; ++k) {
        SCOPED_TRACE(block[k].name);
        // A fresh engine for each row keeps the stack left by one handler from reaching the next.
        EngineBlock engine(size_t{1} << 16);
        EngineContext* ctx = engine.create_and_reset();
        ASSERT_NE(ctx, nullptr);
        // Taken before the arguments are pushed, so that the final check covers both halves of the
        // stack contract: the one or two arguments are gone and exactly one descriptor has taken
        // their place.
        const auto before = ctx->descriptor_top;
        // The matrix {4, 1; 1, 3} is symmetric with determinant 11 and two positive eigenvalues,
        // about 4.62 and 2.38. It therefore has a Cholesky factor, an inverse, a real logarithm
        // and a real square root, and one operand suits such different handlers.
        for (int a = 0; a < block[k].min_in; ++a)
            push_rows(ctx, 2, 2, {4, 1, 1, 3});
        // The user data has to be the entry's own, as some rows carry a nonzero number there.
        const int e = handler_as<BuiltinHandler>(block[k])(ctx, block[k].min_in, 1,
                                                            block[k].user_data);
        EXPECT_EQ(e, err::ok);
        EXPECT_EQ(ctx->descriptor_top, before + kDescriptorWords);
    }
}

// ---------------------------------------------------------------------------------------------
// Room: for each shape class, the least free data stack gives the large block's result; one
// unit less answers 3 with no LAPACK call and the arguments as they were.

struct RoomCase {
    // Shown by SCOPED_TRACE, as the handler and operand shapes are not otherwise visible in a
    // failure.
    const char* label;
    BuiltinHandler handler;
    // Builders rather than values, since the operands are pushed anew into a fresh block for each
    // trial of the search.
    std::vector<Builder> args;
    int nargout;
};

// Descriptors must agree exactly, elements only within a tolerance that is absolute near zero and
// relative for large values: about 1e-12 for an expected 0 and 1e-9 for an expected 1000. The
// imaginary loop does nothing for real matrices, whose im is empty. A failed ASSERT leaves this
// helper only, not the calling test.
void expect_close(const std::vector<StackValue>& a, const std::vector<StackValue>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[k].d, b[k].d);
        const Mat x = as_matrix(a[k]), y = as_matrix(b[k]);
        for (size_t i = 0; i < x.re.size(); ++i)
            EXPECT_NEAR(x.re[i], y.re[i], 1e-12 * (1 + std::fabs(y.re[i])));
        for (size_t i = 0; i < x.im.size(); ++i)
            EXPECT_NEAR(x.im[i], y.im[i], 1e-12 * (1 + std::fabs(y.im[i])));
    }
}

// Each case runs with ample room, then least_room bisects for the smallest stack that succeeds,
// and the handler is run again at that size and one unit below. The bisection relies on success
// being monotone in the room: once a size is enough, larger sizes must be enough too.
TEST(LapackHandlers, LeastRoomAndOneUnitLess) {
    // Strictly diagonally dominant (4 > 1 + 2, 5 > 1 + 3, 6 > 2 + 1), hence nonsingular, so the
    // solves, inv and rcond do not meet a singular matrix.
    const Builder sq3 = real_matrix(3, 3, {4, 1, 2, 1, 5, 3, 2, 1, 6});
    const Builder csq3 =
        complex_matrix(3, 3, {4, 1, 2, 1, 5, 3, 2, 1, 6}, {1, 0, -1, 2, 0, 1, 0, 1, 1});
    const Builder rhs32 = real_matrix(3, 2, {1, 2, 3, 4, 5, 6});
    const Builder crhs31 = complex_matrix(3, 1, {1, 2, 3}, {-1, 0, 2});
    const Builder tall = real_matrix(4, 2, {1, 1, 2, 1, 3, 1, 4, 1});
    const Builder ctall = complex_matrix(4, 2, {1, 1, 2, 1, 3, 1, 4, 1}, {0, 1, 1, 0, 2, 0, 0, 1});
    const Builder wide = real_matrix(2, 4, {1, 2, 3, 4, 0, 1, 0, 1});
    const Builder cwide = complex_matrix(2, 4, {1, 2, 3, 4, 0, 1, 0, 1}, {1, 0, 0, 1, 1, 1, 0, 0});
    const Builder row23 = real_matrix(2, 3, {1, 2, 3, 4, 5, 6});
    const Builder crow23 = complex_matrix(2, 3, {1, 2, 3, 4, 5, 6}, {0, 1, 0, 1, 0, 1});
    // The same operands recur with different output counts and with real and complex mixed on
    // either side, because the least room is measured separately for each such combination.
    const std::vector<RoomCase> cases = {
        {"real A\\B", lapack_mldivide, {sq3, rhs32}, 1},
        {"complex A\\real B", lapack_mldivide, {csq3, real_matrix(3, 1, {1, 2, 3})}, 1},
        {"real A\\complex B", lapack_mldivide, {sq3, crhs31}, 1},
        {"tall A\\B", lapack_mldivide, {tall, real_matrix(4, 1, {1, 2, 2, 3})}, 1},
        {"wide complex A\\B", lapack_mldivide, {cwide, real_matrix(2, 3, {1, 2, 3, 4, 5, 6})}, 1},
        {"real B/A", lapack_mrdivide, {row23, sq3}, 1},
        {"real B/complex A", lapack_mrdivide, {row23, csq3}, 1},
        {"complex B/real A", lapack_mrdivide, {crow23, sq3}, 1},
        {"B/tall A", lapack_mrdivide, {real_matrix(1, 2, {1, 2}), tall}, 1},
        {"B/wide complex A", lapack_mrdivide, {real_matrix(1, 4, {1, 2, 3, 4}), cwide}, 1},
        {"lu 1", lapack_lu, {sq3}, 1},
        {"lu 2", lapack_lu, {sq3}, 2},
        {"lu 3", lapack_lu, {sq3}, 3},
        {"lu complex wide 3", lapack_lu, {crow23}, 3},
        {"lu tall 2", lapack_lu, {tall}, 2},
        {"inv", lapack_inv, {sq3}, 1},
        {"inv complex", lapack_inv, {csq3}, 1},
        {"det", lapack_det, {sq3}, 1},
        {"det complex", lapack_det, {csq3}, 1},
        {"rcond", lapack_rcond, {sq3}, 1},
        {"rcond complex", lapack_rcond, {csq3}, 1},
        {"pinv wide", lapack_pinv, {row23}, 1},
        {"pinv tall complex", lapack_pinv, {ctall}, 1},
        {"pinv tol", lapack_pinv, {wide, [](EngineContext* c) { push_real(c, 0.1); }}, 1},
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(c.label);
        const Outcome large = run_handler(c.handler, c.args, c.nargout);
        ASSERT_EQ(large.error, 0);
        // The search covers 0 to 60000 units, so a case needing more would come back as 60000 and
        // fail the exact run that follows.
        const int64_t room = least_room(c.handler, c.args, c.nargout);
        const Outcome exact = run_handler(c.handler, c.args, c.nargout, room);
        ASSERT_EQ(exact.error, 0);
        expect_close(exact.values, large.values);
        // With a room of 0 the next run would pass -1, which run_handler takes as "leave the stack
        // uncut", and the shortage would not be tested at all.
        ASSERT_GT(room, 0);
        const Outcome less = run_handler(c.handler, c.args, c.nargout, room - 1);
        EXPECT_EQ(less.error, err::dataOverflow);
        EXPECT_EQ(less.calls, 0);
        // After an error run_handler reads back as many values as were pushed, so this compares
        // descriptors and raw data units bit for bit with the copy made before the call.
        EXPECT_EQ(less.values, less.arguments);
    }
}

// ---------------------------------------------------------------------------------------------
// The empty rule.

TEST(LapackHandlers, EmptyArguments) {
    const Builder empty = real_matrix(0, 0, {});
    for (int outputs = 1; outputs <= 3; ++outputs) {
        const Outcome o = run_handler(lapack_lu, {empty}, outputs);
        ASSERT_EQ(o.error, 0);
        // One empty value is expected for each requested output, not a single one standing for the
        // set.
        ASSERT_EQ(o.values.size(), static_cast<size_t>(outputs));
        for (const StackValue& v : o.values)
            EXPECT_EQ(v.d.size, 0);
        EXPECT_EQ(o.calls, 0);
    }
    EXPECT_EQ(as_matrix(run_handler(lapack_inv, {empty}, 1).values[0]).rows, 0);
    // The determinant of an empty matrix is the empty product, 1, and rcond is held to the same
    // value.
    for (BuiltinHandler h : {lapack_det, lapack_rcond}) {
        const Outcome o = run_handler(h, {empty}, 1);
        ASSERT_EQ(o.error, 0);
        EXPECT_EQ(as_matrix(o.values[0]).re, Vec{1.0});
    }
    // A 0-by-3 argument comes back as it is.
    const Builder zero_by_three = [](EngineContext* c) { push_raw(c, 0, 0, 3); };
    const Outcome p = run_handler(lapack_pinv, {zero_by_three}, 1);
    ASSERT_EQ(p.error, 0);
    // Equality takes in the descriptor, so the 0-by-3 shape itself must survive; a result
    // transposed to 3-by-0 would fail although it holds no elements either.
    EXPECT_EQ(p.values, p.arguments);
    const Builder sq = real_matrix(2, 2, {1, 2, 3, 4});
    EXPECT_EQ(as_matrix(run_handler(lapack_mldivide, {sq, empty}, 1).values[0]).re.size(), 0u);
    EXPECT_EQ(as_matrix(run_handler(lapack_mrdivide, {empty, sq}, 1).values[0]).re.size(), 0u);
    // Emptiness counts differently by side: an empty right-hand side gives an empty result above,
    // but an empty divisor with a nonempty right-hand side is a size mismatch.
    EXPECT_EQ(run_handler(lapack_mldivide, {empty, real_matrix(2, 1, {1, 2})}, 1).error,
              err::incompSize);
}

TEST(LapackHandlers, SizeAndTypeErrors) {
    const Builder ones23 = real_matrix(2, 3, {1, 1, 1, 1, 1, 1});
    for (BuiltinHandler h : {lapack_inv, lapack_det, lapack_rcond})
        EXPECT_EQ(run_handler(h, {ones23}, 1).error, err::badSize);
    const Builder sq = real_matrix(2, 2, {1, 2, 3, 4});
    // Left division matches row counts, here 2 against 1; the right division below matches column
    // counts, 3 against 2.
    EXPECT_EQ(run_handler(lapack_mldivide, {sq, real_matrix(1, 3, {1, 2, 3})}, 1).error,
              err::incompSize);
    EXPECT_EQ(run_handler(lapack_mrdivide, {real_matrix(1, 3, {1, 2, 3}), sq}, 1).error,
              err::incompSize);
    // A single-precision matrix divisor.
    const Builder single_matrix = [](EngineContext* c) {
        float* re = nullptr;
        const int32_t dims[2] = {2, 2};
        // ASSERT_EQ returns from the enclosing function, which must return void; here that is the
        // lambda, so a failed push skips the writes through re but does not end the test.
        ASSERT_EQ(push_nd_single(c, 2, dims, &re, nullptr), 0);
        for (int k = 0; k < 4; ++k)
            re[k] = static_cast<float>(k + 1);
    };
    // The divisor is the first operand of mldivide and the second of mrdivide, and the error code
    // is the same in both positions.
    EXPECT_EQ(run_handler(lapack_mldivide, {single_matrix, real_matrix(2, 1, {1, 2})}, 1).error,
              err::wrongType46);
    EXPECT_EQ(run_handler(lapack_mrdivide, {real_matrix(1, 2, {1, 2}), single_matrix}, 1).error,
              err::wrongType46);
}

// ---------------------------------------------------------------------------------------------
// Results.

// The engine's own elimination (the core operator) on the same operands: first, then second on
// top, as the operator takes them.
CMat core_answer(int (*op)(EngineContext*), const CMat& first, bool c1, const CMat& second,
                 bool c2) {
    // Uses its own block, so the operator neither sees nor disturbs the stack of the handler it is
    // compared with.
    EngineBlock block(size_t{1} << 20);
    EngineContext* ctx = block.create_and_reset();
    if (ctx == nullptr) return {};
    push_cmat(first, c1)(ctx);
    push_cmat(second, c2)(ctx);
    EXPECT_EQ(op(ctx), 0);
    return from(as_matrix(results_from_top(ctx, 1)[0]));
}

// kappa(A) in the 1-norm, with A's inverse from the section's inv.
double condition(const CMat& a, bool complex) {
    // The inverse is itself computed, so this is an estimate of kappa, good enough to scale an
    // error bound but not to test equality.
    const Outcome inverse = run_handler(lapack_inv, {push_cmat(a, complex)}, 1);
    EXPECT_EQ(inverse.error, 0);
    return norm1(a) * norm1(from(as_matrix(inverse.values[0])));
}

// Backward stable (small residual), and forward close to the core solver's answer.
TEST(LapackHandlers, RandomSystemsAreBackwardStable) {
    // One generator with a fixed seed feeds the whole loop, so a run can be repeated, but adding,
    // skipping or reordering a case changes the matrices drawn after it.
    std::mt19937_64 rng(47);
    for (int n : {1, 2, 7, 50}) {
        for (int kind = 0; kind < 4; ++kind) {  // real, complex, complex A, complex B
            const bool ca = kind == 1 || kind == 2, cb = kind == 1 || kind == 3;
            // A complex 1-by-1 divisor goes by name to the element-wise built-in.
            if (n == 1 && ca) continue;
            // kappa grades the column scales from 1 down to 1/kappa. For n = 1 there is a single
            // column with scale 1, so the three values merely give three different draws.
            for (double kappa : {1.0, 1e4, 1e8}) {
                SCOPED_TRACE(::testing::Message()
                             << "n=" << n << " kind=" << kind << " kappa=" << kappa);
                const CMat a = random_matrix(rng, n, n, ca, kappa);
                const CMat b = random_matrix(rng, n, 3, cb, 1);
                const Outcome left =
                    run_handler(lapack_mldivide, {push_cmat(a, ca), push_cmat(b, cb)}, 1);
                ASSERT_EQ(left.error, 0);
                const CMat x = from(as_matrix(left.values[0]));
                ASSERT_EQ(x.r, n);
                ASSERT_EQ(x.c, 3);
                // The bound has no condition number in it: a backward stable solver leaves a small
                // residual even when kappa is 1e8 and the solution itself has lost digits.
                EXPECT_LE(norm1(minus(times(a, x), b)), 10 * n * kEps * norm1(a) * norm1(x));
                // Two stable solvers may differ by an amount that grows with the condition number,
                // so the comparison with the core operator is widened by it, unlike the residual
                // check.
                const double forward = 10 * n * kEps * condition(a, ca);
                EXPECT_LE(norm1(minus(x, core_answer(mldivide, a, ca, b, cb))),
                          forward * norm1(x));

                // Turns the n-by-3 right-hand side into the 3-by-n one that right division needs;
                // for real data the conjugation changes nothing.
                const CMat bt = adjoint(b);
                const Outcome right =
                    run_handler(lapack_mrdivide, {push_cmat(bt, cb), push_cmat(a, ca)}, 1);
                ASSERT_EQ(right.error, 0);
                const CMat y = from(as_matrix(right.values[0]));
                ASSERT_EQ(y.r, 3);
                ASSERT_EQ(y.c, n);
                EXPECT_LE(norm1(minus(times(y, a), bt)), 10 * n * kEps * norm1(a) * norm1(y));
                EXPECT_LE(norm1(minus(y, core_answer(mrdivide, bt, cb, a, ca))),
                          forward * norm1(y));
            }
        }
    }
}

TEST(LapackHandlers, LeastSquaresAndPseudoInverse) {
    std::mt19937_64 rng(7);
    for (bool complex : {false, true}) {
        SCOPED_TRACE(complex ? "complex" : "real");
        // Tall full-rank A: the normal equations' answer A^H A x = A^H b.
        const CMat a = random_matrix(rng, 6, 3, complex, 10);
        const CMat b = random_matrix(rng, 6, 2, complex, 1);
        const Outcome o =
            run_handler(lapack_mldivide, {push_cmat(a, complex), push_cmat(b, complex)}, 1);
        ASSERT_EQ(o.error, 0);
        const CMat x = from(as_matrix(o.values[0]));
        // With six equations and three unknowns A x - b is generally not zero. What vanishes at
        // the least-squares solution is its product with A^H, since the residual is orthogonal to
        // the columns of A.
        const CMat normal = minus(times(adjoint(a), times(a, x)), times(adjoint(a), b));
        // A enters the normal equations twice, hence the squared norm in the bound.
        EXPECT_LE(norm1(normal), 1e-12 * norm1(a) * norm1(a) * (1 + norm1(x)));

        // Wide A: the minimum-norm solution lies in the row space, A x = b exactly.
        const CMat w = adjoint(a);
        const CMat c = random_matrix(rng, 3, 2, complex, 1);
        const Outcome m =
            run_handler(lapack_mldivide, {push_cmat(w, complex), push_cmat(c, complex)}, 1);
        ASSERT_EQ(m.error, 0);
        const CMat z = from(as_matrix(m.values[0]));
        // The 3-by-6 matrix has full row rank, so any right-hand side can be met and the residual
        // is at rounding level.
        EXPECT_LE(norm1(minus(times(w, z), c)), 1e-12 * (1 + norm1(c)));

        // pinv: the Penrose conditions A X A = A and X A X = X, and X of shape n by m, for the
        // wide and the tall case.
        for (const CMat& A : {a, w}) {
            const Outcome p = run_handler(lapack_pinv, {push_cmat(A, complex)}, 1);
            ASSERT_EQ(p.error, 0);
            const CMat X = from(as_matrix(p.values[0]));
            ASSERT_EQ(X.r, A.c);
            ASSERT_EQ(X.c, A.r);
            EXPECT_LE(norm1(minus(times(times(A, X), A), A)), 1e-12 * norm1(A));
            EXPECT_LE(norm1(minus(times(times(X, A), X), X)), 1e-12 * norm1(X));
            // (A X)^H = A X: catches a transpose handed over without conjugation.
            const CMat ax = times(A, X);
            // An absolute bound suffices, as A X is an orthogonal projector and its elements are
            // at most 1 in magnitude whatever the scale of A.
            EXPECT_LE(norm1(minus(ax, adjoint(ax))), 1e-12);
        }
    }
}

TEST(LapackHandlers, PinvTolerances) {
    const Builder d = real_matrix(2, 2, {10, 0, 0, 2});
    auto tol = [](double t) { return [=](EngineContext* c) { push_real(c, t); }; };
    // Shows that the tolerance is relative to the largest singular value: 0.5 * 10 = 5 drops the
    // singular value 2 and leaves only 1/10. An absolute cutoff of 0.5 would have kept it and put
    // 0.5 in the last place.
    EXPECT_EQ(as_matrix(run_handler(lapack_pinv, {d, tol(0.5)}, 1).values[0]).re,
              (Vec{0.1, 0, 0, 0}));
    const Vec plain = as_matrix(run_handler(lapack_pinv, {d}, 1).values[0]).re;
    // A negative or NaN tolerance must act as if none were given, down to the last bit, since the
    // vectors are compared with ==.
    EXPECT_EQ(as_matrix(run_handler(lapack_pinv, {d, tol(-1)}, 1).values[0]).re, plain);
    EXPECT_EQ(as_matrix(run_handler(lapack_pinv, {d, tol(std::nan(""))}, 1).values[0]).re, plain);

    // pinv(pinv(A)) = A for a rank-2 4-by-3 A = u1 v1' * 3 + u2 v2' * 1 with orthonormal u, v.
    const double h = 0.5;
    // Both have length 1 (four times 0.25) and their product is 0.25 - 0.25 + 0.25 - 0.25 = 0, so
    // the singular values of A are 3, 1 and 0 by construction.
    const Vec u1{h, h, h, h}, u2{h, -h, h, -h};
    const double r = 1 / std::sqrt(2.0);
    const Vec v1{r, r, 0}, v2{0, 0, 1};
    Vec a(12);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            a[i * 3 + j] = 3 * u1[i] * v1[j] + u2[i] * v2[j];
    // The third singular value is zero up to rounding, and the default tolerance has to drop it;
    // inverting it would fill the result with huge elements and the round trip would fail.
    const Outcome once = run_handler(lapack_pinv, {real_matrix(4, 3, a)}, 1);
    const Mat p = as_matrix(once.values[0]);
    const Outcome twice = run_handler(lapack_pinv, {real_matrix(3, 4, p.re)}, 1);
    const Mat back = as_matrix(twice.values[0]);
    ASSERT_EQ(back.rows, 4);
    for (int k = 0; k < 12; ++k)
        EXPECT_NEAR(back.re[k], a[k], 1e-14);
}

TEST(LapackHandlers, InverseConditionAndLu) {
    std::mt19937_64 rng(3);
    for (bool complex : {false, true}) {
        for (int n : {2, 7, 20}) {
            const CMat a = random_matrix(rng, n, n, complex, 1e3);
            const Outcome o = run_handler(lapack_inv, {push_cmat(a, complex)}, 1);
            ASSERT_EQ(o.error, 0);
            const CMat x = from(as_matrix(o.values[0]));
            // The vector starts as zeros, so only the diagonal has to be set.
            CMat eye{n, n, std::vector<Cx>(static_cast<size_t>(n) * n)};
            for (int i = 0; i < n; ++i)
                eye.at(i, i) = 1;
            const double kappa = norm1(a) * norm1(x);
            EXPECT_LE(norm1(minus(times(a, x), eye)), 10 * n * kEps * kappa);

            const Outcome rc = run_handler(lapack_rcond, {push_cmat(a, complex)}, 1);
            const double estimate = as_matrix(rc.values[0]).re[0];
            // rcond is an estimate, so it is held within a factor of ten of 1/kappa on both sides:
            // for kappa = 1000 it may lie between 0.0001 and 0.01.
            EXPECT_LE(estimate, 10 / kappa);
            EXPECT_GE(estimate, 0.1 / kappa);

            // [L, U, P] of a rectangular part: P A = L U.
            CMat part{n, n - 1, {}};
            // Elements are appended row by row because CMat::at indexes as i * c + j; filling by
            // columns would scramble the matrix.
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n - 1; ++j)
                    part.v.push_back(a.at(i, j));
            const Outcome lu = run_handler(lapack_lu, {push_cmat(part, complex)}, 3);
            ASSERT_EQ(lu.error, 0);
            const CMat l = from(as_matrix(lu.values[0])), u = from(as_matrix(lu.values[1]));
            const Mat pm = as_matrix(lu.values[2]);
            // The permutation comes back real even when the factored matrix is complex.
            EXPECT_TRUE(pm.im.empty());
            EXPECT_EQ(l.r, n);
            // The factors have the reduced shape: for n = 7 the part is 7-by-6, L is 7-by-6 and U
            // is 6-by-6.
            EXPECT_EQ(l.c, n - 1);
            EXPECT_EQ(u.r, n - 1);
            EXPECT_LE(norm1(minus(times(from(pm), part), times(l, u))),
                      10 * n * kEps * norm1(part));
        }
    }
}

TEST(LapackHandlers, ExactFigures) {
    const Outcome lu2 = run_handler(lapack_lu, {real_matrix(2, 2, {1, 2, 3, 4})}, 1);
    // Written in the order elimination works, multiplier first and then the product, because the
    // result is compared exactly and 4.0 / 3 could round differently.
    const double u = 2 - 4 * (1.0 / 3);
    // With one output the factors come packed in a single matrix. Pivoting brings row {3, 4} to
    // the top, the multiplier 1/3 lies below the diagonal, and 2 - 4/3 is the last pivot.
    EXPECT_EQ(as_matrix(lu2.values[0]).re, (Vec{3, 4, 1.0 / 3, u}));
    EXPECT_EQ(u, 0.6666666666666667);
    // No arithmetic but the sign of one row exchange, so the result must be exactly -1.
    EXPECT_EQ(as_matrix(run_handler(lapack_det, {real_matrix(2, 2, {0, 1, 1, 0})}, 1).values[0]).re,
              Vec{-1});
    // The pivot 0.666... is rounded, so its product with 3 is allowed a few units of rounding,
    // unlike the exchange above.
    EXPECT_NEAR(
        as_matrix(run_handler(lapack_det, {real_matrix(2, 2, {1, 2, 3, 4})}, 1).values[0]).re[0],
        -2, 4 * kEps);
    const Outcome dc = run_handler(lapack_det, {complex_matrix(1, 1, {0}, {2})}, 1);
    EXPECT_EQ(as_matrix(dc.values[0]).im, Vec{2});
    // Exactly 1 requires a true division: in double precision 49 * (1.0 / 49) gives
    // 0.9999999999999999, so multiplying by the reciprocal would fail here.
    EXPECT_EQ(as_matrix(run_handler(lapack_mldivide,
                                    {real_matrix(1, 1, {49}), real_matrix(1, 1, {49})}, 1)
                            .values[0])
                  .re,
              Vec{1});
}

}  // namespace
}  // namespace mervato::testing
