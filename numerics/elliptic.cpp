// Jacobi elliptic functions by the descending arithmetic-geometric mean, incomplete elliptic
// integrals by the descending Landen transformation, and the complete integrals.
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "numerics/elementwise_args.h"
#include "numerics/numerics.h"

namespace mervato {

namespace {

// The spacing of doubles at 1, 2^-52.
constexpr double kDefaultTolerance = 2.220446049250313e-16;
// Five times the spacing of doubles at 1, applied relative to the size of the means.
constexpr double kLandenTolerance = 1.1102230246251565e-15;
constexpr double kNudge = 1.000000000000222;
constexpr int kMaxLandenSteps = 100;

/// Parameters outside [0, 1] are mapped into it: m > 1 by the reciprocal (mode 1), m < 0 by
/// m / (m - 1) (mode 2). r is the factor that the result needs back.
struct Landen {
    int mode = 0;
    // Stays 0 and unused in mode 0, where m needed no mapping.
    double r = 0;
};

// Both phi and m are rewritten in place. m = 4 gives r = 2 and m = 0.25; m = -3 gives r = 2 and m
// = 0.75 with phi replaced by its complement to pi/2.
Landen transform(double* phi, double* m) {
    Landen t;
    if (*m > 1) {
        t.mode = 1;
        // Taken from the original m, which is overwritten two lines below.
        t.r = std::sqrt(*m);
        *phi = std::asin(t.r * std::sin(*phi));
        *m = 1 / *m;
    } else if (*m < 0) {
        t.mode = 2;
        t.r = std::sqrt(1 - *m);
        *phi = std::numbers::pi / 2 - *phi;
        *m = *m / (*m - 1);
    }
    return t;
}

/// The numeric arguments of a Jacobi or complete-integral call with their tolerance: the last
/// argument when count exceeds needed, else the default.
double tolerance_at(const ElementArgs& args, int needed, int32_t i) {
    return args.count > needed ? args.at(needed, i) : kDefaultTolerance;
}

}  // namespace

bool ellipj_eval(double u, double m, double tol, double* am, double* sn, double* cn, double* dn,
                 double* scratch, int32_t scratch_count) {
    // With m = 1, b would start at 0 and the mean would merely halve towards 0, so the hyperbolic
    // closed forms are used.
    if (m == 1) {
        const double c = 1 / std::cosh(u);
        if (am) *am = 2 * std::atan(std::exp(u)) - std::numbers::pi / 2;
        if (sn) *sn = std::tanh(u);
        if (cn) *cn = c;
        if (dn) *dn = c;
        return true;
    }
    // Written so that NaN is refused too; unlike the incomplete integrals, no mapping into the
    // range is made here.
    if (!(m >= 0 && m < 1)) return false;
    // The workspace is cut into four equal arrays, one entry per level of the mean, so its size
    // limits the number of levels.
    const int32_t length = scratch_count / 4;
    if (length < 1) return false;
    double* a = scratch;
    double* b = a + length;
    double* c = b + length;
    double* phi = c + length;
    a[0] = 1;
    b[0] = std::sqrt(1 - m);
    c[0] = std::sqrt(m);
    int32_t i = 0;
    // Goes down until half the difference of the two means is within tol. For m = 0.5, c runs
    // 0.7071, 0.1464, 0.0063 and shrinks quadratically from there. All levels are stored because
    // the way back needs a and c.
    while (std::fabs(c[i]) > tol) {
        if (++i >= length) return false;
        a[i] = (a[i - 1] + b[i - 1]) / 2;
        b[i] = std::sqrt(a[i - 1] * b[i - 1]);
        c[i] = (a[i - 1] - b[i - 1]) / 2;
    }
    // At the deepest level the amplitude is simply 2^i * a * u; the loop below brings it back one
    // level at a time, halving as it goes.
    phi[i] = std::ldexp(1.0, i) * a[i] * u;
    for (int32_t k = i - 1; k >= 0; --k)
        phi[k] = (phi[k + 1] +
                  std::asin(c[k + 1] * std::sin(std::fmod(phi[k + 1], 2 * std::numbers::pi)) /
                            a[k + 1])) /
                 2;
    // The reported amplitude is reduced to within one turn and keeps its sign.
    const double amplitude = std::fmod(phi[0], 2 * std::numbers::pi);
    const double s = std::sin(amplitude);
    if (am) *am = amplitude;
    if (sn) *sn = s;
    if (cn) *cn = std::cos(amplitude);
    if (dn) *dn = std::sqrt(1 - m * s * s);
    return true;
}

// Each Landen step replaces (a, b) by their means and roughly doubles phi; once a and b agree, the
// integral is phi / (2^n a). The mapping made by transform is undone at the end.
bool ellipf_eval(double phi, double m, double* F) {
    const Landen t = transform(&phi, &m);
    double value, a = 1;
    if (m == 1) {
        value = std::log((1 + std::sin(phi)) / (1 - std::sin(phi))) / 2;
    } else {
        // s carries both the sign of phi and the doubling, so the loop can work on |phi|.
        double s = phi > 0 ? 1 : -1, b = std::sqrt(1 - m);
        phi = std::fabs(phi);
        for (int step = 0;; ++step) {
            const double c = (a - b) / 2;
            if (c == 0) break;
            // An odd multiple of pi/2 is nudged off the pole of tan.
            const double q = (phi + std::numbers::pi / 2) / std::numbers::pi, f = std::floor(q);
            if (f == q) phi = phi * kNudge;
            // atan returns only the principal branch; the multiple of pi keeps the new phi
            // continuous with the old. For phi = 2, f is 1 and one pi is added.
            phi = phi + std::atan(std::tan(phi) * b / a) + std::numbers::pi * f;
            s = 2 * s;
            const double next = a - c;
            if ((std::fabs(a) + std::fabs(next)) * kLandenTolerance > std::fabs(next - a)) break;
            // b must be formed from the old a, before a takes its new value.
            b = std::sqrt(a * b);
            a = next;
            if (step > kMaxLandenSteps) return false;
        }
        value = phi / (s * a);
    }
    if (t.mode == 1) {
        value = value / t.r;
    } else if (t.mode == 2) {
        // pi / (2a) is the complete integral for the mapped parameter, from which the integral of
        // the complementary angle is subtracted.
        value = (std::numbers::pi / (2 * a) - value) / t.r;
    }
    *F = value;
    return true;
}

bool ellipe_eval(double phi, double m, double* E) {
    // transform overwrites m, and undoing the reciprocal mapping needs the square root of the
    // original.
    const double given = m;
    const Landen t = transform(&phi, &m);
    // e becomes the ratio of the complete integrals E / K, less one term d * c * c per step; F
    // remains 0 when m is 1.
    double value, a = 1, e = 1 - m / 2, F = 0;
    if (m == 1) {
        // The integral of |cos|: 2k + (-1)^k sin(phi) over the k-th half period.
        const double k = std::floor((phi + std::numbers::pi / 2) / std::numbers::pi);
        value = 2 * k + (std::fmod(k, 2) == 0 ? 1 : -1) * std::sin(phi);
    } else {
        double s = phi > 0 ? 1 : -1, b = std::sqrt(1 - m), sum = 0, d = 1;
        phi = std::fabs(phi);
        for (int step = 0;; ++step) {
            const double c = (a - b) / 2;
            if (c == 0) break;
            const double tn = std::tan(phi);
            // The offset depends on the side of the pole, which the sign of tan tells. The
            // argument of floor then stays at least a tenth away from an integer, so rounding
            // cannot pick the wrong branch.
            const double off = tn > 0 ? 0.4 * std::numbers::pi : 0.6 * std::numbers::pi;
            phi = phi + std::atan(tn * b / a) +
                  std::numbers::pi * std::floor((phi + off) / std::numbers::pi);
            // Uses the new phi together with the c of this same step, so it has to follow the
            // update above.
            sum = sum + c * std::sin(phi);
            e = e - d * c * c;
            d = 2 * d;
            const double next = a - c;
            if ((std::fabs(a) + std::fabs(next)) * kLandenTolerance > std::fabs(next - a)) break;
            b = std::sqrt(a * b);
            a = next;
            if (step >= kMaxLandenSteps) return false;
        }
        F = s * phi / (d * a);
        value = e * F + s * sum;
    }
    if (t.mode == 1) {
        // Here m is already the reciprocal of the given parameter, and the reciprocal mapping of
        // the second kind needs the first-kind integral F as well.
        value = (value - (1 - m) * F) * std::sqrt(given);
    } else if (t.mode == 2) {
        value = (e * std::numbers::pi / (2 * a) - value) * t.r;
    }
    *E = value;
    return true;
}

bool ellipke_eval(double m, double tol, double* K, double* E) {
    if (m == 1) {
        *K = std::numeric_limits<double>::infinity();
        if (E) *E = 1;
        return true;
    }
    if (!(m >= 0 && m < 1)) return false;
    // sum starts with the zeroth term, m itself, and collects 2^n c^2 for each step; E is K times
    // 1 - sum / 2. For m = 0 one pass gives K = E = pi / 2.
    double a = 1, b = std::sqrt(1 - m), sum = m, p = 1;
    for (int step = 0; step < kMaxLandenSteps; ++step) {
        const double next_a = (a + b) / 2, next_b = std::sqrt(a * b), c = (a - b) / 2;
        p = 2 * p;
        const double w = p * c * c;
        sum = sum + w;
        a = next_a;
        b = next_b;
        if (w <= tol) {
            *K = std::numbers::pi / (2 * a);
            if (E) *E = (1 - sum / 2) * *K;
            return true;
        }
    }
    return false;
}

int jacobi_builtin(EngineContext* ctx, int nargin, int nargout, void* user) {
    ElementArgs args;
    if (int e = read_element_args(ctx, nargin, &args)) return e;
    const bool amplitude = reinterpret_cast<intptr_t>(user) == 'a';
    // The amplitude has a single output; otherwise one to three of sn, cn and dn are made, and a
    // call asking for none still gets the first.
    const int outputs = amplitude || nargout < 1 ? 1 : nargout > 3 ? 3 : nargout;
    // Pushed from the last to the first, so that the first result ends on top.
    double* out[3] = {};
    for (int k = outputs - 1; k >= 0; --k)
        if (int e = push_nd_double(ctx, args.ndims, args.dims, &out[k], nullptr)) return e;
    int32_t bytes = 0;
    void* low = nullptr;
    // Asked for after the pushes, so the workspace does not overlap the result arrays.
    get_free_space(ctx, &bytes, &low);
    auto* scratch = static_cast<double*>(low);
    const int32_t room = bytes / static_cast<int32_t>(sizeof(double));
    for (int32_t i = 0; i < args.numel; ++i) {
        const double u = args.at(0, i), m = args.at(1, i), tol = tolerance_at(args, 2, i);
        const bool ok =
            amplitude
                ? ellipj_eval(u, m, tol, &out[0][i], nullptr, nullptr, nullptr, scratch, room)
                : ellipj_eval(u, m, tol, nullptr, &out[0][i], outputs > 1 ? &out[1][i] : nullptr,
                              outputs > 2 ? &out[2][i] : nullptr, scratch, room);
        if (!ok) return err::noConvergence;
    }
    drop_below(ctx, outputs, nargin);
    return 0;
}

int elliptic_integral_builtin(EngineContext* ctx, int, int, void* user) {
    ElementArgs args;
    if (int e = read_element_args(ctx, 2, &args)) return e;
    const bool second_kind = reinterpret_cast<intptr_t>(user) == 'e';
    double* out = args.out();
    bool ok = true;
    // phi and m arrive by value, so writing out[i] over an argument's own element cannot disturb
    // them.
    each_element_pair(args, [&](int32_t i, double phi, double m) {
        // The element loop cannot be left early; after the first failure ok stays false and the
        // remaining elements are skipped.
        if (ok) ok = second_kind ? ellipe_eval(phi, m, &out[i]) : ellipf_eval(phi, m, &out[i]);
    });
    if (!ok) return err::noConvergence;
    return finish_element_args(ctx, args);
}

int ellipke_builtin(EngineContext* ctx, int nargin, int nargout, void*) {
    ElementArgs args;
    if (int e = read_element_args(ctx, nargin, &args)) return e;
    // E is computed only when a second output is asked for; ellipke_eval accepts a null pointer in
    // its place.
    const int outputs = nargout >= 2 ? 2 : 1;
    double* out[2] = {};
    for (int k = outputs - 1; k >= 0; --k)
        if (int e = push_nd_double(ctx, args.ndims, args.dims, &out[k], nullptr)) return e;
    for (int32_t i = 0; i < args.numel; ++i)
        if (!ellipke_eval(args.at(0, i), tolerance_at(args, 1, i), &out[0][i],
                          outputs > 1 ? &out[1][i] : nullptr))
            return err::noConvergence;
    drop_below(ctx, outputs, nargin);
    return 0;
}

}  // namespace mervato
