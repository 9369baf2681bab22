// The native qr, lu and chol built-ins over the factorisation kernels. Each checks up front that
// its scratch (at the high end of the free data stack) and its results (pushed at the low end)
// fit together, so the pushes never reach the scratch.
#include <algorithm>
#include <cstring>

#include "linalg/lapack_frame.h"
#include "linalg/linalg.h"

namespace mervato {

namespace {

// Data units of a rows x cols matrix with the given number of planes.
int64_t units(int64_t rows, int64_t cols, int planes) {
    // The parameters are 64-bit, so 32-bit dimensions are widened before the product: 50000 x
    // 50000 with 2 planes gives 5,000,000,000, beyond int32_t.
    return rows * cols * planes;
}

// Pushes the leading rows x cols block of the source (source_cols columns, im null when real).
int push_block(EngineContext* ctx, const double* re, const double* im, int32_t source_cols,
               int32_t rows, int32_t cols) {
    MatrixArg out;
    if (int e = push_placeholder(ctx, rows, cols, im != nullptr, &out)) return e;
    for (int32_t i = 0; i < rows; ++i) {
        // Rows are copied one at a time because they are source_cols apart in the source but cols
        // apart in the result: with 5 source columns and 3 kept, row 2 moves from offset 10 to
        // offset 6.
        const int64_t from = int64_t{i} * source_cols, to = int64_t{i} * cols;
        std::memcpy(out.re + to, re + from, sizeof(double) * static_cast<size_t>(cols));
        if (im) std::memcpy(out.im + to, im + from, sizeof(double) * static_cast<size_t>(cols));
    }
    return err::ok;
}

}  // namespace

// The kernel turns the argument's own storage into R and builds Q and the permutation in scratch.
// The results are then copied out as new values and the argument beneath them is dropped, so a
// break, tested before the first push, leaves no partial result.
int qr_builtin(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    bool economy = false;
    if (nargin == 2) {
        // Popping the flag first puts the matrix at position 0, where read_matrix looks for it; a
        // false flag selects the economy form.
        uint8_t full = 1;
        if (int e = pop_bool(ctx, &full)) return e;
        economy = full == 0;
    }
    MatrixArg a;
    if (int e = read_matrix(ctx, 0, &a)) return e;
    const int outputs = std::clamp(nargout, 1, 3);
    const int32_t m = a.rows, n = a.cols;
    const bool z = a.complex();
    const int planes = z ? 2 : 1;
    // Trimming matters only for a tall matrix: an economy 5 x 3 gives a 5 x 3 Q and a 3 x 3 R,
    // while a 3 x 5 keeps its 3 x 3 Q and 3 x 5 R.
    const bool trim = economy && n < m;
    const int32_t r_rows = trim ? n : m;
    const int32_t q_cols = trim ? n : m;
    // The kernel needs the full m x m Q even when the result is trimmed; push_block later copies
    // only its first q_cols columns.
    const int64_t q_units = outputs >= 2 ? units(m, m, planes) : 0;
    const int64_t work = (z ? 2 * int64_t{m} : m) + n;
    // For a real 5 x 3 matrix and three outputs this is 25 for Q, 5 + 3 for the reflector and the
    // column norms, and 3 for perm, 36 in all.
    const int64_t scratch = q_units + work + (outputs == 3 ? n : 0);
    int64_t results = units(r_rows, n, planes);
    if (outputs >= 2) results += units(m, q_cols, planes);
    if (outputs == 3) results += economy ? n : units(n, n, 1);
    if (!data_fits(ctx, scratch + results)) return err::dataOverflow;
    void* room = nullptr;
    if (int e = reserve_scratch(ctx, static_cast<int32_t>(scratch), &room)) return e;
    double* q = outputs >= 2 ? static_cast<double*>(room) : nullptr;
    double* w = static_cast<double*>(room) + q_units;
    auto* perm = outputs == 3 ? reinterpret_cast<int32_t*>(w + work) : nullptr;
    WorkPoll poll(ctx);
    if (z) {
        qr_complex(a.re, a.im, m, n, q, q ? q + int64_t{m} * m : nullptr, perm, w, &poll);
    } else {
        qr_real(a.re, m, n, q, perm, w, &poll);
    }
    if (poll.broken()) return err::halted;
    // Results from the deepest: E, R, Q.
    if (outputs == 3) {
        MatrixArg e_out;
        if (int e = push_placeholder(ctx, economy ? 1 : n, n, false, &e_out)) return e;
        // perm counts columns from 0 and the economy vector from 1. The full form puts its ones at
        // (perm[j], j), so that A * E = Q * R: perm {2, 0, 1} sets (2, 0), (0, 1) and (1, 2).
        if (economy) {
            for (int32_t j = 0; j < n; ++j)
                e_out.re[j] = perm[j] + 1.0;
        } else {
            std::fill(e_out.re, e_out.re + int64_t{n} * n, 0.0);
            for (int32_t j = 0; j < n; ++j)
                e_out.re[int64_t{perm[j]} * n + j] = 1.0;
        }
    }
    if (int e = push_block(ctx, a.re, a.im, n, r_rows, n)) return e;
    if (outputs >= 2)
        if (int e = push_block(ctx, q, z ? q + int64_t{m} * m : nullptr, m, m, q_cols)) return e;
    drop_below(ctx, outputs, 1);
    return err::ok;
}

// Factors the argument in place, with L's multipliers below the diagonal and U on and above it,
// then unpacks the two into separate results. order[e] names the original row that ended up in
// position e.
int lu_builtin(EngineContext* ctx, int /*nargin*/, int nargout, void* /*user*/) {
    if (!is_plain_double(*value_descriptor(ctx, 0))) return err::wrongType46;
    MatrixArg a;
    if (int e = read_matrix(ctx, 0, &a)) return e;
    const int outputs = std::clamp(nargout, 1, 3);
    const int32_t m = a.rows, n = a.cols, k = std::min(m, n);
    const bool z = a.complex();
    const int planes = z ? 2 : 1;
    // order needs m 32-bit entries, two to a data unit, rounded up: m = 5 takes 3 units.
    const int64_t scratch = (int64_t{m} + 1) / 2;
    int64_t results = 0;
    if (outputs >= 2) results += units(m, k, planes) + units(k, n, planes);
    if (outputs == 3) results += units(m, m, 1);
    if (!data_fits(ctx, scratch + results)) return err::dataOverflow;
    void* room = nullptr;
    if (int e = reserve_scratch(ctx, static_cast<int32_t>(scratch), &room)) return e;
    auto* order = static_cast<int32_t*>(room);
    WorkPoll poll(ctx);
    if (z) {
        lu_factor_complex(a.re, a.im, m, n, order, &poll);
    } else {
        lu_factor_real(a.re, m, n, order, &poll);
    }
    if (poll.broken()) return err::halted;
    // With one output the packed factors, already in the argument's storage, are the result, and
    // order is discarded.
    if (outputs == 1) return err::ok;
    // Results from the deepest: P, U, L.
    if (outputs == 3) {
        MatrixArg p;
        if (int e = push_placeholder(ctx, m, m, false, &p)) return e;
        std::fill(p.re, p.re + int64_t{m} * m, 0.0);
        // Row e of P selects original row order[e], which gives P * A = L * U.
        for (int32_t e = 0; e < m; ++e)
            p.re[int64_t{e} * m + order[e]] = 1.0;
    }
    MatrixArg u;
    if (int e = push_placeholder(ctx, k, n, z, &u)) return e;
    // U has n columns like the packed matrix, so one offset q serves both; entries left of the
    // diagonal hold multipliers and become zeros here.
    for (int32_t e = 0; e < k; ++e)
        for (int32_t c = 0; c < n; ++c) {
            const int64_t q = int64_t{e} * n + c;
            u.re[q] = c >= e ? a.re[q] : 0.0;
            if (z) u.im[q] = c >= e ? a.im[q] : 0.0;
        }
    MatrixArg l;
    if (int e = push_placeholder(ctx, m, k, z, &l)) return e;
    for (int32_t e = 0; e < m; ++e) {
        // Without a P output, L's rows go back to their original places so that L * U = A: with
        // order {2, 0, 1}, factor row 0 is written to row 2. order is a permutation, so every row
        // of L is filled exactly once.
        const int64_t target = int64_t{outputs == 2 ? order[e] : e} * k;
        for (int32_t c = 0; c < k; ++c) {
            const int64_t q = int64_t{e} * n + c;
            const bool below = c < e;
            l.re[target + c] = below ? a.re[q] : (c == e ? 1.0 : 0.0);
            if (z) l.im[target + c] = below ? a.im[q] : 0.0;
        }
    }
    drop_below(ctx, outputs, 1);
    return err::ok;
}

// The kernel overwrites the argument with the upper factor, so nothing is pushed or dropped. It
// also returns false when the poll stops it, which is why poll.broken() must be tested before ok
// is read as a verdict on the matrix.
int chol_builtin(EngineContext* ctx, int /*nargin*/, int /*nargout*/, void* /*user*/) {
    if (!is_plain_double(*value_descriptor(ctx, 0))) return err::wrongType46;
    MatrixArg a;
    if (int e = read_matrix(ctx, 0, &a)) return e;
    if (a.rows != a.cols) return err::nonSquareSize;
    WorkPoll poll(ctx);
    const bool ok = a.complex() ? cholesky_complex(a.re, a.im, a.rows, &poll)
                                : cholesky_real(a.re, a.rows, &poll);
    if (poll.broken()) return err::halted;
    return ok ? err::ok : err::badArg;
}

}  // namespace mervato
