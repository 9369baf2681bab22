// The built-ins ss2tf, tf2ss and zp2ss over the realisation kernels. Results are pushed above
// the arguments, work is reserved after them, and argument pointers are read again after every
// push; a failure drops what was pushed and leaves the arguments as they were.
#include <cmath>
#include <cstdint>

#include "control/control.h"
#include "control/model_args.h"

namespace mervato {

using namespace control_args;

// The numerator is pushed last, so it is on top as the first result with the denominator beneath
// it; a caller asking for one result gets the denominator alone.
int ss2tf_builtin(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    const int results = nargout < 2 ? 1 : 2;
    // Depth 0 is the last argument: a trailing input index puts D at depth 1 and A at depth 4,
    // otherwise they are at 0 and 3.
    const int base = nargin == 5 ? 1 : 0;  // depth of D
    double index = 1;
    if (nargin == 5) {
        int32_t rows = 0, cols = 0;
        if (int e = get_matrix(ctx, 0, &rows, &cols, nullptr, nullptr)) return e;
        if (rows != 1 || cols != 1) return err::nonScalarArg;
        if (int e = get_real_scalar(ctx, 0, &index)) return e;
    }
    int32_t r[4] = {}, c[4] = {};  // A, B, C, D
    double* data[4] = {};
    for (int k = 0; k < 4; ++k)
        if (int e = real_matrix(ctx, base + 3 - k, &r[k], &c[k], &data[k])) return e;
    const int32_t n = r[0];
    if (c[0] != n) return err::incompSize;
    // An empty D means no direct term, and the input and output counts then come from B and C.
    // With n = 0 the shapes of B and C go unchecked, because D alone describes a static gain.
    bool has_d = r[3] > 0 && c[3] > 0;
    if (n > 0 && (r[1] != n || c[2] != n)) return err::incompSize;
    if (has_d && n > 0 && (c[1] != c[3] || r[2] != r[3])) return err::incompSize;
    int32_t m = has_d ? c[3] : c[1], p = has_d ? r[3] : r[2];
    // A D of zeros is treated like an absent one, which makes the numerator n columns wide instead
    // of n + 1.
    if (has_d) {
        bool zero = true;
        for (int64_t k = 0; k < int64_t{r[3]} * c[3] && zero; ++k)
            zero = data[3][k] == 0;
        if (zero) {
            has_d = false;
            m = c[1];
            p = r[2];
        }
    }
    // Without an index the choice of input is ambiguous unless there is only one.
    if (nargin < 5 && m > 1) return err::tooFewArgin;
    index = std::trunc(index);
    // Written as a negated range test so that NaN is refused too. The index counts from 1 and
    // loses its fraction: 2.7 selects column j = 1.
    if (!(index >= 1 && index <= m)) return err::indexOutOfRange;
    const int j = static_cast<int>(index) - 1;
    const int width = has_d ? n + 1 : n;

    double* den = nullptr;
    double* num = nullptr;
    if (int e = push_matrix(ctx, 1, n + 1, &den, nullptr)) return e;
    if (results == 2)
        if (int e = push_matrix(ctx, p, width, &num, nullptr)) return drop_pushed(ctx, 1, e);
    void* work = nullptr;
    if (reserve_scratch(ctx, n * (n + 4) + 1, &work) != 0)
        return drop_pushed(ctx, results, err::dataOverflow);
    for (int k = 0; k < 4; ++k)
        real_matrix(ctx, results + base + 3 - k, &r[k], &c[k], &data[k]);
    ss2tf_kernel(data[0], data[1], data[2], has_d ? data[3] : nullptr, j, n, has_d ? m : c[1], p,
                 static_cast<double*>(work), num, den);
    if (!all_finite(den, n + 1) || (num && !all_finite(num, int64_t{p} * width)))
        return drop_pushed(ctx, results, err::badArg);
    // Only columns that are zero in every row go, so the outputs keep a common width; the limit of
    // width - 1 leaves at least one column.
    if (num && p > 0 && width > 0)
        drop_leading_columns(ctx, p, width, zero_leading_columns(num, p, width - 1, 0));
    replace_arguments(ctx, results, nargin);
    return err::ok;
}

int tf2ss_builtin(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    const int results = nargout < 1 ? 1 : nargout;
    int32_t den_rows = 0, den_cols = 0, p = 0, num_cols = 0;
    double *den = nullptr, *num = nullptr;
    if (int e = real_matrix(ctx, 0, &den_rows, &den_cols, &den)) return e;
    if (den_rows != 1) return err::nonRowVector;
    if (int e = real_matrix(ctx, 1, &p, &num_cols, &num)) return e;
    // No numerator rows means no outputs: every requested result is empty and the denominator's
    // values are not examined.
    if (p == 0) {
        for (int k = 0; k < results; ++k)
            if (int e = push_empty(ctx)) return drop_pushed(ctx, k, e);
        replace_arguments(ctx, results, nargin);
        return err::ok;
    }
    // Leading zeros of den go; then numerator columns zero in every row while too wide.
    const int lz = leading_zeros(den, den_cols - 1);
    // The search stops at the last coefficient, so a zero here means the whole denominator is
    // zero.
    if (den[lz] == 0) return err::badArg;
    // For den = [0 0 1 3 2], lz = 2 and n = 2. A numerator of four columns starting with a zero
    // column then gives skip = 1 and m = 2.
    const int n = den_cols - 1 - lz;
    const int skip = zero_leading_columns(num, p, num_cols - 1, n);
    const int m = num_cols - 1 - skip;
    // A numerator of higher degree than the denominator has no state-space form.
    if (m > n) return err::incompSize;

    // Entries beyond the requested results stay null, which tells the kernel to leave them out. A
    // and B depend on the denominator alone, so each row's pass writes the same values there.
    double* out[4] = {};  // A, B, C, D
    const int32_t rows[4] = {n, n, p, p}, cols[4] = {n, 1, n, 1};
    // Pushed from last to first so that A ends on top; when push k fails, results - 1 - k matrices
    // are already there.
    for (int k = results - 1; k >= 0; --k)
        if (int e = push_matrix(ctx, rows[k], cols[k], &out[k], nullptr))
            return drop_pushed(ctx, results - 1 - k, e);
    real_matrix(ctx, results, &den_rows, &den_cols, &den);
    real_matrix(ctx, results + 1, &p, &num_cols, &num);
    // One row at a time: the numerator rows keep their stride of num_cols.
    for (int i = 0; i < p; ++i)
        tf2ss_kernel(num + int64_t{i} * num_cols + skip, m, 1, den + lz, n, out[0], out[1],
                     out[2] ? out[2] + int64_t{i} * n : nullptr, out[3] ? out[3] + i : nullptr);
    for (int k = 0; k < results; ++k)
        if (!all_finite(out[k], int64_t{rows[k]} * cols[k])) return drop_pushed(ctx, results, err::badArg);
    replace_arguments(ctx, results, nargin);
    return err::ok;
}

int zp2ss_builtin(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    const int results = nargout < 1 ? 1 : nargout;
    int32_t zr = 0, zc = 0, pr = 0, pc = 0;
    // Only sizes are read here, since the pushes below would make the data pointers stale.
    if (int e = get_matrix(ctx, 2, &zr, &zc, nullptr, nullptr)) return e;
    if (int e = get_matrix(ctx, 1, &pr, &pc, nullptr, nullptr)) return e;
    double k = 0;
    if (int e = get_real_scalar(ctx, 0, &k)) return e;
    // Zeros and poles may be rows or columns; only their element counts matter, and an empty list
    // counts as 0.
    const int nz = zr * zc, np = pr * pc;
    if (nz > np) return err::incompSize;

    double* out[4] = {};  // A, B, C, D
    const int32_t rows[4] = {np, np, 1, 1}, cols[4] = {np, 1, np, 1};
    // All four matrices are pushed whatever nargout is, because the kernel is given a place for
    // each.
    for (int q = 3; q >= 0; --q)
        if (int e = push_matrix(ctx, rows[q], cols[q], &out[q], nullptr)) return drop_pushed(ctx, 3 - q, e);
    double *z_re = nullptr, *z_im = nullptr, *p_re = nullptr, *p_im = nullptr;
    // With four results above them, the gain is at depth 4, the poles at 5 and the zeros at 6.
    get_matrix(ctx, 6, nullptr, nullptr, &z_re, &z_im);
    get_matrix(ctx, 5, nullptr, nullptr, &p_re, &p_im);
    if (!zp2ss_kernel(z_re, z_im, nz, p_re, p_im, np, k, out[0], out[1], out[2], out[3])) {
        drop_below(ctx, 0, 4);
        return raise_error_by_identifier(
            ctx, "VRK:badArg", -1, "Zeros or poles don't make polynomials with real coefficients",
            -1);
    }
    for (int q = 0; q < 4; ++q)
        if (!all_finite(out[q], int64_t{rows[q]} * cols[q])) return drop_pushed(ctx, 4, err::badArg);
    // Removes the unrequested matrices together with the arguments. For two results, A and B stay
    // on top while C, D and the three arguments go, 4 - 2 + 3 = 5 elements.
    drop_below(ctx, results, 4 - results + nargin);
    return err::ok;
}

}  // namespace mervato
