// The complex singular value decomposition: a complex Householder reduction to a real
// bidiagonal matrix (each reflector followed by a phase that makes its entry real), implicit-
// shift QR on the bidiagonal with the rotations accumulated into U and V, a selection sort, and
// the back-transformation of U and V by the stored reflectors.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "linalg/linalg.h"

namespace mervato {

namespace {

using Index = std::ptrdiff_t;

// Sums of squares at or below this are treated as a zero vector: slightly above the smallest
// normal double divided by 2^-52.
constexpr double kTiny = 1.0020959530862092e-292;
constexpr int kMaxSweeps = 70;

// A NaN sum is not negligible: it goes into the bidiagonal, where the iteration then fails
// instead of settling on values that ignore part of the matrix.
inline bool negligible(double sum_of_squares) {
    return !std::isnan(sum_of_squares) && sum_of_squares <= kTiny;
}

// A complex matrix of `rows` by `cols` as two planes.
struct Planes {
    double* re = nullptr;
    double* im = nullptr;
    int32_t rows = 0, cols = 0;

    Index at(int32_t i, int32_t j) const { return static_cast<Index>(i) * cols + j; }

    void rotate_columns(int32_t p, int32_t q, double c, double s) const {
        for (double* plane : {re, im})
            for (int32_t j = 0; j < rows; ++j) {
                double* row = plane + static_cast<Index>(j) * cols;
                const double y = row[p], z = row[q];
                row[p] = y * c + z * s;
                row[q] = z * c - y * s;
            }
    }
    void swap_columns(int32_t p, int32_t q) const {
        for (int32_t j = 0; j < rows; ++j) {
            std::swap(re[at(j, p)], re[at(j, q)]);
            std::swap(im[at(j, p)], im[at(j, q)]);
        }
    }
    void negate_column(int32_t p) const {
        for (int32_t j = 0; j < rows; ++j) {
            re[at(j, p)] = -re[at(j, p)];
            im[at(j, p)] = -im[at(j, p)];
        }
    }
    // Row r times the complex number (pr, pi).
    void scale_row(int32_t r, double pr, double pi) const {
        for (int32_t c = 0; c < cols; ++c) {
            const Index q = at(r, c);
            const double x = re[q], y = im[q];
            re[q] = x * pr - y * pi;
            im[q] = x * pi + y * pr;
        }
    }
    void set_identity() const {
        std::memset(re, 0, sizeof(double) * static_cast<size_t>(rows) * cols);
        std::memset(im, 0, sizeof(double) * static_cast<size_t>(rows) * cols);
        for (int32_t j = 0; j < rows && j < cols; ++j)
            re[at(j, j)] = 1.0;
    }
};

void copy_block(const Planes& from, const Planes& to, int32_t rows, int32_t cols) {
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < cols; ++j) {
            to.re[to.at(i, j)] = from.re[from.at(i, j)];
            to.im[to.at(i, j)] = from.im[from.at(i, j)];
        }
}

// Phase of (x, y): (x, y)/|(x, y)|, or 1 for 0.
void phase(double x, double y, double* pr, double* pi) {
    const double r = std::hypot(x, y);
    if (r == 0.0) {
        *pr = 1.0;
        *pi = 0.0;
    } else {
        *pr = x / r;
        *pi = y / r;
    }
}

struct ComplexSvd {
    Planes a;  // M by n working matrix, M = max(m, n)
    int32_t n;
    double* d;   // the real bidiagonal: diagonal
    double* e;   // superdiagonal, e[j] between columns j-1 and j
    double* qc;  // column reflector norms (0: none)
    double* qr;  // row reflector norms, qr[v] for the reflector of row v (0: none)

    // Column reflector of column v over rows v .. M-1; leaves d[v] = its norm.
    void column_reflector(int32_t v) {
        double t = 0.0;
        for (int32_t k = v; k < a.rows; ++k)
            t += a.re[a.at(k, v)] * a.re[a.at(k, v)] + a.im[a.at(k, v)] * a.im[a.at(k, v)];
        qc[v] = 0.0;
        d[v] = 0.0;
        if (negligible(t)) return;
        const double q = std::sqrt(t);
        const Index vv = a.at(v, v);
        const double mod = std::hypot(a.re[vv], a.im[vv]);
        double pr, pi;
        phase(a.re[vv], a.im[vv], &pr, &pi);
        a.re[vv] = pr * (mod + q);
        a.im[vv] = pi * (mod + q);
        const double denom = q * (mod + q);
        for (int32_t j = v + 1; j < n; ++j) {
            double sr = 0.0, si = 0.0;  // sum of conj(u_k)·a(k, j)
            for (int32_t k = v; k < a.rows; ++k) {
                const Index p = a.at(k, v), r = a.at(k, j);
                sr += a.re[p] * a.re[r] + a.im[p] * a.im[r];
                si += a.re[p] * a.im[r] - a.im[p] * a.re[r];
            }
            sr /= denom;
            si /= denom;
            for (int32_t k = v; k < a.rows; ++k) {
                const Index p = a.at(k, v), r = a.at(k, j);
                a.re[r] -= a.re[p] * sr - a.im[p] * si;
                a.im[r] -= a.re[p] * si + a.im[p] * sr;
            }
        }
        // The rest of row v times -conj(p), which makes the bidiagonal entry real.
        for (int32_t j = v + 1; j < n; ++j) {
            const Index r = a.at(v, j);
            const double x = a.re[r], y = a.im[r];
            a.re[r] = -(x * pr + y * pi);
            a.im[r] = -(y * pr - x * pi);
        }
        qc[v] = q;
        d[v] = q;
    }

    // Row reflector of row v over columns v+1 .. n-1; leaves e[v+1] = its norm.
    void row_reflector(int32_t v) {
        const int32_t f = v + 1;
        double t = 0.0;
        for (int32_t k = f; k < n; ++k)
            t += a.re[a.at(v, k)] * a.re[a.at(v, k)] + a.im[a.at(v, k)] * a.im[a.at(v, k)];
        qr[v] = 0.0;
        e[f] = 0.0;
        if (negligible(t)) return;
        const double q = std::sqrt(t);
        const Index vf = a.at(v, f);
        const double mod = std::hypot(a.re[vf], a.im[vf]);
        double pr, pi;
        phase(a.re[vf], a.im[vf], &pr, &pi);
        a.re[vf] = pr * (mod + q);
        a.im[vf] = pi * (mod + q);
        const double denom = q * (mod + q);
        // Row r of A times H = I - u·u^H/denom, u = conj(w) with w the stored row.
        for (int32_t r = f; r < a.rows; ++r) {
            double sr = 0.0, si = 0.0;  // sum of a(r, k)·conj(w_k)
            for (int32_t k = f; k < n; ++k) {
                const Index p = a.at(v, k), s = a.at(r, k);
                sr += a.re[s] * a.re[p] + a.im[s] * a.im[p];
                si += a.im[s] * a.re[p] - a.re[s] * a.im[p];
            }
            sr /= denom;
            si /= denom;
            for (int32_t k = f; k < n; ++k) {
                const Index p = a.at(v, k), s = a.at(r, k);
                a.re[s] -= sr * a.re[p] - si * a.im[p];
                a.im[s] -= sr * a.im[p] + si * a.re[p];
            }
        }
        for (int32_t r = f; r < a.rows; ++r) {
            const Index s = a.at(r, f);
            const double x = a.re[s], y = a.im[s];
            a.re[s] = -(x * pr + y * pi);
            a.im[s] = -(y * pr - x * pi);
        }
        qr[v] = q;
        e[f] = q;
    }

    // U ← H_v·diag(-p at v)·U for the column reflectors, last first.
    void back_transform_u(const Planes& u) const {
        for (int32_t v = n - 1; v >= 0; --v) {
            if (qc[v] == 0.0 || v >= u.rows) continue;
            const Index vv = a.at(v, v);
            const double mod = std::hypot(a.re[vv], a.im[vv]);
            const double pr = a.re[vv] / mod, pi = a.im[vv] / mod;
            u.scale_row(v, -pr, -pi);
            const double denom = qc[v] * mod;
            for (int32_t c = 0; c < u.cols; ++c) {
                double sr = 0.0, si = 0.0;  // sum of conj(u_k)·U(k, c)
                for (int32_t k = v; k < u.rows; ++k) {
                    const Index p = a.at(k, v), r = u.at(k, c);
                    sr += a.re[p] * u.re[r] + a.im[p] * u.im[r];
                    si += a.re[p] * u.im[r] - a.im[p] * u.re[r];
                }
                sr /= denom;
                si /= denom;
                for (int32_t k = v; k < u.rows; ++k) {
                    const Index p = a.at(k, v), r = u.at(k, c);
                    u.re[r] -= a.re[p] * sr - a.im[p] * si;
                    u.im[r] -= a.re[p] * si + a.im[p] * sr;
                }
            }
        }
    }

    // V ← H_v·diag(-conj(p) at v+1)·V for the row reflectors, last first.
    void back_transform_v(const Planes& vm) const {
        for (int32_t v = n - 2; v >= 0; --v) {
            if (qr[v] == 0.0) continue;
            const int32_t f = v + 1;
            const Index vf = a.at(v, f);
            const double mod = std::hypot(a.re[vf], a.im[vf]);
            const double pr = a.re[vf] / mod, pi = a.im[vf] / mod;
            vm.scale_row(f, -pr, pi);
            const double denom = qr[v] * mod;
            for (int32_t c = 0; c < vm.cols; ++c) {
                double sr = 0.0, si = 0.0;  // sum of w_k·V(k, c)
                for (int32_t k = f; k < n; ++k) {
                    const Index p = a.at(v, k), r = vm.at(k, c);
                    sr += a.re[p] * vm.re[r] - a.im[p] * vm.im[r];
                    si += a.re[p] * vm.im[r] + a.im[p] * vm.re[r];
                }
                sr /= denom;
                si /= denom;
                // V(k, c) -= conj(w_k)·sum
                for (int32_t k = f; k < n; ++k) {
                    const Index p = a.at(v, k), r = vm.at(k, c);
                    vm.re[r] -= a.re[p] * sr + a.im[p] * si;
                    vm.im[r] -= a.re[p] * si - a.im[p] * sr;
                }
            }
        }
    }

    bool diagonalise(const Planes* u, const Planes* v) const {
        double big = 0.0;
        for (int32_t k = 0; k < n; ++k) {
            const double x = std::fabs(d[k]) + std::fabs(e[k]);
            if (x > big || std::isnan(x)) big = x;
        }
        const double eps = big * 2.220446049250313e-16;
        for (int32_t k = n - 1; k >= 0; --k) {
            for (int sweep = 0;; ++sweep) {
                int32_t l = k;
                bool cancel = false;
                for (; l > 0; --l) {
                    if (std::fabs(e[l]) <= eps) break;
                    if (std::fabs(d[l - 1]) <= eps) {
                        cancel = true;
                        break;
                    }
                }
                if (cancel) {
                    double c = 0.0, s = 1.0;
                    for (int32_t i = l; i <= k; ++i) {
                        const double f = s * e[i];
                        e[i] = c * e[i];
                        if (std::fabs(f) <= eps) break;
                        const double g = d[i];
                        const double h = safe_hypot(f, g);
                        d[i] = h;
                        c = g / h;
                        s = -f / h;
                        if (u) u->rotate_columns(l - 1, i, c, s);
                    }
                }
                if (l == k) {
                    if (d[k] < 0.0) {
                        d[k] = -d[k];
                        if (v) v->negate_column(k);
                    }
                    break;
                }
                if (sweep >= kMaxSweeps) return false;
                chase(u, v, l, k);
            }
        }
        return true;
    }

    void chase(const Planes* u, const Planes* v, int32_t l, int32_t k) const {
        const double z = d[k];
        double x = d[l];
        double y = d[k - 1];
        double g = e[k - 1];
        double h = e[k];
        double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
        g = safe_hypot(f, 1.0);
        f = ((x - z) * (x + z) + h * ((y / (f + (f >= 0.0 ? g : -g))) - h)) / x;
        double c = 1.0, s = 1.0;
        for (int32_t j = l; j < k; ++j) {
            const int32_t i = j + 1;
            g = e[i];
            y = d[i];
            h = s * g;
            g = c * g;
            double zz = safe_hypot(f, h);
            e[j] = zz;
            c = f / zz;
            s = h / zz;
            f = x * c + g * s;
            g = g * c - x * s;
            h = y * s;
            y = y * c;
            if (v) v->rotate_columns(j, i, c, s);
            zz = safe_hypot(f, h);
            d[j] = zz;
            if (zz != 0.0) {
                c = f / zz;
                s = h / zz;
            }
            f = c * g + s * y;
            x = c * y - s * g;
            if (u) u->rotate_columns(j, i, c, s);
        }
        e[l] = 0.0;
        e[k] = f;
        d[k] = x;
    }
};

}  // namespace

bool svd_complex(double* re, double* im, int32_t m, int32_t n, double* s, double* u_re,
                 double* u_im, int32_t ucols, double* v_re, double* v_im, int32_t vcols,
                 double* scratch) {
    if (n <= 0) return true;
    const Index nn = static_cast<Index>(n) * n;
    ComplexSvd k;
    k.n = n;
    k.d = scratch;
    k.e = scratch + n;
    k.qc = scratch + 2 * static_cast<Index>(n);
    k.qr = scratch + 3 * static_cast<Index>(n);
    double* next = scratch + 5 * static_cast<Index>(n);
    const bool wide = m < n;
    k.a = {re, im, wide ? n : m, n};
    if (wide) {
        k.a.re = next;
        k.a.im = next + nn;
        next += 2 * nn;
        std::memset(k.a.re, 0, sizeof(double) * 2 * static_cast<size_t>(nn));
        copy_block({re, im, m, n}, k.a, m, n);
    }
    Planes u{u_re, u_im, m, ucols};
    if (u_re && wide) {
        u = {next, next + nn, n, n};
        next += 2 * nn;
    }
    Planes v{v_re, v_im, n, vcols};
    if (v_re && vcols < n) {
        v = {next, next + nn, n, n};
        next += 2 * nn;
    }
    k.e[0] = 0.0;
    for (int32_t c = 0; c < n; ++c) {
        k.column_reflector(c);
        if (c < n - 1) k.row_reflector(c);
    }
    if (u_re) u.set_identity();
    if (v_re) v.set_identity();
    if (!k.diagonalise(u_re ? &u : nullptr, v_re ? &v : nullptr)) return false;
    for (int32_t b = 0; b < n; ++b) {
        int32_t c = b;
        for (int32_t j = b + 1; j < n; ++j)
            if (k.d[j] > k.d[c]) c = j;
        if (c == b) continue;
        std::swap(k.d[b], k.d[c]);
        if (u_re) u.swap_columns(b, c);
        if (v_re) v.swap_columns(b, c);
    }
    if (u_re) k.back_transform_u(u);
    if (v_re) k.back_transform_v(v);
    if (u_re && u.re != u_re) copy_block(u, {u_re, u_im, m, ucols}, m, ucols);
    if (v_re && v.re != v_re) copy_block(v, {v_re, v_im, n, vcols}, n, vcols);
    for (int32_t j = 0; j < n; ++j)
        s[j] = k.d[j];
    return true;
}

}  // namespace mervato
