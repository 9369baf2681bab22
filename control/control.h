// Control design: the public interface of the control library. Other folders include only this
// header. Kernels are plain functions over caller arrays (row-major matrices, polynomials
// highest power first, complex values as two planes) that work in the areas their callers pass
// and never allocate; the built-ins are handlers of the engine's extension table.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace mervato {

// ---------------------------------------------------------------------------------------------
// Transfer-function evaluation and default scales.

/// num(s)/den(s) at s = x + jy (num of degree m, den of degree n) by Horner and a scaled
/// division that never forms |den|^2. At a zero of den: (num/0, 0) for a real num value
/// (an infinity, or NaN for 0/0), (NaN, NaN) otherwise.
void eval_rational_tf_at(const double* num, int m, const double* den, int n, double x, double y,
                         double* re, double* im);
/// num(s)/den(s) at s = jw, accurate at every w: beyond |w| = 1 through the reversed
/// polynomials in 1/s, which neither overflow nor cancel at large w (m <= n there).
void eval_tf_on_imaginary_axis(const double* num, int m, const double* den, int n, double w,
                               double* re, double* im);
/// Default frequency range (wmin, wmax) from the roots of den; (1, 10) for degree 0 or when the
/// roots do not converge. logarithmic: the axis is logarithmic. work: 3n + 1 doubles.
void freq_range_from_tf(const double* den, int n, uint8_t logarithmic, double* work,
                        double* wmin, double* wmax);
/// The same from the eigenvalues of A (n x n). work: n*n + 3n doubles.
void freq_range_from_ss(const double* A, int n, uint8_t logarithmic, double* work, double* wmin,
                        double* wmax);
/// Default time horizon: the sum of 10/|p| over the poles farther than 1e-3 from the origin,
/// capped at 1e6; 10 for degree 0 or when the roots do not converge. work: 3n + 1 doubles.
void time_horizon_from_poles(const double* den, int n, double* work, double* T);
/// The same for a discrete-time den, each pole z mapped to ln(z)/Ts first.
void time_horizon_from_poles_discrete(const double* den, int n, double Ts, double* work,
                                      double* T);
/// The same from the eigenvalues of A. work: n*n + 3n doubles.
void time_horizon_from_ss(const double* A, int n, double* work, double* T);
void time_horizon_from_ss_discrete(const double* A, int n, double Ts, double* work, double* T);

// ---------------------------------------------------------------------------------------------
// State-space frequency response G(s) = C (sI - A)^-1 B + D at s = x + jy.

/// One input: B holds n values, D (or null for zero) p values; out re[p], im[p].
/// work: 2n*n + 2n*p + n doubles.
void ss_freq_response(const double* A, const double* B, const double* C, const double* D, int n,
                      int p, double x, double y, double* re, double* im, double* work);
/// Doubles of work ss_freq_response_multi needs.
int64_t ss_freq_response_multi_work(int n, int m, int p);
/// The m singular values of the p x m matrix G(s) (B n x m, C p x n, D p x m or null). Returns 0.
int ss_freq_response_multi(const double* A, const double* B, const double* C, const double* D,
                           int n, int m, int p, double x, double y, double* sv, double* work);

// ---------------------------------------------------------------------------------------------
// Model conversions.

/// (c z + d)^n num(s) and (c z + d)^n den(s) with s = (a z + b)/(c z + d), both of degree n
/// (m <= n). With normalise, both are divided by den2[0] unless it is 0. work: n + 1 doubles;
/// it may be den itself. Returns 0.
int bilinear_substitute(const double* num, int m, const double* den, int n, double a, double b,
                        double c, double d, uint8_t normalise, double* num2, double* den2,
                        double* work);
/// Controllable companion form of rows numerators (m + 1 coefficients each, m <= n) over den.
void tf2ss_kernel(const double* num, int m, int rows, const double* den, int n, double* A,
                  double* B, double* C, double* D);
/// Numerators (p rows of n + 1 coefficients with D, of n without) and den (n + 1) of input
/// column j of (A, B, C, D); B and D have cols columns. work: n*(n + 4) + 1 doubles. Returns the
/// pairing flag of A's characteristic polynomial.
uint8_t ss2tf_kernel(const double* A, const double* B, const double* C, const double* D, int j,
                     int n, int cols, int p, double* work, double* num, double* den);
/// A cascade of first- and second-order sections realising k prod(s - z)/prod(s - p)
/// (nz <= np); A ends block upper triangular. The zero and pole arrays are reordered. Returns 0
/// when a complex zero or pole has no exactly conjugate partner.
uint8_t zp2ss_kernel(double* z_re, double* z_im, int nz, double* p_re, double* p_im, int np,
                     double k, double* A, double* B, double* C, double* D);

// ---------------------------------------------------------------------------------------------
// Continuous to discrete time.

/// Doubles of work the kernels below need.
int64_t tf_c2d_zoh_work(int n);
int64_t ss_c2d_zoh_work(int n, int m);
int64_t ss_c2d_foh_work(int n, int m);
int64_t tf_c2d_foh_work(int n);
int64_t tf_c2d_matched_work(int m, int n);

/// Zero-order hold of num/den (m <= n): dend (n + 1, monic); numd (n + 1 when m = n, else n)
/// unless null. Returns 0.
int tf_c2d_zoh(const double* num, int m, const double* den, int n, double Ts, double* numd,
               double* dend, double* work);
/// Ad (n x n), Bd (n x m) of the zero-order hold.
void ss_c2d_zoh(const double* A, const double* B, int n, int m, double Ts, double* Ad, double* Bd,
                double* work);
/// First-order hold: the discrete model is (Ad, Bd, C, Dd). With x0, x0 -= G2 u0.
void ss_c2d_foh(const double* A, const double* B, const double* C, const double* D, int n, int m,
                int p, double Ts, double* Ad, double* Bd, double* Dd, double* work, double* x0,
                const double* u0);
/// First-order hold of num/den (m <= n): numd and dend of n + 1 coefficients. Returns the
/// pairing flag of the discrete characteristic polynomial.
uint8_t tf_c2d_foh(const double* num, int m, const double* den, int n, double Ts, double* numd,
                   double* dend, double* work);

/// What matched_poly reports beside the pairing flag 0 or 1.
inline constexpr uint8_t kMatchedNotConverged = 2;
/// c (d + e + 1) = prod(z - e^(Ts r)) over the roots r of p (degree d) times (z + 1)^e.
/// work: 3u + 1 + u*u + u doubles with u >= d + e and u >= d. Returns the pairing flag, or
/// kMatchedNotConverged (c unchanged) when the roots were not found.
uint8_t matched_poly(const double* p, int d, int e, double Ts, double* c, double* work);
/// Matched poles and zeros, gain matched at zero frequency: dend (n + 1), numd (n when m < n,
/// else m + 1) unless null. false when a root computation did not converge.
bool tf_c2d_matched(const double* num, int m, const double* den, int n, double Ts, double* numd,
                    double* dend, double* work);

/// y[k], k = first .. last, of b(z)/a(z) from rest (a monic of degree n, b of degree nb <= n,
/// highest power first) driven by a unit step (pulse 0) or a unit pulse at k = 0 (pulse 1):
/// y[k] = u[k] - sum over j = 1 .. n of a[j] y[k - j], the input entering n - nb samples late.
/// The samples land at w[n .. n + last - first]; w holds n + last - first + 1 doubles, its
/// first n the earlier samples the recurrence reads.
void rational_response_samples(const double* b, int nb, const double* a, int n, uint8_t pulse,
                               int64_t first, int64_t last, double* w);

// ---------------------------------------------------------------------------------------------
// Linear simulation kernels. Input sample k is applied at time k dt; the model runs from rest
// (or x0) at time 0 and the points before the range t0 are dropped. Each answers 0, or 10001
// when its room cannot hold what it writes (nothing useful is written then).

/// The discrete transfer function num/den (highest power first, num_degree <= den_degree)
/// driven by u[0 .. nu-1], written at list[*pos]: the point count, the times (each raised by
/// the delay), the values; *pos advances past them. Points before time 0 and the relative
/// degree are 0; with stairs every point (t, y) becomes (t, y), (t + dt, y). A dt that is not
/// positive writes an empty curve (count 0).
int simulate_tf_samples(const double* num, int32_t num_degree, const double* den,
                        int32_t den_degree, const double* u, int32_t nu, double dt, double t0,
                        double t1, double delay, uint8_t stairs, double* list, int32_t capacity,
                        int32_t* pos);
/// The discrete model x' = Ad x + Bd u, y = c x + Dd u (row-major; Dd may be null) driven by u
/// (nu rows of m values) from x0 (or rest), written at out: *count times, then *count values of
/// each of the p outputs. The state takes the last 2n doubles of room. 109 when the steps
/// before the range exceed a million.
int simulate_ss_samples(const double* Ad, const double* Bd, const double* c, const double* Dd,
                        int32_t n, int32_t m, int32_t p, const double* u, int32_t nu, double dt,
                        double t0, double t1, double delay, const double* x0, uint8_t stairs,
                        double* out, int64_t room, int32_t* count);
/// data holds na abscissas (ascending) followed by nc arrays of na values; it becomes the nt
/// requested times followed by the nc arrays interpolated at them: 0 before the first
/// abscissa, the last values at the last abscissa, and past it the last values computed.
int resample_curves_at_times(double* data, int32_t nc, int32_t na, int64_t room,
                             const double* times, int32_t nt);

// ---------------------------------------------------------------------------------------------
// Gain and phase margins.

/// 1 when every root of c (degree n) lies strictly inside the unit circle; c is destroyed.
uint8_t roots_inside_unit_circle(double* c, int n);
/// Margins of the discrete loop num/den (m <= n) under unit negative feedback, angles on the
/// unit circle. 0 when the closed loop is not stable (outputs unchanged); wpm is written only
/// when pm < 10. work: n + 1 doubles.
uint8_t gain_phase_margins(const double* den, int n, const double* num, int m, double* pm,
                           double* wpm, double* gm, double* wgm, double* work);

// ---------------------------------------------------------------------------------------------
// What the tracers take: the loop and the box of the plane they detail.

/// The loop transfer function num/den, coefficients highest power first, with their degrees.
struct LoopTransfer {
    const double* den;
    int den_degree;
    const double* num;
    int num_degree;
};

/// The box [xmin, xmax] x [ymin, ymax] of a plane.
struct PlaneBox {
    double xmin, xmax, ymin, ymax;
};

// ---------------------------------------------------------------------------------------------
// Root-locus tracing. Distances are L1 (|dRe| + |dIm|); an assignment maps each new root to a
// distinct old point (a branch), never one in the opposite half-plane while another is left.

/// The traced polynomial (1 - S) P + (S/|Q[0]|) Q of degree a into out[a + 1], Q (degree
/// b <= a) aligned to the last b + 1 coefficients.
void root_locus_poly(const double* P, int a, const double* Q, int b, double S, double* out);
/// Assigns new roots (n_new <= n_old) pair by pair, the nearest admissible pair first; returns
/// the total distance and, unless null, the largest distance of a pair off the real axis. A NaN
/// among the values gives assignment[j] = j and NaN. work: n_old ints.
double match_roots_greedy(const double* old_re, const double* old_im, int n_old,
                          const double* new_re, const double* new_im, int n_new,
                          int32_t* assignment, int32_t* work, double* max_distance);
/// The least total distance found by a bounded depth-first search from the greedy assignment,
/// keeping a conjugate pair of roots on a conjugate pair of old points. work: max(n_new, n_old)
/// ints; partial: n_new doubles.
double match_roots_optimal(const double* old_re, const double* old_im, int n_old,
                           const double* new_re, const double* new_im, int n_new,
                           int32_t* assignment, int32_t* work, double* partial,
                           double* max_distance);
/// A root-locus tracing of the loop (degrees a of den and b of num) inside the box, refined
/// where roots move farther than tol, into out[capacity]; budget bounds the points.
struct RootLocusTrace {
    LoopTransfer loop;
    double tol;
    PlaneBox box;
    double* out;
    int capacity;
    int budget;
};

/// The branches of the root locus into out (capacity >= 1 doubles, the last 26a + 21 of them
/// work areas): per branch its count c, c real parts, c imaginary parts, then -1. The budget
/// bounds the points (2 each, 6a + 1 up front) and, 20 times over, the root computations.
/// Returns the doubles of the result, 0 when a root computation did not converge.
int trace_root_locus(const RootLocusTrace& trace);
/// The same tracing with its fields in order.
int trace_root_locus(const double* den, int a, const double* num, int b, double tol,
                     double xmin, double xmax, double ymin, double ymax, double* out,
                     int capacity, int budget);

// ---------------------------------------------------------------------------------------------
// Adaptive tracers of Nyquist and Nichols curves over z = e^(j theta). They write at out:
// n, then n x values, n y values and, with_frequency, n frequencies; they return the doubles
// written (1 for an empty curve, which they give when fewer than 5 points fit). The last 32
// doubles of room are their bisection stack. At most max_points points are stored.

/// The frequencies a curve runs over: theta in radians per sample (discrete); theta of a
/// continuous-time loop that the caller mapped to the unit circle (mapped), whose frequencies
/// are tan(theta/2); radians per second of a continuous-time loop that the tracer maps.
enum class CurveTime : uint8_t { discrete, mapped, continuous };

/// A Nyquist or Nichols tracing of the loop from lower to upper (continuous: upper 0 runs to
/// infinity), detailed inside the box at the resolutions (a Nyquist curve reads resolution_x
/// for both axes). negfreq traces the mirrored frequencies; delay, in continuous time, rotates
/// G (Nyquist) or lowers the phase (Nichols); log_magnitude measures Nichols magnitude
/// distances as ratios.
struct CurveTrace {
    LoopTransfer loop;
    CurveTime time;
    double lower, upper;
    double delay = 0;
    bool negfreq = false;
    PlaneBox box;
    double resolution_x;
    double resolution_y = 0;
    bool log_magnitude = false;
    bool with_frequency = false;
    double* out;
    int room;
    int max_points;
};

/// Nyquist curve: x = Re G, y = Im G.
int trace_nyquist_curve(const CurveTrace& trace);
/// Nichols curve: x = phase, continuous along the curve; y = |G|.
int trace_nichols_curve(const CurveTrace& trace);

// The same tracings with their fields in order.

/// Nyquist curve (x = Re G, y = Im G) of num/den over [theta_min, theta_max], detailed at
/// resolution inside the box [xmin, xmax] x [ymin, ymax]. continuous: num/den were mapped to
/// the unit circle; frequencies are then tan(theta/2) and the delay rotates G.
int trace_nyquist_curve(const double* den, int den_degree, const double* num, int num_degree,
                        double resolution, uint8_t with_frequency, double xmin, double xmax,
                        double ymin, double ymax, uint8_t negfreq, double theta_min,
                        double theta_max, uint8_t continuous, double delay, double* out, int room,
                        int max_points);
/// Nichols curve (x = phase, continuous along the curve; y = |G|), one resolution per axis;
/// log_magnitude measures magnitude distances as ratios.
int trace_nichols_curve(const double* den, int den_degree, const double* num, int num_degree,
                        double resolution_x, double resolution_y, uint8_t log_magnitude,
                        uint8_t with_frequency, double xmin, double xmax, double ymin, double ymax,
                        uint8_t negfreq, double theta_min, double theta_max, uint8_t continuous,
                        double delay, double* out, int room, int max_points);
/// Discrete time: theta in radians per sample.
int trace_nyquist_discrete(const double* den, int den_degree, const double* num, int num_degree,
                           double resolution, uint8_t with_frequency, double xmin, double xmax,
                           double ymin, double ymax, uint8_t negfreq, double theta_min,
                           double theta_max, double* out, int room, int max_points);
int trace_nichols_discrete(const double* den, int den_degree, const double* num, int num_degree,
                           double resolution_x, double resolution_y, uint8_t log_magnitude,
                           uint8_t with_frequency, double xmin, double xmax, double ymin,
                           double ymax, uint8_t negfreq, double theta_min, double theta_max,
                           double* out, int room, int max_points);
/// Continuous time over [lower, upper] radians per second (upper 0: to infinity); num_degree <=
/// den_degree, else an empty curve. The mapped model takes the last 3 (den_degree + 1) doubles
/// of room.
int trace_nyquist_continuous(const double* den, int den_degree, const double* num,
                             int num_degree, double resolution, uint8_t with_frequency,
                             double xmin, double xmax, double ymin, double ymax, uint8_t negfreq,
                             double delay, double lower, double upper, double* out, int room,
                             int max_points);
int trace_nichols_continuous(const double* den, int den_degree, const double* num,
                             int num_degree, double resolution_x, double resolution_y,
                             uint8_t log_magnitude, uint8_t with_frequency, double xmin,
                             double xmax, double ymin, double ymax, uint8_t negfreq, double delay,
                             double lower, double upper, double* out, int room, int max_points);

// ---------------------------------------------------------------------------------------------
// Frequency response curves (the curve routines themselves are in control/response_curves.h).

struct LtiSystemRef;
struct PlotStyle;
struct Subplot;

/// The engine behind the Bode magnitude ('m'), Bode phase ('p') and singular-value ('s') curve
/// routines; the other parameters are those of a response curve routine.
int compute_frequency_response_curve(EngineContext* ctx, int32_t nargout, double* list,
                                     int32_t capacity, int32_t* length, LtiSystemRef* system,
                                     uint8_t mode, uint8_t discrete, double sampling_period,
                                     int32_t option_depth, const double* points,
                                     int32_t point_count, const PlotStyle* styles, double id,
                                     double curve_number, Subplot* subplot);
/// The engine behind the step (impulse 0) and impulse (impulse 1) curve routines; the other
/// parameters are those of a response curve routine. 109 when the time grid from sample 0 would
/// take more than 10^6 steps.
int compute_time_response_curve(EngineContext* ctx, int32_t nargout, double* list,
                                int32_t capacity, int32_t* length, LtiSystemRef* system,
                                uint8_t discrete, double sampling_period, int32_t option_depth,
                                const double* points, int32_t point_count,
                                const PlotStyle* styles, double id, double curve_number,
                                Subplot* subplot, uint8_t impulse);
/// The step response of a discrete transfer function numd/dend of period T, its output held,
/// in series with the continuous numc/denc, drawn exactly on a grid T/nsub fine: one kind-1
/// element with the style, id and curve number at *length. 0, 10001, 109 for a fine grid
/// beyond 10^5 steps, 20 for a part whose numerator degree exceeds its denominator's.
int compute_hstep_curve(double* list, int32_t capacity, int32_t* length, const double* numd,
                        int32_t numd_degree, const double* dend, int32_t dend_degree,
                        const double* numc, int32_t numc_degree, const double* denc,
                        int32_t denc_degree, double T, const PlotStyle* style, double id,
                        double curve_number, Subplot* subplot);

/// Balances a state-space model's a in place and carries the similarity over to b and c, which
/// leaves the response unchanged; scale receives n factors. A transfer function is left alone.
void balance_state_space_model(LtiSystemRef* system, double* scale);

// ---------------------------------------------------------------------------------------------
// Built-ins of the plot section of the engine's table.

/// [num, den] = ss2tf(A, B, C, D [, input]).
int ss2tf_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// [A, B, C, D] = tf2ss(num, den).
int tf2ss_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// [A, B, C, D] = zp2ss(z, p, k).
int zp2ss_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// [numd, dend] = c2dm(num, den, Ts [, method]); [Ad, Bd, Cd, Dd] = c2dm(A, B, C, D, Ts [, method]).
int c2dm_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// The Tustin inverse: d2cm with the argument forms of c2dm and the method "t" only.
int d2cm_builtin(EngineContext* ctx, int nargin, int nargout, void* user);
/// [gm, pm, wgm, wpm] = margin(num, den) (user 'c') or dmargin(num, den [, Ts]) (user 'd').
int margin_builtin(EngineContext* ctx, int nargin, int nargout, void* user);

}  // namespace mervato
