// Converters between the engine's row-major split-plane matrices and LAPACK's column-major
// interleaved arrays: single passes, no temporary storage.
#include "linalg/layouts.h"

#include <cstddef>
#include <limits>

namespace mervato {

namespace {

using Index = std::ptrdiff_t;

// The offset of entry i in line j when lines are stride apart. at(i, j, ld) addresses LAPACK's
// column-major arrays; at(j, i, n), with the indices swapped, addresses the engine's row-major
// ones.
Index at(int32_t i, int32_t j, int32_t stride) {
    // Both operands are widened before multiplying: with stride and j at 50000 the product is
    // 2500000000, past the int32_t limit of 2147483647.
    return static_cast<Index>(i) + static_cast<Index>(stride) * j;
}

// The element count, widened like at(). A zero dimension gives 0, so the loops over it do nothing.
Index count(int32_t m, int32_t n) {
    return static_cast<Index>(m) * n;
}

// Straight interleaving copy of m*n elements, the imaginary parts times sign.
void interleave(const double* re, const double* im, double* dst, Index total, double sign) {
    for (Index k = 0; k < total; ++k) {
        dst[2 * k] = re[k];
        // The sign touches only the imaginary part. A null plane gives +0.0 even when sign is -1,
        // not a negative zero.
        dst[2 * k + 1] = im ? sign * im[k] : 0.0;
    }
}

// The inverse of interleave: the same flat walk, so the order of the elements is kept and the
// caller decides which orientation it means.
void split(const double* src, double* re, double* im, Index total, double sign) {
    for (Index k = 0; k < total; ++k) {
        re[k] = src[2 * k];
        if (im) im[k] = sign * src[2 * k + 1];
    }
}

}  // namespace

void copy_rowmajor_to_colmajor(const double* src, double* dst, int32_t m, int32_t n) {
    copy_rowmajor_to_colmajor_ld(src, dst, m, m, n);
}

void copy_rowmajor_to_colmajor_ld(const double* src, double* dst, int32_t ld, int32_t m,
                                  int32_t n) {
    // For m = 2, n = 3, ld = 4, element (0, 2) is read at 2 and written at 0 + 4*2 = 8; rows 2 and
    // 3 of each column are skipped.
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j)
            dst[at(i, j, ld)] = src[at(j, i, n)];
}

// A flat copy is enough: in a 2-by-3 matrix element (1, 0) lies at 3, which column-major with ld =
// 3 is row 0, column 1.
void copy_rowmajor_as_transposed(const double* src, double* dst, int32_t m, int32_t n) {
    const Index total = count(m, n);
    for (Index k = 0; k < total; ++k)
        dst[k] = src[k];
}

// Each engine row of n elements becomes one destination column, so ld must be at least n here, not
// m.
void copy_rowmajor_as_transposed_ld(const double* src, double* dst, int32_t ld, int32_t m,
                                    int32_t n) {
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j)
            dst[at(j, i, ld)] = src[at(j, i, n)];
}

void copy_split_to_interleaved_colmajor(const double* re, const double* im, double* dst, int32_t m,
                                        int32_t n) {
    copy_split_to_interleaved_colmajor_ld(re, im, dst, m, m, n);
}

void copy_split_to_interleaved_colmajor_ld(const double* re, const double* im, double* dst,
                                           int32_t ld, int32_t m, int32_t n) {
    for (int32_t i = 0; i < m; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const Index s = at(j, i, n);
            // The leading dimension counts complex elements, so the whole offset is doubled: (1,
            // 2) with ld = 3 gives 2*(1 + 3*2) = 14 for the real part and 15 for the imaginary.
            const Index d = 2 * at(i, j, ld);
            dst[d] = re[s];
            dst[d + 1] = im ? im[s] : 0.0;
        }
    }
}

void copy_split_to_interleaved_transposed(const double* re, const double* im, double* dst,
                                          int32_t m, int32_t n) {
    interleave(re, im, dst, count(m, n), 1.0);
}

void copy_split_to_interleaved_conj_transposed(const double* re, const double* im, double* dst,
                                               int32_t m, int32_t n) {
    interleave(re, im, dst, count(m, n), -1.0);
}

// As in the real transposing copy, a destination column holds one engine row, so ld must be at
// least n.
void copy_split_to_interleaved_conj_transposed_ld(const double* re, const double* im, double* dst,
                                                  int32_t ld, int32_t m, int32_t n) {
    for (int32_t i = 0; i < m; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const Index s = at(j, i, n);
            const Index d = 2 * at(j, i, ld);
            dst[d] = re[s];
            dst[d + 1] = im ? -im[s] : 0.0;
        }
    }
}

void copy_colmajor_to_rowmajor(const double* src, double* dst, int32_t m, int32_t n) {
    copy_colmajor_to_rowmajor_ld(src, m, dst, m, n);
}

void copy_colmajor_to_rowmajor_ld(const double* src, int32_t ld, double* dst, int32_t m,
                                  int32_t n) {
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j)
            dst[at(j, i, n)] = src[at(i, j, ld)];
}

// With both sides packed, the copy is element k to element k whichever side is the engine's, so
// the opposite direction's routine serves.
void copy_colmajor_as_transposed(const double* src, double* dst, int32_t m, int32_t n) {
    copy_rowmajor_as_transposed(src, dst, m, n);
}

// Here m is the number of rows taken from the LAPACK array. lapack_svd passes vc to keep the
// leading rows of V'; lapack_null passes a pointer moved down r rows and m = n - r to keep the
// trailing ones. ld stays n in both.
void copy_colmajor_as_transposed_ld(const double* src, int32_t ld, double* dst, int32_t m,
                                    int32_t n) {
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < m; ++i)
            dst[at(i, j, m)] = src[at(i, j, ld)];
}

void copy_interleaved_colmajor_to_split(const double* src, double* re, double* im, int32_t m,
                                        int32_t n) {
    copy_interleaved_colmajor_to_split_ld(src, m, re, im, m, n);
}

void copy_interleaved_colmajor_to_split_ld(const double* src, int32_t ld, double* re, double* im,
                                           int32_t m, int32_t n) {
    for (int32_t i = 0; i < m; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const Index s = 2 * at(i, j, ld);
            const Index d = at(j, i, n);
            re[d] = src[s];
            if (im) im[d] = src[s + 1];
        }
    }
}

void copy_interleaved_to_split_transposed(const double* src, double* re, double* im, int32_t m,
                                          int32_t n) {
    split(src, re, im, count(m, n), 1.0);
}

void copy_interleaved_to_split_conj_transposed(const double* src, double* re, double* im, int32_t m,
                                               int32_t n) {
    split(src, re, im, count(m, n), -1.0);
}

// Source offsets are doubled for the interleaved pairs, destination offsets are not. Transposing
// comes from the packing alone and conjugating from the negated imaginary part, which turns rows
// of V' into columns of V.
void copy_interleaved_to_split_conj_transposed_ld(const double* src, int32_t ld, double* re,
                                                  double* im, int32_t m, int32_t n) {
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < m; ++i) {
            const Index s = 2 * at(i, j, ld);
            re[at(i, j, m)] = src[s];
            if (im) im[at(i, j, m)] = -src[s + 1];
        }
    }
}

void make_diagonal_real(const double* values, double* dst, int32_t m, int32_t n) {
    const Index total = count(m, n);
    for (Index k = 0; k < total; ++k)
        dst[k] = 0.0;
    // Stops at the shorter side, so values needs only min(m, n) entries. For m = 3, n = 2 the
    // offsets written are 0 and 3, and the last row stays zero.
    for (int32_t j = 0; j < m && j < n; ++j)
        dst[at(j, j, n)] = values[j];
}

// Both planes are written without a null test, so im must be a real plane here, unlike in the
// copying converters.
void make_diagonal_complex(const double* values, double* re, double* im, int32_t m, int32_t n) {
    const Index total = count(m, n);
    for (Index k = 0; k < total; ++k) {
        re[k] = 0.0;
        im[k] = 0.0;
    }
    for (int32_t j = 0; j < m && j < n; ++j) {
        re[at(j, j, n)] = values[2 * j];
        im[at(j, j, n)] = values[2 * j + 1];
    }
}

void fill_identity_real(double* dst, int32_t n) {
    const Index total = count(n, n);
    for (Index k = 0; k < total; ++k)
        dst[k] = 0.0;
    for (int32_t j = 0; j < n; ++j)
        dst[at(j, j, n)] = 1.0;
}

void fill_identity_complex(double* dst, int32_t n) {
    const Index total = 2 * count(n, n);
    for (Index k = 0; k < total; ++k)
        dst[k] = 0.0;
    // Only the real halves are set: for n = 2 the ones land at offsets 0 and 6 of 8 doubles.
    for (int32_t j = 0; j < n; ++j)
        dst[2 * at(j, j, n)] = 1.0;
}

void fill_plus_inf(double* dst, int32_t m, int32_t n) {
    const Index total = count(m, n);
    for (Index k = 0; k < total; ++k)
        dst[k] = std::numeric_limits<double>::infinity();
}

// The diagonal is copied as it stands in src. A unit diagonal that LAPACK leaves implicit must
// therefore be stored there beforehand.
void copy_lower_triangle(const double* src, double* dst, int32_t m, int32_t k) {
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < k; ++j)
            dst[at(j, i, k)] = j <= i ? src[at(i, j, m)] : 0.0;
}

void copy_lower_triangle_complex(const double* src, double* re, double* im, int32_t m, int32_t k) {
    for (int32_t i = 0; i < m; ++i) {
        for (int32_t j = 0; j < k; ++j) {
            const bool in = j <= i;
            re[at(j, i, k)] = in ? src[2 * at(i, j, m)] : 0.0;
            im[at(j, i, k)] = in ? src[2 * at(i, j, m) + 1] : 0.0;
        }
    }
}

// perm is zero-based and must hold each of 0 .. m-1 once, or some rows of dst stay unwritten. The
// zeros follow the source row i, not the destination: with k = 2 and perm[0] = 2, row 0 goes to
// offsets 4 and 5 as (src(0, 0), 0).
void copy_lower_triangle_permuted(const double* src, double* dst, int32_t m, int32_t k,
                                  const int32_t* perm) {
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < k; ++j)
            dst[at(j, perm[i], k)] = j <= i ? src[at(i, j, m)] : 0.0;
}

void copy_lower_triangle_permuted_complex(const double* src, double* re, double* im, int32_t m,
                                          int32_t k, const int32_t* perm) {
    for (int32_t i = 0; i < m; ++i) {
        for (int32_t j = 0; j < k; ++j) {
            const bool in = j <= i;
            re[at(j, perm[i], k)] = in ? src[2 * at(i, j, m)] : 0.0;
            im[at(j, perm[i], k)] = in ? src[2 * at(i, j, m) + 1] : 0.0;
        }
    }
}

void copy_upper_triangle(const double* src, double* dst, int32_t m, int32_t n) {
    copy_upper_triangle_ld(src, m, dst, m, n);
}

// m may be less than the rows stored, as for the economy R of lapack_qr. Entries below the
// diagonal are replaced by zeros because a QR factorization keeps its reflectors there.
void copy_upper_triangle_ld(const double* src, int32_t ld, double* dst, int32_t m, int32_t n) {
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j)
            dst[at(j, i, n)] = j >= i ? src[at(i, j, ld)] : 0.0;
}

void copy_upper_triangle_complex(const double* src, double* re, double* im, int32_t m, int32_t n) {
    copy_upper_triangle_complex_ld(src, m, re, im, m, n);
}

void copy_upper_triangle_complex_ld(const double* src, int32_t ld, double* re, double* im,
                                    int32_t m, int32_t n) {
    for (int32_t i = 0; i < m; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const bool in = j >= i;
            re[at(j, i, n)] = in ? src[2 * at(i, j, ld)] : 0.0;
            im[at(j, i, n)] = in ? src[2 * at(i, j, ld) + 1] : 0.0;
        }
    }
}

void expand_real_eigenvectors(const double* V, const double* wi, double* re, double* im,
                              int32_t n) {
    int32_t j = 0;
    while (j < n) {
        // Both comparisons are false for NaN, which makes it a real column. The bound on j + 1
        // keeps the pair from reading past V.
        const bool pair = (wi[j] < 0.0 || wi[j] > 0.0) && j + 1 < n;
        for (int32_t k = 0; k < n; ++k) {
            // One pass fills both conjugate columns, a + ib in column j and a - ib in column j +
            // 1. LAPACK stores the eigenvalue with positive imaginary part first, so the plus sign
            // belongs to column j.
            const double a = V[at(k, j, n)];
            re[at(j, k, n)] = a;
            if (pair) {
                const double b = V[at(k, j + 1, n)];
                im[at(j, k, n)] = b;
                re[at(j + 1, k, n)] = a;
                im[at(j + 1, k, n)] = -b;
            } else {
                im[at(j, k, n)] = 0.0;
            }
        }
        // A pair has already written column j + 1, so it is skipped: wi = {0, 2, -2} takes j
        // through 0, 1 and then 3.
        j += pair ? 2 : 1;
    }
}

}  // namespace mervato
