// Scalar special functions over doubles: the error function family, Gamma and its logarithm, the
// regularised incomplete gamma and beta functions and the complete beta function. They are pure
// (no state, no allocation); domain violations give NaN or infinities as IEEE arithmetic does.
#pragma once

namespace mervato {

/// Kinds of erf_eval.
inline constexpr int kErf = 0;
inline constexpr int kErfc = 1;
inline constexpr int kErfcx = 2;  // exp(x^2) erfc(x)

/// erf, erfc or erfcx of x: a series up to |x| = 1.5, a continued fraction beyond.
double erf_eval(double x, int kind);
/// The inverse of erf: a rational start refined by two Newton steps.
double erfinv_eval(double y);
/// The inverse of erfc. Small y (tail) are solved on erfc itself, where 1 - y would lose them.
double erfcinv_eval(double y);
/// Gamma(x); with factorial_mode, x! for a non-negative integer x (NaN for other x, +Inf kept).
double gamma_eval(double x, bool factorial_mode);
/// ln Gamma(x) by a Lanczos sum; no domain check.
double gammaln_eval(double x);
/// P(a, x); false when neither the series (100 terms) nor the fraction (99 steps) converges.
bool gammainc_eval(double a, double x, double* p);
/// B(a, b); NaN for a negative or NaN parameter.
double beta_eval(double a, double b);
/// I_x(a, b); NaN (with success) for x outside [0, 1]; false when the fraction does not
/// converge within 99 steps.
bool betainc_eval(double x, double a, double b, double* r);

}  // namespace mervato
