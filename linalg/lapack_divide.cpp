// Backslash and slash of the "!lapack" section: A\B and B/A by LU (square) or by minimum-norm
// least squares (DGELSS/ZGELSS). A one-element real divisor divides each element of a double
// dividend; other value classes with a one-element divisor go by name to the element-wise
// "ldivide" or "rdivide".
#include <algorithm>

#include "compiler/compiler.h"
#include "linalg/lapack_frame.h"
#include "linalg/layouts.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

// Each of n doubles divided by the divisor, in place. The plane and the divisor come in as
// values: a pointer whose address went to a reader could, without strict aliasing, be changed
// by the stores, which keeps the loop from being vectorised.
void divide_plane(double* plane, int32_t n, double divisor) {
    for (int32_t k = 0; k < n; ++k)
        plane[k] = plane[k] / divisor;
}

// A one-element real double divisor with a double dividend: each element of the dividend (both
// planes) divided by it, in place. False when the operands are not of that kind.
bool divide_by_scalar(EngineContext* ctx, int divisor_depth, int dividend_depth) {
    int32_t one = 0;
    double* d = nullptr;
    double* d_im = nullptr;
    if (get_double_array(ctx, divisor_depth, nullptr, nullptr, &one, &d, &d_im) != err::ok ||
        one != 1 || d_im != nullptr)
        return false;
    int32_t numel = 0;
    double* re = nullptr;
    double* im = nullptr;
    if (get_double_array(ctx, dividend_depth, nullptr, nullptr, &numel, &re, &im) != err::ok)
        return false;
    divide_plane(re, numel, *d);
    if (im != nullptr) divide_plane(im, numel, *d);
    return true;
}

// Operands that are not double matrices: a one-element divisor hands the call to the
// element-wise built-in; anything else is 46.
int divide_by_name(EngineContext* ctx, int divisor_depth, const char* name) {
    int32_t numel = 0;
    if (get_dims(ctx, divisor_depth, nullptr, nullptr, &numel) != err::ok || numel != 1)
        return err::wrongType46;
    return call_function_by_name(ctx, name, 0, 2, 1, false, false, true);
}

// The arrays of a least-squares call, laid out before anything is converted: a (m by n, ld m),
// b (ldb by nrhs), s, rwork (complex only), work.
struct LeastSquares {
    int m = 0, n = 0, nrhs = 0, ldb = 0;
    bool complex = false;
    double* a = nullptr;
    double* b = nullptr;
    double* s = nullptr;
    double* rwork = nullptr;
    double* work = nullptr;
    int lwork = 0;
};

int lay_out_least_squares(EngineContext* ctx, LeastSquares* p) {
    const int k = std::min(p->m, p->n);
    const int big = std::max(p->m, p->n);
    const int64_t w = p->complex ? 2 : 1;
    Workspace ws(ctx);
    p->a = ws.doubles(w * p->m * p->n);
    p->b = ws.doubles(w * p->ldb * p->nrhs);
    p->s = ws.doubles(k);
    if (p->complex) p->rwork = ws.doubles(5 * int64_t{k});
    // The documented minimum LWORK of each routine.
    const int64_t minimum = p->complex ? 2 * int64_t{k} + std::max(big, p->nrhs)
                                       : 3 * int64_t{k} + std::max({2 * k, big, p->nrhs});
    p->work = ws.rest(std::max<int64_t>(minimum, 1), p->complex ? 2 : 1, &p->lwork);
    return ws.error();
}

int solve_least_squares(LeastSquares* p) {
    const double rcond = least_squares_rcond(p->m, p->n);
    int rank = 0;
    const int info = p->complex ? lapack::zgelss(p->m, p->n, p->nrhs, p->a, p->m, p->b, p->ldb,
                                                 p->s, rcond, &rank, p->work, p->lwork, p->rwork)
                                : lapack::dgelss(p->m, p->n, p->nrhs, p->a, p->m, p->b, p->ldb,
                                                 p->s, rcond, &rank, p->work, p->lwork);
    return lapack_error(info, err::noConvergence);
}

// The first steps of both divisions: 0 to go on with two double matrices, else *done is set and
// the result is the handler's.
int check_operands(EngineContext* ctx, int divisor_depth, int dividend_depth,
                   const char* other_signature, const char* name, bool* done) {
    *done = true;
    if (divide_by_scalar(ctx, divisor_depth, dividend_depth)) {
        drop_below(ctx, divisor_depth, 1);
        return err::ok;
    }
    if (check_args(ctx, 2, "CC") != err::ok && check_args(ctx, 2, other_signature) != err::ok)
        return divide_by_name(ctx, divisor_depth, name);
    int32_t rows = 0, cols = 0;
    if (int e = get_matrix(ctx, divisor_depth, &rows, &cols, nullptr, nullptr)) return e;
    if (rows == 1 && cols == 1) return divide_by_name(ctx, divisor_depth, name);
    *done = false;
    return err::ok;
}

// A\B with a square A (n by n): B's storage becomes the result.
int solve_square_left(EngineContext* ctx, const MatrixArg& a, MatrixArg b) {
    const int n = a.rows;
    const int nrhs = b.cols;
    const bool z = a.complex();
    const bool gave_plane = z && !b.complex();
    if (gave_plane) {
        void* plane = nullptr;
        if (int e = make_complex(ctx, &plane)) return e;
        b.re = reinterpret_cast<double*>(value_data(ctx, 0));
        b.im = static_cast<double*>(plane);
    }
    MatrixArg a_now;
    if (int e = read_matrix(ctx, 1, &a_now)) return e;
    // A real A takes a complex B as 2*nrhs real columns.
    const int columns = !z && b.complex() ? 2 * nrhs : nrhs;
    const int64_t w = z ? 2 : 1;
    Workspace ws(ctx);
    double* aw = ws.doubles(w * n * n);
    double* bw = ws.doubles(w * n * columns);
    int* ipiv = ws.ints(n);
    if (int e = ws.error()) {
        if (gave_plane) discard_imag(ctx);
        return e;
    }
    if (z) {
        copy_split_to_interleaved_colmajor(a_now.re, a_now.im, aw, n, n);
        copy_split_to_interleaved_colmajor(b.re, b.im, bw, n, nrhs);
    } else {
        copy_rowmajor_to_colmajor(a_now.re, aw, n, n);
        copy_rowmajor_to_colmajor(b.re, bw, n, nrhs);
        if (b.complex()) copy_rowmajor_to_colmajor(b.im, bw + int64_t{n} * nrhs, n, nrhs);
    }
    const int info = lapack::gesv(z, n, columns, aw, n, ipiv, bw, n);
    if (info < 0) return err::badArg;
    if (info > 0) {
        if (b.complex()) discard_imag(ctx);
        fill_plus_inf(b.re, n, nrhs);
    } else if (z) {
        copy_interleaved_colmajor_to_split(bw, b.re, b.im, n, nrhs);
    } else {
        copy_colmajor_to_rowmajor(bw, b.re, n, nrhs);
        if (b.complex()) copy_colmajor_to_rowmajor(bw + int64_t{n} * nrhs, b.im, n, nrhs);
    }
    drop_below(ctx, 1, 1);
    return err::ok;
}

// B/A with a square A (n by n): the transposed system A^T X^T = B^T from straight copies.
int solve_square_right(EngineContext* ctx, const MatrixArg& b, const MatrixArg& a) {
    const int n = a.rows;
    const int d = b.rows;
    const bool z = a.complex();
    const int64_t w = z ? 2 : 1;
    // A complex A gives a complex d-by-n result: reserved first, B may be real.
    MatrixArg x;
    if (z) {
        if (int e = push_placeholder(ctx, d, n, true, &x)) return e;
    }
    const int columns = !z && b.complex() ? 2 * d : d;
    Workspace ws(ctx);
    double* aw = ws.doubles(w * n * n);
    double* bw = ws.doubles(w * n * columns);
    int* ipiv = ws.ints(n);
    if (int e = ws.error()) {
        if (z) drop_top(ctx, 1);
        return e;
    }
    if (z) {
        copy_split_to_interleaved_transposed(a.re, a.im, aw, n, n);
        copy_split_to_interleaved_transposed(b.re, b.im, bw, d, n);
    } else {
        copy_rowmajor_as_transposed(a.re, aw, n, n);
        copy_rowmajor_as_transposed(b.re, bw, d, n);
        if (b.complex()) copy_rowmajor_as_transposed(b.im, bw + int64_t{n} * d, d, n);
    }
    const int info = lapack::gesv(z, n, columns, aw, n, ipiv, bw, n);
    if (info < 0) {
        if (z) drop_top(ctx, 1);
        return err::badArg;
    }
    if (z) {
        if (info == 0) copy_interleaved_to_split_transposed(bw, x.re, x.im, d, n);
        drop_below(ctx, 1, 2);
    } else {
        drop_top(ctx, 1);
        if (info == 0) {
            copy_colmajor_as_transposed(bw, b.re, n, d);
            if (b.complex()) copy_colmajor_as_transposed(bw + int64_t{n} * d, b.im, n, d);
        }
    }
    if (info > 0) {
        discard_imag(ctx);
        MatrixArg r;
        if (int e = read_matrix(ctx, 0, &r)) return e;
        fill_plus_inf(r.re, d, n);
    }
    return err::ok;
}

}  // namespace

int lapack_mldivide(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    bool done = false;
    const int e = check_operands(ctx, 1, 0, "cA", "ldivide", &done);
    if (done) return e;
    MatrixArg a, b;
    if (int r = read_matrix(ctx, 1, &a)) return r;
    if (int r = read_matrix(ctx, 0, &b)) return r;
    if (b.rows != a.rows && b.rows > 0) return err::incompSize;
    if (a.rows == 0 || b.rows == 0 || a.cols == 0 || b.cols == 0) {
        drop_top(ctx, 2);
        return push_empty(ctx);
    }
    if (a.rows == a.cols) return solve_square_left(ctx, a, b);

    // Least squares: the n-by-nrhs result is reserved first, as it may exceed both arguments.
    const bool z = a.complex();
    const int m = a.rows, n = a.cols, nrhs = b.cols;
    MatrixArg x;
    if (int r = push_placeholder(ctx, n, nrhs, z || b.complex(), &x)) return r;
    LeastSquares p;
    p.m = m;
    p.n = n;
    p.nrhs = !z && b.complex() ? 2 * nrhs : nrhs;
    p.ldb = std::max(m, n);
    p.complex = z;
    if (int r = lay_out_least_squares(ctx, &p)) {
        drop_top(ctx, 1);
        return r;
    }
    if (z) {
        copy_split_to_interleaved_colmajor(a.re, a.im, p.a, m, n);
        copy_split_to_interleaved_colmajor_ld(b.re, b.im, p.b, p.ldb, m, nrhs);
    } else {
        copy_rowmajor_to_colmajor(a.re, p.a, m, n);
        copy_rowmajor_to_colmajor_ld(b.re, p.b, p.ldb, m, nrhs);
        if (b.complex())
            copy_rowmajor_to_colmajor_ld(b.im, p.b + int64_t{p.ldb} * nrhs, p.ldb, m, nrhs);
    }
    if (int r = solve_least_squares(&p)) {
        drop_top(ctx, 1);
        return r;
    }
    if (z) {
        copy_interleaved_colmajor_to_split_ld(p.b, p.ldb, x.re, x.im, n, nrhs);
    } else {
        copy_colmajor_to_rowmajor_ld(p.b, p.ldb, x.re, n, nrhs);
        if (b.complex())
            copy_colmajor_to_rowmajor_ld(p.b + int64_t{p.ldb} * nrhs, p.ldb, x.im, n, nrhs);
    }
    drop_below(ctx, 1, 2);
    return err::ok;
}

int lapack_mrdivide(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    bool done = false;
    const int e = check_operands(ctx, 0, 1, "Ac", "rdivide", &done);
    if (done) return e;
    MatrixArg b, a;
    if (int r = read_matrix(ctx, 1, &b)) return r;
    if (int r = read_matrix(ctx, 0, &a)) return r;
    if (b.cols != a.cols && b.cols > 0) return err::incompSize;
    if (a.cols == 0 || b.cols == 0 || a.rows == 0 || b.rows == 0) {
        drop_top(ctx, 2);
        return push_empty(ctx);
    }
    if (a.rows == a.cols) return solve_square_right(ctx, b, a);

    // A (p by n): A^H X^H = B^H by least squares; the d-by-p result is reserved first.
    const bool z = a.complex();
    const int pr = a.rows, n = a.cols, d = b.rows;
    MatrixArg x;
    if (int r = push_placeholder(ctx, d, pr, z || b.complex(), &x)) return r;
    LeastSquares p;
    p.m = n;
    p.n = pr;
    p.nrhs = !z && b.complex() ? 2 * d : d;
    p.ldb = std::max(pr, n);
    p.complex = z;
    if (int r = lay_out_least_squares(ctx, &p)) {
        drop_top(ctx, 1);
        return r;
    }
    if (z) {
        copy_split_to_interleaved_conj_transposed(a.re, a.im, p.a, pr, n);
        copy_split_to_interleaved_conj_transposed_ld(b.re, b.im, p.b, p.ldb, d, n);
    } else {
        // Real A: plain transposes; the conjugations of B and of the result cancel.
        copy_rowmajor_as_transposed(a.re, p.a, pr, n);
        copy_rowmajor_as_transposed_ld(b.re, p.b, p.ldb, d, n);
        if (b.complex())
            copy_rowmajor_as_transposed_ld(b.im, p.b + int64_t{p.ldb} * d, p.ldb, d, n);
    }
    if (int r = solve_least_squares(&p)) {
        drop_top(ctx, 1);
        return r;
    }
    if (z) {
        copy_interleaved_to_split_conj_transposed_ld(p.b, p.ldb, x.re, x.im, pr, d);
    } else {
        copy_colmajor_as_transposed_ld(p.b, p.ldb, x.re, pr, d);
        if (b.complex())
            copy_colmajor_as_transposed_ld(p.b + int64_t{p.ldb} * d, p.ldb, x.im, pr, d);
    }
    drop_below(ctx, 1, 2);
    return err::ok;
}

}  // namespace mervato
