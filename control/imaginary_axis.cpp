// A rational transfer function at s = jw, accurate for every w: Horner in s up to |w| = 1 and
// Horner of the reversed polynomials in u = 1/s beyond, so that large frequencies neither
// overflow nor cancel.
#include <cmath>

#include "control/control.h"
#include "control/curve_kernels.h"

namespace mervato {

namespace {

// sum p[i] u^i (p of degree d, highest power first) at u = j v.
void reversed_horner(const double* p, int d, double v, double* re, double* im) {
    double a = p[d], b = 0;
    for (int i = d - 1; i >= 0; --i) {
        const double t = -b * v + p[i];
        b = a * v;
        a = t;
    }
    *re = a;
    *im = b;
}

}  // namespace

void eval_tf_on_imaginary_axis(const double* num, int m, const double* den, int n, double w,
                               double* re, double* im) {
    if (std::fabs(w) <= 1) return eval_rational_tf_at(num, m, den, n, 0, w, re, im);
    // G = u^(n - m) Nrev(u) / Drev(u) with u = 1/(jw) = j v.
    const double v = -1 / w;
    double nr = 0, ni = 0, dr = 0, di = 0;
    reversed_horner(num, m, v, &nr, &ni);
    reversed_horner(den, n, v, &dr, &di);
    double gr = 0, gi = 0;
    scaled_divide(nr, ni, dr, di, &gr, &gi);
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
