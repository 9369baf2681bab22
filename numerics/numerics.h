// Numerical analysis: the public interface of the numerics library. Other folders include only
// this header. The scalar functions are plain functions over doubles; the built-ins are
// handlers of the engine's extension table, called as (context, nargin, nargout, user word)
// with their arguments on the value stack.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "numerics/special_functions.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Scalar functions.

/// Quantiles of the gamma distribution (shape a, scale b) and of the beta distribution by
/// Newton's method on the cdf; NaN with success for parameters outside the domain, false when
/// the iteration does not converge.
bool gamma_quantile(double p, double a, double b, double* x);
bool beta_quantile(double p, double a, double b, double* x);

/// The prime factors of n in ascending order, each repeated by its multiplicity (at most 32
/// stored; out may be null). Returns their count, 0 for n = 1.
int prime_factors(uint32_t n, uint32_t* out);
/// The dilogarithm, integral from 1 to x of ln(t)/(t - 1) dt; NaN for x <= 0.
double diln_eval(double x);

/// Amplitude and Jacobi elliptic functions of u with parameter m in [0, 1] by the descending
/// arithmetic-geometric mean down to tol; scratch holds scratch_count doubles. Each output may
/// be null. False for m outside [0, 1] or when the scratch is exhausted.
bool ellipj_eval(double u, double m, double tol, double* am, double* sn, double* cn, double* dn,
                 double* scratch, int32_t scratch_count);
/// Incomplete elliptic integrals of the first and second kind by the Landen transformation;
/// false when the iteration does not converge.
bool ellipf_eval(double phi, double m, double* F);
bool ellipe_eval(double phi, double m, double* E);
/// Complete elliptic integrals K(m) and E(m) (E may be null); false for m outside [0, 1] or
/// when 100 steps do not reach tol.
bool ellipke_eval(double m, double tol, double* K, double* E);

// ---------------------------------------------------------------------------------------------
// Built-ins. User words select the function of a shared handler.

/// erf (1), erfc (2), erfcx (3), erfinv (11), erfcinv (12), in place.
int erf_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// gamma (1), gammaln (2), factorial (3), in place.
int gamma_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// gammainc(x, a).
int gammainc_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// beta (1), betaln (2).
int beta_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// betainc(x, a, b); the user word is the scalar function it applies (betainc_eval).
int betainc_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// hypot(a, b) over real and imaginary parts; pushes a new array.
int hypot_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// nthroot(x, n), real roots.
int nthroot_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

/// pdf ('p'), cdf ('c') and icdf ('i') of a distribution named by the first argument.
int distribution_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

int nchoosek_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int factor_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int isprime_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// gcd ('d') and lcm ('m').
int gcd_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int diln_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// ellipam ('a') and ellipj ('j').
int jacobi_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// ellipe ('e') and ellipf ('f').
int elliptic_integral_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// [K, E] = ellipke(m [, tol]).
int ellipke_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

// Bit operations: integer, char and logical elements as their own patterns, doubles through
// the low 32 bits of their truncation.
int bitget_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int bitset_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// bitand, bitor and bitxor by their operator character '&', '|' or '^'.
int builtin_bitop(EngineContext* ctx, int nargin, char op);
int bitand_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int bitor_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int bitxor_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int bitcmp_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int bitshift_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// bitall ('&') and bitany ('|') along a dimension.
int bitall_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// graycode ('g') and igraycode ('i'), in place.
int graycode_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

// Calendar dates and Julian dates; the histogram of small non-negative integers.
int cal2julian_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int julian2cal_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int inthist_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

/// The interval [x(i), x(i + 1)] of a monotonic grid of len points that holds q, as i counted
/// from 0 (the last value belongs to the last interval); -1 outside the grid, for NaN and for
/// fewer than two points. A null grid stands for the positions 1, 2, ..., len.
int32_t find_grid_interval(const double* x, int32_t len, double q);
int interpn_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int interp1_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int map2int_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// intmax ('a') and intmin ('i').
int intmax_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

// ---------------------------------------------------------------------------------------------
// Built-ins that evaluate a user function through call-and-resume: each is entered again with
// nargin -1 - (results) when the function has returned, its state lying on the value stack.

/// optimset(...): an option structure of the optimisers.
int optimset_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// [x, fval, exitflag] = fminbnd(fun, x0, options, p1, ...).
int fminbnd_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// fminsearch ('m'), fsolve ('s'), lsqcurvefit ('c'), lsqnonlin ('l') and fmincon ('o').
int simplex_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// x = fzero(fun, x0, options, p1, ...).
int fzero_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// y = quad(fun, a, b, tol, trace, p1, ...).
int quad_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// odeset(...): an option structure of the ODE solvers.
int odeset_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// [t, y, te, ye, ie] = ode45(fun, tspan, y0, options, p1, ...) and ode23; the user word is the
/// tableau of the pair (numerics/rk_tableaux.h).
int ode_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// [O1, ...] = arrayfun(fun, A1, ...): one call per element.
int arrayfun_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// fevalx(fun, A1, ...): one call with the arguments expanded to a common size.
int fevalx_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

/// A numeric scalar argument that may be left out as []: a 1 x 1 double gives its real part, an
/// empty double array the default, a one-element integer, char or logical array its value, an
/// empty one the default; more elements give err::badSize, other values the reader's error.
int get_scalar_or_default(EngineContext* ctx, int depth, double default_value, double* x);

// ---------------------------------------------------------------------------------------------
// Polynomials: coefficients highest power first, a complex row as a real and an imaginary plane.

/// Pushes a 1 x (n+1) row of zeros, complex when im is asked; n + 1 <= 0 gives [].
int push_zero_poly(EngineContext* ctx, int32_t n, double** re, double** im);
/// Adds the product of a (degree na, imaginary part ai or null) and b (nb, bi) to c (ci), which
/// holds na + nb + 1 entries; a degree below 0 adds nothing.
void poly_mul(const double* a, const double* ai, int32_t na, const double* b, const double* bi,
              int32_t nb, double* c, double* ci);
int polyval_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// polyder(a), polyder(a, b) (of the product) and [num, den] = polyder(a, b) (of the quotient).
int polyder_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int polyint_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int roots_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int poly_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

// ---------------------------------------------------------------------------------------------
// Fourier transforms. Results are complex double arrays.

/// Resizes the double array on top along *dim (0-based; negative: the first dimension longer
/// than 1, written back) to n: truncation keeps the first n slices, padding appends zero slices
/// (adding dimensions of 1 up to dim), n <= 0 gives [].
int resize_along_dim(EngineContext* ctx, int* dim, int32_t n);
/// fft(x, n, dim) ('f') and ifft ('i').
int fft_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// fft2 ('2') and ifft2 ('I') over the first two dimensions, fftn ('f') and ifftn ('i') over all.
int fftn_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

// ---------------------------------------------------------------------------------------------
// Computational geometry. Points are the rows of an n x d double matrix (row-major).

/// Doubles of scratch circumsphere needs in d dimensions.
int64_t circumsphere_scratch(int32_t d);
/// Centre (d doubles) and squared radius (radius2 may be null) of the sphere through the d + 1
/// points of X listed in vertices (0-based rows), by least squares through the singular values.
void circumsphere(const double* X, int32_t d, const int32_t* vertices, double* centre,
                  double* radius2, double* scratch);
/// Pushes [x(:) y(:)] of the two double arrays on top (imaginary parts ignored; 20 for unequal
/// element counts, 46 for other classes), removing them unless keep.
int points_from_xy(EngineContext* ctx, bool keep);
/// [T, onhull] = delaunayn(X) and delaunay(x, y).
int delaunayn_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int delaunay_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// [V, C] = voronoin(X) and voronoi(x, y), whose cells run counter-clockwise.
int voronoin_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int voronoi_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int tsearchn_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
int griddatan_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// tsearch ('t') and griddata ('g') over x, y and the query arrays xi, yi.
int tsearch_griddata_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

// ---------------------------------------------------------------------------------------------
// The quaternion type: the rows of its section, told apart by user-data letters. Each reads and
// creates quaternion values of the running TypeTag.

/// quaternion(), quaternion(a), quaternion(s, v), quaternion(x, y, z), quaternion(w, x, y, z).
int quaternion(EngineContext* ctx, int nargin, int nargout, void* user);
int isquaternion(EngineContext* ctx, int nargin, int nargout, void* user);
/// The text form: returned (q2str) or written with a line end (disp, nargout 0).
int q2str(EngineContext* ctx, int nargin, int nargout, void* user);
int quat_double(EngineContext* ctx, int nargin, int nargout, void* user);
/// length ('l'), ndims ('d') and numel ('e').
int quat_length(EngineContext* ctx, int nargin, int nargout, void* user);
int quat_isempty(EngineContext* ctx, int nargin, int nargout, void* user);
int quat_size(EngineContext* ctx, int nargin, int nargout, void* user);
/// The "+dump" hook: source text that rebuilds the quaternion on top, which stays there.
int quat_dump(EngineContext* ctx, void* buffer, int capacity, int* count, void* user);
int quat_plus(EngineContext* ctx, int nargin, int nargout, void* user);
int quat_minus(EngineContext* ctx, int nargin, int nargout, void* user);
int quat_uminus(EngineContext* ctx, int nargin, int nargout, void* user);
int quat_uplus(EngineContext* ctx, int nargin, int nargout, void* user);
/// times ('t'), mtimes ('T'), rdivide ('r'), mrdivide ('R'), ldivide ('l'), mldivide ('L').
int quat_ldivide(EngineContext* ctx, int nargin, int nargout, void* user);
/// power ('p') and mpower ('m').
int quat_mpower(EngineContext* ctx, int nargin, int nargout, void* user);
/// eq ('e') and ne ('n').
int quat_eq(EngineContext* ctx, int nargin, int nargout, void* user);
/// abs ('a'), qnorm ('n') and real ('r') as doubles.
int quat_abs(EngineContext* ctx, int nargin, int nargout, void* user);
/// In place: conj ('c'), cos ('C'), exp ('e'), log ('l'), qimag ('i'), qinv ('v'), sign ('s'),
/// sin ('S'), sqrt ('q').
int quat_conj(EngineContext* ctx, int nargin, int nargout, void* user);
int rpy2q(EngineContext* ctx, int nargin, int nargout, void* user);
int q2rpy(EngineContext* ctx, int nargin, int nargout, void* user);
int q2mat(EngineContext* ctx, int nargin, int nargout, void* user);
int qslerp(EngineContext* ctx, int nargin, int nargout, void* user);
/// The array methods applied plane by plane, by letter: ctranspose 'T', transpose 't', reshape
/// 'r', squeeze 's', permute 'p', ipermute 'P', flipdim 'F', flipud 'f', fliplr 'g', rot90 '9',
/// repmat 'R', sum 'u', mean 'm', cumsum 'U', diff 'd'.
int quat_ctranspose(EngineContext* ctx, int nargin, int nargout, void* user);
/// cat ('c'), horzcat ('h') and vertcat ('v') of quaternions and doubles.
int quat_cat(EngineContext* ctx, int nargin, int nargout, void* user);
int quat_subsref(EngineContext* ctx, int nargin, int nargout, void* user);
int quat_subsasgn(EngineContext* ctx, int nargin, int nargout, void* user);
/// beginning ('b') and end ('e') inside index expressions.
int quat_beginning(EngineContext* ctx, int nargin, int nargout, void* user);
/// The 64 words of the plane-by-plane indexed assignment that quat_subsasgn runs as a block.
const CodeWord* quat_paren_assign_code();

}  // namespace mervato
