// The layout converters between row-major split planes and LAPACK's column-major interleaved
// arrays: round trips bit for bit, with and without a leading dimension, destinations guarded,
// and the built matrices (diagonals, identities, triangles, eigenvector pairs).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/numeric_constants.h"
#include "linalg/layouts.h"

namespace mervato::testing {
namespace {

using Vec = std::vector<double>;
// No value produced by sample comes near this one, since its largest magnitude for 25 elements is
// below 25, so an untouched element can't be mistaken for a copied one.
constexpr double kGuard = -777.25;
constexpr int kPad = 3;

// A buffer of n doubles with kPad guard values on each side.
struct Guarded {
    // The payload starts out as guard values too, so an element that a converter fails to write
    // shows up in inner(). For n = 6 the vector holds 12 doubles, with the payload at 3 to 8.
    explicit Guarded(size_t n) : v(n + 2 * kPad, kGuard), n_(n) {}
    // The pointer is not null even for n = 0, because the padding is still allocated. It stays
    // valid as long as v is not resized.
    double* data() { return v.data() + kPad; }
    // Returns a fresh copy of the payload, so later writes through data() don't change a result
    // already taken.
    Vec inner() const { return Vec(v.begin() + kPad, v.end() - kPad); }
    // For n_ = 6 this checks v[0..2] and v[9..11]. A write just before or just after the payload
    // lands there instead of outside the allocation.
    void expect_guards() const {
        for (int k = 0; k < kPad; ++k) {
            EXPECT_EQ(v[k], kGuard);
            EXPECT_EQ(v[n_ + kPad + k], kGuard);
        }
    }
    Vec v;
    size_t n_;
};

// Distinct values with awkward bits: negative zero, subnormals, NaN payloads are kept.
Vec sample(size_t n, double seed) {
    // With seed 1.5, element 0 is 1.5 * 0.1 / 3 = 0.05 and element 3 is 1.5 * 3.1 / 3 = 1.55. Two
    // different seeds give planes that differ, so swapping the real and imaginary parts is
    // noticed.
    Vec out(n);
    for (size_t k = 0; k < n; ++k)
        out[k] = seed * (static_cast<double>(k) + 0.1) / 3.0 - static_cast<double>(k % 3);
    // Negative zero compares equal to 0.0 with ==, so a lost sign is visible only to a comparison
    // of bits such as expect_bits.
    if (n > 1) out[1] = -0.0;
    // This literal rounds to the smallest positive subnormal, which becomes zero if a copy flushes
    // subnormals.
    if (n > 2) out[2] = 4.9e-324;
    return out;
}

// Compares the representations: 0.0 and -0.0 differ here, and two NaNs with the same payload
// match. The size check comes first because the loop indexes b by the size of a; when it fails it
// leaves this helper, not the calling test.
void expect_bits(const Vec& a, const Vec& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k)
        EXPECT_EQ(std::bit_cast<uint64_t>(a[k]), std::bit_cast<uint64_t>(b[k])) << "at " << k;
}

// Each converter is paired with its inverse and the result is compared with the row-major source.
// The sizes include 0, where nothing may be written, and unequal m and n, where swapped dimensions
// or strides would scramble the elements.
TEST(Layouts, RoundTripsReproduceBothPlanes) {
    for (int m : {0, 1, 2, 3, 5}) {
        for (int n : {0, 1, 2, 3, 5}) {
            for (int extra : {0, 3}) {
                SCOPED_TRACE(::testing::Message() << m << "x" << n << " ld=m+" << extra);
                const int ld = m + extra;
                // One factor is widened before multiplying so that the product is formed in
                // size_t, as vector sizes need.
                const size_t mn = static_cast<size_t>(m) * n;
                const size_t lapack = static_cast<size_t>(ld) * n;
                const Vec re = sample(mn, 1.5), im = sample(mn, -2.25);

                // The column-major buffer has ld * n elements, so the rows below the last column's
                // data belong to the payload as well, and are checked separately from the outer
                // guards.
                Guarded real(lapack), back(mn);
                // Element (i, j) moves from i * n + j to i + ld * j. With m = 2, n = 3 and ld = 5,
                // element (1, 2) goes from index 5 to index 11.
                copy_rowmajor_to_colmajor_ld(re.data(), real.data(), ld, m, n);
                copy_colmajor_to_rowmajor_ld(real.data(), ld, back.data(), m, n);
                expect_bits(back.inner(), re);
                real.expect_guards();
                back.expect_guards();
                // Rows m .. ld-1 of each column are left as they were.
                for (int j = 0; j < n; ++j)
                    for (int i = m; i < ld; ++i)
                        EXPECT_EQ(real.data()[i + static_cast<size_t>(ld) * j], kGuard);

                // An interleaved element takes two doubles, hence twice the length. The split
                // planes on the way back keep mn doubles each.
                Guarded cx(2 * lapack), bre(mn), bim(mn);
                copy_split_to_interleaved_colmajor_ld(re.data(), im.data(), cx.data(), ld, m, n);
                copy_interleaved_colmajor_to_split_ld(cx.data(), ld, bre.data(), bim.data(), m, n);
                expect_bits(bre.inner(), re);
                expect_bits(bim.inner(), im);
                cx.expect_guards();
                // The offset is doubled because the leading dimension counts complex elements, not
                // doubles.
                for (int j = 0; j < n; ++j)
                    for (int i = m; i < ld; ++i)
                        EXPECT_EQ(cx.data()[2 * (i + static_cast<size_t>(ld) * j)], kGuard);

                // The transposing pairs: to an n-by-m array with leading dimension ld' >= n.
                const int ldt = n + extra;
                // The transposed array has n rows and m columns, so its leading dimension is built
                // from n and its length from m.
                Guarded t(static_cast<size_t>(ldt) * m), tback(mn);
                copy_rowmajor_as_transposed_ld(re.data(), t.data(), ldt, m, n);
                // The dimensions passed are those of the source array, so the way back takes n, m
                // where the way out took m, n.
                copy_colmajor_as_transposed_ld(t.data(), ldt, tback.data(), n, m);
                expect_bits(tback.inner(), re);
                t.expect_guards();

                Guarded ct(2 * static_cast<size_t>(ldt) * m), cre(mn), cim(mn);
                // The sign of each imaginary part is flipped on the way out and again on the way
                // back. Flipping a sign twice restores every bit, including those of -0.0, so the
                // bitwise comparison still holds.
                copy_split_to_interleaved_conj_transposed_ld(re.data(), im.data(), ct.data(), ldt,
                                                             m, n);
                copy_interleaved_to_split_conj_transposed_ld(ct.data(), ldt, cre.data(), cim.data(),
                                                             n, m);
                expect_bits(cre.inner(), re);
                expect_bits(cim.inner(), im);
                ct.expect_guards();

                // The converters without a leading dimension assume columns packed tightly, which
                // matches this loop only when ld equals m.
                if (extra == 0) {
                    // r2 and s2 are reused as the intermediate array for both the plain and the
                    // transposed pairs. An m-by-n and an n-by-m packed array have the same length,
                    // so one size serves both.
                    Guarded r2(mn), r2back(mn), s2(2 * mn), s2re(mn), s2im(mn);
                    copy_rowmajor_to_colmajor(re.data(), r2.data(), m, n);
                    copy_colmajor_to_rowmajor(r2.data(), r2back.data(), m, n);
                    expect_bits(r2back.inner(), re);
                    copy_rowmajor_as_transposed(re.data(), r2.data(), m, n);
                    copy_colmajor_as_transposed(r2.data(), r2back.data(), n, m);
                    expect_bits(r2back.inner(), re);
                    copy_split_to_interleaved_colmajor(re.data(), im.data(), s2.data(), m, n);
                    copy_interleaved_colmajor_to_split(s2.data(), s2re.data(), s2im.data(), m, n);
                    expect_bits(s2re.inner(), re);
                    expect_bits(s2im.inner(), im);
                    copy_split_to_interleaved_transposed(re.data(), im.data(), s2.data(), m, n);
                    copy_interleaved_to_split_transposed(s2.data(), s2re.data(), s2im.data(), n, m);
                    expect_bits(s2re.inner(), re);
                    expect_bits(s2im.inner(), im);
                    copy_split_to_interleaved_conj_transposed(re.data(), im.data(), s2.data(), m,
                                                              n);
                    copy_interleaved_to_split_conj_transposed(s2.data(), s2re.data(), s2im.data(),
                                                              n, m);
                    expect_bits(s2re.inner(), re);
                    expect_bits(s2im.inner(), im);
                    // The guards are checked once at the end, which covers every write made to
                    // these buffers by the calls above.
                    for (auto* g : {&r2, &r2back, &s2, &s2re, &s2im})
                        g->expect_guards();
                }
            }
        }
    }
}

// A null imaginary source stands for a plane of zeros, and a null imaginary destination drops that
// part.
TEST(Layouts, NullImaginaryPlanes) {
    const Vec re{1, 2, 3, 4, 5, 6};
    Guarded cx(12);
    // The source is [1 2 3; 4 5 6], so the columns (1 4), (2 5), (3 6) come out in turn, each
    // value followed by a zero.
    copy_split_to_interleaved_colmajor(re.data(), nullptr, cx.data(), 2, 3);
    EXPECT_EQ(cx.inner(), (Vec{1, 0, 4, 0, 2, 0, 5, 0, 3, 0, 6, 0}));
    // Negating a zero would give -0.0, which EXPECT_EQ on doubles accepts as 0.0. The loop
    // therefore compares the bits with 0.
    copy_split_to_interleaved_conj_transposed(re.data(), nullptr, cx.data(), 2, 3);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(std::bit_cast<uint64_t>(cx.data()[2 * k + 1]), 0u) << "no -0 from a null plane";

    // With a null imaginary destination only the real parts are written.
    const Vec src{1, -1, 2, -2, 3, -3, 4, -4};
    Guarded out(4);
    // The source columns are (1-1i, 2-2i) and (3-3i, 4-4i), so the row-major real parts are 1, 3,
    // 2, 4.
    copy_interleaved_colmajor_to_split(src.data(), out.data(), nullptr, 2, 2);
    EXPECT_EQ(out.inner(), (Vec{1, 3, 2, 4}));
    out.expect_guards();
}

TEST(Layouts, TransposesAndConjugates) {
    const Vec a{1, 2, 3, 4, 5, 6};  // [1 2 3; 4 5 6]
    Guarded t(6);
    copy_rowmajor_as_transposed(a.data(), t.data(), 2, 3);
    // Read as 3-by-2 column-major: [1 4; 2 5; 3 6].
    const Vec& v = t.v;
    // Reads the 3-by-2 result with stride 3 past the front guards: at(2, 1) is v[3 + 2 + 3] =
    // v[8], which holds 6.
    auto at = [&](int i, int j) { return v[kPad + i + 3 * j]; };
    EXPECT_EQ((Vec{at(0, 0), at(0, 1), at(1, 0), at(1, 1), at(2, 0), at(2, 1)}),
              (Vec{1, 4, 2, 5, 3, 6}));

    const Vec im{1, -2, 3, -4, 5, -6};
    Guarded c(12);
    copy_split_to_interleaved_conj_transposed(a.data(), im.data(), c.data(), 2, 3);
    // A transpose stored by columns has the same element order as the original stored by rows, so
    // element k stays at position k and only the imaginary sign changes.
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(c.data()[2 * k], a[k]);
        EXPECT_EQ(c.data()[2 * k + 1], -im[k]);
    }
    Guarded re(6), ims(6);
    // The dimensions are those of c, 3 by 2. The second conjugation undoes the first and gives
    // back im.
    copy_interleaved_to_split_conj_transposed(c.data(), re.data(), ims.data(), 3, 2);
    EXPECT_EQ(ims.inner(), im);
}

TEST(Layouts, DiagonalsIdentitiesAndInfinity) {
    const Vec values{7, 8, 9};
    Guarded d(6);
    // A 3-by-2 matrix has two diagonal places, so the third value, 9, is not used.
    make_diagonal_real(values.data(), d.data(), 3, 2);
    EXPECT_EQ(d.inner(), (Vec{7, 0, 0, 8, 0, 0}));
    d.expect_guards();

    const Vec cvalues{1, 2, 3, 4};
    Guarded dre(6), dim(6);
    // The values are interleaved, 1+2i and 3+4i, while the destination is split. Row-major places
    // 0 and 4 are the diagonal of a 2-by-3 matrix.
    make_diagonal_complex(cvalues.data(), dre.data(), dim.data(), 2, 3);
    EXPECT_EQ(dre.inner(), (Vec{1, 0, 0, 0, 3, 0}));
    EXPECT_EQ(dim.inner(), (Vec{2, 0, 0, 0, 4, 0}));

    Guarded id(9), cid(18), inf(6);
    fill_identity_real(id.data(), 3);
    EXPECT_EQ(id.inner(), (Vec{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    fill_identity_complex(cid.data(), 3);
    for (int k = 0; k < 9; ++k) {
        // In a 3-by-3 matrix the diagonal places are 0, 4 and 8, which are the multiples of n + 1
        // = 4.
        EXPECT_EQ(cid.data()[2 * k], k % 4 == 0 ? 1.0 : 0.0);
        EXPECT_EQ(cid.data()[2 * k + 1], 0.0);
    }
    fill_plus_inf(inf.data(), 2, 3);
    EXPECT_EQ(inf.inner(), Vec(6, kInf));
    for (auto* g : {&id, &cid, &inf})
        g->expect_guards();
}

TEST(Layouts, Triangles) {
    // Column-major 3-by-2: [1 4; 2 5; 3 6].
    const Vec f{1, 2, 3, 4, 5, 6};
    Guarded up(6);
    // The source is read by columns and the result written by rows: the first row is 1, 4, the
    // second 0, 5, and the third lies wholly below the diagonal.
    copy_upper_triangle(f.data(), up.data(), 3, 2);
    EXPECT_EQ(up.inner(), (Vec{1, 4, 0, 5, 0, 0}));
    up.expect_guards();

    // With a leading dimension: the 2-by-3 upper part of a 2-row block in a 4-row array.
    const Vec g{1, 2, -1, -1, 3, 4, -1, -1, 5, 6, -1, -1};
    Guarded up_ld(6);
    // The -1 entries are the two rows outside the block. A wrong stride would bring one of them
    // into the result; with stride 4 entry (0, 1) is g[4] = 3.
    copy_upper_triangle_ld(g.data(), 4, up_ld.data(), 2, 3);
    EXPECT_EQ(up_ld.inner(), (Vec{1, 3, 5, 0, 4, 6}));

    const Vec cf{1, -1, 2, -2, 3, -3, 4, -4};  // 2-by-2 interleaved
    Guarded ure(4), uim(4), lre(4), lim(4);
    copy_upper_triangle_complex(cf.data(), ure.data(), uim.data(), 2, 2);
    EXPECT_EQ(ure.inner(), (Vec{1, 3, 0, 4}));
    EXPECT_EQ(uim.inner(), (Vec{-1, -3, 0, -4}));
    // The diagonal is copied from the source, 1-1i and 4-4i, and not replaced by ones.
    copy_lower_triangle_complex(cf.data(), lre.data(), lim.data(), 2, 2);
    EXPECT_EQ(lre.inner(), (Vec{1, 0, 2, 4}));
    EXPECT_EQ(lim.inner(), (Vec{-1, 0, -2, -4}));

    // 3-by-3 column-major [1 4 7; 2 5 8; 3 6 9]; the lower triangle is [1 0 0; 2 5 0; 3 6 9].
    const Vec sq{1, 2, 3, 4, 5, 6, 7, 8, 9};
    Guarded low(9), perm(9);
    copy_lower_triangle(sq.data(), low.data(), 3, 3);
    EXPECT_EQ(low.inner(), (Vec{1, 0, 0, 2, 5, 0, 3, 6, 9}));
    // Row 0 of the triangle goes to row 2, row 1 to row 0 and row 2 to row 1. Reading the
    // permutation the other way round would give a different result, because this one is not its
    // own inverse.
    const int32_t p[3] = {2, 0, 1};
    copy_lower_triangle_permuted(sq.data(), perm.data(), 3, 3, p);
    EXPECT_EQ(perm.inner(), (Vec{2, 5, 0, 3, 6, 9, 1, 0, 0})) << "row i at row perm[i]";
    Guarded pre(9), pim(9);
    Vec csq(18);
    // Each imaginary part is the negative of its real part, so the expected imaginary plane can be
    // derived from the real result.
    for (int k = 0; k < 9; ++k) {
        csq[2 * k] = sq[k];
        csq[2 * k + 1] = -sq[k];
    }
    copy_lower_triangle_permuted_complex(csq.data(), pre.data(), pim.data(), 3, 3, p);
    EXPECT_EQ(pre.inner(), perm.inner());
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(pim.data()[k], perm.inner()[k] == 0 ? 0.0 : -perm.inner()[k]);

    // The m-by-k trapezoid of a tall factor: 3-by-2 from [1 4; 2 5; 3 6].
    Guarded trap(6);
    // With more rows than columns, the rows past the square part are copied whole: here the third
    // row 3, 6.
    copy_lower_triangle(f.data(), trap.data(), 3, 2);
    EXPECT_EQ(trap.inner(), (Vec{1, 0, 2, 5, 3, 6}));
    for (auto* guarded : {&low, &perm, &trap, &pre, &pim})
        guarded->expect_guards();
}

// A non-zero wi in a column with another after it marks a pair: the two columns hold the real and
// the imaginary part of one vector, and the outputs hold that vector and its conjugate.
TEST(Layouts, RealEigenvectorPairs) {
    // V column-major 3-by-3: columns (1 2 3), (4 5 6), (7 8 9).
    const Vec V{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Vec wi{0, 2, -2};
    Guarded re(9), im(9);
    // Column 0 is real. Columns 1 and 2 become (4 5 6) + i(7 8 9) and its conjugate, so the first
    // output rows are 1, 4, 4 and 0, 7, -7.
    expand_real_eigenvectors(V.data(), wi.data(), re.data(), im.data(), 3);
    EXPECT_EQ(re.inner(), (Vec{1, 4, 4, 2, 5, 5, 3, 6, 6}));
    EXPECT_EQ(im.inner(), (Vec{0, 7, -7, 0, 8, -8, 0, 9, -9}));

    // NaN counts as zero; a non-zero wi in the last column is a real column, and nothing past
    // column n - 1 is read (the source has exactly n*n elements).
    const Vec wn{std::nan(""), 0, 5};
    // The outputs still hold the pair from the call above, so the zeros expected in im also show
    // that a real column clears its imaginary part.
    expand_real_eigenvectors(V.data(), wn.data(), re.data(), im.data(), 3);
    EXPECT_EQ(re.inner(), (Vec{1, 4, 7, 2, 5, 8, 3, 6, 9}));
    EXPECT_EQ(im.inner(), Vec(9, 0.0));
    re.expect_guards();
    im.expect_guards();
}

}  // namespace
}  // namespace mervato::testing
