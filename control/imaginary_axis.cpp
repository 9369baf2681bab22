// A rational transfer function at s = jw, accurate for every w: Horner in s up to |w| = 1 and
// Horner of the reversed polynomials in u = 1/s beyond, so that large frequencies neither
// overflow nor cancel.
#include <cmath>

#include "control/control.h"
#include "control/curve_kernels.h"

namespace mervato {

namespace {

// p at j v (p of degree d, highest power first), or with reversed the polynomial
// sum p[k] (j v)^k. The even and the odd powers are two independent real Horner chains in
// q = -v^2: p(jv) = E(q) + j v O(q), half as long as one complex chain.
void horner_jv(const double* p, int d, double v, bool reversed, double* re, double* im) {
    // The coefficient of (j v)^k is at c[k * step].
    const double* c = reversed ? p : p + d;
    const int step = reversed ? 1 : -1;
    const double q = -v * v;
    const int top_even = d & ~1, top_odd = (d & 1) ? d : d - 1;
    double e = c[top_even * step], o = top_odd >= 1 ? c[top_odd * step] : 0.0;
    for (int k = top_even - 2; k >= 0; k -= 2)
        e = e * q + c[k * step];
    for (int k = top_odd - 2; k >= 1; k -= 2)
        o = o * q + c[k * step];
    *re = e;
    *im = o * v;
}

}  // namespace

void eval_tf_on_imaginary_axis(const double* num, int m, const double* den, int n, double w,
                               double* re, double* im) {
    // Up to |w| = 1 Horner in s = jw; beyond, G = u^(n - m) Nrev(u) / Drev(u) with
    // u = 1/(jw) = j v.
    const bool far = std::fabs(w) > 1;
    const double v = far ? -1 / w : w;
    double nr = 0, ni = 0, dr = 0, di = 0;
    horner_jv(num, m, v, far, &nr, &ni);
    horner_jv(den, n, v, far, &dr, &di);
    double gr = 0, gi = 0;
    scaled_divide(nr, ni, dr, di, &gr, &gi);
    if (!far) {
        *re = gr;
        *im = gi;
        return;
    }
    // Times u^(n - m), or times s^(m - n) = (jw)^(m - n) for an improper model.
    for (int k = n - m; k > 0; --k) {
        const double t = -gi * v;
        gi = gr * v;
        gr = t;
    }
    for (int k = m - n; k > 0; --k) {
        const double t = -gi * w;
        gi = gr * w;
        gr = t;
    }
    *re = gr;
    *im = gi;
}

}  // namespace mervato
