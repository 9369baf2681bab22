// Stability of a discrete polynomial by the Schur-Cohn-Jury step-down, and the gain and phase
// margins of a discrete loop by a scan of the unit circle with bisection at each crossing.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

#include "control/control.h"
#include "engine/numeric_constants.h"

namespace mervato {

uint8_t roots_inside_unit_circle(double* c, int n) {
    while (n >= 0 && c[0] == 0) {
        ++c;
        --n;
    }
    if (n < 0) return 1;  // the all-zero polynomial counts as stable
    if (c[0] < 0)
        for (int i = 0; i <= n; ++i)
            c[i] = -c[i];
    while (n > 0) {
        const double k = c[n] / c[0];
        int i = 0;
        for (; i < n - i; ++i) {
            const double a = c[i], b = c[n - i];
            c[i] = a - k * b;
            c[n - i] = b - k * a;
        }
        if (i == n - i) c[i] = (1 - k) * c[i];
        --n;
        if (!(c[0] > 0)) return 0;
    }
    return 1;
}

namespace {

// The scan stops past 1.01 pi.
constexpr double kScanEnd = 3.173008580125691;

struct Loop {
    const double* num;
    int m;
    const double* den;
    int n;
    double re = 0, im = 0;
    void at(double theta) {
        eval_rational_tf_at(num, m, den, n, std::cos(theta), std::sin(theta), &re, &im);
    }
    void at_minus_one() { eval_rational_tf_at(num, m, den, n, -1, 0, &re, &im); }
    bool inside() const { return re * re + im * im < 1; }
};

// Gain margins [K0, K1] and their angles: the first crossing sets both, later ones move the
// bound they tighten.
struct GainRecord {
    double* gm;
    double* wgm;
    bool recorded;
    void add(double r, double w) {
        if (!recorded) {
            gm[0] = gm[1] = -1 / r;
            wgm[0] = wgm[1] = w;
            recorded = true;
        } else if (-1 / gm[1] > r && (r > -1 || gm[1] < 1)) {
            gm[1] = -1 / r;
            wgm[1] = w;
        } else if (-1 / gm[0] < r && (gm[0] > 1 || r < 1)) {
            gm[0] = -1 / r;
            wgm[0] = w;
        }
    }
};

// 20 halvings of [theta - h, theta], where test(lo end) differs from want; the final midpoint.
template <class Test>
double bisect(Loop& L, double theta, double h, bool want, Test test) {
    double lo = theta - h, hi = theta;
    for (int k = 0; k < 20; ++k) {
        const double mid = (lo + hi) / 2;
        L.at(mid);
        if (test(L) != want)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2;
}

double clean(double g, double den0, double sign) {
    if (std::isinf(g)) return sign * kInf;
    if (std::fabs(g) < kEps * den0 && std::fabs(g) < kEps) return 0;
    return g;
}

}  // namespace

uint8_t gain_phase_margins(const double* den, int n, const double* num, int m, double* pm,
                           double* wpm, double* gm, double* wgm, double* work) {
    std::memcpy(work, den, sizeof(double) * (static_cast<size_t>(n) + 1));
    for (int i = 0; i <= m; ++i)
        work[n - m + i] += num[i];
    if (!roots_inside_unit_circle(work, n)) return 0;

    const double h = std::numbers::pi / 200;
    double sum = 0, sum_abs = 0;
    for (int i = 0; i <= n; ++i) {
        sum += den[i];
        sum_abs += std::fabs(den[i]);
    }
    GainRecord record{gm, wgm, false};
    double theta = -h;
    if (std::fabs(sum / sum_abs) < 1e-6) {  // a pole at z = 1
        theta = h;
        gm[0] = -kInf;
        gm[1] = kInf;
        wgm[0] = 0;
        wgm[1] = std::numbers::pi;
        record.recorded = true;
    }
    Loop L{num, m, den, n};
    L.at(theta);
    bool neg = L.im < 0, inside = L.inside();
    *pm = 10;
    for (;;) {
        theta += h;
        if (theta > kScanEnd) break;
        L.at(theta);
        const double e = neg ? kEps : -kEps;
        const bool neg2 = L.im < e, inside2 = L.inside();
        if (neg2 != neg || L.im == 0) {
            double w = theta;
            if (L.im == 0) {
                // the value as evaluated
            } else if (theta >= std::numbers::pi) {
                w = std::numbers::pi;
                L.at_minus_one();
            } else {
                w = bisect(L, theta, h, neg2, [](const Loop& l) { return l.im < 0; });
                L.at(w);
            }
            record.add(L.re, w);
        }
        if (inside2 != inside) {
            const double w =
                bisect(L, theta, h, inside2, [](const Loop& l) { return l.inside(); });
            L.at(w);
            const double candidate = std::fabs(std::atan2(-L.im, -L.re));
            if (candidate < *pm) {
                *pm = candidate;
                *wpm = w;
            }
        }
        neg = neg2;
        inside = inside2;
    }
    L.at_minus_one();
    record.add(L.re, std::numbers::pi);
    gm[0] = clean(gm[0], den[0], -1);
    gm[1] = clean(gm[1], den[0], 1);
    return 1;
}

}  // namespace mervato
