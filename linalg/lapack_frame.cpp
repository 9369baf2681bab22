// The shared frame of the "!lapack" handlers.
#include "linalg/lapack_frame.h"

#include "linalg/layouts.h"

namespace mervato {

int read_matrix(EngineContext* ctx, int depth, MatrixArg* out) {
    return get_matrix(ctx, depth, &out->rows, &out->cols, &out->re, &out->im);
}

// dst must have room for rows * cols doubles, or twice that when A is complex.
void to_lapack(const MatrixArg& a, double* dst) {
    if (a.complex()) {
        copy_split_to_interleaved_colmajor(a.re, a.im, dst, a.rows, a.cols);
    } else {
        copy_rowmajor_to_colmajor(a.re, dst, a.rows, a.cols);
    }
}

void from_lapack(const double* src, int32_t ld, const MatrixArg& out) {
    if (out.complex()) {
        copy_interleaved_colmajor_to_split_ld(src, ld, out.re, out.im, out.rows, out.cols);
    } else {
        copy_colmajor_to_rowmajor_ld(src, ld, out.re, out.rows, out.cols);
    }
}

Workspace::Workspace(EngineContext* ctx) {
    if (const char* failure = lapack::open_libraries()) {
        set_error_message(ctx, err::notSupported, failure, -1, true);
        ok_ = false;
        failure_ = err::notSupported;
        return;
    }
    int32_t bytes = 0;
    void* low = nullptr;
    get_free_space(ctx, &bytes, &low);
    next_ = static_cast<uint64_t*>(low);
    end_ = next_ + bytes / 8;
}

// Failure is sticky: after one request that does not fit, each later one returns null too, so a
// handler can carve all its arrays and test error() once. Comparing count with the room left,
// before next_ moves, keeps a huge count from overflowing the pointer.
double* Workspace::doubles(int64_t count) {
    if (!ok_ || count < 0 || count > end_ - next_) {
        ok_ = false;
        return nullptr;
    }
    auto* start = reinterpret_cast<double*>(next_);
    next_ += count;
    return start;
}

int* Workspace::ints(int64_t count) {
    return reinterpret_cast<int*>(doubles((count + 1) / 2));
}

// Takes everything that is left, so it has to be the last array carved. A remainder short of a
// whole element goes unused: 7 doubles make 3 complex elements.
double* Workspace::rest(int64_t minimum, int doubles_per_element, int* lwork) {
    const int64_t elements = ok_ ? (end_ - next_) / doubles_per_element : 0;
    if (!ok_ || elements < minimum) {
        ok_ = false;
        return nullptr;
    }
    *lwork = lapack::clamp_lwork(elements);
    auto* start = reinterpret_cast<double*>(next_);
    next_ = end_;
    return start;
}

double least_squares_rcond(int32_t m, int32_t n) {
    return (m > n ? m : n) * 2.220446049250313e-16;
}

// The swaps must be replayed in ascending order, as each acts on the outcome of those before. With
// m = 3 and ipiv {3, 3}, perm goes from {0, 1, 2} to {2, 1, 0} and then {2, 0, 1}.
void permutation_from_pivots(const int* ipiv, int32_t pivots, int32_t m, int32_t* perm) {
    for (int32_t i = 0; i < m; ++i)
        perm[i] = i;
    for (int32_t i = 0; i < pivots; ++i) {
        const int32_t j = ipiv[i] - 1;
        const int32_t t = perm[i];
        perm[i] = perm[j];
        perm[j] = t;
    }
}

// im is cleared first so that out->complex() is false for a real matrix.
int push_placeholder(EngineContext* ctx, int32_t rows, int32_t cols, bool complex, MatrixArg* out) {
    out->rows = rows;
    out->cols = cols;
    out->im = nullptr;
    return push_matrix(ctx, rows, cols, &out->re, complex ? &out->im : nullptr);
}

void drop_top(EngineContext* ctx, int n) {
    drop_below(ctx, 0, n);
}

// At a failure k is the number already pushed, so exactly those are removed.
int push_empties(EngineContext* ctx, int count) {
    for (int k = 0; k < count; ++k)
        if (int e = push_empty(ctx)) {
            drop_top(ctx, k);
            return e;
        }
    return err::ok;
}

}  // namespace mervato
