// The built-ins c2dm (continuous to discrete: zero-order hold, first-order hold, matched poles
// and zeros, Tustin) and d2cm (its Tustin inverse), for rows of transfer functions and for
// state-space models. Results are pushed above the arguments and filled in place; a failure
// drops them and leaves the arguments as they were.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "builtins/builtins.h"
#include "control/control.h"
#include "control/model_args.h"

namespace mervato {

using namespace control_args;

namespace {

int work_or_overflow(EngineContext* ctx, int64_t units, double** work) {
    void* room = nullptr;
    if (units > INT32_MAX || reserve_scratch(ctx, static_cast<int32_t>(units), &room) != 0)
        return err::dataOverflow;
    *work = static_cast<double*>(room);
    return err::ok;
}

// Tustin in either direction, on (A, B, C, D) into the four outputs. c2dm: Q = (I - Ts/2 A)^-1,
// Ad = (I + Ts/2 A) Q, Bd = Q B, Cd = Ts C Q, Dd = Cd B / 2 + D. d2cm: Q = (I + A)^-1,
// Ac = (2/Ts)(A - I) Q, Bc = 2 Q B, Cc = (2/Ts) C Q, Dc = D - C Bc / 2 (with the discrete C).
void tustin_ss(bool inverse, const double* A, const double* B, const double* C, const double* D,
               int n, int m, int p, double Ts, double* out[4], double* work) {
    const int64_t nn = int64_t{n} * n;
    double* W = work;
    double* Q = work + nn;
    const double f = inverse ? 1.0 : -Ts / 2;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            W[i * n + j] = f * A[i * n + j] + (i == j ? 1.0 : 0.0);
            Q[i * n + j] = i == j ? 1.0 : 0.0;
        }
    gauss_solve_real(W, Q, n, n, reinterpret_cast<int32_t*>(Q + nn), false);
    double *Ad = out[0], *Bd = out[1], *Cd = out[2], *Dd = out[3];
    matmul_real(n, n, n, A, Q, Ad);
    for (int64_t k = 0; k < nn; ++k)
        Ad[k] = inverse ? (2 / Ts) * (Ad[k] - Q[k]) : Q[k] + (Ts / 2) * Ad[k];
    matmul_real(n, n, m, Q, B, Bd);
    if (inverse)
        for (int64_t k = 0; k < int64_t{n} * m; ++k)
            Bd[k] *= 2;
    matmul_real(p, n, n, C, Q, Cd);
    const double g = inverse ? 2 / Ts : Ts;
    for (int64_t k = 0; k < int64_t{p} * n; ++k)
        Cd[k] *= g;
    matmul_real(p, n, m, inverse ? C : Cd, inverse ? Bd : B, Dd);
    for (int64_t k = 0; k < int64_t{p} * m; ++k)
        Dd[k] = inverse ? D[k] - Dd[k] / 2 : Dd[k] / 2 + D[k];
}

int convert_ss(EngineContext* ctx, int nargin, int results, int base, char method, bool inverse,
               double Ts) {
    int32_t r[4] = {}, c[4] = {};  // A, B, C, D
    double* data[4] = {};
    for (int k = 0; k < 4; ++k)
        if (int e = real_matrix(ctx, base + 3 - k, &r[k], &c[k], &data[k])) return e;
    const int32_t n = r[0], m = c[1], p = r[2];
    if (c[0] != n || r[1] != n || c[2] != n || r[3] != p || c[3] != m) return err::incompSize;
    if (method == 'm') return err::notSupported;
    double* out[4] = {};
    for (int k = 3; k >= 0; --k)
        if (int e = push_matrix(ctx, r[k], c[k], &out[k], nullptr)) return drop_pushed(ctx, 3 - k, e);
    const int64_t nn = int64_t{n} * n;
    const int64_t units = method == 'z'   ? ss_c2d_zoh_work(n, m)
                          : method == 'f' ? ss_c2d_foh_work(n, m)
                                          : 2 * nn + n;
    double* work = nullptr;
    if (int e = work_or_overflow(ctx, units, &work)) return drop_pushed(ctx, 4, e);
    for (int k = 0; k < 4; ++k)
        real_matrix(ctx, 4 + base + 3 - k, &r[k], &c[k], &data[k]);
    const double *A = data[0], *B = data[1], *C = data[2], *D = data[3];
    if (method == 't') {
        tustin_ss(inverse, A, B, C, D, n, m, p, Ts, out, work);
    } else {
        std::memcpy(out[2], C, sizeof(double) * static_cast<size_t>(int64_t{p} * n));
        if (method == 'z') {
            ss_c2d_zoh(A, B, n, m, Ts, out[0], out[1], work);
            std::memcpy(out[3], D, sizeof(double) * static_cast<size_t>(int64_t{p} * m));
        } else {
            ss_c2d_foh(A, B, C, D, n, m, p, Ts, out[0], out[1], out[3], work, nullptr, nullptr);
        }
    }
    for (int k = 0; k < 4; ++k)
        if (!all_finite(out[k], int64_t{r[k]} * c[k])) return drop_pushed(ctx, 4, err::badArg);
    drop_below(ctx, results, 4 - results + nargin);
    return err::ok;
}

// One row of a transfer-function form: its coefficients from the first nonzero one.
struct Row {
    int num_skip, m, den_skip, n;
};

// Columns of a converted numerator of degree m over a denominator of degree n.
int numd_width(char method, int m, int n) {
    switch (method) {
        case 'z': return m == n ? n + 1 : n;
        case 'm': return m < n ? n : m + 1;
        default: return n + 1;
    }
}

int convert_tf(EngineContext* ctx, int nargin, int results, int base, char method, bool inverse,
               double Ts) {
    if (results > 2) return err::tooManyArgout;
    int32_t nr = 0, nc = 0, dr = 0, dc = 0;
    double *num = nullptr, *den = nullptr;
    if (int e = real_matrix(ctx, base + 1, &nr, &nc, &num)) return e;
    if (int e = real_matrix(ctx, base, &dr, &dc, &den)) return e;
    if (nr != dr) return err::incompSize;
    // Degrees after the leading zeros: every denominator row, then each numerator row while it
    // is too wide (to its first nonzero coefficient for the matched method, whose root finder
    // needs one).
    int N = 0, M = 0, width = 0;
    for (int i = 0; i < dr; ++i) {
        const double* d = den + int64_t{i} * dc;
        const double* q = num + int64_t{i} * nc;
        const int dz = leading_zeros(d, dc - 1);
        if (d[dz] == 0) return err::badArg;
        const int n = dc - 1 - dz;
        int nz = 0;
        while (nz < nc - 1 && q[nz] == 0 && (method == 'm' || nc - 1 - nz > n))
            ++nz;
        const int m = nc - 1 - nz;
        if (m > n && method != 'm') return err::incompSize;
        N = std::max(N, n);
        M = std::max(M, m);
        width = std::max(width, numd_width(method, m, n));
    }
    double *dend = nullptr, *numd = nullptr;
    if (int e = push_matrix(ctx, dr, N + 1, &dend, nullptr)) return e;
    if (results == 2)
        if (int e = push_matrix(ctx, dr, width, &numd, nullptr)) return drop_pushed(ctx, 1, e);
    const int64_t units = method == 'z'   ? tf_c2d_zoh_work(N)
                          : method == 'f' ? tf_c2d_foh_work(N)
                          : method == 'm' ? tf_c2d_matched_work(M, N)
                                          : N + 1;
    double* work = nullptr;
    if (int e = work_or_overflow(ctx, units, &work)) return drop_pushed(ctx, results, e);
    real_matrix(ctx, results + base + 1, &nr, &nc, &num);
    real_matrix(ctx, results + base, &dr, &dc, &den);
    if (dr > 0) std::fill(dend, dend + int64_t{dr} * (N + 1), 0.0);
    if (numd && dr > 0) std::fill(numd, numd + int64_t{dr} * width, 0.0);
    for (int i = 0; i < dr; ++i) {
        const double* d = den + int64_t{i} * dc;
        const double* q = num + int64_t{i} * nc;
        const int dz = leading_zeros(d, dc - 1);
        const int n = dc - 1 - dz;
        int nz = 0;
        while (nz < nc - 1 && q[nz] == 0 && (method == 'm' || nc - 1 - nz > n))
            ++nz;
        const int m = nc - 1 - nz;
        // Rows of lower degree are padded on the left with zeros.
        double* dend_row = dend + int64_t{i} * (N + 1) + (N - n);
        double* numd_row =
            numd ? numd + int64_t{i} * width + (width - numd_width(method, m, n)) : nullptr;
        d += dz;
        q += nz;
        switch (method) {
            case 'z': tf_c2d_zoh(q, m, d, n, Ts, numd_row, dend_row, work); break;
            case 'f': tf_c2d_foh(q, m, d, n, Ts, numd_row, dend_row, work); break;
            case 'm':
                if (!tf_c2d_matched(q, m, d, n, Ts, numd_row, dend_row, work))
                    return drop_pushed(ctx, results, err::noConvergence);
                break;
            default:
                if (inverse)
                    bilinear_substitute(q, m, d, n, Ts, 2, -Ts, 2, 1, numd_row, dend_row, work);
                else
                    bilinear_substitute(q, m, d, n, 2 / Ts, -2 / Ts, 1, 1, 1, numd_row, dend_row,
                                        work);
                // A pole sent to z = infinity (s = 2/Ts, or z = -1 back) leaves no proper model.
                if (dend_row[0] == 0) return drop_pushed(ctx, results, err::badArg);
        }
    }
    if (!all_finite(dend, int64_t{dr} * (N + 1)) || (numd && !all_finite(numd, int64_t{dr} * width)))
        return drop_pushed(ctx, results, err::badArg);
    replace_arguments(ctx, results, nargin);
    return err::ok;
}

int convert(EngineContext* ctx, int nargin, int nargout, bool inverse) {
    const int results = nargout < 1 ? 1 : nargout;
    const bool has_method = nargin == 4 || nargin == 6;
    char method = inverse ? 't' : 'z';
    if (has_method) {
        char letter = 0;
        if (int e = method_letter(ctx, 0, &letter)) return e;
        // An empty string keeps the default.
        if (letter != 0) {
            if (inverse ? letter != 't' : std::strchr("zfmt", letter) == nullptr)
                return err::unknownOpt;
            method = letter;
        }
    }
    const int base = has_method ? 1 : 0;  // depth of Ts
    double Ts = 0;
    if (int e = sampling_period(ctx, base, &Ts)) return e;
    if (nargin - base == 5) return convert_ss(ctx, nargin, results, base + 1, method, inverse, Ts);
    return convert_tf(ctx, nargin, results, base + 1, method, inverse, Ts);
}

}  // namespace

int c2dm_builtin(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    return convert(ctx, nargin, nargout, false);
}

int d2cm_builtin(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    return convert(ctx, nargin, nargout, true);
}

}  // namespace mervato
