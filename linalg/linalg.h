// Linear algebra: the public interface of the linalg library. Other folders include only this
// header. A kernel given a break poll stops once it breaks, its outputs partial (one that
// answers whether it converged answers false).
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// The matrix exponential (its kernel, expm_pade and expm_complex, is in builtins/matrix_kernels.h).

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
// Hessenberg and Schur forms. Square matrices, row-major; a complex one as two planes. Q, when
// given, receives the accumulated orthogonal (unitary) factor: A = Q·H·Q' and A = Q·T·Q'.

/// A becomes upper Hessenberg (entries below the first subdiagonal exactly 0). work: n doubles.
void hessenberg_real(double* A, int n, double* Q, double* work, WorkPoll* poll = nullptr);
/// The complex reduction; Q_im is used when Q_re is given. work: 2n doubles.
void hessenberg_complex(double* A_re, double* A_im, int n, double* Q_re, double* Q_im,
                        double* work, WorkPoll* poll = nullptr);

/// Real Schur form: A becomes quasi-upper triangular with 1-by-1 blocks and 2-by-2 blocks of
/// complex pairs (*complex_pairs = 1 when one remains). false when 100n iterations do not
/// suffice (A and Q then hold the partly reduced form). work: n doubles.
bool schur_real(double* A, int n, double* Q, uint8_t* complex_pairs, double* work,
                WorkPoll* poll = nullptr);
/// One double-shift step on rows and columns top .. n-1-k with the exceptional value x.
void francis_step_real(double* A, int n, int top, int k, double x, double* Q);
/// A real Schur form and its real vectors become a complex triangular form and complex vectors;
/// the imaginary planes are outputs only.
void schur_real_to_complex(double* T_re, double* T_im, double* Q_re, double* Q_im, int n);
/// Complex Schur form: A becomes upper triangular up to subdiagonal entries below 2000 eps of
/// their neighbouring diagonal. false after 100n iterations. work: 2n doubles.
bool schur_complex(double* A_re, double* A_im, int n, double* Q_re, double* Q_im, double* work,
                   WorkPoll* poll = nullptr);
void francis_step_complex(double* A_re, double* A_im, int n, int top, int k, double x,
                          double* Q_re, double* Q_im);

// ---------------------------------------------------------------------------------------------
// Functions of a matrix through its complex Schur form A = Q T Q^H (row-major, split planes).

/// On entry F holds f(T(i,i)) on its diagonal and zeros elsewhere; on return F = Q f(T) Q^H,
/// the rest of f(T) from the Parlett recurrence (an entry whose eigenvalues coincide stays 0).
/// T is destroyed (it holds Q f(T) in between). The flag, when given, is 1 when the imaginary
/// part of the result is significant; the estimate, when given, is the relative error bound in
/// [eps, 1] (0 for n = 0). Returns true.
bool triangular_matrix_function(double* T_re, double* T_im, const double* Q_re,
                                const double* Q_im, int n, double* F_re, double* F_im,
                                uint8_t* complex_flag, double* estimate);
/// The same for the principal square root (F's diagonal the square roots of T's): the upper
/// triangle from F(j,k) (F(j,j) + F(k,k)) = T(j,k) - sum F(j,m) F(m,k), which needs no
/// separation of the eigenvalues (0 where F(j,j) + F(k,k) = 0).
bool triangular_matrix_sqrt(double* T_re, double* T_im, const double* Q_re, const double* Q_im,
                            int n, double* F_re, double* F_im, uint8_t* complex_flag,
                            double* estimate);
/// sqrtm (user data 's'), logm ('l') and funm(A, f) ('f') of the "!VRK" section, [F, est].
int matrix_function_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

// ---------------------------------------------------------------------------------------------
// Balancing and eigenvalues.

/// B = D^-1·A·D in place with D = diag(scale), every scale a power of two strictly between
/// 2^-49 and 2^49. A_im may be null.
void balance_matrix(double* A_re, double* A_im, int n, double* scale);
/// Eigenvalues d of the symmetric matrix given by A's diagonal and strict upper triangle (which
/// is destroyed; nothing below the diagonal is read), eigenvectors as the columns of V when V is
/// given. Stops after 50 sweeps. work: 2n doubles.
void eig_symmetric_jacobi(double* A, int n, double* d, double* V, double* work,
                          WorkPoll* poll = nullptr);
/// Eigenvalues (wr, wi) of a general real A (destroyed); a complex pair positive imaginary part
/// first. false when the iteration budget runs out. work: n ints.
bool eig_general_real(double* A, int n, int* work, double* wr, double* wi,
                      WorkPoll* poll = nullptr);
/// Upper Hessenberg form by stabilised elimination; the multipliers stay below the subdiagonal
/// and pivots[i] (i = 1 .. n-2) receives the row chosen at step i.
void hessenberg_by_elimination(double* A, int n, int* pivots, WorkPoll* poll = nullptr);
/// Eigenvalues of the Hessenberg part of H (destroyed) by the shifted double-step QR iteration
/// with one budget of 30n iterations; false when it runs out.
bool hessenberg_qr_eigenvalues(double* H, int n, double tolerance, double* wr, double* wi,
                               WorkPoll* poll = nullptr);

// ---------------------------------------------------------------------------------------------
// Polynomials: coefficients highest power first (degree n: n+1 of them); roots and complex
// coefficients as a real and an imaginary array.

/// c (n+1) = prod(x - r_i).
void poly_from_real_roots(const double* r, int n, double* c);
/// The complex expansion; 1 when the roots pair up by their imaginary parts (-im_j == im_i, NaN
/// never pairs). The first n bytes of cre mark partners first, so cre must not overlap the roots.
uint8_t poly_from_complex_roots(const double* re, const double* im, int n, double* cre,
                                double* cim);
/// det(xI - A) of a real A (destroyed) through its eigenvalues; returns the pairing flag.
/// work: 4n+1 doubles (n ints, the eigenvalues' two planes, the discarded imaginary part).
uint8_t charpoly_matrix(double* A, int n, double* c, double* work);
/// det(xI - A) of a complex A (both planes destroyed) by similarity reduction to companion
/// form; a zero pivot column splits the matrix into blocks whose polynomials are multiplied.
/// order: n ints.
void charpoly_complex_matrix(double* A_re, double* A_im, int n, double* cre, double* cim,
                             int* order);

/// What a root finder reports.
enum RootsOutcome : uint8_t {
    kRootsReal = 0,          ///< every root is real
    kRootsComplex = 1,       ///< a complex root or pair (or a NaN imaginary part) among them
    kRootsNotConverged = 2,  ///< a root could not be found; the roots are not valid
};

/// Roots by Laguerre's iteration with deflation: zero roots last, iterated ones from the end
/// forwards, the last one or two in closed form at 0 (and 1). p (leading coefficient nonzero)
/// is normalised and deflated in place. Returns a RootsOutcome.
uint8_t poly_roots_laguerre(double* p, int n, double* re, double* im);
/// One root from (x, y): y < 0 marks a real start and a real result x; y >= 0 the pair x ± jy.
/// 1 when converged within 200 steps.
uint8_t laguerre_root(const double* p, int n, double* x, double* y, double tolerance);
/// Roots as the eigenvalues of the companion matrix, with the iteration as the fallback.
/// work: n·n + n doubles. Returns a RootsOutcome.
uint8_t poly_roots_real(double* p, int n, double* re, double* im, double* work);
/// Roots of a complex polynomial from the complex Schur form of its companion matrix, with the
/// complex iteration as the fallback. work: 2n·n + 2n doubles. Returns a RootsOutcome.
uint8_t poly_roots_complex(double* pre, double* pim, int n, double* re, double* im,
                           double* work);
/// The complex fallback (destroys pre and pim). Returns a RootsOutcome.
uint8_t poly_roots_complex_laguerre(double* pre, double* pim, int n, double* re, double* im);
/// One root of a complex polynomial from x + jy; 1 when converged within 200 steps.
uint8_t laguerre_root_complex(const double* pre, const double* pim, int n, double* x, double* y,
                              double tolerance);

// ---------------------------------------------------------------------------------------------
// Built-ins of the "!VRK" section over these kernels.

/// [v, beta] = householder(x).
int householder_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// householderapply(A, v, beta [, side]).
int householderapply_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// H = hess(A); [P, H] = hess(A).
int hess_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// T = schur(A [, "r" | "c"]); [U, T] = schur(...).
int schur_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// B = balance(A); [T, B] = balance(A).
int balance_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// e = eig(A); [V, D] = eig(A).
int eig_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

// ---------------------------------------------------------------------------------------------
// Factorisations. Row-major matrices factorised in place; a complex matrix is two planes.

/// A (m x n) becomes R of A = Q·R, every entry below the diagonal exactly 0, R(s, s) = -sign(a)
/// times the column norm at step s. Q (m x m) when not null. Column pivoting (A·E = Q·R) exactly
/// when perm (n ints: perm[j] = the input column now at j) is given. work: m + n doubles.
void qr_real(double* A, int32_t m, int32_t n, double* Q, int32_t* perm, double* work,
             WorkPoll* poll = nullptr);
/// The same on split planes; Q_im is used with Q_re. work: 2m + n doubles.
void qr_complex(double* A_re, double* A_im, int32_t m, int32_t n, double* Q_re, double* Q_im,
                int32_t* perm, double* work, WorkPoll* poll = nullptr);
/// Gaussian elimination with partial pivoting (the first largest modulus wins): U on and above
/// the diagonal, the multipliers below; row i of the result is row order[i] of A. A zero pivot
/// column is skipped.
void lu_factor_real(double* A, int32_t m, int32_t n, int32_t* order, WorkPoll* poll = nullptr);
void lu_factor_complex(double* A_re, double* A_im, int32_t m, int32_t n, int32_t* order,
                       WorkPoll* poll = nullptr);
/// a (n x n) becomes the upper R with R'·R = A, read from the diagonal and upper triangle;
/// false (a partly overwritten) when A is not positive definite, a NaN pivot included.
bool cholesky_real(double* a, int32_t n, WorkPoll* poll = nullptr);
/// R^H·R = A for a Hermitian A given by its upper triangle; the imaginary diagonal is ignored.
bool cholesky_complex(double* re, double* im, int32_t n, WorkPoll* poll = nullptr);

// ---------------------------------------------------------------------------------------------
// Singular values. Values come in decreasing order; for m < n the last n - m are 0.

/// sqrt(a² + b²) without destructive overflow or underflow.
double safe_hypot(double a, double b);
/// a (m x n) becomes U (m x n), w gets the n values and v, when given, V (n x n) with
/// A = U·diag(w)·V'. scratch: n doubles, plus n ints after them when v is given. Values that
/// have not settled after 30 passes are taken as they are.
void svd_real(double* a, int32_t m, int32_t n, double* w, double* v, double* scratch,
              WorkPoll* poll = nullptr);
/// The n singular values of a complex m x n matrix, which is left unchanged.
/// scratch: 4mn + 5n + 1 doubles.
void svd_values_complex(const double* re, const double* im, int32_t m, int32_t n, double* s,
                        double* scratch);
/// The complex decomposition A = U·diag(s)·V^H: U (m x ucols) gets the first ucols left vectors,
/// V (n x vcols) the first vcols right vectors; a null u_re or v_re skips that factor. When U is
/// asked of a matrix with m >= n, ucols is at least n. s gets n values. The matrix is destroyed.
/// scratch: 5n doubles, plus when m < n 2n² (the padded matrix) and 2n² more when U is asked,
/// plus 2n² when 0 < vcols < n. False when the iteration does not converge.
bool svd_complex(double* re, double* im, int32_t m, int32_t n, double* s, double* u_re,
                 double* u_im, int32_t ucols, double* v_re, double* v_im, int32_t vcols,
                 double* scratch);

// Built-ins of the "!VRK" section over these kernels.
int qr_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int lu_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int chol_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// svd(A), [U, S, V] = svd(A [, full]). Called directly with nargin 1 and nargout 3 it replaces
/// the top matrix by U (top), S and V (deepest).
int svd_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int rank_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int cond_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int pinv_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int orth_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int null_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int norm_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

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
/// svd(A [, economy]): the singular values, [U, S] or [U, S, V].
int lapack_svd(EngineContext* ctx, int nargin, int nargout, void* user);
/// cond(A) (user data 'c') and rank(A [, tol]) ('r').
int lapack_cond(EngineContext* ctx, int nargin, int nargout, void* user);
int lapack_orth(EngineContext* ctx, int nargin, int nargout, void* user);
int lapack_null(EngineContext* ctx, int nargin, int nargout, void* user);
/// qr(A [, economy]): the packed factors, [Q, R] or [Q, R, E].
int lapack_qr(EngineContext* ctx, int nargin, int nargout, void* user);
int lapack_chol(EngineContext* ctx, int nargin, int nargout, void* user);
/// eig(A), eig(A, B), [V, D] = eig(...).
int lapack_eig(EngineContext* ctx, int nargin, int nargout, void* user);
int lapack_schur(EngineContext* ctx, int nargin, int nargout, void* user);
/// [AA, BB, Q, Z] = qz(A, B) with A = Q*AA*Z and B = Q*BB*Z.
int lapack_qz(EngineContext* ctx, int nargin, int nargout, void* user);
int lapack_hess(EngineContext* ctx, int nargin, int nargout, void* user);
int lapack_balance(EngineContext* ctx, int nargin, int nargout, void* user);
/// logm(A) (user data 'l') and sqrtm(A) ('s'), [X, e] with the error estimate.
int lapack_logm(EngineContext* ctx, int nargin, int nargout, void* user);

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
/// Doubles of workspace for length n: the twiddle table (2n) and the frames, or for a length
/// with a factor above 128 those of the chirp transform (14n to 26n doubles); an even
/// n also covers the transform at n/2 that real input of an odd count needs.
int64_t fft_work_size(int32_t n);
/// DFT of count vectors of length n; element k of vector v at v*vstride + k*stride in input and
/// output alike. Forward Y(k) = sum x(j) e^(-2 pi i jk/n), inverse with + and 1/n. x_im null:
/// real input (count even, or n even). The input planes may be overwritten. O(n log n) for
/// every n: factors up to 128 are combined directly, a length with a larger one goes through
/// power-of-two transforms as a convolution with a chirp. Returns 0, 1 when ctx's abort poll
/// answered true after a combination step (a chirp transform: after a vector), 2 when work is
/// too small (nothing touched). One real vector of even length and stride 1 may have the input
/// as its output's real plane; the workspace then needs n more doubles. Complex input may be
/// its own output when fft_runs_over_input answers true.
int fft_mixed_radix(double* x_re, double* x_im, int32_t n, int32_t stride, int32_t count,
                    int32_t vstride, double* y_re, double* y_im, bool inverse, double* work,
                    int64_t work_size, EngineContext* ctx);
/// Whether fft_mixed_radix of complex input with these n, stride and count may write its output
/// over its input: a length through the chirp transform, or one vector of a power of two from
/// 256 on, stride 1.
bool fft_runs_over_input(int32_t n, int32_t stride, int32_t count);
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

// ---------------------------------------------------------------------------------------------
// Sylvester, Lyapunov and Riccati equations. Real row-major matrices.

/// Doubles of workspace sylvester_solve needs for A m x m and B n x n.
int64_t sylvester_work_size(int32_t m, int32_t n);
/// A X + X B + C = 0 (A m x m, B n x n, C m x n); with B null, A X + X A' + C = 0 (n = m). X
/// replaces C; A and B are destroyed. false when a real Schur iteration fails. A singular block
/// (A and -B sharing an eigenvalue) gives non-finite values without a report.
bool sylvester_solve(double* A, int32_t m, double* B, int32_t n, double* C, double* work);
/// A X A' - X + C = 0 through the Cayley transform; X replaces C, A is destroyed.
/// work: sylvester_work_size(n, n) doubles.
bool dlyap_solve(double* A, int32_t n, double* C, double* work);
/// lyap(A, C), lyap(A, B, C) and dlyap(A, C) of the "!VRK" section.
int lyap(EngineContext* ctx, int nargin, int nargout, void* user);
int dlyap(EngineContext* ctx, int nargin, int nargout, void* user);
/// [X, L, K] = care(A, B, Q [, R [, S]]) or care(A, G, Q, logical) (user data 'c'), and
/// [X, L, K] = dare(A, B, Q [, R]) (user data 'd').
int riccati(EngineContext* ctx, int nargin, int nargout, void* user);

}  // namespace mervato
