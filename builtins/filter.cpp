// The digital filter y = filter(b, a, x [, zi [, dim]]): the transfer function b(z)/a(z) run
// over every signal of x along one dimension in the transposed direct form II, with the delay
// values of each signal in its column of the state matrix (zf).
#include <algorithm>
#include <cmath>

#include "builtins/builtins.h"

namespace mervato {

namespace {

// A view of b or a where it lies on the stack; im is null for real coefficients. It owns nothing,
// and filter reads it anew after steps that push or convert values.
struct Coefficients {
    int32_t n = 0;
    double* re = nullptr;
    double* im = nullptr;
};

// b or a at the depth: exactly one row, at least one element.
int read_coefficients(EngineContext* ctx, int depth, Coefficients* c) {
    int32_t rows = 0, cols = 0;
    if (int e = get_matrix(ctx, depth, &rows, &cols, &c->re, &c->im)) return e;
    if (rows != 1) return err::nonScalarArg;
    if (cols < 1) return err::badSize;
    c->n = cols;
    return err::ok;
}

// Divides b and a by a(1) in place; a complex a makes a real b complex first. b lies at depth
// nargin - 1, a at nargin - 2.
int normalise(EngineContext* ctx, int nargin) {
    Coefficients b, a;
    if (int e = read_coefficients(ctx, nargin - 1, &b)) return e;
    if (int e = read_coefficients(ctx, nargin - 2, &a)) return e;
    const double a0r = a.re[0], a0i = a.im ? a.im[0] : 0.0;
    // With a(1) equal to 1 there is nothing to divide. A NaN with no imaginary part also leaves
    // both vectors as they are.
    if ((a0r == 1 || std::isnan(a0r)) && a0i == 0) return err::ok;
    if (!a.im) {
        // For b = [2 4] and a = [2 1] the factor is 0.5, which gives b = [1 2] and a = [1 0.5].
        const double r = 1 / a0r;
        for (int32_t k = 0; k < a.n; ++k)
            a.re[k] *= r;
        // The imaginary plane of b follows its real plane directly, so one loop over 2 * b.n
        // values scales both.
        for (int32_t k = 0; k < (b.im ? 2 * b.n : b.n); ++k)
            b.re[k] *= r;
        return err::ok;
    }
    if (!b.im) {
        // make_complex takes no depth and works on the top value, so b is brought up from the
        // bottom and put back afterwards. The two rolls, by 1 and by nargin - 1, add up to a full
        // turn.
        roll_values(ctx, nargin, 1);
        void* plane = nullptr;
        if (int e = make_complex(ctx, &plane)) return e;
        roll_values(ctx, nargin, nargin - 1);
        // The conversion gives b a new plane, so the pointers taken before it no longer hold and
        // both vectors are read again.
        read_coefficients(ctx, nargin - 1, &b);
        read_coefficients(ctx, nargin - 2, &a);
    }
    // Dividing by a(1) is multiplying by its conjugate over its squared magnitude. For a(1) = 1 +
    // i the factor r is 0.5, and a coefficient 2 becomes 1 - i.
    const double r = 1 / (a0r * a0r + a0i * a0i);
    auto divide = [&](double* re, double* im) {
        // Both parts are saved first, because each new part is computed from both old ones.
        const double xr = *re, xi = *im;
        *re = (xr * a0r + xi * a0i) * r;
        *im = (xi * a0r - a0i * xr) * r;
    };
    for (int32_t k = 1; k < a.n; ++k)
        divide(a.re + k, a.im + k);
    for (int32_t k = 0; k < b.n; ++k)
        divide(b.re + k, b.im + k);
    // a(1) is left out of the loop and set to exactly 1, free of rounding. The divisor itself
    // lives on in a0r and a0i, which the loop over b still needs.
    a.re[0] = 1;
    a.im[0] = 0;
    return err::ok;
}

// Pops the dimension argument: the 0-based index, negative for the default.
int pop_filter_dimension(EngineContext* ctx, int* dim) {
    double d = 0;
    // The argument is removed from the stack here, so the caller has to lower nargin to keep its
    // depths right.
    if (int e = pop_real_scalar(ctx, &d)) return e;
    const double t = std::trunc(d);
    // A fraction is refused only below 1: 0.5 and -1.5 give badDim, while 2.7 counts as 2. Whole
    // numbers below 1 choose the default, and large ones are held at 64 before the cast to int.
    if (std::isnan(d) || (t != d && t < 1)) return err::badDim;
    *dim = t < 1 ? -1 : static_cast<int>(std::min(t, 64.0)) - 1;
    return err::ok;
}

// Sample h of signal f in block e is at (e * len + h) * stride + f. With outer 2, stride 4 and len
// 3 there are 8 signals, and e = 1, h = 1, f = 2 is element 18.
struct Geometry {
    int32_t outer = 1, stride = 1, len = 1;
    int32_t signals() const { return outer * stride; }
};

// One real signal of contiguous samples with its state in a contiguous column (a single
// signal along a row or column of a matrix): the common case, kept free of strides and of
// aliasing between the state, the data and the coefficients.
template <typename T>
void run_contiguous(const double* __restrict bc, int32_t nb, const double* __restrict ac,
                    int32_t na, int32_t m, const T* __restrict x, T* __restrict y, int32_t len,
                    double* __restrict z, WorkPoll* poll) {
    // both counts the delays that have a b and an a term; both_inner leaves out the last delay,
    // which has no successor to read. For nb = na = 3, m is 2, both is 2 and both_inner is 1, so
    // delay 1 falls to the second loop.
    const int32_t both = std::min(nb, na) - 1, both_inner = std::min(both, m - 1);
    for (int32_t h = 0; h < len; ++h) {
        // When the poll stops the run, y and the state are only partly computed; filter finds out
        // through poll.broken().
        if (poll->add(m + 1)) return;
        const double xv = x[h];
        // With m = 0 both polynomials are constants and the state is empty, so z[0] must not be
        // read.
        const double yv = m > 0 ? bc[0] * xv + z[0] : bc[0] * xv;
        int32_t k = 0;
        // Delays are updated upwards, since z[k] needs z[k + 1] as the previous sample left it.
        // With b = [1], a = [1 -0.5] and x = 1, 1, the output is 1 then 1.5, and the state 0.5
        // then 0.75.
        for (; k < both_inner; ++k)
            z[k] = (bc[k + 1] * xv + z[k + 1]) - ac[k + 1] * yv;
        for (; k < m; ++k) {
            const double next = k + 1 < m ? z[k + 1] : 0.0;
            if (k < both) {
                z[k] = (bc[k + 1] * xv + next) - ac[k + 1] * yv;
            } else {
                z[k] = nb > na ? bc[k + 1] * xv + next : next - ac[k + 1] * yv;
            }
        }
        // Only the stored output is rounded to T; the feedback above uses yv in double, so single
        // input does not lose precision in the state.
        y[h] = static_cast<T>(yv);
    }
}

// Runs every real signal; T is the element type of x and y.
template <typename T>
void run_real(const Geometry& g, const Coefficients& b, const Coefficients& a, int32_t m,
              const T* x, T* y, double* z, WorkPoll* poll) {
    // The state has one row per delay and one column per signal, so successive delays of a signal
    // are S values apart. S is 64 bits wide to keep those index products from overflowing.
    const int64_t S = g.signals();
    if (S == 1) return run_contiguous(b.re, b.n, a.re, a.n, m, x, y, g.len, z, poll);
    const int32_t both = std::min(b.n, a.n) - 1, both_inner = std::min(both, m - 1);
    for (int32_t e = 0; e < g.outer; ++e) {
        for (int32_t f = 0; f < g.stride; ++f) {
            const int64_t first = static_cast<int64_t>(e) * g.stride * g.len + f;
            double* zs = z + (static_cast<int64_t>(e) * g.stride + f);
            // z_{k+1}, with z_m counting as 0.
            auto next = [&](int32_t k) { return k + 1 < m ? zs[(k + 1) * S] : 0.0; };
            for (int32_t h = 0; h < g.len; ++h) {
                if (poll->add(m + 1)) return;
                const int64_t at = first + static_cast<int64_t>(h) * g.stride;
                const double xv = x[at];
                const double yv = m > 0 ? b.re[0] * xv + zs[0] : b.re[0] * xv;
                // Delays below both lengths take both terms, the others the longer one's.
                int32_t k = 0;
                for (; k < both_inner; ++k)
                    zs[k * S] = (b.re[k + 1] * xv + zs[(k + 1) * S]) - a.re[k + 1] * yv;
                for (; k < both; ++k)
                    zs[k * S] = (b.re[k + 1] * xv + next(k)) - a.re[k + 1] * yv;
                for (; k < m; ++k)
                    zs[k * S] = b.n > a.n ? b.re[k + 1] * xv + next(k) : next(k) - a.re[k + 1] * yv;
                y[at] = static_cast<T>(yv);
            }
        }
    }
}

// The complex run; every missing imaginary part counts as 0.
template <typename T>
void run_complex(const Geometry& g, const Coefficients& b, const Coefficients& a, int32_t m,
                 const T* xr, const T* xi, T* yr, T* yi, double* zr, double* zi,
                 WorkPoll* poll) {
    const int32_t signals = g.signals();
    auto im_of = [](const double* p, int32_t k) { return p ? p[k] : 0.0; };
    for (int32_t e = 0; e < g.outer; ++e) {
        for (int32_t f = 0; f < g.stride; ++f) {
            const int64_t first = static_cast<int64_t>(e) * g.stride * g.len + f;
            const int64_t s = static_cast<int64_t>(e) * g.stride + f;
            for (int32_t h = 0; h < g.len; ++h) {
                // A complex step is charged as four times the work of a real one, so that long
                // runs still poll at a fair rate.
                if (poll->add(4 * (m + 1))) return;
                const int64_t at = first + static_cast<int64_t>(h) * g.stride;
                const double xre = xr[at], xim = xi ? static_cast<double>(xi[at]) : 0.0;
                const double b0r = b.re[0], b0i = im_of(b.im, 0);
                double yre = b0r * xre - b0i * xim, yim = b0r * xim + b0i * xre;
                if (m > 0) {
                    yre += zr[s];
                    yim += zi[s];
                }
                for (int32_t k = 0; k < m; ++k) {
                    const int64_t next = static_cast<int64_t>(k + 1) * signals + s;
                    double vr = k + 1 < m ? zr[next] : 0.0, vi = k + 1 < m ? zi[next] : 0.0;
                    // The length tests on each delay do the work of the three separate loops in
                    // run_real. Values are built in vr and vi and stored last, after the old next
                    // delay has been read.
                    if (k + 1 < b.n) {
                        const double br = b.re[k + 1], bi = im_of(b.im, k + 1);
                        vr = (br * xre - bi * xim) + vr;
                        vi = (br * xim + bi * xre) + vi;
                    }
                    if (k + 1 < a.n) {
                        const double ar = a.re[k + 1], ai = im_of(a.im, k + 1);
                        // Subtracts the complex product of the coefficient and y: the real part is
                        // ar * yre - ai * yim, the imaginary part ar * yim + ai * yre.
                        vr -= ar * yre - ai * yim;
                        vi -= ar * yim + ai * yre;
                    }
                    zr[static_cast<int64_t>(k) * signals + s] = vr;
                    zi[static_cast<int64_t>(k) * signals + s] = vi;
                }
                yr[at] = static_cast<T>(yre);
                yi[at] = static_cast<T>(yim);
            }
        }
    }
}

}  // namespace

int filter(EngineContext* ctx, int nargin, int nargout) {
    if (nargin < 3) return err::tooFewArgin;
    if (nargin > 5) return err::tooManyArgin;
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    // b, a and then zi and dim when given are converted to double; x stays double or single.
    for (int depth : {nargin - 1, nargin - 2, nargin - 4, nargin - 5})
        if (depth >= 0) {
            // Depths count from the last argument, and those of absent arguments are negative.
            // With three arguments only b at 2 and a at 1 are converted; with five, also zi at 1
            // and dim at 0.
            if (int e = convert_to_float(ctx, depth, false, nullptr)) return e;
        }
    int32_t ndims = 0, dims[kMaxListDims], numel = 0;
    bool x_single = false, x_complex = false;
    {
        double *re = nullptr, *im = nullptr;
        float *sre = nullptr, *sim = nullptr;
        // Double is tried first; when that fails, x has to be single, and the error of the second
        // attempt is the one reported.
        if (get_double_array(ctx, nargin - 3, &ndims, dims, &numel, &re, &im) == 0) {
            x_complex = im != nullptr;
        } else {
            if (int e = get_single_array(ctx, nargin - 3, &ndims, dims, &numel, &sre, &sim))
                return e;
            x_single = true;
            x_complex = sim != nullptr;
        }
    }
    // Runs while the depths still match the full argument list, and before the complex flag is
    // set, because it may turn b complex.
    if (int e = normalise(ctx, nargin)) return e;
    int dim = -1;
    if (nargin == 5) {
        if (int e = pop_filter_dimension(ctx, &dim)) return e;
        --nargin;
    }
    Coefficients b, a;
    read_coefficients(ctx, nargin - 1, &b);
    read_coefficients(ctx, nargin - 2, &a);
    const int32_t m = std::max(b.n, a.n) - 1;
    int32_t split[3];
    split_dims(ndims, dims, &dim, split);
    const Geometry g{split[0], split[1], split[2]};
    const int32_t signals = g.signals();
    bool complex = x_complex || a.im || b.im;
    if (nargin == 4) {
        int32_t zr = 0, zc = 0;
        double *re = nullptr, *im = nullptr;
        if (int e = get_matrix(ctx, 0, &zr, &zc, &re, &im)) return e;
        // An empty zi counts as not given. It is the top value, so lowering the data and
        // descriptor tops removes it, and nargin = 3 sends control on to push_zeros.
        if (zr == 0 || zc == 0) {
            ctx->data_used -= value_descriptor(ctx, 0)->size;
            ctx->descriptor_top -= kDescriptorWords;
            nargin = 3;
        } else {
            // For a single signal a row is taken as well as a column: with m = 3, a 1 by 3 zi
            // passes as 3 by 1. Only the two counts are swapped, since the values lie in the same
            // order either way.
            if (signals == 1 && zr == 1) std::swap(zr, zc);
            if (zc != signals || zr != m) return err::incompSize;
            if (im) complex = true;
            // run_complex writes both planes of the state, so a real zi needs an imaginary plane
            // whenever b, a or x is complex.
            if (complex && !im) {
                void* plane = nullptr;
                if (int e = make_complex(ctx, &plane)) return e;
            }
        }
    }
    if (nargin == 3) {
        if (int e = push_zeros(ctx, m, signals, complex)) return e;
    }
    // The stack now holds b, a, x, the state and, next, y.
    if (x_single) {
        float *re = nullptr, *im = nullptr;
        if (int e = push_nd_single(ctx, ndims, dims, &re, complex ? &im : nullptr)) return e;
    } else {
        double *re = nullptr, *im = nullptr;
        if (int e = push_nd_double(ctx, ndims, dims, &re, complex ? &im : nullptr)) return e;
    }
    // The pointers are taken only now, after the last push. From the top the stack holds y, the
    // state, x, a and b.
    read_coefficients(ctx, 4, &b);
    read_coefficients(ctx, 3, &a);
    int32_t zrows = 0, zcols = 0;
    double *zre = nullptr, *zim = nullptr;
    // The run updates this value in place, so when it ends the state is already the final zf and
    // needs no copy.
    get_matrix(ctx, 1, &zrows, &zcols, &zre, &zim);
    WorkPoll poll(ctx);
    if (x_single) {
        float *xr = nullptr, *xi = nullptr, *yr = nullptr, *yi = nullptr;
        get_single_array(ctx, 2, nullptr, dims, nullptr, &xr, &xi);
        get_single_array(ctx, 0, nullptr, dims, nullptr, &yr, &yi);
        if (complex) {
            run_complex<float>(g, b, a, m, xr, xi, yr, yi, zre, zim, &poll);
        } else {
            run_real<float>(g, b, a, m, xr, yr, zre, &poll);
        }
    } else {
        double *xr = nullptr, *xi = nullptr, *yr = nullptr, *yi = nullptr;
        get_double_array(ctx, 2, nullptr, dims, nullptr, &xr, &xi);
        get_double_array(ctx, 0, nullptr, dims, nullptr, &yr, &yi);
        if (complex) {
            run_complex<double>(g, b, a, m, xr, xi, yr, yi, zre, zim, &poll);
        } else {
            run_real<double>(g, b, a, m, xr, yr, zre, &poll);
        }
    }
    if (poll.broken()) return err::halted;
    // With two outputs the state stays under y and only b, a and x go; with one output the state
    // goes as well.
    if (nargout >= 2) {
        drop_below(ctx, 2, 3);
    } else {
        drop_below(ctx, 1, 4);
    }
    return err::ok;
}

}  // namespace mervato
