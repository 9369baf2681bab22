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

// ---------------------------------------------------------------------------------------------
// Fourier transform and linear programming. Kernels work in the caller's space and never
// allocate.

/// One level of the transform's factor stack.
struct FftFrame {
    int32_t offset;  // element 0 of the current sub-transform
    int32_t length;
    int32_t count;   // sub-transforms of this level
    int32_t stride;  // between the elements of one sub-transform
    int32_t step;    // added to offset after each sub-transform
    int32_t done;
};
/// Frames a length needs: 1 + log3(n) in integers.
int32_t fft_frame_count(int32_t n);
/// Doubles of workspace for length n: the twiddle table (2n) and the frames.
int64_t fft_work_size(int32_t n);
/// DFT of count vectors of length n; element k of vector v at v*vstride + k*stride in input and
/// output alike. Forward Y(k) = sum x(j) e^(-2 pi i jk/n), inverse with + and 1/n. x_im null:
/// real input (count even, or n even). The input planes may be overwritten. Returns 0, 1 when
/// ctx's abort poll answered true after a combination step, 2 when work is too small (nothing
/// touched).
int fft_mixed_radix(double* x_re, double* x_im, int32_t n, int32_t stride, int32_t count,
                    int32_t vstride, double* y_re, double* y_im, bool inverse, double* work,
                    int64_t work_size, EngineContext* ctx);
/// Complex transform of length n (a power of two); input elements from input_length on count
/// as 0. x and y must not overlap.
void fft_radix2(const double* x_re, const double* x_im, int32_t input_length, int32_t in_stride,
                double* y_re, double* y_im, int32_t n, int32_t out_stride, bool inverse);

/// Doubles of scratch linprog_kernel needs for m constraints and n variables.
int64_t linprog_work_size(int32_t m, int32_t n);
/// Minimises c x subject to A x <= b (A m x n, row-major) and the bounds xlb (n_lb entries) and
/// xub (n_ub entries; missing entries and infinities are no bound). x: the optimum, +Inf
/// everywhere when unbounded, NaN everywhere when infeasible. 0 when the iterations ran out.
uint8_t linprog_kernel(const double* A, const double* b, const double* c, int32_t m, int32_t n,
                       const double* xlb, int32_t n_lb, const double* xub, int32_t n_ub, double* x,
                       double* work);
/// Maximises c x subject to A x <= b and x >= 0 except where is_free[j] is set, by the two-phase
/// revised simplex method. A (m x n, row-major) and b are changed. work: m*m + m doubles and
/// 4m + n ints. 0 when the iterations ran out.
uint8_t simplex_solve(double* A, double* b, const double* c, const uint8_t* is_free, int32_t m,
                      int32_t n, double* x, double* work);
/// One step: 0 pivot made, 1 optimal, 2 pivot made with a step <= 0, 3 unbounded. c null:
/// phase-1 costs (-1 for the artificial variables, 0 otherwise).
int simplex_iteration(const double* A, const double* b, const double* c, const uint8_t* is_free,
                      const int32_t* s, int32_t m, int32_t n, int32_t artificials, int32_t* basis,
                      int32_t* nonbasic, double* Binv, double* temp);
/// Brings the variable at nonbasic position q into the basis at row r, updating Binv.
void simplex_pivot(const double* A, const int32_t* s, int32_t m, int32_t n, int32_t q, int32_t r,
                   int32_t* basis, int32_t* nonbasic, double* Binv, double* temp);
/// The perturbation of degenerate steps: k x 1664525 + 1013904223 in 32-bit wrapping arithmetic.
int32_t simplex_perturbation(int64_t k);
/// Built-in linprog(c, A, b [, xlb [, xub]]) of the "!VRK" section: an n x 1 column.
int linprog(EngineContext* ctx, int nargin, int nargout, void* user);

}  // namespace mervato
