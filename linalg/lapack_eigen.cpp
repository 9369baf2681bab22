// eig, schur, qz, hess and balance of the "!lapack" section, over DGEEV/ZGEEV, DGEGV/ZGEGV,
// DGEES/ZGEES, DGGES/ZGGES, DGEHRD/ZGEHRD with DORGHR/ZUNGHR and DGEBAL/ZGEBAL. Eigenvalues come
// in LAPACK's order with LAPACK's normalisation of the eigenvectors.
#include <algorithm>

#include "linalg/lapack_frame.h"
#include "linalg/layouts.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

// The one square argument of schur, hess and balance (and of eig with one argument).
int read_square_arg(EngineContext* ctx, int nargin, MatrixArg* a) {
    if (int e = check_args(ctx, nargin, "C")) return e;
    if (int e = read_matrix(ctx, 0, a)) return e;
    // A 0-by-0 matrix passes this test, so the handlers check for an empty argument themselves
    // before they call LAPACK, where n serves as a leading dimension.
    return a->rows == a->cols ? err::ok : err::badSize;
}

// Set as soon as one imaginary part tests less than or greater than 0 (NaN counts as 0).
bool any_nonzero(const double* x, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (x[i] < 0.0 || x[i] > 0.0) return true;
    return false;
}

// The results of a real eigenvalue driver, pushed where the arguments lay: the n-by-1 column
// (wr, wi), or D and then V (the n-by-n column-major vr, expanded by pairs when complex).
int push_real_eigen_results(EngineContext* ctx, int outputs, int32_t n, const double* wr,
                            const double* wi, const double* vr) {
    // The values decide the class of the results: if the imaginary parts are all zero, D and V
    // come out real. For wi = {0, 0} there is no imaginary plane; for wi = {1, -1} both matrices
    // get one.
    const bool cplx = any_nonzero(wi, n);
    MatrixArg d;
    if (outputs == 1) {
        if (int e = push_placeholder(ctx, n, 1, cplx, &d)) return e;
        std::copy(wr, wr + n, d.re);
        if (cplx) std::copy(wi, wi + n, d.im);
        return err::ok;
    }
    if (int e = push_placeholder(ctx, n, n, cplx, &d)) return e;
    make_diagonal_real(wr, d.re, n, n);
    if (cplx) make_diagonal_real(wi, d.im, n, n);
    MatrixArg v;
    if (int e = push_placeholder(ctx, n, n, cplx, &v)) return e;
    if (cplx) {
        // LAPACK packs a conjugate pair into two real columns, the real part and then the
        // imaginary part. With wi = {1, -1}, columns 0 and 1 of vr become v0 = c0 + i*c1 and v1 =
        // c0 - i*c1, so wi is needed here to find the pairs.
        expand_real_eigenvectors(vr, wi, v.re, v.im, n);
    } else {
        copy_colmajor_to_rowmajor(vr, v.re, n, n);
    }
    return err::ok;
}

// The complex counterpart: w holds n interleaved eigenvalues, vr the eigenvectors.
int push_complex_eigen_results(EngineContext* ctx, int outputs, int32_t n, const double* w,
                               const double* vr) {
    MatrixArg d;
    if (outputs == 1) {
        // The imaginary plane is reserved without looking at the values, so a complex matrix whose
        // eigenvalues are all real still gives a complex result.
        if (int e = push_placeholder(ctx, n, 1, true, &d)) return e;
        copy_interleaved_colmajor_to_split(w, d.re, d.im, n, 1);
        return err::ok;
    }
    if (int e = push_placeholder(ctx, n, n, true, &d)) return e;
    make_diagonal_complex(w, d.re, d.im, n, n);
    MatrixArg v;
    if (int e = push_placeholder(ctx, n, n, true, &v)) return e;
    copy_interleaved_colmajor_to_split(vr, v.re, v.im, n, n);
    return err::ok;
}

// eig of one real matrix. The argument gets a zero imaginary plane first so that complex
// results fit where it lies; a failure takes the plane away again.
int real_eig(EngineContext* ctx, int32_t n, int outputs) {
    void* plane = nullptr;
    // This acts on the top value, so it has to come before the placeholder for V is pushed over
    // the argument.
    if (int e = make_complex(ctx, &plane)) return e;
    int pushed = 0;
    MatrixArg vp;
    int e = err::ok;
    // The placeholder holds the room for V before the workspace is laid out. If the push fails,
    // pushed stays 0 and the cleanup below drops nothing; e carries the failure past the later
    // steps, which run only while it is ok.
    if (outputs == 2 && (e = push_placeholder(ctx, n, n, true, &vp)) == err::ok) pushed = 1;
    Workspace ws(ctx);
    double* f = ws.doubles(int64_t{n} * n);
    double* wr = ws.doubles(n);
    double* wi = ws.doubles(n);
    // With one output the job letter is 'N' and DGEEV does not touch the eigenvector arrays, so wr
    // stands in as a valid pointer. It does the same for the left vectors, which are not asked for
    // in either case.
    double* vr = outputs == 2 ? ws.doubles(int64_t{n} * n) : wr;
    int lwork = 0;
    // DGEEV needs at least 3n doubles without vectors and 4n with them: for n = 10, 30 or 40. The
    // size actually granted comes back in lwork.
    double* work = ws.rest(std::max(1, (outputs == 2 ? 4 : 3) * n), 1, &lwork);
    if (e == err::ok) e = ws.error();
    MatrixArg a;
    // The argument lies under the placeholder, if there is one, so its depth equals pushed: 1 for
    // two outputs, 0 for one.
    if (e == err::ok) e = read_matrix(ctx, pushed, &a);
    if (e == err::ok) {
        copy_rowmajor_to_colmajor(a.re, f, n, n);
        const int info = lapack::dgeev('N', outputs == 2 ? 'V' : 'N', n, f, n, wr, wi, wr, n, vr,
                                       n, work, lwork);
        e = lapack_error(info, err::noConvergence);
    }
    if (e != err::ok) {
        // The placeholder has to go first: discard_imag works on the top value, which must be the
        // argument again.
        drop_top(ctx, pushed);
        discard_imag(ctx);
        return e;
    }
    // From here on wr, wi and vr are read from the workspace. The results take the room of the
    // values dropped here: a complex n-by-n argument and, for two outputs, a complex n-by-n
    // placeholder, which is enough for a complex D and V.
    drop_top(ctx, 1 + pushed);
    return push_real_eigen_results(ctx, outputs, n, wr, wi, vr);
}

// eig of one complex matrix. The argument already has both planes, so D can overwrite it and no
// plane has to be added or taken away. With one output the argument is dropped and a column pushed
// instead. The argument is written only after ZGEEV has succeeded, so a failure leaves its values
// as they were.
int complex_eig(EngineContext* ctx, int32_t n, int outputs) {
    int pushed = 0;
    MatrixArg vp;
    int e = err::ok;
    if (outputs == 2 && (e = push_placeholder(ctx, n, n, true, &vp)) == err::ok) pushed = 1;
    Workspace ws(ctx);
    double* f = ws.complexes(int64_t{n} * n);
    double* w = ws.complexes(n);
    double* vr = outputs == 2 ? ws.complexes(int64_t{n} * n) : w;
    double* rwork = ws.doubles(2 * int64_t{n});
    int lwork = 0;
    double* work = ws.rest(std::max(1, 2 * n), 2, &lwork);
    if (e == err::ok) e = ws.error();
    MatrixArg a;
    if (e == err::ok) e = read_matrix(ctx, pushed, &a);
    if (e == err::ok) {
        to_lapack(a, f);
        const int info = lapack::zgeev('N', outputs == 2 ? 'V' : 'N', n, f, n, w, w, n, vr, n,
                                       work, lwork, rwork);
        e = lapack_error(info, err::noConvergence);
    }
    if (e != err::ok) {
        drop_top(ctx, pushed);
        return e;
    }
    if (outputs == 1) {
        drop_top(ctx, 1);
        return push_complex_eigen_results(ctx, 1, n, w, vr);
    }
    // D in the argument's storage, V in its placeholder on top.
    make_diagonal_complex(w, a.re, a.im, n, n);
    copy_interleaved_colmajor_to_split(vr, vp.re, vp.im, n, n);
    return err::ok;
}

// eig(A, B): A v = lambda B v.
int generalized_eig(EngineContext* ctx, int outputs) {
    MatrixArg a, b;
    if (int e = read_matrix(ctx, 1, &a)) return e;
    if (int e = read_matrix(ctx, 0, &b)) return e;
    if (a.rows != a.cols || b.rows != b.cols) return err::badSize;
    if (a.rows != b.rows) return err::incompSize;
    const int32_t n = a.rows;
    if (n == 0) {
        // Both arguments are 0-by-0 here and serve as the results: one is dropped for a single
        // output, and both stay for two.
        if (outputs == 1) drop_top(ctx, 1);
        return err::ok;
    }
    const bool z = a.complex() || b.complex();
    const int64_t w = z ? 2 : 1;
    const char jobvr = outputs == 2 ? 'V' : 'N';
    int pushed = 0;
    MatrixArg vp;
    int e = err::ok;
    // V may be complex even for a real pair, so its placeholder is complex. D needs no extra
    // plane: two real n-by-n arguments hold as many doubles as one complex D, for example 9 + 9 =
    // 18 for n = 3.
    if (outputs == 2 && (e = push_placeholder(ctx, n, n, true, &vp)) == err::ok) pushed = 1;
    Workspace ws(ctx);
    double* fa = ws.doubles(w * n * n);
    double* fb = ws.doubles(w * n * n);
    double* alpha = ws.doubles(w * n);
    double* alphai = z ? nullptr : ws.doubles(n);
    double* beta = ws.doubles(w * n);
    // Without eigenvectors beta stands in for vr, which the driver leaves alone under job 'N'; it
    // is also passed for the left vectors, which are not requested.
    double* vr = outputs == 2 ? ws.doubles(w * n * n) : beta;
    double* rwork = z ? ws.doubles(8 * int64_t{n}) : nullptr;
    int lwork = 0;
    double* work = ws.rest(std::max(1, (z ? 2 : 8) * n), z ? 2 : 1, &lwork);
    if (e == err::ok) e = ws.error();
    // A and B are read again at their present depths, since the placeholder for V may now lie
    // above them.
    if (e == err::ok) e = read_matrix(ctx, 1 + pushed, &a);
    if (e == err::ok) e = read_matrix(ctx, pushed, &b);
    if (e == err::ok) {
        // A real one of a mixed pair is copied with a zero imaginary part.
        if (z) {
            copy_split_to_interleaved_colmajor(a.re, a.im, fa, n, n);
            copy_split_to_interleaved_colmajor(b.re, b.im, fb, n, n);
        } else {
            to_lapack(a, fa);
            to_lapack(b, fb);
        }
        const int info =
            z ? lapack::zgegv('N', jobvr, n, fa, n, fb, n, alpha, beta, beta, n, vr, n, work,
                              lwork, rwork)
              : lapack::dgegv('N', jobvr, n, fa, n, fb, n, alpha, alphai, beta, beta, n, vr, n,
                              work, lwork);
        e = lapack_error(info, err::noConvergence);
    }
    if (e != err::ok) {
        drop_top(ctx, pushed);
        return e;
    }
    drop_top(ctx, 2 + pushed);
    if (!z) {
        // Plain divisions: a zero beta gives an infinite or NaN eigenvalue. The pairing of the
        // eigenvectors follows the raw imaginary parts.
        const bool cplx = any_nonzero(alphai, n);
        for (int32_t i = 0; i < n; ++i) {
            alpha[i] /= beta[i];
            // When no eigenvalue is complex the imaginary part is set to 0.0 instead of being
            // divided, so that a zero beta does not turn 0/0 into NaN.
            alphai[i] = cplx ? alphai[i] / beta[i] : 0.0;
        }
        return push_real_eigen_results(ctx, outputs, n, alpha, alphai, vr);
    }
    // alpha / beta without scaling.
    for (int32_t i = 0; i < n; ++i) {
        // The quotient is alpha * conj(beta) / |beta|^2. For alpha = 1+2i and beta = 1+1i, l is
        // 0.5 and the result is 1.5+0.5i. Both parts of alpha are saved first because the first
        // store overwrites one that the second still needs. A zero beta makes l infinite and both
        // parts NaN.
        const double ar = alpha[2 * i], ai = alpha[2 * i + 1];
        const double br = beta[2 * i], bi = beta[2 * i + 1];
        const double l = 1.0 / (br * br + bi * bi);
        alpha[2 * i] = (ar * br + ai * bi) * l;
        alpha[2 * i + 1] = (ai * br - ar * bi) * l;
    }
    return push_complex_eigen_results(ctx, outputs, n, alpha, vr);
}

}  // namespace

int lapack_eig(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    // A call with nargout 0 still yields one result, and requests above two are cut to two.
    const int outputs = std::clamp(nargout, 1, 2);
    if (nargin == 2) {
        if (int e = check_args(ctx, 2, "CC")) return e;
        return generalized_eig(ctx, outputs);
    }
    MatrixArg a;
    if (int e = read_square_arg(ctx, nargin, &a)) return e;
    // The empty argument stays in place as one of the results, so one fewer is pushed.
    if (a.empty()) return push_empties(ctx, outputs - 1);
    return a.complex() ? complex_eig(ctx, a.rows, outputs) : real_eig(ctx, a.rows, outputs);
}

// The Schur form replaces the argument in its own storage, and the unitary factor goes into a
// placeholder above it. A real matrix is given its real Schur form, in which complex pairs remain
// as 2-by-2 diagonal blocks, so unlike eig no imaginary plane is needed.
int lapack_schur(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    MatrixArg a;
    if (int e = read_square_arg(ctx, nargin, &a)) return e;
    const int outputs = std::clamp(nargout, 1, 2);
    if (a.empty()) return push_empties(ctx, outputs - 1);
    const int32_t n = a.rows;
    const bool z = a.complex();
    const int64_t w = z ? 2 : 1;
    int pushed = 0;
    MatrixArg up;
    int e = err::ok;
    if (outputs == 2 && (e = push_placeholder(ctx, n, n, z, &up)) == err::ok) pushed = 1;
    Workspace ws(ctx);
    double* f = ws.doubles(w * n * n);
    // For complex data this one array takes n interleaved eigenvalues, hence w * n, and wi is
    // unused. The driver has to store the eigenvalues, but they are not returned.
    double* wr = ws.doubles(w * n);
    double* wi = z ? nullptr : ws.doubles(n);
    double* vs = outputs == 2 ? ws.doubles(w * n * n) : wr;
    double* rwork = z ? ws.doubles(n) : nullptr;
    int lwork = 0;
    double* work = ws.rest(std::max(1, (z ? 2 : 3) * n), z ? 2 : 1, &lwork);
    if (e == err::ok) e = ws.error();
    if (e == err::ok) e = read_matrix(ctx, pushed, &a);
    if (e == err::ok) {
        to_lapack(a, f);
        const char jobvs = outputs == 2 ? 'V' : 'N';
        int sdim = 0, bwork = 0;  // sorting is off: BWORK is not referenced
        const int info =
            z ? lapack::zgees(jobvs, 'N', n, f, n, &sdim, wr, vs, n, work, lwork, rwork, &bwork)
              : lapack::dgees(jobvs, 'N', n, f, n, &sdim, wr, wi, vs, n, work, lwork, &bwork);
        e = lapack_error(info, err::noConvergence);
    }
    if (e != err::ok) {
        drop_top(ctx, pushed);
        return e;
    }
    // The argument is overwritten only after the driver has succeeded; until then LAPACK works on
    // the copy in f.
    from_lapack(f, n, a);
    if (outputs == 2) from_lapack(vs, n, up);
    return err::ok;
}

namespace {

// Gives the value at depth 0 or 1 of the top two a zero imaginary plane, or takes it away.
int make_complex_at(EngineContext* ctx, int depth) {
    // make_complex reaches only the top value, so the top two are swapped, and swapped back
    // afterwards. The second roll runs even after a failure, which keeps A and B in their order.
    if (depth == 1) roll_values(ctx, 2, 1);
    void* plane = nullptr;
    const int e = make_complex(ctx, &plane);
    if (depth == 1) roll_values(ctx, 2, 1);
    return e;
}

// Undoes make_complex_at, with the same pair of swaps around the call on the top value.
void discard_imag_at(EngineContext* ctx, int depth) {
    if (depth == 1) roll_values(ctx, 2, 1);
    discard_imag(ctx);
    if (depth == 1) roll_values(ctx, 2, 1);
}

}  // namespace

// The generalized Schur form of a pair: AA and BB overwrite A and B, while Q and Z go into
// placeholders above them when three or four outputs are asked for.
int lapack_qz(EngineContext* ctx, int /*nargin*/, int nargout, void* /*user*/) {
    if (int e = check_args(ctx, 2, "CC")) return e;
    MatrixArg a, b;
    if (int e = read_matrix(ctx, 1, &a)) return e;
    if (int e = read_matrix(ctx, 0, &b)) return e;
    if (a.rows != a.cols || b.rows != b.cols) return err::badSize;
    if (a.rows != b.rows) return err::incompSize;
    const int outputs = std::clamp(nargout, 1, 4);
    const int32_t n = a.rows;
    if (n == 0) {
        drop_top(ctx, 2);
        return push_empties(ctx, outputs);
    }
    const bool z = a.complex() || b.complex();
    // The real one of a mixed pair gets a zero imaginary plane (taken away again on failure).
    const bool grow_b = z && !b.complex(), grow_a = z && !a.complex();
    // The placeholders are dropped first, because depths 1 and 0 mean A and B only when nothing
    // lies above them. At most one of the two flags is set, since z requires one operand to be
    // complex already.
    auto restore = [&](int pushed) {
        drop_top(ctx, pushed);
        if (grow_a) discard_imag_at(ctx, 1);
        if (grow_b) discard_imag_at(ctx, 0);
    };
    // Planes are added before Q and Z are pushed, as the helper can reach only the top two values.
    if (grow_b)
        if (int e = make_complex_at(ctx, 0)) return e;
    if (grow_a)
        if (int e = make_complex_at(ctx, 1)) {
            if (grow_b) discard_imag_at(ctx, 0);
            return e;
        }
    const int64_t w = z ? 2 : 1;
    MatrixArg qp, zp;
    int pushed = 0, e = err::ok;
    // pushed counts the placeholders that really exist, so both the cleanup and the depths of A
    // and B stay right if a push fails.
    if (outputs >= 3 && (e = push_placeholder(ctx, n, n, z, &qp)) == err::ok) ++pushed;
    if (e == err::ok && outputs == 4 && (e = push_placeholder(ctx, n, n, z, &zp)) == err::ok)
        ++pushed;
    Workspace ws(ctx);
    double* fa = ws.doubles(w * n * n);
    double* fb = ws.doubles(w * n * n);
    double* alpha = ws.doubles(w * n);
    double* alphai = z ? nullptr : ws.doubles(n);
    double* beta = ws.doubles(w * n);
    double* vsl = outputs >= 3 ? ws.doubles(w * n * n) : beta;
    double* vsr = outputs == 4 ? ws.doubles(w * n * n) : beta;
    double* rwork = z ? ws.doubles(8 * int64_t{n}) : nullptr;
    int lwork = 0;
    double* work = ws.rest(z ? std::max(1, 2 * n) : 8 * n + 16, z ? 2 : 1, &lwork);
    if (e == err::ok) e = ws.error();
    // The earlier views date from before a plane was added. Reading again gives both operands of a
    // mixed pair their imaginary plane, which the copies in and out need.
    if (e == err::ok) e = read_matrix(ctx, 1 + pushed, &a);
    if (e == err::ok) e = read_matrix(ctx, pushed, &b);
    if (e == err::ok) {
        to_lapack(a, fa);
        to_lapack(b, fb);
        const char jobvsl = outputs >= 3 ? 'V' : 'N', jobvsr = outputs == 4 ? 'V' : 'N';
        int sdim = 0;
        const int info = z ? lapack::zgges(jobvsl, jobvsr, n, fa, n, fb, n, &sdim, alpha, beta,
                                           vsl, n, vsr, n, work, lwork, rwork)
                           : lapack::dgges(jobvsl, jobvsr, n, fa, n, fb, n, &sdim, alpha,
                                           alphai, beta, vsl, n, vsr, n, work, lwork);
        // Any nonzero info ends as badArg here, whereas eig and schur hand theirs to lapack_error
        // with noConvergence.
        if (info != 0) e = err::badArg;
    }
    if (e != err::ok) {
        restore(pushed);
        return e;
    }
    from_lapack(fa, n, a);
    from_lapack(fb, n, b);
    if (outputs >= 3) from_lapack(vsl, n, qp);
    if (outputs == 4) {
        // Z is VSR transposed (conjugate-transposed for complex data), so that A = Q AA Z.
        if (z) {
            copy_interleaved_to_split_conj_transposed(vsr, zp.re, zp.im, n, n);
        } else {
            copy_colmajor_as_transposed(vsr, zp.re, n, n);
        }
    }
    if (outputs == 1) {
        drop_top(ctx, 1);
    } else {
        // The values lie as AA, BB, Q, Z from the bottom up. Reversing them brings AA to the top,
        // with BB next and then Q and Z if present.
        reverse_top(ctx, outputs);
    }
    return err::ok;
}

// The Hessenberg form H replaces the argument, and the unitary factor is built in the placeholder
// when two outputs are asked for.
int lapack_hess(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    MatrixArg a;
    if (int e = read_square_arg(ctx, nargin, &a)) return e;
    const int outputs = std::clamp(nargout, 1, 2);
    if (a.empty()) return push_empties(ctx, outputs - 1);
    const int32_t n = a.rows;
    const bool z = a.complex();
    const int64_t w = z ? 2 : 1;
    int pushed = 0;
    MatrixArg pp;
    int e = err::ok;
    if (outputs == 2 && (e = push_placeholder(ctx, n, n, z, &pp)) == err::ok) pushed = 1;
    Workspace ws(ctx);
    double* f = ws.doubles(w * n * n);
    // There are n-1 reflectors; the lower bound of 1 keeps the array from being empty for a 1-by-1
    // matrix.
    double* tau = ws.doubles(w * std::max(1, n - 1));
    int lwork = 0;
    double* work = ws.rest(std::max(1, n), z ? 2 : 1, &lwork);
    if (e == err::ok) e = ws.error();
    if (e == err::ok) e = read_matrix(ctx, pushed, &a);
    if (e == err::ok) {
        to_lapack(a, f);
        if (lapack::gehrd(z, n, 1, n, f, n, tau, work, lwork) < 0) e = err::badArg;
    }
    if (e != err::ok) {
        drop_top(ctx, pushed);
        return e;
    }
    // H must be copied out before orghr runs, which overwrites f with the unitary factor. Below
    // the first subdiagonal f still holds the reflectors that orghr reads, so the zeroing below is
    // done in the argument's storage and not in f.
    from_lapack(f, n, a);
    // Clears what lies below the first subdiagonal, in row-major order. For n = 4 these are the
    // elements (2,0), (3,0) and (3,1).
    for (int32_t i = 2; i < n; ++i)
        for (int32_t j = 0; j + 2 <= i; ++j) {
            a.re[int64_t{i} * n + j] = 0.0;
            if (z) a.im[int64_t{i} * n + j] = 0.0;
        }
    if (outputs == 2) {
        if (lapack::orghr(z, n, 1, n, f, n, tau, work, lwork) < 0) {
            drop_top(ctx, pushed);
            return err::badArg;
        }
        from_lapack(f, n, pp);
    }
    return err::ok;
}

// The balanced matrix replaces the argument. The scaling factors are returned as a diagonal matrix
// above it when two outputs are asked for.
int lapack_balance(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    MatrixArg a;
    if (int e = read_square_arg(ctx, nargin, &a)) return e;
    const int outputs = std::clamp(nargout, 1, 2);
    if (a.empty()) return push_empties(ctx, outputs - 1);
    const int32_t n = a.rows;
    const bool z = a.complex();
    int pushed = 0;
    MatrixArg tp;
    int e = err::ok;
    // The scale factors are real even for a complex matrix, so this placeholder has no imaginary
    // plane.
    if (outputs == 2 && (e = push_placeholder(ctx, n, n, false, &tp)) == err::ok) pushed = 1;
    Workspace ws(ctx);
    double* f = ws.doubles(int64_t{z ? 2 : 1} * n * n);
    double* scale = ws.doubles(n);
    if (e == err::ok) e = ws.error();
    if (e == err::ok) e = read_matrix(ctx, pushed, &a);
    if (e == err::ok) {
        to_lapack(a, f);
        int ilo = 0, ihi = 0;
        // Scaling only, no permutation.
        if (lapack::gebal(z, 'S', n, f, n, &ilo, &ihi, scale) != 0) e = err::badArg;
    }
    if (e != err::ok) {
        drop_top(ctx, pushed);
        return e;
    }
    from_lapack(f, n, a);
    // With T = diag(scale) the balanced matrix is inv(T) * A * T, so element (i,j) is A(i,j) *
    // scale[j] / scale[i]. For scale = {1, 2}, element (0,1) is doubled and (1,0) is halved.
    if (outputs == 2) make_diagonal_real(scale, tp.re, n, n);
    return err::ok;
}

}  // namespace mervato
