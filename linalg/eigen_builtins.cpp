// Built-ins of the "!VRK" section over the reflector, Hessenberg, Schur, balancing and
// eigenvalue kernels. Each reads its matrix argument, pushes its results, takes its scratch
// with reserve_scratch after the pushes (values move, so data pointers are read again after
// every push) and leaves the first result on top with the later ones beneath it.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "linalg/linalg.h"

namespace mervato {

namespace {

static_assert(sizeof(int) == 4, "the int work arrays are laid over double work areas");

// A plain double matrix at the depth; im null when real.
struct Matrix {
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
};

int read(EngineContext* ctx, int depth, Matrix* m) {
    if (!is_plain_double(*value_descriptor(ctx, depth)))
        return err::wrongType46;
    return get_matrix(ctx, depth, &m->rows, &m->cols, &m->re, &m->im);
}

// A square matrix at the depth (46 for any other value, 26 when not square).
int read_square(EngineContext* ctx, int depth, Matrix* m) {
    if (int e = read(ctx, depth, m))
        return e;
    return m->rows == m->cols ? err::ok : err::nonSquareSize;
}

// The first character of the option string at the depth (0 for the empty string); 46 when the
// value is not a string.
int option_letter(EngineContext* ctx, int depth, uint16_t* letter) {
    if (!is_string(ctx, depth))
        return err::wrongType46;
    const ArrayHeader* h = value_array_header(ctx, depth);
    *letter = 0;
    if (h != nullptr && array_numel(h) > 0)
        std::memcpy(letter, array_elements(h), sizeof *letter);
    return err::ok;
}

// Scratch of `units` doubles above everything pushed; on failure the top `pushed` values go.
int scratch(EngineContext* ctx, int64_t units, int pushed, double** out) {
    void* room = nullptr;
    if (units > INT32_MAX || reserve_scratch(ctx, static_cast<int32_t>(units), &room) != err::ok) {
        drop_below(ctx, 0, pushed);
        return err::dataOverflow;
    }
    *out = static_cast<double*>(room);
    return err::ok;
}

}  // namespace

int householder_builtin(EngineContext* ctx, int /*nargin*/, int nargout, void* /*user*/) {
    Matrix x;
    if (int e = read(ctx, 0, &x))
        return e;
    const bool empty = x.rows == 0 || x.cols == 0;
    if (!empty && x.cols != 1)
        return err::nonColumnVector;
    int pushed = 0;
    double beta = 1.0;
    if (!empty) {
        Matrix v;
        if (int e = push_matrix(ctx, x.rows, 1, &v.re, x.im != nullptr ? &v.im : nullptr))
            return e;
        pushed = 1;
        read(ctx, 1, &x);
        if (x.im != nullptr)
            householder_vector_complex(x.re, x.im, x.rows, 1, v.re, v.im, &beta);
        else
            householder_vector_real(x.re, x.rows, 1, v.re, &beta);
    }
    if (nargout >= 2) {
        if (int e = push_real(ctx, beta)) {
            drop_below(ctx, 0, pushed);
            return e;
        }
        roll_values(ctx, 2, 1);  // v above beta
    }
    // The results replace the argument (an empty one is its own v).
    if (pushed)
        drop_below(ctx, nargout >= 2 ? 2 : 1, 1);
    return err::ok;
}

int householderapply_builtin(EngineContext* ctx, int nargin, int /*nargout*/, void* /*user*/) {
    if (int e = check_args(ctx, nargin, nullptr))
        return e;
    bool right = false;
    const int base = nargin == 4 ? 1 : 0;  // depth of beta
    if (nargin == 4) {
        uint16_t letter = 0;
        if (int e = option_letter(ctx, 0, &letter))
            return e;
        if (letter == 'r')
            right = true;
        else if (letter != 'l' && letter != 0)
            return err::unknownOpt;
    }
    Matrix b, v, a;
    if (int e = read(ctx, base, &b))
        return e;
    if (static_cast<int64_t>(b.rows) * b.cols != 1)
        return err::nonScalarArg;
    if (b.im != nullptr)
        return err::wrongType;
    const double beta = b.re[0];
    if (int e = read(ctx, base + 1, &v))
        return e;
    if (v.rows != 0 && v.cols != 1)
        return err::nonColumnVector;
    if (int e = read(ctx, base + 2, &a))
        return e;
    if (v.rows != (right ? a.cols : a.rows))
        return err::incompSize;
    // The result: A itself, or a complex copy of it when only v is complex.
    int results_over_args = 0;
    if (v.im != nullptr && a.im == nullptr) {
        Matrix c;
        if (int e = push_matrix(ctx, a.rows, a.cols, &c.re, &c.im))
            return e;
        read(ctx, nargin, &a);
        const int64_t numel = static_cast<int64_t>(a.rows) * a.cols;
        for (int64_t q = 0; q < numel; ++q) {
            c.re[q] = a.re[q];
            c.im[q] = 0.0;
        }
        results_over_args = 1;
        read(ctx, 0, &a);
        read(ctx, base + 2, &v);
    }
    if (v.im != nullptr) {
        if (right)
            householder_apply_right_complex(a.re, a.im, a.rows, a.cols, v.re, v.im, beta, 0,
                                            a.cols);
        else
            householder_apply_left_complex(a.re, a.im, a.rows, a.cols, v.re, v.im, beta, 0,
                                           a.rows);
    } else {
        for (double* plane : {a.re, a.im}) {
            if (plane == nullptr)
                continue;
            if (right)
                householder_apply_right_real(plane, a.rows, a.cols, v.re, beta, 0, a.cols);
            else
                householder_apply_left_real(plane, a.rows, a.cols, v.re, beta, 0, a.rows);
        }
    }
    if (results_over_args)
        drop_below(ctx, 1, nargin);
    else
        drop_below(ctx, 0, nargin - 1);
    return err::ok;
}

int hess_builtin(EngineContext* ctx, int /*nargin*/, int nargout, void* /*user*/) {
    Matrix a;
    if (int e = read_square(ctx, 0, &a))
        return e;
    const int32_t n = a.rows;
    const bool complex = a.im != nullptr;
    Matrix p;
    int pushed = 0;
    if (nargout >= 2) {
        if (int e = push_matrix(ctx, n, n, &p.re, complex ? &p.im : nullptr))
            return e;
        pushed = 1;
    }
    double* work = nullptr;
    if (int e = scratch(ctx, complex ? 2 * int64_t{n} : n, pushed, &work))
        return e;
    read(ctx, pushed, &a);
    WorkPoll poll(ctx);
    if (complex)
        hessenberg_complex(a.re, a.im, n, p.re, p.im, work, &poll);
    else
        hessenberg_real(a.re, n, p.re, work, &poll);
    if (poll.broken()) {
        drop_below(ctx, 0, pushed);
        return err::halted;
    }
    return err::ok;
}

int schur_builtin(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    if (int e = check_args(ctx, nargin, nullptr))
        return e;
    bool want_complex = false;
    if (nargin == 2) {
        uint16_t letter = 0;
        if (int e = option_letter(ctx, 0, &letter))
            return e;
        if (letter == 'c')
            want_complex = true;
        else if (letter != 'r' && letter != 0)
            return err::unknownOpt;
    }
    Matrix a;
    if (int e = read_square(ctx, nargin - 1, &a))
        return e;
    const int32_t n = a.rows;
    const bool complex = a.im != nullptr;
    const bool two = nargout >= 2;
    Matrix u;
    if (two) {
        if (int e = push_matrix(ctx, n, n, &u.re, complex ? &u.im : nullptr))
            return e;
    }
    double* work = nullptr;
    if (int e = scratch(ctx, complex ? 2 * int64_t{n} : n, two ? 1 : 0, &work))
        return e;
    read(ctx, (two ? 1 : 0) + (nargin - 1), &a);
    bool converged = true;
    uint8_t pairs = 0;
    WorkPoll poll(ctx);
    if (complex)
        converged = schur_complex(a.re, a.im, n, u.re, u.im, work, &poll);
    else if (n > 0)
        converged = schur_real(a.re, n, u.re, &pairs, work, &poll);
    if (poll.broken()) {
        if (two)
            drop_below(ctx, 0, 1);
        return err::halted;
    }
    if (!converged)
        return err::noConvergence;
    // The option string goes from between T and U.
    if (nargin == 2)
        drop_below(ctx, two ? 1 : 0, 1);
    if (complex || !want_complex || !pairs)
        return err::ok;
    // T and U gain imaginary planes (each made complex while it is on top).
    void* plane = nullptr;
    if (two) {
        if (int e = make_complex(ctx, &plane))
            return e;
        roll_values(ctx, 2, 1);
    }
    if (int e = make_complex(ctx, &plane))
        return e;
    if (two)
        roll_values(ctx, 2, 1);  // U on top again
    Matrix t;
    read(ctx, two ? 1 : 0, &t);
    if (two)
        read(ctx, 0, &u);
    schur_real_to_complex(t.re, t.im, u.re, u.im, n);
    return err::ok;
}

int balance_builtin(EngineContext* ctx, int /*nargin*/, int nargout, void* /*user*/) {
    Matrix a;
    if (int e = read_square(ctx, 0, &a))
        return e;
    const int32_t n = a.rows;
    Matrix t;
    const int pushed = nargout >= 2 ? 1 : 0;
    if (pushed) {
        if (int e = push_matrix(ctx, n, n, &t.re, nullptr))
            return e;
    }
    double* scale = nullptr;
    if (int e = scratch(ctx, n, pushed, &scale))
        return e;
    read(ctx, pushed, &a);
    balance_matrix(a.re, a.im, n, scale);
    if (pushed) {
        for (int64_t q = 0; q < static_cast<int64_t>(n) * n; ++q)
            t.re[q] = 0.0;
        for (int32_t i = 0; i < n; ++i)
            t.re[static_cast<int64_t>(i) * n + i] = scale[i];
    }
    return err::ok;
}

}  // namespace mervato
