// The built-in eig: Jacobi rotations for a real matrix equal to its transpose, the general real
// eigenvalue kernel for other real matrices, the complex Schur form for complex ones; with two
// results the eigenvectors come from the right singular vectors of A - lambda I, cluster by
// cluster of close eigenvalues.
#include <cmath>
#include <cstdint>

#include "builtins/matrix_kernels.h"
#include "engine/numeric_constants.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

// Singular values of A - lambda I up to this many n eps ||A|| count as zero: their right
// singular vectors span the eigenvectors of the cluster.
constexpr double kNullSpaceScale = 10.0;

struct Planes {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
};

void read(EngineContext* ctx, int depth, Planes* m) {
    get_matrix(ctx, depth, &m->rows, &m->cols, &m->re, &m->im);
}

bool symmetric(const double* A, int32_t n) {
    for (int32_t p = 0; p < n; ++p)
        for (int32_t q = p + 1; q < n; ++q)
            if (!(A[int64_t{p} * n + q] == A[int64_t{q} * n + p]))
                return false;
    return true;
}

int reserve(EngineContext* ctx, int64_t units, double** out) {
    void* room = nullptr;
    if (units > INT32_MAX || reserve_scratch(ctx, static_cast<int32_t>(units), &room) != err::ok)
        return err::dataOverflow;
    *out = static_cast<double*>(room);
    return err::ok;
}

// Moves the n eigenvalues standing in the first entries of D onto its diagonal, zeros elsewhere.
void spread_diagonal(double* plane, int32_t n) {
    if (plane == nullptr)
        return;
    for (int32_t i = n - 1; i >= 1; --i)
        plane[int64_t{i} * n + i] = plane[i];
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c)
            if (r != c)
                plane[int64_t{r} * n + c] = 0.0;
}

// Stack: ..., K (the matrix), D (eigenvalues in its first n entries). Pushes V and fills it
// from the null spaces of K - lambda I, then spreads the eigenvalues over D's diagonal.
int eigenvectors(EngineContext* ctx, int32_t n) {
    Planes k, d;
    read(ctx, 1, &k);
    read(ctx, 0, &d);
    if (d.im != nullptr)
        shell_sort_complex(d.re, d.im, nullptr, n, 1, false);
    else
        shell_sort_real(d.re, n, 1, false);
    const bool complex = k.im != nullptr || d.im != nullptr;
    const double norm = k.im != nullptr ? norm_inf_complex(k.re, k.im, n) : norm_inf_real(k.re, n);
    const double zero_level = kNullSpaceScale * n * kEps * norm;
    Planes v;
    if (int e = push_matrix(ctx, n, n, &v.re, complex ? &v.im : nullptr))
        return e;
    int32_t q = 0;
    while (q < n) {
        read(ctx, 1, &d);
        const double lr = d.re[q], li = d.im != nullptr ? d.im[q] : 0.0;
        const double tol = (std::fabs(lr) + std::fabs(li) + 10) * n * kEps;
        int32_t size = 1;
        while (q + size < n) {
            const double dr = d.re[q + size] - lr;
            const double di = (d.im != nullptr ? d.im[q + size] : 0.0) - li;
            if (!(std::fabs(dr) + std::fabs(di) < tol))
                break;
            ++size;
        }
        Planes m;
        const bool m_complex = k.im != nullptr || li != 0.0;
        if (int e = push_matrix(ctx, n, n, &m.re, m_complex ? &m.im : nullptr))
            return e;
        read(ctx, 3, &k);
        for (int64_t p = 0; p < int64_t{n} * n; ++p) {
            m.re[p] = k.re[p];
            if (m.im != nullptr)
                m.im[p] = k.im != nullptr ? k.im[p] : 0.0;
        }
        for (int32_t i = 0; i < n; ++i) {
            m.re[int64_t{i} * n + i] -= lr;
            if (m.im != nullptr)
                m.im[int64_t{i} * n + i] -= li;
        }
        if (int e = svd_builtin(ctx, 1, 3, nullptr))
            return e;
        // Stack: ..., V, right vectors W, S, U.
        Planes s, w;
        read(ctx, 1, &s);
        read(ctx, 2, &w);
        read(ctx, 3, &v);
        // Of the cluster's `size` smallest singular values, only those at rounding level give
        // eigenvectors (at least one); a defective cluster repeats the last of them.
        int32_t usable = 0;
        while (usable < size) {
            const int32_t j = n - 1 - usable;
            const double sj = s.cols == 1 ? s.re[j] : s.re[int64_t{j} * s.cols + j];
            if (!(sj <= zero_level))
                break;
            ++usable;
        }
        if (usable == 0)
            usable = 1;
        for (int32_t c = 0; c < size; ++c) {
            const int32_t from = c < usable ? n - usable + c : n - 1;
            for (int32_t r = 0; r < n; ++r) {
                const int64_t to = int64_t{r} * n + q + c, at = int64_t{r} * w.cols + from;
                v.re[to] = w.re[at];
                if (v.im != nullptr)
                    v.im[to] = w.im != nullptr ? w.im[at] : 0.0;
            }
        }
        drop_below(ctx, 0, 3);
        q += size;
    }
    read(ctx, 1, &d);
    spread_diagonal(d.re, n);
    spread_diagonal(d.im, n);
    return err::ok;
}

}  // namespace

int eig_builtin(EngineContext* ctx, int /*nargin*/, int nargout, void* /*user*/) {
    if (!is_plain_double(*value_descriptor(ctx, 0)))
        return err::wrongType46;
    Planes a;
    read(ctx, 0, &a);
    if (a.rows != a.cols)
        return err::nonSquareSize;
    const int32_t n = a.rows;
    const bool two = nargout >= 2;
    const int64_t nn = int64_t{n} * n;
    double* work = nullptr;

    if (a.im != nullptr) {
        // The Schur iteration destroys its input: with two results it runs on a copy, which
        // becomes D, and A stays for the eigenvectors.
        if (two) {
            if (int e = copy_values(ctx, 0, 1))
                return e;
        }
        if (int e = reserve(ctx, 2 * int64_t{n}, &work)) {
            drop_below(ctx, 0, two ? 1 : 0);
            return e;
        }
        Planes t;
        read(ctx, 0, &t);
        if (!schur_complex(t.re, t.im, n, nullptr, nullptr, work)) {
            drop_below(ctx, 0, two ? 1 : 0);
            return err::noConvergence;
        }
        if (two) {
            for (int32_t i = 0; i < n; ++i) {
                t.re[i] = t.re[int64_t{i} * n + i];
                t.im[i] = t.im[int64_t{i} * n + i];
            }
            if (int e = eigenvectors(ctx, n))
                return e;
            drop_below(ctx, 2, 1);
            return err::ok;
        }
        Planes e;
        if (int code = push_matrix(ctx, n, 1, &e.re, &e.im))
            return code;
        read(ctx, 1, &t);
        for (int32_t i = 0; i < n; ++i) {
            e.re[i] = t.re[int64_t{i} * n + i];
            e.im[i] = t.im[int64_t{i} * n + i];
        }
        drop_below(ctx, 1, 1);
        return err::ok;
    }

    if (symmetric(a.re, n)) {
        Planes d, v;
        if (int e = push_matrix(ctx, n, two ? n : 1, &d.re, nullptr))
            return e;
        if (two) {
            if (int e = push_matrix(ctx, n, n, &v.re, nullptr)) {
                drop_below(ctx, 0, 1);
                return e;
            }
        }
        // One result takes the values in place; two gather them in the scratch first.
        if (int e = reserve(ctx, (two ? 3 : 2) * int64_t{n}, &work)) {
            drop_below(ctx, 0, two ? 2 : 1);
            return e;
        }
        read(ctx, two ? 2 : 1, &a);
        read(ctx, two ? 1 : 0, &d);
        WorkPoll poll(ctx);
        eig_symmetric_jacobi(a.re, n, two ? work : d.re, v.re, two ? work + n : work, &poll);
        if (poll.broken()) {
            drop_below(ctx, 0, two ? 2 : 1);
            return err::halted;
        }
        if (two) {
            for (int64_t p = 0; p < nn; ++p)
                d.re[p] = 0.0;
            for (int32_t i = 0; i < n; ++i)
                d.re[int64_t{i} * n + i] = work[i];
        }
        drop_below(ctx, two ? 2 : 1, 1);
        return err::ok;
    }

    int pushed = 0;
    if (two) {
        if (int e = copy_values(ctx, 0, 1))
            return e;
        pushed = 1;
    }
    Planes ev;
    if (int e = push_matrix(ctx, n, two ? n : 1, &ev.re, &ev.im)) {
        drop_below(ctx, 0, pushed);
        return e;
    }
    ++pushed;
    if (int e = reserve(ctx, n, &work)) {
        drop_below(ctx, 0, pushed);
        return e;
    }
    read(ctx, pushed, &a);
    WorkPoll poll(ctx);
    if (!eig_general_real(a.re, n, reinterpret_cast<int*>(work), ev.re, ev.im, &poll)) {
        drop_below(ctx, 0, pushed);
        return poll.broken() ? err::halted : err::noConvergence;
    }
    bool real = true;
    for (int32_t i = 0; i < n && real; ++i)
        real = ev.im[i] == 0.0 && !std::isnan(ev.im[i]);
    if (real)
        discard_imag(ctx);
    if (!two) {
        drop_below(ctx, 1, 1);
        return err::ok;
    }
    if (int e = eigenvectors(ctx, n))
        return e;
    drop_below(ctx, 2, 2);
    return err::ok;
}

}  // namespace mervato
