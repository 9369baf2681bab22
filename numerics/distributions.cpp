// pdf, cdf and icdf of the named continuous distributions, and the gamma and beta quantile
// solvers. Each routine writes one value and answers false only when an iteration fails.
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "engine/numeric_constants.h"
#include "numerics/elementwise_args.h"
#include "numerics/numerics.h"

namespace mervato {

namespace {

constexpr double kSqrtTwoPi = 2.5066282746310007;
constexpr double kInvSqrtPi = 0.5641895835477563;
// The solvers multiply this by max(v, 1), so it is an absolute tolerance below 1 and a relative
// one above.
constexpr double kNewtonTolerance = 5.684341886080802e-14;  // 2^-44
// Near the switch between the two evaluation paths of the incomplete functions their values
// differ by a few 1e-12, so the Newton iterate can bounce across it for ever; steps of opposite
// signs this small end the iteration.
constexpr double kBounceTolerance = 1e-9;

using Routine = bool (*)(double x, double p1, double p2, double* out);

// Unqualified calls of erf in this namespace find this wrapper before any global erf of the C
// library.
double erf(double z) {
    return erf_eval(z, kErf);
}

/// A density whose formula overflowed or underflowed to a non-finite value is taken from the
/// same formula in logarithms.
double density(double direct, double log_density) {
    // Only an infinite or NaN direct value switches to the logarithms; a direct 0 is kept. For
    // chi2_pdf with x = k = 400 the exponent is about 859.7, past the range of exp, while the
    // logarithms give 859.66 - 5.99 - 857.93 = -4.26 and a density near 0.0141.
    return std::isfinite(direct) ? direct : std::exp(log_density);
}

// NaN fails the first comparison, and the upper bound, the largest int32, also refuses infinity.
bool positive_integer(double n) {
    return n > 0 && n <= 2147483647.0 && n == std::trunc(n);
}

/// Whether the last two Newton steps bounced across the root within the tolerance.
bool bounced(double previous_step, double step, double x) {
    // Absolute for x up to 1, relative above: at x = 50 both steps must be within 5e-8.
    const double limit = kBounceTolerance * (x > 1 ? x : 1);
    // A zero step would count as negative in the sign comparison, so zeros are excluded
    // explicitly.
    return (previous_step > 0) != (step > 0) && previous_step != 0 && step != 0 &&
           std::fabs(previous_step) <= limit && std::fabs(step) <= limit;
}

// Normal (mu, sigma).
bool norm_pdf(double x, double mu, double sigma, double* out) {
    *out = std::exp((mu - x) * (x - mu) / (2 * sigma * sigma)) / (kSqrtTwoPi * sigma);
    return true;
}
bool norm_cdf(double x, double mu, double sigma, double* out) {
    *out = 0.5 * erf((x - mu) / (std::numbers::sqrt2 * sigma)) + 0.5;
    return true;
}
// Inverts norm_cdf: p = 0.5 * erf(z) + 0.5 gives z = erfinv(2p - 1), which is then scaled and
// shifted. At p = 0.5 the erfinv term is 0 and the result is mu.
bool norm_icdf(double p, double mu, double sigma, double* out) {
    *out = erfinv_eval(2 * p - 1) * std::numbers::sqrt2 * sigma + mu;
    return true;
}

// Uniform (a, b): b < a or a NaN bound fails.
bool unif_pdf(double x, double a, double b, double* out) {
    // The negated comparison also catches NaN. The false returned here surfaces in
    // distribution_builtin as err::noConvergence. With a == b no x satisfies both bounds, so 1 /
    // (b - a) is not evaluated.
    if (!(b >= a)) return false;
    *out = a <= x && x < b ? 1 / (b - a) : 0;
    return true;
}
// With a == b the middle case cannot be reached, so the result is a plain step from 0 to 1 at a,
// with no division by zero.
bool unif_cdf(double x, double a, double b, double* out) {
    if (!(b >= a)) return false;
    *out = x < a ? 0 : x < b ? (x - a) / (b - a) : 1;
    return true;
}
// The ends are returned exactly instead of through a + p * (b - a), whose rounding could miss b.
bool unif_icdf(double p, double a, double b, double* out) {
    if (!(b >= a)) return false;
    *out = !(p >= 0 && p <= 1) ? kNaN : p == 0 ? a : p == 1 ? b : a + p * (b - a);
    return true;
}

// Chi-square (k).
bool chi2_pdf(double x, double k, double, double* out) {
    // Zero and NaN take this branch along with the negatives, so the logarithms and the division
    // by x below see only positive x.
    if (!(x > 0)) {
        *out = 0;
        return true;
    }
    // The power (x/2)^(k/2) is folded into the exponent next to -x/2, so the two can cancel before
    // exp is taken instead of overflowing separately.
    const double direct =
        std::exp(0.5 * (k * std::log(x / 2) - x)) / (x * gamma_eval(k / 2, false));
    *out = density(direct, 0.5 * (k * std::log(x / 2) - x) - std::log(x) - gammaln_eval(k / 2));
    return true;
}
bool chi2_cdf(double x, double k, double, double* out) {
    if (x < 0) {
        *out = 0;
        return true;
    }
    // Chi-square with k degrees of freedom is a gamma distribution of shape k/2 and scale 2, hence
    // both halves.
    return gammainc_eval(k / 2, x / 2, out);
}
bool chi2_icdf(double p, double k, double, double* out) {
    // Solved at unit scale and doubled afterwards. For k = 2 and p = 0.5 the solver gives ln 2 =
    // 0.693 and the result is 1.386. NaN and infinity from the solver pass through the doubling
    // unchanged.
    if (!gamma_quantile(p, k / 2, 1, out)) return false;
    *out = 2 * *out;
    return true;
}

// Student t (n), n a positive integer.
bool t_pdf(double x, double n, double, double* out) {
    // An unusable n yields NaN for this element and still returns true, so the other elements of
    // the call are computed.
    if (!positive_integer(n)) {
        *out = kNaN;
        return true;
    }
    const double h = (n + 1) / 2;
    const double direct =
        gamma_eval(h, false) /
        (std::sqrt(n * std::numbers::pi) * gamma_eval(n / 2, false) * std::pow(1 + x * x / n, h));
    *out = density(direct, gammaln_eval(h) - gammaln_eval(n / 2) -
                               0.5 * std::log(n * std::numbers::pi) - h * std::log(1 + x * x / n));
    return true;
}
// One degree of freedom has the arctangent as closed form, and x = 0 is the centre of symmetry;
// the other cases go through the incomplete beta function.
bool t_cdf(double x, double n, double, double* out) {
    if (!positive_integer(n)) {
        *out = kNaN;
    } else if (n == 1) {
        *out = std::atan(x) / std::numbers::pi + 0.5;
    } else if (x == 0) {
        *out = 0.5;
    } else {
        double I = 0;
        if (!betainc_eval(n / (n + x * x), n / 2, 0.5, &I)) return false;
        *out = 0.5 + (x > 0 ? 0.5 : -0.5) * (1 - I);
    }
    return true;
}
bool t_icdf(double p, double n, double, double* out) {
    // By symmetry only the upper half is solved: p below 0.5 is reflected to 1 - p and the sign is
    // restored at the end.
    const bool lower = p < 0.5;
    if (lower) p = 1 - p;
    double y = 0;
    // y stands for x^2 / (n + x^2), which has a beta distribution with parameters 1/2 and n/2, and
    // 2p - 1 is its cdf. For n = 2 and p = 0.78868 this gives y = 1/3, and the next line turns it
    // into x = 1. At p = 1, y is 1 and the division yields infinity.
    if (!beta_quantile(2 * p - 1, 0.5, n / 2, &y)) return false;
    const double x = std::sqrt(n * y / (1 - y));
    *out = lower ? -x : x;
    return true;
}

// F (d1, d2).
bool f_pdf(double x, double d1, double d2, double* out) {
    if (x < 0) {
        *out = 0;
        return true;
    }
    const double s = d1 * x + d2;
    // The log of the beta function is computed once and serves both the direct formula and the
    // logarithmic one.
    const double lnB = gammaln_eval(d1 / 2) + gammaln_eval(d2 / 2) - gammaln_eval((d1 + d2) / 2);
    const double direct =
        std::pow(d2 / s, d2 / 2) * std::pow(d1 * x / s, d1 / 2) / (x * std::exp(lnB));
    *out = x == 0 ? direct
                  : density(direct, d2 / 2 * std::log(d2 / s) + d1 / 2 * std::log(d1 * x / s) -
                                        std::log(x) - lnB);
    return true;
}
bool f_cdf(double x, double d1, double d2, double* out) {
    if (x < 0) {
        *out = 0;
        return true;
    }
    double I = 0;
    if (!betainc_eval(d2 / (d1 * x + d2), d2 / 2, d1 / 2, &I)) return false;
    *out = 1 - I;
    return true;
}
bool f_icdf(double p, double d1, double d2, double* out) {
    double y = 0;
    // y is the fraction d1 x / (d1 x + d2); solving that for x gives the next line. With d1 = d2 =
    // 2 and p = 0.5, y = 0.5 and x = 1. At p = 1 the divisor is 0 and the quantile is infinite.
    if (!beta_quantile(p, d1 / 2, d2 / 2, &y)) return false;
    *out = d2 * y / ((1 - y) * d1);
    return true;
}

// Exponential (mu, the mean).
bool exp_pdf(double x, double mu, double, double* out) {
    *out = !(x >= 0) ? 0 : std::exp(-x / mu) / mu;
    return true;
}
// The negated test sends NaN to 0 as well as the values that are not positive.
bool exp_cdf(double x, double mu, double, double* out) {
    *out = !(x > 0) ? 0 : 1 - std::exp(-x / mu);
    return true;
}

// Beta (a, b).
bool beta_pdf(double x, double a, double b, double* out) {
    // Only the open interval is evaluated: both ends and NaN give 0, which keeps log(x) and log(1
    // - x) finite.
    if (!(x > 0 && x < 1)) {
        *out = 0;
        return true;
    }
    const double direct = std::pow(x, a - 1) * std::pow(1 - x, b - 1) / beta_eval(a, b);
    *out = density(direct, (a - 1) * std::log(x) + (b - 1) * std::log(1 - x) - gammaln_eval(a) -
                               gammaln_eval(b) + gammaln_eval(a + b));
    return true;
}
bool beta_cdf(double x, double a, double b, double* out) {
    // The incomplete beta function is called for interior points only. NaN fails this test and the
    // next one, so it gives 0.
    if (x > 0 && x < 1) return betainc_eval(x, a, b, out);
    *out = x >= 1 ? 1 : 0;
    return true;
}
bool beta_icdf(double p, double a, double b, double* out) {
    return beta_quantile(p, a, b, out);
}

// Rayleigh (s).
bool rayl_pdf(double x, double s, double, double* out) {
    *out = !(x > 0) ? 0 : x / (s * s) * std::exp(-x * x / (2 * s * s));
    return true;
}
bool rayl_cdf(double x, double s, double, double* out) {
    *out = !(x > 0) ? 0 : 1 - std::exp(-x * x / (2 * s * s));
    return true;
}

// Cauchy (x0, g).
bool cauchy_pdf(double x, double x0, double g, double* out) {
    // Squaring the already scaled distance makes the density symmetric about x0, with its peak 1 /
    // (pi g) at z = 0.
    const double z = (x - x0) / g;
    *out = 1 / (std::numbers::pi * g * (1 + z * z));
    return true;
}
bool cauchy_cdf(double x, double x0, double g, double* out) {
    *out = std::atan((x - x0) / g) / std::numbers::pi + 0.5;
    return true;
}

// Chi (k).
bool chi_pdf(double x, double k, double, double* out) {
    if (x < 0) {
        *out = 0;
        return true;
    }
    // At x = 0 the direct value stands as it is: 0.798 for k = 1, since pow(0, 0) is 1, and
    // infinity for k below 1.
    const double direct = std::pow(x, k - 1) * std::exp(-0.5 * x * x) /
                          (std::pow(2, k / 2 - 1) * gamma_eval(k / 2, false));
    *out = x == 0 ? direct
                  : density(direct, (k - 1) * std::log(x) - 0.5 * x * x -
                                        (k / 2 - 1) * std::log(2.0) - gammaln_eval(k / 2));
    return true;
}
bool chi_cdf(double x, double k, double, double* out) {
    if (x < 0) {
        *out = 0;
        return true;
    }
    // The square of a chi variable is chi-square with the same k, so this is chi2_cdf taken at x *
    // x.
    return gammainc_eval(k / 2, x * x / 2, out);
}

// Gamma (a shape, b scale).
bool gamma_pdf(double x, double a, double b, double* out) {
    if (x < 0) {
        *out = 0;
        return true;
    }
    // At x = 0 this direct value is used without the logarithmic form: 1 / b for a = 1, 0 for
    // larger a.
    const double direct =
        std::pow(x, a - 1) * std::exp(-x / b) / (std::pow(b, a) * gamma_eval(a, false));
    *out = x == 0
               ? direct
               : density(direct, (a - 1) * std::log(x) - x / b - a * std::log(b) - gammaln_eval(a));
    return true;
}
bool gamma_cdf(double x, double a, double b, double* out) {
    if (x < 0) {
        *out = 0;
        return true;
    }
    return gammainc_eval(a, x / b, out);
}
bool gamma_icdf(double p, double a, double b, double* out) {
    return gamma_quantile(p, a, b, out);
}

// Half-normal (theta).
bool halfnorm_pdf(double x, double theta, double, double* out) {
    *out = x < 0
               ? 0
               : 2 * theta / std::numbers::pi * std::exp(-theta * theta * x * x / std::numbers::pi);
    return true;
}
// This is the integral of halfnorm_pdf from 0 to x: differentiating erf(theta x / sqrt(pi)) gives
// back the factor 2 theta / pi and the same exponent.
bool halfnorm_cdf(double x, double theta, double, double* out) {
    *out = x < 0 ? 0 : erf(kInvSqrtPi * theta * x);
    return true;
}

// Laplace (mu, b).
bool laplace_pdf(double x, double mu, double b, double* out) {
    *out = std::exp(-std::fabs(x - mu) / b) / (2 * b);
    return true;
}
bool laplace_cdf(double x, double mu, double b, double* out) {
    // The sign lets one formula cover both sides and keeps the exponent at or below 0 for positive
    // b. Above mu it reduces to 1 - exp(-(x - mu) / b) / 2, otherwise to exp((x - mu) / b) / 2,
    // which is 0.5 at mu.
    const double s = x > mu ? 1 : -1;
    *out = 0.5 * (1 + s * (1 - std::exp(s * (mu - x) / b)));
    return true;
}

// Lognormal (mu, sigma).
bool logn_pdf(double x, double mu, double sigma, double* out) {
    if (x < 0) {
        *out = 0;
        return true;
    }
    const double d = std::log(x) - mu;
    *out = std::exp(-d * d / (2 * sigma * sigma)) / (kSqrtTwoPi * sigma * x);
    return true;
}
bool logn_cdf(double x, double mu, double sigma, double* out) {
    *out = x < 0 ? 0 : 0.5 * (erf((std::log(x) - mu) / (std::numbers::sqrt2 * sigma)) + 1);
    return true;
}
// The exponential of the normal quantile. p = 1 is written directly as infinity, and p outside [0,
// 1] or NaN gives NaN.
bool logn_icdf(double p, double mu, double sigma, double* out) {
    *out = !(p >= 0 && p <= 1) ? kNaN
           : p == 1            ? kInf
                    : std::exp(erfinv_eval(2 * p - 1) * std::numbers::sqrt2 * sigma + mu);
    return true;
}

// Weibull (a shape, b scale).
bool weib_pdf(double x, double a, double b, double* out) {
    *out = x < 0 ? 0 : a * std::pow(x, a - 1) * std::exp(-std::pow(x / b, a)) / std::pow(b, a);
    return true;
}
bool weib_cdf(double x, double a, double b, double* out) {
    *out = x < 0 ? 0 : 1 - std::exp(-std::pow(x / b, a));
    return true;
}

/// A distribution: its one or two names, its parameter count, the least nargin (name and x
/// included), the defaults of its parameters and its routines (null where there is none).
struct Distribution {
    // The second name may be null, so a search must test it before strcmp.
    const char* names[2];
    int form;
    // Two for the distributions whose parameters both have defaults; the others need every
    // parameter given.
    int min_nargin;
    // Passed in place of parameters that were not given. One-parameter distributions receive 0 as
    // p2, which their routines leave unnamed and ignore.
    double defaults[2];
    Routine pdf, cdf, icdf;
};

// clang-format off
/// The distributions in the order their names are compared.
constexpr Distribution distribution_names[] = {
    {{"norm", "normal"}, 2, 2, {0, 1}, norm_pdf, norm_cdf, norm_icdf},
    {{"unif", "uniform"}, 2, 2, {0, 1}, unif_pdf, unif_cdf, unif_icdf},
    {{"chi2", "chisquare"}, 1, 3, {}, chi2_pdf, chi2_cdf, chi2_icdf},
    {{"student", "t"}, 1, 3, {}, t_pdf, t_cdf, t_icdf},
    {{"f", nullptr}, 2, 4, {}, f_pdf, f_cdf, f_icdf},
    {{"exp", "exponential"}, 1, 3, {}, exp_pdf, exp_cdf, nullptr},
    {{"beta", nullptr}, 2, 4, {}, beta_pdf, beta_cdf, beta_icdf},
    {{"rayl", "rayleigh"}, 1, 3, {}, rayl_pdf, rayl_cdf, nullptr},
    {{"cauchy", nullptr}, 2, 4, {}, cauchy_pdf, cauchy_cdf, nullptr},
    {{"chi", nullptr}, 1, 3, {}, chi_pdf, chi_cdf, nullptr},
    {{"gamma", nullptr}, 2, 4, {}, gamma_pdf, gamma_cdf, gamma_icdf},
    {{"half-normal", nullptr}, 1, 3, {}, halfnorm_pdf, halfnorm_cdf, nullptr},
    {{"laplace", nullptr}, 2, 4, {}, laplace_pdf, laplace_cdf, nullptr},
    {{"logn", "lognormal"}, 2, 2, {0, 1}, logn_pdf, logn_cdf, logn_icdf},
    {{"weib", "weibull"}, 2, 4, {}, weib_pdf, weib_cdf, nullptr},
};
// clang-format on

const Distribution* find_distribution(const char* name) {
    // Whole names are compared, so "chi" does not stop at the "chi2" entry that comes before it.
    for (const Distribution& d : distribution_names)
        for (const char* n : d.names)
            if (n != nullptr && std::strcmp(n, name) == 0) return &d;
    return nullptr;
}

/// Reads the numeric arguments; integer, char, logical and single ones are converted to double
/// when a first read refuses them.
int read_distribution_args(EngineContext* ctx, int count, ElementArgs* args) {
    // Only the type refusal leads to a conversion and a second read; a size error is returned at
    // once.
    int e = read_element_args(ctx, count, args);
    if (e != err::wrongType46) return e;
    uint8_t converted = 0;
    if ((e = convert_to_float(ctx, -count, false, &converted)) != 0) return e;
    // With nothing converted a second read would meet the same values, so the type error is
    // reported directly.
    if (!converted) return err::wrongType46;
    return read_element_args(ctx, count, args);
}

}  // namespace

// Newton's method on gammainc_eval(a, v / b) - p with the gamma density as derivative. For a = b =
// 1 and p = 0.5 it starts at 0.1, where F = 0.0952 and f = 0.9048, so dx = -0.447 and the next
// iterates are 0.547 and 0.683, closing on ln 2 = 0.693. Parameters out of range give NaN and
// true; *x is not written when false is returned.
bool gamma_quantile(double p, double a, double b, double* x) {
    if (!(a >= 0) || !(b >= 0) || !(p >= 0 && p <= 1)) {
        *x = kNaN;
        return true;
    }
    if (p == 0 || p == 1) {
        *x = p == 0 ? 0 : kInf;
        return true;
    }
    // Starts at a - 1, the peak of the unit-scale density, when a exceeds 1.1. The initial dx of 1
    // is a placeholder that keeps the convergence test from ending the loop before a step is
    // taken.
    double v = a > 1.1 ? a - 1 : 0.1, dx = 1, previous = 0;
    for (int iteration = 0; iteration < 100; ++iteration) {
        if (std::fabs(dx) <= kNewtonTolerance * (v > 1 ? v : 1)) {
            *x = v;
            return true;
        }
        double F = 0;
        if (!gammainc_eval(a, v / b, &F)) return false;
        const double f =
            std::pow(v, a - 1) * std::exp(-v / b) / (std::pow(b, a) * gamma_eval(a, false));
        previous = dx;
        dx = (F - p) / f;
        double next = v - dx;
        // A step below zero is replaced by halving, since the power and the incomplete gamma
        // function need v positive: v = 0.1 with dx = 0.3 moves to 0.05. dx keeps the full step.
        if (next < 0) next = v / 2;
        // On the first pass previous is still the placeholder, not a step, so it must not take
        // part in the bounce test.
        if (iteration > 0 && bounced(previous, dx, v)) {
            *x = (v + next) / 2;
            return true;
        }
        v = next;
    }
    return false;
}

// The same Newton scheme on (0, 1), with the incomplete beta function and its density. p of 0 or 1
// is answered before the loop, as the quantile there is the end of the interval.
bool beta_quantile(double p, double a, double b, double* x) {
    if (!(a >= 0) || !(b >= 0) || !(p >= 0 && p <= 1)) {
        *x = kNaN;
        return true;
    }
    if (p == 0 || p == 1) {
        *x = p;
        return true;
    }
    double v = a / (a + b), dx = 1, previous = 0;
    // The start, the mean of the distribution, is held off both ends, where the powers in the
    // derivative may be zero or infinite.
    if (v < 1.4901e-08) v = 1.4901e-08;
    if (v > 0.999999985099) v = 0.999999985099;
    const double B = beta_eval(a, b);
    for (int iteration = 0; iteration < 100; ++iteration) {
        if (std::fabs(dx) <= kNewtonTolerance * (v > 1 ? v : 1)) {
            *x = v;
            return true;
        }
        double F = 0;
        if (!betainc_eval(v, a, b, &F)) return false;
        previous = dx;
        // The density is v^(a-1) (1-v)^(b-1) / B, so dividing by it moves the constant B into the
        // numerator.
        dx = (F - p) * B / (std::pow(v, a - 1) * std::pow(1 - v, b - 1));
        // A step that leaves the interval is replaced by one covering seven eighths of the way to
        // the end it crossed. From v = 0.5, dx = 0.7 leads to 0.0625 and dx = -0.7 to 0.9375.
        if (v < dx) {
            v = v / 8;
        } else if (v - dx > 1) {
            v = 1 - (1 - v) / 8;
        } else {
            if (iteration > 0 && bounced(previous, dx, v)) {
                *x = (v + (v - dx)) / 2;
                return true;
            }
            v = v - dx;
        }
    }
    return false;
}

// The name is the deepest value, with x and the parameters above it. The arguments are read before
// the name is looked up, so a type refusal is reported ahead of an unknown name. The chosen
// routine then runs once per element into a new array that replaces all the arguments.
int distribution_builtin(EngineContext* ctx, int nargin, int, void* user) {
    char name[16];
    int e = get_string_into(ctx, nargin - 1, name, sizeof name, nullptr);
    if (e == err::wrongType) return err::wrongType46;
    if (e != 0) name[0] = '\0';  // longer than any name: no match
    ElementArgs args;
    if ((e = read_distribution_args(ctx, nargin - 1, &args)) != 0) return e;
    const Distribution* d = find_distribution(name);
    if (d == nullptr) return err::unknownOpt;
    if (nargin < d->min_nargin) return err::tooFewArgin;
    // The registration word carries a character: 'p' selects the pdf, 'c' the cdf and anything
    // else the icdf.
    const char kind = static_cast<char>(reinterpret_cast<intptr_t>(user));
    const Routine routine = kind == 'p' ? d->pdf : kind == 'c' ? d->cdf : d->icdf;
    if (routine == nullptr) return err::notSupported;
    if (d->form == 1 && nargin == 4) return err::tooManyArgin;
    double* out = nullptr;
    if ((e = push_nd_double(ctx, args.ndims, args.dims, &out, nullptr)) != 0) return e;
    for (int32_t i = 0; i < args.numel; ++i) {
        const double p1 = nargin >= 3 ? args.at(1, i) : d->defaults[0];
        const double p2 = nargin >= 4 ? args.at(2, i) : d->defaults[1];
        // One failing element ends the whole call with an error; no partial result is returned.
        if (!routine(args.at(0, i), p1, p2, &out[i])) return err::noConvergence;
    }
    drop_below(ctx, 1, nargin);
    return 0;
}

}  // namespace mervato
