// Linear algebra: the public interface of the linalg library. Other folders include only this
// header.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Matrix exponential by scaling with a power of two, the diagonal Pade approximant of degree 6
// and repeated squaring. Matrices are row-major; a complex one is its real plane followed by its
// imaginary plane. Nothing is reported; work space is the caller's.

/// E (n x n) = exp(A). A is overwritten by A / 2^s. work: n + 2n² doubles (a column buffer whose
/// first n ints also hold the pivots, the power X, the denominator D).
void expm_pade(double* A, int32_t n, double* E, double* work);
/// The same for a complex A (2n² doubles in, 2n² out); work: 2n + 4n² doubles.
void expm_complex(double* A, int32_t n, double* E, double* work);

/// The largest row sum of |A(i, j)|.
double norm_inf_real(const double* A, int32_t n);
/// The largest row sum of the moduli sqrt(re² + im²).
double norm_inf_complex(const double* A_re, const double* A_im, int32_t n);

/// Built-in expm(A) of the "!VRK" section: one argument, one result.
int expm(EngineContext* ctx, int nargin, int nargout, void* user);

// ---------------------------------------------------------------------------------------------
// Elementary reflectors H = I - beta·v·v' (real) and I - beta·v·v^H (complex; v as two planes).
// The vector kernels give beta·v^H·v = 2, or v = 0 with beta = 1 (H = I) for a zero x. Matrices
// are row-major; first and last give a half-open range of rows (left) or columns (right).

/// v (k contiguous doubles) and beta with H·x = -sign(x_0)·‖x‖·e_1 (sign(0) = +1); x is read at
/// 0, stride, ..., (k-1)·stride.
void householder_vector_real(const double* x, int k, int stride, double* v, double* beta);
/// The complex reflector: H·x = -(x_0/|x_0|)·‖x‖·e_1 (the phase is 1 when x_0 = 0).
void householder_vector_complex(const double* x_re, const double* x_im, int k, int stride,
                                double* v_re, double* v_im, double* beta);
/// Rows first .. min(rows, last)-1 of A (rows x cols) become H times those rows, in every column;
/// v has min(rows, last) - first entries.
void householder_apply_left_real(double* A, int rows, int cols, const double* v, double beta,
                                 int first, int last);
/// Columns first .. min(cols, last)-1 of A become those columns times H, in every row.
void householder_apply_right_real(double* A, int rows, int cols, const double* v, double beta,
                                  int first, int last);
/// The complex left product H·A on rows first .. min(rows, last)-1.
void householder_apply_left_complex(double* A_re, double* A_im, int rows, int cols,
                                    const double* v_re, const double* v_im, double beta,
                                    int first, int last);
/// The complex right product A·H on columns first .. last-1; last is not capped at cols (callers
/// pass last <= cols).
void householder_apply_right_complex(double* A_re, double* A_im, int rows, int cols,
                                     const double* v_re, const double* v_im, double beta,
                                     int first, int last);

// ---------------------------------------------------------------------------------------------
// The "!lapack" section: the handlers that work through LAPACK and the block of rows that hosts
// copy into their first extension table.

/// Rows of the block: the header "!lapack" and its 21 rows, in their fixed order.
inline constexpr int kLapackSectionRows = 22;
/// The block (no end row).
const ExtensionEntry* lapack_section();

/// lu(A): the packed factors; [L, U] with A = L*U; [L, U, P] with P*A = L*U. A may be m by n.
int lapack_lu(EngineContext* ctx, int nargin, int nargout, void* user);
/// inv(A); an exactly singular A gives a real matrix of +Inf.
int lapack_inv(EngineContext* ctx, int nargin, int nargout, void* user);
/// pinv(A [, tol]), tol relative to the largest singular value.
int lapack_pinv(EngineContext* ctx, int nargin, int nargout, void* user);
/// A\B and B/A: LU for a square A, minimum-norm least squares otherwise.
int lapack_mldivide(EngineContext* ctx, int nargin, int nargout, void* user);
int lapack_mrdivide(EngineContext* ctx, int nargin, int nargout, void* user);
/// det(A) and rcond(A) (the 1-norm estimate); both give 1 for [].
int lapack_det(EngineContext* ctx, int nargin, int nargout, void* user);
int lapack_rcond(EngineContext* ctx, int nargin, int nargout, void* user);

}  // namespace mervato
