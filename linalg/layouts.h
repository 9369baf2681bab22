// Converters between the engine's matrix layout and LAPACK's. Engine matrices are row-major
// (element (i, j) of an m-by-n matrix at i*n + j), a complex one as a real and an imaginary
// plane. LAPACK arrays are column-major with a leading dimension ld >= m (element (i, j) at
// i + ld*j), a complex one as interleaved (real, imaginary) pairs. m by n is the engine
// matrix's shape unless said otherwise. A null imaginary source reads as zeros; a null
// imaginary destination takes nothing. The _ld variants leave rows m .. ld-1 of each column as
// they were. Sources and destinations never overlap; nothing allocates or fails.
//
// A row-major m-by-n matrix read column-major with ld = n is its n-by-m transpose: the
// _transposed converters copy element k to element k and so hand LAPACK the transpose (with
// _conj_, the conjugate transpose) without reordering.
#pragma once

#include <cstdint>

namespace mervato {

// Engine to LAPACK.
void copy_rowmajor_to_colmajor(const double* src, double* dst, int32_t m, int32_t n);
void copy_rowmajor_to_colmajor_ld(const double* src, double* dst, int32_t ld, int32_t m, int32_t n);
void copy_rowmajor_as_transposed(const double* src, double* dst, int32_t m, int32_t n);
/// dst[j + ld*i] = src(i, j): the n-by-m transpose with leading dimension ld.
void copy_rowmajor_as_transposed_ld(const double* src, double* dst, int32_t ld, int32_t m,
                                    int32_t n);
void copy_split_to_interleaved_colmajor(const double* re, const double* im, double* dst, int32_t m,
                                        int32_t n);
void copy_split_to_interleaved_colmajor_ld(const double* re, const double* im, double* dst,
                                           int32_t ld, int32_t m, int32_t n);
void copy_split_to_interleaved_transposed(const double* re, const double* im, double* dst,
                                          int32_t m, int32_t n);
void copy_split_to_interleaved_conj_transposed(const double* re, const double* im, double* dst,
                                               int32_t m, int32_t n);
/// The conjugate transpose (n by m) with leading dimension ld.
void copy_split_to_interleaved_conj_transposed_ld(const double* re, const double* im, double* dst,
                                                  int32_t ld, int32_t m, int32_t n);

// LAPACK to engine.
void copy_colmajor_to_rowmajor(const double* src, double* dst, int32_t m, int32_t n);
void copy_colmajor_to_rowmajor_ld(const double* src, int32_t ld, double* dst, int32_t m, int32_t n);
void copy_colmajor_as_transposed(const double* src, double* dst, int32_t m, int32_t n);
/// dst[i + m*j] = src[i + ld*j] for i < m, j < n: the m-by-n block packed, which the engine
/// reads as its n-by-m transpose.
void copy_colmajor_as_transposed_ld(const double* src, int32_t ld, double* dst, int32_t m,
                                    int32_t n);
void copy_interleaved_colmajor_to_split(const double* src, double* re, double* im, int32_t m,
                                        int32_t n);
void copy_interleaved_colmajor_to_split_ld(const double* src, int32_t ld, double* re, double* im,
                                           int32_t m, int32_t n);
void copy_interleaved_to_split_transposed(const double* src, double* re, double* im, int32_t m,
                                          int32_t n);
void copy_interleaved_to_split_conj_transposed(const double* src, double* re, double* im, int32_t m,
                                               int32_t n);
void copy_interleaved_to_split_conj_transposed_ld(const double* src, int32_t ld, double* re,
                                                  double* im, int32_t m, int32_t n);

// Built matrices (engine layout unless said otherwise).
/// dst = m-by-n zeros with dst(j, j) = values[j] for j < min(m, n).
void make_diagonal_real(const double* values, double* dst, int32_t m, int32_t n);
/// The same with interleaved complex values into two planes.
void make_diagonal_complex(const double* values, double* re, double* im, int32_t m, int32_t n);
/// The column-major n-by-n identity (ld = n).
void fill_identity_real(double* dst, int32_t n);
void fill_identity_complex(double* dst, int32_t n);
/// m*n doubles set to +Inf.
void fill_plus_inf(double* dst, int32_t m, int32_t n);

// Triangles of column-major factors (source ld = m) into engine matrices.
/// m-by-k lower trapezoid with the diagonal (k = min(m, n) of the factored m-by-n array; source
/// ld = m): zeros above the diagonal.
void copy_lower_triangle(const double* src, double* dst, int32_t m, int32_t k);
void copy_lower_triangle_complex(const double* src, double* re, double* im, int32_t m, int32_t k);
/// As copy_lower_triangle, row i stored as row perm[i] of dst (perm holds m entries).
void copy_lower_triangle_permuted(const double* src, double* dst, int32_t m, int32_t k,
                                  const int32_t* perm);
void copy_lower_triangle_permuted_complex(const double* src, double* re, double* im, int32_t m,
                                          int32_t k, const int32_t* perm);
/// Row i < m: zeros in columns 0 .. i-1, src(i, j) in columns i .. n-1.
void copy_upper_triangle(const double* src, double* dst, int32_t m, int32_t n);
void copy_upper_triangle_ld(const double* src, int32_t ld, double* dst, int32_t m, int32_t n);
void copy_upper_triangle_complex(const double* src, double* re, double* im, int32_t m, int32_t n);
void copy_upper_triangle_complex_ld(const double* src, int32_t ld, double* re, double* im,
                                    int32_t m, int32_t n);

/// The real eigenvector matrix V (n by n, column-major) of a real eigenvalue driver, with the
/// imaginary parts wi of the eigenvalues, to a complex engine matrix: a column j with wi[j]
/// non-zero (NaN counts as zero) and a column after it pairs with column j + 1 as
/// V(:,j) ± i V(:,j+1); a non-zero wi in the last column is taken as a real column.
void expand_real_eigenvectors(const double* V, const double* wi, double* re, double* im, int32_t n);

}  // namespace mervato
