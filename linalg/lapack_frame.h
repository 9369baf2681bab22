// The frame shared by the handlers of the "!lapack" section: matrix arguments read once,
// workspace laid out from the low end of the free data stack, results written back. Room for
// the results is always reserved (by placeholders or in the arguments' own storage) before the
// workspace is laid out, so writing the results never reaches into it.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "linalg/lapack_binding.h"

namespace mervato {

/// A matrix argument as get_matrix reads it; im null for a real one.
struct MatrixArg {
    int32_t rows = 0;
    int32_t cols = 0;
    double* re = nullptr;
    double* im = nullptr;

    bool complex() const { return im != nullptr; }
    bool empty() const { return rows == 0 || cols == 0; }
    int64_t numel() const { return static_cast<int64_t>(rows) * cols; }
};

int read_matrix(EngineContext* ctx, int depth, MatrixArg* out);

/// A copy of A in LAPACK's layout (ld = rows), interleaved when A is complex.
void to_lapack(const MatrixArg& a, double* dst);

/// The engine matrix out (rows by cols) from a LAPACK array with leading dimension ld,
/// interleaved when out is complex.
void from_lapack(const double* src, int32_t ld, const MatrixArg& out);

/// Arrays carved one after another from the free part of the data stack. Every array starts
/// 8-byte aligned relative to the block (int arrays are rounded up after), which is enough for
/// LAPACK's complex elements. A request that does not fit marks the workspace as failed.
///
/// Every handler takes its workspace before its first LAPACK call, so taking it also opens the
/// libraries on first use; when they cannot be opened the workspace is failed from the start and
/// the reason is the pending error message.
class Workspace {
  public:
    explicit Workspace(EngineContext* ctx);

    double* doubles(int64_t count);
    /// count complex elements (2 doubles each).
    double* complexes(int64_t count) { return doubles(2 * count); }
    int* ints(int64_t count);
    /// The rest of the free part as a work array of elements of `doubles_per_element` doubles,
    /// at least `minimum` elements; *lwork receives the count (clamped to INT_MAX).
    double* rest(int64_t minimum, int doubles_per_element, int* lwork);

    bool ok() const { return ok_; }
    /// 0 while every request fitted, else 3 (Data stack overflow), or 1000 (Not supported) when
    /// the libraries cannot be opened.
    int error() const { return ok_ ? 0 : failure_; }

  private:
    uint64_t* next_ = nullptr;
    uint64_t* end_ = nullptr;
    bool ok_ = true;
    int failure_ = err::dataOverflow;
};

/// RCOND of the least-squares calls: max(m, n) 2^-52.
double least_squares_rcond(int32_t m, int32_t n);

/// The error of a LAPACK call: 107 for an illegal argument (INFO < 0), `positive` for INFO > 0,
/// else 0.
inline int lapack_error(int info, int positive) {
    if (info < 0) return err::badArg;
    return info > 0 ? positive : 0;
}

/// The 0-based row permutation of the first `pivots` LAPACK pivots (1-based) over m rows: row i
/// of P*A is row perm[i] of A.
void permutation_from_pivots(const int* ipiv, int32_t pivots, int32_t m, int32_t* perm);

/// Pushes an uninitialised rows-by-cols matrix, complex when asked.
int push_placeholder(EngineContext* ctx, int32_t rows, int32_t cols, bool complex, MatrixArg* out);

/// Removes the top n values (placeholders of a handler that gives up).
void drop_top(EngineContext* ctx, int n);

/// Pushes count empty matrices; on failure none stays and the error is returned.
int push_empties(EngineContext* ctx, int count);

}  // namespace mervato
