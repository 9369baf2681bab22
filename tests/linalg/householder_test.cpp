// The reflector kernels: exact figures of small cases, the defining identities on random strided
// vectors, and the left and right products against H formed explicitly, on a range of rows or
// columns that leaves the rest of the matrix untouched bit for bit.
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/numeric_constants.h"
#include "linalg/linalg.h"

namespace mervato {
namespace {

using Vec = std::vector<double>;
using Cx = std::complex<double>;

// One input with the answer it must give exactly: H = I - beta·v·v^T sends x to a multiple of the
// first axis, and v and beta are compared without a tolerance.
struct RealCase {
    Vec x;
    Vec v;
    double beta;
};

TEST(Householder, RealVectorExactFigures) {
    // The expected v is x with sign(x_0)·‖x‖ added to its first entry, then divided by the largest
    // magnitude in x, and beta is 2 / (v·v). For {3, 4} the norm is 5, so v = {(3 + 5) / 4, 4 / 4}
    // = {2, 1} and beta = 2 / 5. Giving the norm the sign of x_0 avoids cancellation in the first
    // entry.
    const RealCase cases[] = {
        {{3, 4}, {2, 1}, 0.4},
        {{0, 5}, {1, 1}, 1.0},  // sign(0) = +1
        {{-3, 4}, {-2, 1}, 0.4},
        {{0, 0, 0}, {0, 0, 0}, 1.0},  // H = I
        {{7}, {2}, 0.5},
    };
    for (const RealCase& c : cases) {
        // No expected figure is -1, so an output the kernel leaves unwritten shows up as a
        // mismatch.
        Vec v(c.x.size(), -1);
        double beta = -1;
        householder_vector_real(c.x.data(), static_cast<int>(c.x.size()), 1, v.data(), &beta);
        EXPECT_EQ(v, c.v) << c.x[0];
        EXPECT_EQ(beta, c.beta) << c.x[0];
    }
}

// Squaring 1e300 overflows and squaring 1e-300 underflows to zero, so a norm taken from the raw
// squares would fail at both ends.
TEST(Householder, HugeEntriesStayFinite) {
    const Vec x{1e300, 1e300};
    Vec v(2);
    double beta = 0;
    householder_vector_real(x.data(), 2, 1, v.data(), &beta);
    ASSERT_TRUE(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(beta));
    // beta·(v·v) = 2 is the condition that makes H orthogonal for a non-zero v, so it checks the
    // pair without fixing how v is scaled.
    EXPECT_NEAR(beta * (v[0] * v[0] + v[1] * v[1]), 2.0, 4 * kEps);

    const Vec tiny{1e-300, -3e-300};
    Vec w(2);
    householder_vector_real(tiny.data(), 2, 1, w.data(), &beta);
    // Treating the tiny vector as zero would give v = 0 and a product of 0, and a NaN also fails
    // this comparison.
    EXPECT_NEAR(beta * (w[0] * w[0] + w[1] * w[1]), 2.0, 4 * kEps);
}

TEST(Householder, ComplexVectorSmallCases) {
    // [3i; 4]: v = [2i; 1], beta = 0.4.
    const Vec xr{0, 4}, xi{3, 0};
    Vec vr(2), vi(2);
    double beta = 0;
    // The phase of x_0 = 3i is i and the norm is 5, so v_0 = (3i + 5i) / 4 = 2i and v_1 = 4 / 4 =
    // 1; then |v|² = 5 and beta = 2 / 5.
    householder_vector_complex(xr.data(), xi.data(), 2, 1, vr.data(), vi.data(), &beta);
    EXPECT_EQ(beta, 0.4);
    EXPECT_NEAR(vr[0], 0, kEps);
    EXPECT_NEAR(vi[0], 2, 4 * kEps);
    EXPECT_EQ(vr[1], 1);
    EXPECT_EQ(vi[1], 0);

    // x_0 = 0 takes the phase 1: v_0 = s.
    const Vec zr{0, 0}, zi{0, 5};
    // For [0; 5i] the norm and the scale are both 5, so v = [5; 5i] / 5 = [1; i], |v|² = 2 and
    // beta = 1.
    householder_vector_complex(zr.data(), zi.data(), 2, 1, vr.data(), vi.data(), &beta);
    EXPECT_EQ(vr, (Vec{1, 0}));
    EXPECT_EQ(vi, (Vec{0, 1}));
    EXPECT_EQ(beta, 1.0);

    const Vec nr{0, 0, 0}, ni{0, 0, 0};
    // Starting from 9 proves that the zero vector still has its v written out, as zeros.
    Vec wr(3, 9), wi(3, 9);
    householder_vector_complex(nr.data(), ni.data(), 3, 1, wr.data(), wi.data(), &beta);
    EXPECT_EQ(wr, Vec(3, 0));
    EXPECT_EQ(wi, Vec(3, 0));
    EXPECT_EQ(beta, 1.0);
}

// H·x for the pair (v, beta), formed as x - beta·(v^H·x)·v.
std::vector<Cx> reflect(const std::vector<Cx>& v, double beta, const std::vector<Cx>& x) {
    // The conjugate belongs on v, not on x. The loops run over v's length, so x must have at least
    // as many entries.
    Cx w = 0;
    for (size_t i = 0; i < v.size(); ++i)
        w += std::conj(v[i]) * x[i];
    std::vector<Cx> y(x);
    for (size_t i = 0; i < v.size(); ++i)
        y[i] -= beta * w * v[i];
    return y;
}

// Checks the two defining properties for lengths 1 to 8: beta·|v|² = 2, and H·x =
// -phase(x_0)·‖x‖·e_1. With x = {3, 4}, v = {2, 1} and beta = 0.4, v·x is 10 and H·x = {3 - 8, 4 -
// 4} = {-5, 0}.
TEST(Householder, RandomStridedVectorsMapOntoFirstAxis) {
    std::mt19937_64 rng(48);
    std::uniform_real_distribution<double> u(-1, 1);
    for (bool complex : {false, true}) {
        for (int k = 1; k <= 8; ++k) {
            for (int trial = 0; trial < 20; ++trial) {
                const int stride = 3;
                // The gaps between strided elements hold 99, so reading at a wrong offset distorts
                // the result.
                Vec xr(static_cast<size_t>(k) * stride, 99), xi(xr.size(), 99);
                std::vector<Cx> x(k);
                for (int i = 0; i < k; ++i) {
                    // Every fifth trial starts with x_0 = 0 (x itself non-zero).
                    const bool zero = k > 1 && trial % 5 == 0 && i == 0;
                    xr[i * stride] = zero ? 0 : u(rng);
                    xi[i * stride] = complex && !zero ? u(rng) : 0;
                    x[i] = Cx(xr[i * stride], xi[i * stride]);
                }
                // One entry more than v needs, to catch a write past its end.
                Vec vr(k + 1, -7), vi(k + 1, -7);
                double beta = 0;
                if (complex) {
                    householder_vector_complex(xr.data(), xi.data(), k, stride, vr.data(),
                                               vi.data(), &beta);
                } else {
                    householder_vector_real(xr.data(), k, stride, vr.data(), &beta);
                    // The real kernel has no imaginary output, so the filler is cleared before v
                    // is assembled as complex.
                    for (int i = 0; i < k; ++i)
                        vi[i] = 0;
                }
                EXPECT_EQ(vr[k], -7) << "v is written past its k entries";
                std::vector<Cx> v(k);
                double vv = 0, norm = 0;
                for (int i = 0; i < k; ++i) {
                    v[i] = Cx(vr[i], vi[i]);
                    vv += std::norm(v[i]);
                    norm += std::norm(x[i]);
                }
                norm = std::sqrt(norm);
                EXPECT_NEAR(beta * vv, 2.0, 4 * kEps) << k;
                // For real x the phase is simply the sign of x_0, with zero counted as positive.
                const Cx phase = x[0] == Cx(0) ? Cx(1) : x[0] / std::abs(x[0]);
                const std::vector<Cx> y = reflect(v, beta, x);
                EXPECT_LE(std::abs(y[0] + phase * norm), 4 * kEps * norm) << k;
                for (int i = 1; i < k; ++i)
                    EXPECT_LE(std::abs(y[i]), 4 * kEps * norm) << k << " " << i;
            }
        }
    }
}

// A random rows x cols complex matrix (zero imaginary plane when real).
struct Planes {
    // Both planes have the same length even for a real matrix, so later comparisons can read im in
    // either mode.
    Vec re, im;
};

Planes random_planes(std::mt19937_64& rng, int rows, int cols, bool complex) {
    std::uniform_real_distribution<double> u(-1, 1);
    Planes p{Vec(static_cast<size_t>(rows) * cols), Vec(static_cast<size_t>(rows) * cols, 0)};
    for (size_t q = 0; q < p.re.size(); ++q) {
        p.re[q] = u(rng);
        if (complex)
            p.im[q] = u(rng);
    }
    return p;
}

// The range is half open and counts rows for a left product, columns for a right one. A last
// beyond the matrix is capped: {5, 4, true, 2, 9, 5} asks for rows 2 to 8 and gets 2 to 4, so the
// reflector has 5 - 2 = 3 entries.
struct ApplyCase {
    int rows, cols;
    bool left;
    int first, last;  // the range handed to the kernel
    int end;          // where it ends after capping
};

TEST(Householder, ApplyMatchesExplicitProductOnItsRangeOnly) {
    const ApplyCase cases[] = {
        {5, 4, true, 0, 5, 5},  {5, 4, true, 1, 4, 4},  {5, 4, true, 2, 9, 5},
        {4, 5, false, 0, 5, 5}, {4, 5, false, 1, 3, 3}, {3, 70, true, 0, 3, 3},
        {70, 3, false, 1, 3, 3}, {40, 37, true, 3, 40, 40},
    };
    std::mt19937_64 rng(7);
    for (bool complex : {false, true}) {
        for (const ApplyCase& c : cases) {
            const int k = c.end - c.first;
            Planes a = random_planes(rng, c.rows, c.cols, complex);
            Planes x = random_planes(rng, k, 1, complex);
            // vi stays zero in the real cases, where the kernel that fills vr does not touch it.
            Vec vr(k), vi(k, 0);
            double beta = 0;
            if (complex)
                householder_vector_complex(x.re.data(), x.im.data(), k, 1, vr.data(), vi.data(),
                                           &beta);
            else
                householder_vector_real(x.re.data(), k, 1, vr.data(), &beta);

            // The expected result: H applied through complex arithmetic, element by element.
            std::vector<Cx> want(a.re.size());
            for (size_t q = 0; q < want.size(); ++q)
                want[q] = Cx(a.re[q], a.im[q]);
            std::vector<Cx> v(k);
            for (int i = 0; i < k; ++i)
                v[i] = Cx(vr[i], vi[i]);
            // A left product reflects each column separately, a right product each row.
            const int lines = c.left ? c.cols : c.rows;
            for (int l = 0; l < lines; ++l) {
                std::vector<Cx> seg(k);
                for (int i = 0; i < k; ++i) {
                    // Storage is row by row. In a 5 x 4 matrix with first = 1, column l = 2 starts
                    // at 1·4 + 2 = 6; on the right in a 4 x 5 matrix, row l = 2 starts at 2·5 + 1
                    // = 11.
                    const int q = c.left ? (c.first + i) * c.cols + l : l * c.cols + c.first + i;
                    seg[i] = want[q];
                }
                // Right product: row·H = (H^H·row^H)^H, and H is Hermitian.
                if (!c.left)
                    for (Cx& s : seg)
                        s = std::conj(s);
                seg = reflect(v, beta, seg);
                for (int i = 0; i < k; ++i) {
                    const int q = c.left ? (c.first + i) * c.cols + l : l * c.cols + c.first + i;
                    want[q] = c.left ? seg[i] : std::conj(seg[i]);
                }
            }

            // Passes c.last rather than c.end, leaving the capping to the kernel. It works on a in
            // place, so a second call continues from the first one's result.
            const auto apply = [&] {
                if (complex && c.left)
                    householder_apply_left_complex(a.re.data(), a.im.data(), c.rows, c.cols,
                                                   vr.data(), vi.data(), beta, c.first, c.last);
                else if (complex)
                    householder_apply_right_complex(a.re.data(), a.im.data(), c.rows, c.cols,
                                                    vr.data(), vi.data(), beta, c.first, c.last);
                else if (c.left)
                    householder_apply_left_real(a.re.data(), c.rows, c.cols, vr.data(), beta,
                                                c.first, c.last);
                else
                    householder_apply_right_real(a.re.data(), c.rows, c.cols, vr.data(), beta,
                                                 c.first, c.last);
            };
            const Planes before = a;
            apply();

            for (int r = 0; r < c.rows; ++r) {
                for (int col = 0; col < c.cols; ++col) {
                    const int q = r * c.cols + col;
                    // The coordinate along the reflected dimension; entries outside [first, end)
                    // must be equal exactly, not just close.
                    const int at = c.left ? r : col;
                    if (at < c.first || at >= c.end) {
                        EXPECT_EQ(a.re[q], before.re[q]) << "outside the range";
                        EXPECT_EQ(a.im[q], before.im[q]) << "outside the range";
                        continue;
                    }
                    EXPECT_NEAR(a.re[q], want[q].real(), 16 * kEps * (k + 1));
                    EXPECT_NEAR(a.im[q], want[q].imag(), 16 * kEps * (k + 1));
                }
            }
            // H is an involution: a second application gives the matrix back.
            apply();
            for (size_t q = 0; q < a.re.size(); ++q) {
                EXPECT_NEAR(a.re[q], before.re[q], 32 * kEps * (k + 1));
                EXPECT_NEAR(a.im[q], before.im[q], 32 * kEps * (k + 1));
            }
        }
    }
}

}  // namespace
}  // namespace mervato
