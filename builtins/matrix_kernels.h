// Dense matrix kernels over plain double arrays: the product, Gaussian elimination with partial
// pivoting, determinants, the matrix exponential and magic squares. They allocate nothing and
// report nothing; the only engine service they reach is the break poll they are given (none:
// they run to the end), and a broken poll leaves their outputs partial. Matrices are stored row
// by row; a complex matrix is its real plane followed by its imaginary plane of the same shape.
#pragma once

#include <cstdint>

#include "engine/work_poll.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Products. C = A·B for the m x k matrix A and the k x n matrix B. Every element is the sum,
// starting at 0 and taken in the order p = 0, 1, ..., k - 1, of A[i][p]·B[p][j]; the loops are
// blocked and vectorised but never reorder one element's sum, so the bits equal those of the
// plain triple loop. C must not overlap A or B.

void matmul_real(int32_t m, int32_t k, int32_t n, const double* A, const double* B, double* C,
                 WorkPoll* poll = nullptr);
/// Complex operands and result, each as two planes: A holds 2mk doubles, B 2kn, C 2mn. Each
/// term is formed as (Are·Bre − Aim·Bim) + i(Are·Bim + Aim·Bre), then added.
void matmul_complex(int32_t m, int32_t k, int32_t n, const double* A, const double* B, double* C,
                    WorkPoll* poll = nullptr);

// ---------------------------------------------------------------------------------------------
// Gaussian elimination with partial pivoting. A (n x n) is destroyed, the solution replaces B,
// perm is caller scratch of n ints. Rows are never exchanged: the permutation lives in perm and
// the final gather goes through A's first row. A pivot candidate wins only when strictly larger
// than the best so far (which starts at -1): the first of equal magnitudes wins, a NaN never.
// Exactly-zero multipliers are skipped. A singular A gives infinite or NaN entries.

/// A·X = B with B n x m; with has_imag, B's imaginary plane (n x m) follows it and is solved too.
void gauss_solve_real(double* A, double* B, int32_t n, int32_t m, int32_t* perm, bool has_imag,
                      WorkPoll* poll = nullptr);
/// A·X = B for a complex A (2n² doubles) and a complex B (2nm doubles).
void gauss_solve_complex(double* A, double* B, int32_t n, int32_t m, int32_t* perm,
                         WorkPoll* poll = nullptr);
/// X·A = B with B m x n (m rows of n): the elimination runs over A's columns.
void gauss_solve_real_cm(double* A, double* B, int32_t n, int32_t m, int32_t* perm,
                         WorkPoll* poll = nullptr);
/// X·A = B for a complex A and a complex B (m x n, two planes).
void gauss_solve_complex_cm(double* A, double* B, int32_t n, int32_t m, int32_t* perm,
                            WorkPoll* poll = nullptr);

/// The determinant of the real n x n matrix A (destroyed): the product of the pivots with the
/// sign of the exchanges; 0 (or NaN) as soon as a pivot is; 1 for n = 0.
void det_real(double* A, double* det, int32_t n, int32_t* perm, WorkPoll* poll = nullptr);
/// The same for the complex matrix given as two separate planes.
void det_complex(double* A_re, double* A_im, double* det_re, double* det_im, int32_t n,
                 int32_t* perm, WorkPoll* poll = nullptr);

// ---------------------------------------------------------------------------------------------
// Matrix exponential by scaling with a power of two, the diagonal Pade approximant of degree 6
// and repeated squaring. Matrices are row-major; a complex one is its real plane followed by its
// imaginary plane. Nothing is reported; work space is the caller's.

/// E (n x n) = exp(A). A is overwritten by A / 2^s. work: n + 2n² doubles (a column buffer whose
/// first n ints also hold the pivots, the power X, the denominator D).
void expm_pade(double* A, int32_t n, double* E, double* work, WorkPoll* poll = nullptr);
/// The same for a complex A (2n² doubles in, 2n² out); work: 2n + 4n² doubles.
void expm_complex(double* A, int32_t n, double* E, double* work, WorkPoll* poll = nullptr);

/// The largest row sum of |A(i, j)|.
double norm_inf_real(const double* A, int32_t n);
/// The largest row sum of the moduli sqrt(re² + im²).
double norm_inf_complex(const double* A_re, const double* A_im, int32_t n);

// ---------------------------------------------------------------------------------------------
// Magic squares.

/// Writes the n x n magic square (stride n) into a; n = 0 writes nothing.
void fill_magic_square(double* a, int32_t n);
/// Writes the odd m x m staircase square at a with the given row stride (stride >= m).
void fill_odd_magic_square(double* a, int32_t m, int32_t stride);

}  // namespace mervato
