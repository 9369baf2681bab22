// The QR, LU and Cholesky kernels on random real and complex matrices: the factors reproduce
// the matrix to rounding, have their stated shape, and agree with LAPACK's factorisations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "linalg/dense_fixture.h"
#include "linalg/lapack_binding.h"
#include "linalg/linalg.h"

namespace mervato::testing {
namespace {

struct Shape {
    int32_t m, n;
};

// A single entry, a single row and column, and square, tall and wide shapes, so that min(m, n) is
// reached from both sides.
const Shape kQrShapes[] = {{1, 1}, {1, 5},   {5, 1},   {4, 4},  {7, 3},
                           {3, 7}, {30, 30}, {30, 17}, {17, 30}};

// |R(s, s)| of LAPACK's QR of a.
std::vector<double> lapack_r_diagonal(const Dense& a) {
    std::vector<double> f = to_column_major(a);
    const int m = a.m, n = a.n, k = std::min(m, n);
    // Sizes are in doubles and a complex element takes two, so tau and work are doubled for both
    // types. lwork counts elements and therefore stays at half the length of work.
    std::vector<double> tau(2 * static_cast<size_t>(k) + 2), work(2 * 64 * (n + 1));
    const int lwork = 64 * (n + 1);
    int info = 0;
    if (a.complex()) {
        lapack::zgeqrf_(&m, &n, f.data(), &m, tau.data(), work.data(), &lwork, &info);
    } else {
        lapack::dgeqrf_(&m, &n, f.data(), &m, tau.data(), work.data(), &lwork, &info);
    }
    EXPECT_EQ(info, 0);
    std::vector<double> d(k);
    for (int s = 0; s < k; ++s) {
        // Column-major position of the diagonal entry: s full columns of m entries, then s rows
        // down. Complex entries are interleaved, hence 2 * at and 2 * at + 1.
        const size_t at = static_cast<size_t>(s) * m + s;
        // Only the modulus is comparable, as the sign or phase of a diagonal entry of R depends on
        // the convention of the implementation.
        d[s] = a.complex() ? std::hypot(f[2 * at], f[2 * at + 1]) : std::fabs(f[at]);
    }
    return d;
}

struct QrResult {
    Dense r, q;
    std::vector<int32_t> perm;
    bool fences = true;
};

QrResult run_qr(const Dense& a, bool pivot) {
    // r starts as a copy of a and is overwritten by R, while q is the full m x m factor even for
    // tall matrices.
    QrResult out{a, Dense(a.m, a.m, a.complex()), {}};
    // Filled with -1, which is no valid column, so an entry the kernel fails to set cannot pass
    // for one. Without pivoting perm stays empty and the kernel gets a null pointer.
    if (pivot) out.perm.assign(a.n, -1);
    // The work space is exactly 2m + n doubles for real and complex input alike; the fences catch
    // a kernel that uses more.
    Fenced work(2 * static_cast<size_t>(a.m) + a.n);
    int32_t* perm = pivot ? out.perm.data() : nullptr;
    if (a.complex()) {
        qr_complex(out.r.re.data(), out.r.im.data(), a.m, a.n, out.q.re.data(), out.q.im.data(),
                   perm, work.get());
    } else {
        qr_real(out.r.re.data(), a.m, a.n, out.q.re.data(), perm, work.get());
    }
    out.fences = work.intact();
    return out;
}

// A with its columns permuted: column j is column perm[j] of a.
Dense permuted_columns(const Dense& a, const std::vector<int32_t>& perm) {
    Dense c(a.m, a.n, a.complex());
    for (int32_t i = 0; i < a.m; ++i)
        for (int32_t j = 0; j < a.n; ++j) {
            c.r(i, j) = a.r(i, perm[j]);
            if (a.complex()) c.i(i, j) = a.i(i, perm[j]);
        }
    return c;
}

TEST(QrKernels, RandomMatricesFactorToRounding) {
    uint32_t seed = 1;
    for (bool complex : {false, true})
        for (bool pivot : {false, true})
            for (const Shape& s : kQrShapes) {
                SCOPED_TRACE(::testing::Message()
                             << s.m << "x" << s.n << " complex " << complex << " pivot " << pivot);
                const Dense a = random_dense(s.m, s.n, complex, seed++);
                const QrResult f = run_qr(a, pivot);
                EXPECT_TRUE(f.fences);
                // The allowance follows the larger dimension and the norm of a, so one rule serves
                // each shape.
                const double tol = 10 * std::max(s.m, s.n) * kEps * frobenius(a);
                for (int32_t i = 0; i < s.m; ++i)
                    for (int32_t j = 0; j < std::min(i, s.n); ++j) {
                        // The entries below the diagonal are compared with exact zero: the kernel
                        // has to clear them, not leave rounding residue or reflector data.
                        EXPECT_EQ(f.r.r(i, j), 0.0);
                        EXPECT_EQ(f.r.i(i, j), 0.0);
                    }
                EXPECT_LE(orthonormality_error(f.q), 10 * s.m * kEps);
                // With pivoting the factors reproduce the permuted matrix, A P = Q R, so every
                // later comparison uses those columns.
                const Dense target = pivot ? permuted_columns(a, f.perm) : a;
                EXPECT_LE(distance(multiply(f.q, f.r), target), tol);
                // LAPACK factors the already permuted columns without pivoting. For full column
                // rank the moduli on the diagonal of R are determined by the matrix, so both must
                // agree.
                const std::vector<double> ref = lapack_r_diagonal(target);
                for (size_t k = 0; k < ref.size(); ++k) {
                    const double d = std::hypot(f.r.r(k, k), f.r.i(k, k));
                    EXPECT_NEAR(d, ref[k], tol);
                    // Pivoting takes the largest remaining column at each step, so the diagonal
                    // cannot grow. For k = 0 there is no predecessor and d is compared with
                    // itself.
                    const double before =
                        k > 0 ? std::hypot(f.r.r(k - 1, k - 1), f.r.i(k - 1, k - 1)) : d;
                    if (pivot) {
                        EXPECT_LE(d, before * (1 + tol));
                    }
                }
            }
}

TEST(QrKernels, DiagonalSignsAndPivotStops) {
    // R(s, s) is minus the sign of the leading entry times the column norm.
    Dense a(2, 1, false);
    // The column (3, 4) has norm 5 and a positive leading entry, so R(0, 0) is -5; with -3 in
    // front it becomes 5.
    a.re = {3, 4};
    QrResult f = run_qr(a, false);
    EXPECT_EQ(f.r.r(0, 0), -5.0);
    a.re = {-3, 4};
    f = run_qr(a, false);
    EXPECT_EQ(f.r.r(0, 0), 5.0);
    // A zero column ends pivoting: the columns after it keep what earlier steps left.
    Dense z(3, 3, false);
    // Stored by rows, so only column 1 is nonzero, with norm sqrt(3). It changes places with
    // column 0, giving the order 1, 0, 2, and nothing but zero columns remain after the first
    // step.
    z.re = {0, 1, 0, 0, 1, 0, 0, 1, 0};
    f = run_qr(z, true);
    EXPECT_EQ(f.perm, (std::vector<int32_t>{1, 0, 2}));
    EXPECT_NEAR(f.r.r(0, 0), -std::sqrt(3.0), 1e-15);
    EXPECT_EQ(f.r.r(1, 1), 0.0);
    EXPECT_EQ(f.r.r(2, 2), 0.0);
    // Ties keep the leftmost column.
    Dense t(2, 2, false);
    // Both columns have the same norm, so no exchange may take place.
    t.re = {1, 1, 1, 1};
    f = run_qr(t, true);
    EXPECT_EQ(f.perm, (std::vector<int32_t>{0, 1}));
}

// packed holds both factors in the place of a: U on and above the diagonal, L below it with its
// unit diagonal left out. order[i] is the row of a that ended up as row i.
struct LuResult {
    Dense packed;
    std::vector<int32_t> order;
};

LuResult run_lu(const Dense& a) {
    LuResult out{a, std::vector<int32_t>(a.m, -1)};
    if (a.complex()) {
        lu_factor_complex(out.packed.re.data(), out.packed.im.data(), a.m, a.n, out.order.data());
    } else {
        lu_factor_real(out.packed.re.data(), a.m, a.n, out.order.data());
    }
    return out;
}

TEST(LuKernels, RandomMatricesMatchLapack) {
    const Shape shapes[] = {{1, 1}, {1, 4},   {4, 1},   {6, 6},  {9, 4},
                            {4, 9}, {40, 40}, {40, 23}, {23, 40}};
    // LAPACK's complex pivot search ranks entries by |Re| + |Im|, this one by the modulus: the
    // two agree on a matrix whose entries share one phase, which is compared entry by entry.
    enum Kind { real, complex_general, complex_one_phase };
    uint32_t seed = 100;
    for (Kind kind : {real, complex_general, complex_one_phase})
        for (const Shape& s : shapes) {
            SCOPED_TRACE(::testing::Message() << s.m << "x" << s.n << " kind " << kind);
            const bool complex = kind != real;
            Dense a = random_dense(s.m, s.n, complex, seed++);
            if (kind == complex_one_phase)
                for (size_t q = 0; q < a.re.size(); ++q) {
                    // Each entry becomes x * (0.6 + 0.8i), a factor of modulus 1. Its modulus is
                    // |x| and |Re| + |Im| is 1.4 |x|, so both rankings choose the same pivot. The
                    // imaginary part has to be set first, because the next line overwrites the x
                    // it is derived from.
                    a.im[q] = 0.8 * a.re[q];
                    a.re[q] = 0.6 * a.re[q];
                }
            const LuResult f = run_lu(a);
            const int32_t k = std::min(s.m, s.n);
            Dense l(s.m, k, complex), u(k, s.n, complex), pa(s.m, s.n, complex);
            for (int32_t i = 0; i < s.m; ++i) {
                for (int32_t j = 0; j < s.n; ++j) {
                    // Row i of the product L U is row order[i] of a, so the rows are gathered here
                    // before the comparison.
                    pa.r(i, j) = a.r(f.order[i], j);
                    if (complex) pa.i(i, j) = a.i(f.order[i], j);
                    if (j < i ? j >= k : i >= k) continue;
                    // Entries strictly below the diagonal belong to L, the others to U.
                    Dense& target = j < i ? l : u;
                    target.r(i, j) = f.packed.r(i, j);
                    if (complex) target.i(i, j) = f.packed.i(i, j);
                }
                // The ones on the diagonal of L are not stored, so they are put back for the
                // product.
                if (i < k) l.r(i, i) = 1.0;
            }
            const double tol = 10 * std::max(s.m, s.n) * kEps * frobenius(a);
            EXPECT_LE(distance(multiply(l, u), pa), tol);
            // For general complex entries the pivots may rightly differ from LAPACK's, so the
            // product alone is checked.
            if (kind == complex_general) continue;
            // LAPACK pivots on the first largest entry too: the same rows and factors.
            std::vector<double> ref = to_column_major(a);
            std::vector<int> ipiv(k);
            int info = 0;
            const int m = s.m, n = s.n;
            if (complex) {
                lapack::zgetrf_(&m, &n, ref.data(), &m, ipiv.data(), &info);
            } else {
                lapack::dgetrf_(&m, &n, ref.data(), &m, ipiv.data(), &info);
            }
            std::vector<int32_t> order(m);
            for (int i = 0; i < m; ++i)
                order[i] = i;
            // ipiv lists successive exchanges, counted from 1, and they must be replayed in order.
            // With ipiv 3, 3, 3 the rows 0, 1, 2 become 2, 1, 0 and then 2, 0, 1.
            for (int i = 0; i < k; ++i)
                std::swap(order[i], order[ipiv[i] - 1]);
            EXPECT_EQ(f.order, order);
            const int w = complex ? 2 : 1;
            for (int32_t i = 0; i < m; ++i)
                for (int32_t j = 0; j < n; ++j) {
                    const size_t at = static_cast<size_t>(j) * m + i;
                    EXPECT_NEAR(f.packed.r(i, j), ref[w * at], tol);
                    if (complex) {
                        EXPECT_NEAR(f.packed.i(i, j), ref[w * at + 1], tol);
                    }
                }
        }
}

TEST(LuKernels, ZeroColumnsAreSkippedAndTiesKeepTheUpperRow) {
    Dense a(2, 2, false);
    // Column 0 has no pivot and is skipped without a division or an exchange, so the matrix comes
    // back unchanged.
    a.re = {0, 1, 0, 2};
    LuResult f = run_lu(a);
    EXPECT_EQ(f.packed.re, (std::vector<double>{0, 1, 0, 2}));
    EXPECT_EQ(f.order, (std::vector<int32_t>{0, 1}));
    // 2 and -2 tie in size, so row 0 stays on top. The multiplier is -2 / 2 = -1 and the last
    // entry becomes 3 - (-1) * 1 = 4.
    a.re = {2, 1, -2, 3};
    f = run_lu(a);
    EXPECT_EQ(f.order, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(f.packed.re, (std::vector<double>{2, 1, -1, 4}));
    // A NaN never wins the pivot search.
    a.re = {1, 0, std::nan(""), 1};
    f = run_lu(a);
    EXPECT_EQ(f.order, (std::vector<int32_t>{0, 1}));
}

// A random symmetric (Hermitian) positive definite matrix with condition number about kappa:
// Q·diag·Q^H with Q from the QR of a random matrix.
Dense positive_definite(int32_t n, bool complex, double kappa, uint32_t seed) {
    // Only the orthonormal factor q is used from this factorisation.
    QrResult f = run_qr(random_dense(n, n, complex, seed), false);
    Dense d(n, n, false);
    // The eigenvalues fall geometrically from 1 to 1 / kappa: for n = 3 and kappa 1e10 they are 1,
    // 1e-5 and 1e-10. Order 1 is set apart because n - 1 would make the exponent 0 / 0.
    for (int32_t k = 0; k < n; ++k)
        d.r(k, k) = n == 1 ? 1.0 : std::pow(kappa, -static_cast<double>(k) / (n - 1));
    Dense a = multiply(multiply(f.q, d), f.q, true);
    // Rounding in the products leaves a only nearly Hermitian. Copying the upper triangle
    // conjugated into the lower one and clearing the imaginary diagonal makes it exactly so.
    for (int32_t i = 0; i < n; ++i) {
        if (complex) a.i(i, i) = 0.0;
        for (int32_t j = 0; j < i; ++j) {
            a.r(i, j) = a.r(j, i);
            if (complex) a.i(i, j) = -a.i(j, i);
        }
    }
    return a;
}

TEST(CholeskyKernels, RandomPositiveDefiniteMatchLapack) {
    uint32_t seed = 200;
    for (bool complex : {false, true})
        for (int32_t n : {1, 2, 7, 40})
            for (double kappa : {10.0, 1e5, 1e10}) {
                SCOPED_TRACE(::testing::Message()
                             << n << " complex " << complex << " kappa " << kappa);
                const Dense a = positive_definite(n, complex, kappa, seed++);
                Dense r = a;
                // The lower triangle is never read.
                for (int32_t i = 1; i < n; ++i)
                    r.r(i, 0) = std::nan("");
                // The kernel factors in place and reports failure through its result. It must also
                // overwrite the NaNs placed below the diagonal, as zeros are expected there
                // afterwards.
                const bool ok = complex ? cholesky_complex(r.re.data(), r.im.data(), n)
                                        : cholesky_real(r.re.data(), n);
                ASSERT_TRUE(ok);
                // The const reference selects the const accessors, through which the imaginary
                // part is read here for real matrices too; writes to it are made only if complex
                // is set.
                const Dense& rc = r;
                for (int32_t i = 0; i < n; ++i) {
                    EXPECT_GT(rc.r(i, i), 0.0);
                    EXPECT_EQ(rc.i(i, i), 0.0);
                    for (int32_t j = 0; j < i; ++j) {
                        EXPECT_EQ(rc.r(i, j), 0.0);
                        EXPECT_EQ(rc.i(i, j), 0.0);
                    }
                }
                // rh is the conjugate transpose of R, so that the product below is R^H R, which
                // must give back a.
                Dense rh(n, n, complex);
                for (int32_t i = 0; i < n; ++i)
                    for (int32_t j = 0; j < n; ++j) {
                        rh.r(i, j) = r.r(j, i);
                        if (complex) rh.i(i, j) = -r.i(j, i);
                    }
                EXPECT_LE(distance(multiply(rh, r), a), 10 * n * kEps * frobenius(a));
                std::vector<double> ref = to_column_major(a);
                int info = 0;
                const char up = 'U';
                if (complex) {
                    // The final 1 is the length of the text argument up, which Fortran compilers
                    // pass by value after the listed arguments.
                    lapack::zpotrf_(&up, &n, ref.data(), &n, &info, 1);
                } else {
                    lapack::dpotrf_(&up, &n, ref.data(), &n, &info, 1);
                }
                ASSERT_EQ(info, 0);
                // The factor itself is more sensitive than the product R^H R, so the tolerance
                // also grows with kappa: for n = 40 and kappa 1e10 it is 4e12 * kEps times the
                // norm of R.
                const double tol = 10 * n * kEps * kappa * frobenius(r);
                const int w = complex ? 2 : 1;
                // Only the upper triangle is compared, since with 'U' LAPACK leaves the part below
                // the diagonal as it was in the input.
                for (int32_t i = 0; i < n; ++i)
                    for (int32_t j = i; j < n; ++j) {
                        const size_t at = static_cast<size_t>(j) * n + i;
                        EXPECT_NEAR(r.r(i, j), ref[w * at], tol);
                        if (complex) {
                            EXPECT_NEAR(r.i(i, j), ref[w * at + 1], tol);
                        }
                    }
            }
}

TEST(CholeskyKernels, NotPositiveDefiniteIsRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The indefinite matrix fails at its second pivot, 1 - 2 * 2 = -3, after a valid first one. A
    // pivot of zero is refused as well, and a NaN must not slip through a comparison that is false
    // for it.
    const struct {
        const char* what;
        int32_t n;
        std::vector<double> a;
    } cases[] = {
        {"indefinite", 2, {1, 2, 2, 1}}, {"zero", 1, {0}},
        {"negative", 1, {-4}},           {"NaN on the diagonal", 2, {4, 2, 2, nan}},
        {"NaN pivot", 1, {nan}},
    };
    for (const auto& c : cases) {
        std::vector<double> a = c.a;
        EXPECT_FALSE(cholesky_real(a.data(), c.n)) << c.what;
        // Fresh copies, because the real kernel may already have changed a. With a zero imaginary
        // part the complex kernel has to refuse the same matrices.
        std::vector<double> re = c.a, im(c.a.size(), 0.0);
        EXPECT_FALSE(cholesky_complex(re.data(), im.data(), c.n)) << c.what;
    }
}

}  // namespace
}  // namespace mervato::testing
