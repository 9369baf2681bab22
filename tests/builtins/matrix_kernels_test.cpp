// The pure matrix kernels: magic squares, the four Gaussian solvers, the determinants and the
// product kernels, whose bits must equal a plain triple loop's whatever their blocking.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "builtins/matrix_kernels.h"
#include "engine/numeric_constants.h"

namespace mervato::testing {
namespace {

using Vec = std::vector<double>;

// ---------------------------------------------------------------------------------------------
// Magic squares.

TEST(MagicSquare, KnownOrders) {
    // Squares are listed row by row. Order 2 has no magic square: its rows here sum to 4 and 6, so
    // it is pinned by value only and the property test below starts at 3.
    const std::vector<std::pair<int, Vec>> cases = {
        {1, {1}},
        {2, {1, 3, 4, 2}},
        {3, {8, 1, 6, 3, 5, 7, 4, 9, 2}},
        {4, {16, 2, 3, 13, 5, 11, 10, 8, 9, 7, 6, 12, 4, 14, 15, 1}},
        {6, {35, 1,  6,  26, 19, 24, 3,  32, 7,  21, 23, 25, 31, 9,  2,  22, 27, 20,
             8,  28, 33, 17, 10, 15, 30, 5,  34, 12, 14, 16, 4,  36, 29, 13, 18, 11}},
    };
    for (const auto& [n, want] : cases) {
        SCOPED_TRACE(n);
        // No square contains -1, so a cell the kernel fails to write shows up in the comparison.
        Vec a(want.size(), -1);
        fill_magic_square(a.data(), n);
        EXPECT_EQ(a, want);
    }
    // Order 0 must write nothing, not even the first cell.
    double sentinel = -7;
    fill_magic_square(&sentinel, 0);
    EXPECT_EQ(sentinel, -7);
}

TEST(MagicSquare, EveryOrderFrom3To60IsMagic) {
    // The range takes in odd orders, multiples of 4 and even orders that are not multiples of 4,
    // each many times over.
    for (int n = 3; n <= 60; ++n) {
        SCOPED_TRACE(n);
        Vec a(static_cast<size_t>(n) * n, 0);
        fill_magic_square(a.data(), n);
        // Indexed by the value itself, 1 to n * n, so entry 0 stays unused.
        std::vector<int> seen(static_cast<size_t>(n) * n + 1, 0);
        for (double v : a) {
            // This check has to come before the count below, because v becomes an index into seen;
            // a failed ASSERT leaves the test before an out-of-range access.
            ASSERT_TRUE(v >= 1 && v <= n * n && v == std::floor(v)) << v;
            ++seen[static_cast<size_t>(v)];
        }
        for (int v = 1; v <= n * n; ++v)
            ASSERT_EQ(seen[v], 1) << v;
        // The numbers 1 to n * n add up to n * n * (n * n + 1) / 2, shared among n rows: 15 for n
        // = 3. These are small whole numbers, exact in a double, so the sums can be compared with
        // ==.
        const double sum = n * (static_cast<double>(n) * n + 1) / 2;
        double d1 = 0, d2 = 0;
        for (int i = 0; i < n; ++i) {
            double r = 0, c = 0;
            for (int j = 0; j < n; ++j) {
                r += a[i * n + j];
                c += a[j * n + i];
            }
            EXPECT_EQ(r, sum) << "row " << i;
            EXPECT_EQ(c, sum) << "column " << i;
            d1 += a[i * n + i];
            d2 += a[i * n + n - 1 - i];
        }
        EXPECT_EQ(d1, sum);
        EXPECT_EQ(d2, sum);
    }
}

TEST(MagicSquare, OddBlockKeepsToItsColumns) {
    // An order 3 square is written into rows that are 5 wide. Columns 4 and 5 must keep their -1,
    // since a larger square holds other values beside an odd block.
    Vec a(15, -1);
    fill_odd_magic_square(a.data(), 3, 5);
    EXPECT_EQ(a, (Vec{8, 1, 6, -1, -1, 3, 5, 7, -1, -1, 4, 9, 2, -1, -1}));
}

// ---------------------------------------------------------------------------------------------
// Solvers.

// Random n x n with a dominant diagonal: well conditioned.
Vec well_conditioned(std::mt19937_64& rng, int n, int planes) {
    std::uniform_real_distribution<double> u(-1, 1);
    Vec a(static_cast<size_t>(planes) * n * n);
    for (double& x : a)
        x = u(rng);
    // Only the real plane's diagonal is raised. In a one-plane matrix the other entries of a row
    // add up to at most n - 1 in magnitude, while the diagonal is at least n.
    for (int i = 0; i < n; ++i)
        a[i * n + i] += n + 1;
    return a;
}
Vec random_vec(std::mt19937_64& rng, size_t count) {
    std::uniform_real_distribution<double> u(-1, 1);
    Vec v(count);
    for (double& x : v)
        x = u(rng);
    return v;
}

// Plain complex product of (rows x k) by (k x cols), planes split; real operands have one plane.
Vec product(const Vec& a, const Vec& b, int rows, int k, int cols) {
    // The plane count is read off the size: a 2 x 3 operand with 6 values is real, and with 12 it
    // is complex, the imaginary plane starting at index 6.
    const bool ac = a.size() == 2u * rows * k, bc = b.size() == 2u * k * cols;
    const bool complex = ac || bc;
    Vec c(static_cast<size_t>(complex ? 2 : 1) * rows * cols, 0);
    const size_t cp = static_cast<size_t>(rows) * cols;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            for (int p = 0; p < k; ++p) {
                const double ar = a[i * k + p], ai = ac ? a[rows * k + i * k + p] : 0;
                const double br = b[p * cols + j], bi = bc ? b[k * cols + p * cols + j] : 0;
                c[i * cols + j] += ar * br - ai * bi;
                if (complex) c[cp + i * cols + j] += ar * bi + ai * br;
            }
    return c;
}
double norm_max(const Vec& v) {
    double m = 0;
    for (double x : v)
        m = std::max(m, std::fabs(x));
    return m;
}

TEST(GaussSolve, SmallSystems) {
    std::vector<int32_t> perm(2);
    {
        // The first pivot is 0, so the system can be solved only by exchanging the rows.
        Vec A{0, 1, 1, 0}, B{1, 2};
        gauss_solve_real(A.data(), B.data(), 2, 1, perm.data(), false);
        EXPECT_EQ(B, (Vec{2, 1}));
    }
    {
        // The second row is twice the first. With 2 as pivot the other row becomes 0 = 0.5, and
        // dividing by that 0 gives an infinite entry; the kernel has no return value to report it.
        Vec A{1, 2, 2, 4}, B{1, 1};
        gauss_solve_real(A.data(), B.data(), 2, 1, perm.data(), false);
        EXPECT_FALSE(std::isfinite(B[0]) && std::isfinite(B[1]));
    }
    {  // row 1's multiplier is exactly 0 and skipped; a NaN would show that it was not
        // Back substitution gives x[1] = 1 and x[0] = 1 - Inf * 1 = -Inf. Subtracting 0 * Inf from
        // the second row would have turned its pivot into NaN.
        Vec A{1, kInf, 0, 1}, B{1, 1};
        gauss_solve_real(A.data(), B.data(), 2, 1, perm.data(), false);
        EXPECT_EQ(B, (Vec{-kInf, 1}));
    }
    {  // a NaN candidate never wins the pivot
        // Comparisons with NaN are false, so a search that simply started from the NaN in row 0
        // would keep it; perm[0] == 1 shows that row 1 was taken.
        Vec A{kNaN, 1, 1, 2}, B{1, 1};
        gauss_solve_real(A.data(), B.data(), 2, 1, perm.data(), false);
        EXPECT_EQ(perm[0], 1);
    }
    {  // the first of equal magnitudes wins
        Vec A{1, 2, -1, 3}, B{1, 1};
        gauss_solve_real(A.data(), B.data(), 2, 1, perm.data(), false);
        EXPECT_EQ(perm, (std::vector<int32_t>{0, 1}));
    }
    {
        // The _cm solvers handle X * A = B, with the unknowns in rows. The diagonal divisor gives
        // 2 / 2 and 4 / 4.
        Vec A{2, 0, 0, 4}, B{2, 4};
        gauss_solve_real_cm(A.data(), B.data(), 2, 1, perm.data());
        EXPECT_EQ(B, (Vec{1, 1}));
    }
}

TEST(GaussSolve, ImaginaryBlockSolvesLikeTwoRealSolves) {
    std::mt19937_64 rng(7);
    const int n = 5, m = 3;
    const Vec A = well_conditioned(rng, n, 1);
    const Vec B = random_vec(rng, 2 * n * m);
    std::vector<int32_t> perm(n);
    Vec a = A, both = B;
    // The last argument says that an imaginary block follows the real one in both. A real matrix
    // acts on the two blocks separately, and the elimination does not depend on the right-hand
    // side, so the results must match exactly and not just closely.
    gauss_solve_real(a.data(), both.data(), n, m, perm.data(), true);
    for (int plane = 0; plane < 2; ++plane) {
        // Every solve gets its own copies, because the right-hand side is replaced by the solution
        // and the matrix is passed as writable working storage.
        Vec a1 = A, b1(B.begin() + plane * n * m, B.begin() + (plane + 1) * n * m);
        gauss_solve_real(a1.data(), b1.data(), n, m, perm.data(), false);
        EXPECT_EQ(b1, Vec(both.begin() + plane * n * m, both.begin() + (plane + 1) * n * m));
    }
    // The column solver with 2m rows solves a complex right-hand side whole.
    Vec bt = B;  // now read as 2m rows of n: m x n per plane
    Vec a2 = A;
    gauss_solve_real_cm(a2.data(), bt.data(), n, 2 * m, perm.data());
    // The 30 values of bt are taken as 6 real rows of 5, both planes stacked, so product sees one
    // plane and multiplies back to B.
    const Vec back = product(bt, A, 2 * m, n, n);
    for (size_t q = 0; q < B.size(); ++q)
        EXPECT_NEAR(back[q], B[q], 1e-13);
}

TEST(GaussSolve, ResidualsOfRandomSystems) {
    std::mt19937_64 rng(42);
    for (int n : {1, 2, 7, 40}) {
        for (int m : {1, 3}) {
            SCOPED_TRACE(::testing::Message() << "n " << n << " m " << m);
            std::vector<int32_t> perm(n);
            for (int complex = 0; complex < 2; ++complex) {
                const int planes = complex + 1;
                const Vec A = well_conditioned(rng, n, planes);
                const Vec B = random_vec(rng, static_cast<size_t>(planes) * n * m);
                // A·X = B
                Vec a = A, x = B;
                if (complex) {
                    gauss_solve_complex(a.data(), x.data(), n, m, perm.data());
                } else {
                    gauss_solve_real(a.data(), x.data(), n, m, perm.data(), false);
                }
                // The residual uses the untouched A and B, since a and x no longer hold the
                // system.
                Vec r = product(A, x, n, n, m);
                for (size_t q = 0; q < r.size(); ++q)
                    r[q] -= B[q];
                // The allowed error grows with the size of the matrix entries, the solution and n,
                // so that one factor fits n = 1 as well as n = 40.
                const double bound = 1e-12 * norm_max(A) * n * norm_max(x) * n;
                EXPECT_LE(norm_max(r), bound) << "A X = B, complex " << complex;
                // X·A = B (B read as m x n)
                Vec a2 = A, y = B;
                // The same numbers serve as a right-hand side of m rows and n columns here, with
                // the unknowns on the left of A.
                if (complex) {
                    gauss_solve_complex_cm(a2.data(), y.data(), n, m, perm.data());
                } else {
                    gauss_solve_real_cm(a2.data(), y.data(), n, m, perm.data());
                }
                Vec s = product(y, A, m, n, n);
                for (size_t q = 0; q < s.size(); ++q)
                    s[q] -= B[q];
                EXPECT_LE(norm_max(s), bound) << "X A = B, complex " << complex;
            }
        }
    }
}

TEST(GaussSolve, ComplexAgreesWithTheRealEmbedding) {
    std::mt19937_64 rng(3);
    const int n = 6, m = 2;
    const Vec A = well_conditioned(rng, n, 2);
    const Vec B = random_vec(rng, 2 * n * m);
    // [Ar -Ai; Ai Ar] [Xr; Xi] = [Br; Bi]
    Vec E(4 * n * n), F(2 * n * m);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double re = A[i * n + j], im = A[n * n + i * n + j];
            // E is 2n wide, so a row step is 2 * n and the right half starts n further on. For n =
            // 6 the four blocks of a 12 x 12 matrix begin at 0, 6, 72 and 78.
            E[i * 2 * n + j] = re;
            E[i * 2 * n + n + j] = -im;
            E[(n + i) * 2 * n + j] = im;
            E[(n + i) * 2 * n + n + j] = re;
        }
    // The planes of B lie one after the other, which is already the stacked form [Br; Bi]. The
    // solution has the same layout, so F and x can be compared index by index.
    F = B;
    std::vector<int32_t> perm(2 * n);
    gauss_solve_real(E.data(), F.data(), 2 * n, m, perm.data(), false);
    Vec a = A, x = B;
    gauss_solve_complex(a.data(), x.data(), n, m, perm.data());
    for (size_t q = 0; q < x.size(); ++q)
        EXPECT_NEAR(x[q], F[q], 1e-13);
}

TEST(Determinant, Kernels) {
    std::vector<int32_t> perm(3);
    struct Case {
        Vec a;
        int n;
        double det;
    };
    // A column of zeros gives exactly 0, an empty matrix gives 1, the product of no factors, and a
    // column of NaN must not be mistaken for a singular one.
    const Case cases[] = {
        {{1, 2, 3, 4}, 2, -2},
        {{1, 0, 5, 2, 0, 6, 3, 0, 7}, 3, 0},
        {{}, 0, 1},
        {{kNaN, 1, kNaN, 2}, 2, kNaN},
    };
    for (const Case& c : cases) {
        Vec a = c.a;
        // None of the cases expects 7, so a result that is not written is noticed, also for n = 0.
        double d = 7;
        det_real(a.data(), &d, c.n, perm.data());
        // NaN is unequal to itself, so this case needs its own check.
        if (std::isnan(c.det)) {
            EXPECT_TRUE(std::isnan(d));
        } else {
            EXPECT_EQ(d, c.det) << c.n;
        }
    }
    double re = 0, im = 0;
    Vec r{0}, i{1};
    det_complex(r.data(), i.data(), &re, &im, 1, perm.data());
    EXPECT_EQ(re, 0);
    EXPECT_EQ(im, 1);
    // The planes go in as separate arrays. This is the diagonal 1+1i, 1-1i, whose product is 1 + 1
    // = 2.
    Vec r2{1, 0, 0, 1}, i2{1, 0, 0, -1};
    det_complex(r2.data(), i2.data(), &re, &im, 2, perm.data());
    EXPECT_EQ(re, 2);
    EXPECT_EQ(im, 0);
}

// ---------------------------------------------------------------------------------------------
// Products: the reference is the plain i-j-p loop, each sum from 0 in the order of p.

Vec reference_real(int m, int k, int n, const Vec& A, const Vec& B) {
    Vec C(static_cast<size_t>(m) * n);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            // Floating-point addition is not associative, so the start at 0 and the rising p are
            // part of the expected result; changing either can change the last bits.
            double s = 0;
            for (int p = 0; p < k; ++p)
                s += A[static_cast<size_t>(i) * k + p] * B[static_cast<size_t>(p) * n + j];
            C[static_cast<size_t>(i) * n + j] = s;
        }
    return C;
}
Vec reference_complex(int m, int k, int n, const Vec& A, const Vec& B) {
    const size_t ap = static_cast<size_t>(m) * k, bp = static_cast<size_t>(k) * n;
    const size_t cp = static_cast<size_t>(m) * n;
    Vec C(2 * cp);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            double sr = 0, si = 0;
            for (int p = 0; p < k; ++p) {
                const double ar = A[i * k + p], ai = A[ap + i * k + p];
                const double br = B[p * n + j], bi = B[bp + p * n + j];
                // The two products of each term are combined first and then added to the sum.
                // Adding them one at a time would round differently.
                sr += ar * br - ai * bi;
                si += ar * bi + ai * br;
            }
            C[i * n + j] = sr;
            C[cp + i * n + j] = si;
        }
    return C;
}
// Bit equality, NaN matching NaN.
void expect_bits(const Vec& got, const Vec& want) {
    // Stops on a size mismatch, since the loop below indexes want by the length of got.
    ASSERT_EQ(got.size(), want.size());
    size_t bad = 0;
    for (size_t q = 0; q < got.size(); ++q) {
        // Comparing bits tells -0 from 0, which == would not. Any NaN matches any other, as its
        // sign and payload are left open.
        const bool same = std::isnan(want[q])
                              ? std::isnan(got[q])
                              : std::bit_cast<uint64_t>(got[q]) == std::bit_cast<uint64_t>(want[q]);
        // bad counts every mismatch, but only the first five are printed, so a broken 200 x 150
        // result does not flood the log.
        if (!same && bad++ < 5)
            ADD_FAILURE() << "element " << q << ": " << got[q] << " vs " << want[q];
    }
    EXPECT_EQ(bad, 0u);
}

TEST(MatrixProduct, BitsOfThePlainLoop) {
    std::mt19937_64 rng(11);
    // Besides a large product, the shapes cover a single inner product, an outer product with
    // inner size 1, sizes that are not multiples of 8, and a tiny case.
    const int shapes[][3] = {
        {200, 300, 150}, {1, 1000, 1}, {1000, 1, 1000}, {33, 40, 35}, {5, 3, 1}};
    for (const auto& s : shapes) {
        const int m = s[0], k = s[1], n = s[2];
        SCOPED_TRACE(::testing::Message() << m << "x" << k << " by " << k << "x" << n);
        const Vec A = random_vec(rng, 2u * m * k), B = random_vec(rng, 2u * k * n);
        const Vec Ar(A.begin(), A.begin() + m * k), Br(B.begin(), B.begin() + k * n);
        // Starting from NaN shows that the kernel overwrites its output: adding to the old content
        // or leaving an element out would keep a NaN.
        Vec C(static_cast<size_t>(m) * n, kNaN);
        matmul_real(m, k, n, Ar.data(), Br.data(), C.data());
        expect_bits(C, reference_real(m, k, n, Ar, Br));
        Vec D(2u * m * n, kNaN);
        matmul_complex(m, k, n, A.data(), B.data(), D.data());
        expect_bits(D, reference_complex(m, k, n, A, B));
    }
}

TEST(MatrixProduct, OrderOfTheSumAndSpecialValues) {
    Vec C(1);
    // In order, 1e16 + 1 rounds back to 1e16, subtracting 1e16 leaves 0, and the last 1 gives 1.
    // Adding the two large terms together first would give 2.
    const Vec a{1e16, 1, -1e16, 1}, b{1, 1, 1, 1};
    matmul_real(1, 4, 1, a.data(), b.data(), C.data());
    EXPECT_EQ(C[0], 1);

    // Inf, NaN and zeros scattered through a 300 x 300 product land where the reference puts
    // them (Inf·0 is NaN: no zero operand is skipped).
    std::mt19937_64 rng(5);
    const int n = 300;
    Vec A = random_vec(rng, n * n), B = random_vec(rng, n * n);
    for (int q = 0; q < n * n; q += 97)
        A[q] = kInf;
    for (int q = 13; q < n * n; q += 211)
        A[q] = kNaN;
    for (int q = 0; q < n * n; q += 7)
        B[q] = 0;
    for (int q = 3; q < n * n; q += 1301)
        B[q] = -kInf;
    Vec P(static_cast<size_t>(n) * n);
    matmul_real(n, n, n, A.data(), B.data(), P.data());
    expect_bits(P, reference_real(n, n, n, A, B));
    // The operands become A + B*1i and B + A*1i, so the special values meet each other in all four
    // partial products.
    Vec AC = A, BC = B;
    AC.insert(AC.end(), B.begin(), B.end());
    BC.insert(BC.end(), A.begin(), A.end());
    Vec Q(2u * n * n);
    matmul_complex(n, n, n, AC.data(), BC.data(), Q.data());
    expect_bits(Q, reference_complex(n, n, n, AC, BC));
}

}  // namespace
}  // namespace mervato::testing
