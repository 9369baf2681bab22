// Reduction of a square matrix to upper Hessenberg form by reflectors, column by column from
// the left, with the orthogonal (unitary) factor accumulated on request. Entries below the first
// subdiagonal come out exactly zero. A broken poll stops the reduction between columns.
#include <cstddef>

#include "linalg/linalg.h"

namespace mervato {

namespace {

using Index = std::ptrdiff_t;

void set_identity(double* Q, int n) {
    for (Index q = 0; q < static_cast<Index>(n) * n; ++q)
        Q[q] = 0.0;
    for (int i = 0; i < n; ++i)
        Q[static_cast<Index>(i) * n + i] = 1.0;
}

}  // namespace

void hessenberg_real(double* A, int n, double* Q, double* work, WorkPoll* poll) {
    if (Q != nullptr)
        set_identity(Q, n);
    for (int k = 0; k + 2 < n; ++k) {
        double beta = 0.0;
        householder_vector_real(A + static_cast<Index>(k + 1) * n + k, n - k - 1, n, work, &beta);
        householder_apply_left_real(A, n, n, work, beta, k + 1, n);
        for (int i = k + 2; i < n; ++i)
            A[static_cast<Index>(i) * n + k] = 0.0;
        householder_apply_right_real(A, n, n, work, beta, k + 1, n);
        if (Q != nullptr)
            householder_apply_right_real(Q, n, n, work, beta, k + 1, n);
        if (work_done(poll, 3 * static_cast<int64_t>(n) * (n - k))) return;
    }
}

void hessenberg_complex(double* A_re, double* A_im, int n, double* Q_re, double* Q_im,
                        double* work, WorkPoll* poll) {
    if (Q_re != nullptr) {
        set_identity(Q_re, n);
        for (Index q = 0; q < static_cast<Index>(n) * n; ++q)
            Q_im[q] = 0.0;
    }
    double* v_re = work;
    double* v_im = work + n;
    for (int k = 0; k + 2 < n; ++k) {
        const Index at = static_cast<Index>(k + 1) * n + k;
        double beta = 0.0;
        householder_vector_complex(A_re + at, A_im + at, n - k - 1, n, v_re, v_im, &beta);
        householder_apply_left_complex(A_re, A_im, n, n, v_re, v_im, beta, k + 1, n);
        for (int i = k + 2; i < n; ++i)
            A_re[static_cast<Index>(i) * n + k] = A_im[static_cast<Index>(i) * n + k] = 0.0;
        householder_apply_right_complex(A_re, A_im, n, n, v_re, v_im, beta, k + 1, n);
        if (Q_re != nullptr)
            householder_apply_right_complex(Q_re, Q_im, n, n, v_re, v_im, beta, k + 1, n);
        if (work_done(poll, 12 * static_cast<int64_t>(n) * (n - k))) return;
    }
}

}  // namespace mervato
