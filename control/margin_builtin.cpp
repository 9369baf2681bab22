// The built-ins margin (continuous time, through s = (z - 1)/(z + 1)) and dmargin (discrete
// time, frequencies divided by Ts) over one scan of the unit circle.
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "control/control.h"
#include "control/model_args.h"

namespace mervato {

using namespace control_args;

namespace {

// A 1 x 2 row, a scalar, or an empty matrix when absent.
int push_row(EngineContext* ctx, const double* v, int count) {
    if (count == 0) return push_empty(ctx);
    double* out = nullptr;
    if (int e = push_matrix(ctx, 1, count, &out, nullptr)) return e;
    for (int k = 0; k < count; ++k)
        out[k] = v[k];
    return err::ok;
}

}  // namespace

int margin_builtin(EngineContext* ctx, int nargin, int nargout, void* user) {
    const bool discrete = reinterpret_cast<intptr_t>(user) == 'd';
    const int results = nargout < 1 ? 1 : nargout;
    const bool has_ts = discrete && nargin >= 3;
    if (nargin - (has_ts ? 1 : 0) != 2) return err::illegal;
    double Ts = 1;
    if (has_ts)
        if (int e = sampling_period(ctx, 0, &Ts)) return e;
    const int base = has_ts ? 1 : 0;  // depth of den
    int32_t nr = 0, nc = 0, dr = 0, dc = 0;
    double *num = nullptr, *den = nullptr;
    if (int e = real_matrix(ctx, base, &dr, &dc, &den)) return e;
    if (int e = real_matrix(ctx, base + 1, &nr, &nc, &num)) return e;
    if (dr != 1 || nr != 1) return err::nonRowVector;
    const int n = dc - 1, m = nc - 1;
    if (m > n) return err::incompSize;

    // margin: the substitution's work, the transformed den and the transformed num.
    double* work = nullptr;
    void* room = nullptr;
    if (reserve_scratch(ctx, discrete ? n + 1 : 3 * n + 3, &room) != 0) return err::dataOverflow;
    work = static_cast<double*>(room);
    double gm[2] = {}, wgm[2] = {}, pm = 10, wpm = 0;
    bool stable = false;
    if (discrete) {
        stable = gain_phase_margins(den, n, num, m, &pm, &wpm, gm, wgm, work);
    } else {
        double* den2 = work + n + 1;
        double* num2 = den2 + n + 1;
        bilinear_substitute(num, m, den, n, 1, -1, 1, 1, 1, num2, den2, work);
        stable = gain_phase_margins(den2, n, num2, n, &pm, &wpm, gm, wgm, work);
        if (stable) {
            wpm = std::tan(wpm / 2);
            for (double& w : wgm)
                w = w == std::numbers::pi ? std::numeric_limits<double>::infinity()
                                          : std::tan(w / 2);
        }
    }
    // Results pushed last first, so that gm ends on top.
    int pushed = 0;
    for (int k = results - 1; k >= 0; --k) {
        int e = err::ok;
        if (!stable) {
            e = push_empty(ctx);
        } else if (k == 0) {
            e = push_row(ctx, gm, 2);
        } else if (k == 1) {
            e = push_row(ctx, &pm, pm < 5 ? 1 : 0);
        } else if (k == 2) {
            const double w[2] = {wgm[0] / Ts, wgm[1] / Ts};
            e = push_row(ctx, w, 2);
        } else {
            const double w = wpm / Ts;
            e = push_row(ctx, &w, pm < 5 ? 1 : 0);
        }
        if (e) {
            drop_below(ctx, 0, pushed);
            return e;
        }
        ++pushed;
    }
    replace_arguments(ctx, results, nargin);
    return err::ok;
}

}  // namespace mervato
