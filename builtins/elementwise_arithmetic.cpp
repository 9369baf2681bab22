// The nine element-wise arithmetic operators (plus, minus, times, rdivide, ldivide, rem, mod,
// power, realpow) over doubles, singles and integers, and the complex power. Operands are read
// in place through strides (0 broadcasts a scalar); the result is pushed once in its final
// class and shape, and only a real power may later add its imaginary plane, at most once.
//
// Large real double operands take a road of their own (in_place_pair): a variable that the
// interpreter left where it lies (a borrowed operand) is read there, and the result goes where
// it will stay, so that no operand is copied and no result moved: over the left operand when
// that is a stack value of the result's size, else in place of the two operands when both are
// borrowed or scalar.
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>

#include "builtins/builtins.h"
#include "builtins/element_loops.h"

namespace mervato {

namespace {

// Single results are rounded from double; IEEE rounding gives infinities, never a trap.
static_assert(std::numeric_limits<float>::is_iec559);

// One operand of a floating-point kernel: its planes (im null when real) and its stride.
template <typename T>
struct Operand {
    const T* re;
    const T* im;
    int32_t stride;
};

// ---------------------------------------------------------------------------------------------
// Element rules, computed in double.

template <Elementwise L>
double real_op(double x, double u) {
    if constexpr (L == Elementwise::plus) {
        return x + u;
    } else if constexpr (L == Elementwise::minus) {
        return x - u;
    } else if constexpr (L == Elementwise::times) {
        return x * u;
    } else if constexpr (L == Elementwise::rdivide) {
        return x / u;
    } else if constexpr (L == Elementwise::rem) {
        return std::fmod(x, u);
    } else if constexpr (L == Elementwise::mod) {
        return mod_real(x, u);
    } else {
        static_assert(L == Elementwise::realpow);
        return std::pow(x, u);  // realpow: NaN for a negative base and a fractional exponent
    }
}

// An exponent counts as an integer when it rounds to itself; NaN counts as one too.
bool integer_exponent(double u) {
    return std::isnan(u) || std::floor(u + 0.5) == u;
}
// Even when fmod(u, 2) is 0, or NaN (an infinite u).
bool even_exponent(double u) {
    const double r = std::fmod(u, 2.0);
    return std::isnan(r) || r == 0;
}

// Smith's division (x + iy) / (u + iv). The first case also takes a NaN |u| or |v|.
void complex_divide(double x, double y, double u, double v, double* r, double* s) {
    if (!(std::fabs(v) >= std::fabs(u))) {
        const double q = v / u;
        const double d = 1.0 / (u + v * q);
        *r = (x + q * y) * d;
        *s = (y - q * x) * d;
    } else if (v != 0) {
        const double q = u / v;
        const double d = 1.0 / (v + u * q);
        *r = (q * x + y) * d;
        *s = (q * y - x) * d;
    } else if (y != 0 || std::isnan(y)) {
        *r = u / u;  // both parts of the divisor are 0: 0/0
        *s = u / u;
    } else {
        *r = x / u;
        *s = 0.0;
    }
}

// The real dividend x divided by u + iv, with the same cases.
void real_by_complex(double x, double u, double v, double* r, double* s) {
    if (!(std::fabs(v) >= std::fabs(u))) {
        const double q = v / u;
        const double d = 1.0 / (u + v * q);
        *r = x * d;
        *s = -(x * d * q);
    } else if (v != 0) {
        const double q = u / v;
        const double d = 1.0 / (v + u * q);
        *r = q * x * d;
        *s = -(x * d);
    } else {
        *r = x / u;
        *s = 0.0;
    }
}

// ---------------------------------------------------------------------------------------------
// Floating-point kernels. T is the class's element type; every rule runs in double and its
// result is rounded to T on the store.

template <Elementwise L, typename T>
void real_loop(int32_t n, Operand<T> a, Operand<T> b, T* out) {
    each_pair(n, a.stride, b.stride, [&](int32_t i, int32_t ia, int32_t ib) {
        out[i] = static_cast<T>(real_op<L>(a.re[ia], b.re[ib]));
    });
}

// AC and BC tell which operands carry an imaginary plane; absent terms are skipped.
template <Elementwise L, bool AC, bool BC, typename T>
void complex_loop(int32_t n, Operand<T> a, Operand<T> b, T* out_re, T* out_im) {
    each_pair(n, a.stride, b.stride, [&](int32_t i, int32_t ia, int32_t ib) {
        const double x = a.re[ia];
        const double u = b.re[ib];
        double y = 0.0, v = 0.0;
        if constexpr (AC) y = a.im[ia];
        if constexpr (BC) v = b.im[ib];
        double r = 0.0, s = 0.0;
        if constexpr (L == Elementwise::plus) {
            r = x + u;
            s = AC && BC ? y + v : AC ? y : v;
        } else if constexpr (L == Elementwise::minus) {
            r = x - u;
            s = AC && BC ? y - v : AC ? y : -v;
        } else if constexpr (L == Elementwise::times) {
            if constexpr (AC && BC) {
                r = x * u - y * v;
                s = x * v + y * u;
            } else {
                r = x * u;
                s = AC ? y * u : x * v;
            }
        } else if constexpr (L == Elementwise::rdivide) {
            if constexpr (AC && BC) {
                complex_divide(x, y, u, v, &r, &s);
            } else if constexpr (AC) {
                r = x / u;
                s = y / u;
            } else {
                real_by_complex(x, u, v, &r, &s);
            }
        } else {
            complex_pow(x, y, u, v, &r, &s);
        }
        out_re[i] = static_cast<T>(r);
        out_im[i] = static_cast<T>(s);
    });
}

template <Elementwise L, typename T>
void complex_kernel(int32_t n, Operand<T> a, Operand<T> b, T* re, T* im) {
    if (a.im && b.im) {
        complex_loop<L, true, true>(n, a, b, re, im);
    } else if (a.im) {
        complex_loop<L, true, false>(n, a, b, re, im);
    } else {
        complex_loop<L, false, true>(n, a, b, re, im);
    }
}

// Real power, element by element: a negative (or NaN) base with a non-integer exponent makes
// the result complex, which adds the zero imaginary plane once. Doubles with a real scalar
// exponent take the shortcuts, which never turn the result complex.
template <typename T>
int real_power(EngineContext* ctx, int32_t n, Operand<T> a, Operand<T> b, T* out) {
    if constexpr (std::is_same_v<T, double>) {
        if (b.stride == 0 && n > 0) {
            const double u = b.re[0];
            if (std::bit_cast<uint64_t>(u) == kTwoBits) {
                each_pair(n, a.stride, 0,
                          [&](int32_t i, int32_t ia, int32_t) { out[i] = a.re[ia] * a.re[ia]; });
                return err::ok;
            }
            if (!std::isnan(u) && std::floor(u + 0.5) == u) {
                const bool even = even_exponent(u);
                each_pair(n, a.stride, 0, [&](int32_t i, int32_t ia, int32_t) {
                    const double x = a.re[ia];
                    out[i] = even ? std::pow(std::fabs(x), u)
                                  : (x >= 0 ? std::pow(x, u) : -std::pow(-x, u));
                });
                return err::ok;
            }
        }
    }
    T* out_im = nullptr;
    for (int32_t i = 0; i < n; ++i) {
        const double x = a.re[i * a.stride];
        const double u = b.re[i * b.stride];
        if (x >= 0) {  // false for a NaN base
            out[i] = static_cast<T>(std::pow(x, u));
        } else if (integer_exponent(u)) {
            const double m = std::pow(std::fabs(x), u);
            out[i] = static_cast<T>(even_exponent(u) ? m : -m);
        } else {
            if (out_im == nullptr) {
                void* plane = nullptr;
                if (int e = make_complex(ctx, &plane)) return e;
                out_im = static_cast<T*>(plane);
            }
            double r = 0.0, s = 0.0;
            complex_pow(x, 0.0, u, 0.0, &r, &s);
            out[i] = static_cast<T>(r);
            out_im[i] = static_cast<T>(s);
        }
    }
    return err::ok;
}

// Complex power; a double complex base with the real scalar exponent 2.0 is squared directly.
template <typename T>
void complex_power(int32_t n, Operand<T> a, Operand<T> b, T* re, T* im) {
    if constexpr (std::is_same_v<T, double>) {
        if (b.stride == 0 && b.im == nullptr && n > 0 &&
            std::bit_cast<uint64_t>(b.re[0]) == kTwoBits) {
            each_pair(n, a.stride, 0, [&](int32_t i, int32_t ia, int32_t) {
                const double x = a.re[ia];
                const double y = a.im[ia];
                re[i] = x * x - y * y;
                im[i] = 2.0 * x * y;
            });
            return;
        }
    }
    complex_kernel<Elementwise::power>(n, a, b, re, im);
}

template <typename T>
int float_kernel(EngineContext* ctx, Elementwise op, int32_t n, Operand<T> a, Operand<T> b, T* re,
                 T* im) {
    if (im == nullptr) {
        switch (op) {
            case Elementwise::plus:
                real_loop<Elementwise::plus>(n, a, b, re);
                break;
            case Elementwise::minus:
                real_loop<Elementwise::minus>(n, a, b, re);
                break;
            case Elementwise::times:
                real_loop<Elementwise::times>(n, a, b, re);
                break;
            case Elementwise::rdivide:
                real_loop<Elementwise::rdivide>(n, a, b, re);
                break;
            case Elementwise::rem:
                real_loop<Elementwise::rem>(n, a, b, re);
                break;
            case Elementwise::mod:
                real_loop<Elementwise::mod>(n, a, b, re);
                break;
            case Elementwise::realpow:
                real_loop<Elementwise::realpow>(n, a, b, re);
                break;
            default:
                return real_power(ctx, n, a, b, re);
        }
        return err::ok;
    }
    switch (op) {
        case Elementwise::plus:
            complex_kernel<Elementwise::plus>(n, a, b, re, im);
            break;
        case Elementwise::minus:
            complex_kernel<Elementwise::minus>(n, a, b, re, im);
            break;
        case Elementwise::times:
            complex_kernel<Elementwise::times>(n, a, b, re, im);
            break;
        case Elementwise::rdivide:
            complex_kernel<Elementwise::rdivide>(n, a, b, re, im);
            break;
        default:
            complex_power(n, a, b, re, im);
            break;
    }
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// Integer kernels: the class's own width, wrapping, truncating division, no error.

template <typename T>
T int_divide(T a, T b) {
    if (b == 0) return 0;
    // The most negative value divided by -1 is itself; negation wraps to it.
    if constexpr (std::is_signed_v<T>) {
        if (b == -1) return WrapArithmetic<T>::neg(a);
    }
    return static_cast<T>(a / b);
}

template <typename T>
T int_rem(T a, T b) {
    if (b == 0) return 0;
    if constexpr (std::is_signed_v<T>) {
        if (b == -1) return 0;
    }
    return static_cast<T>(a % b);
}

// a - b floor(a / b): the remainder moved into the divisor's sign; r + b cannot overflow, since
// r and b then have opposite signs.
template <typename T>
T int_mod(T a, T b) {
    if constexpr (std::is_unsigned_v<T>) {
        return int_rem(a, b);
    } else {
        if (b == 0) return a;
        const T r = int_rem(a, b);
        if (r != 0 && ((r < 0) != (b < 0))) return static_cast<T>(r + b);
        return r;
    }
}

template <typename T>
void int_kernel(Elementwise op, int32_t n, const T* a, int32_t sa, const T* b, int32_t sb, T* out) {
    using W = WrapArithmetic<T>;
    auto run = [&](auto f) {
        each_pair(n, sa, sb, [&](int32_t i, int32_t ia, int32_t ib) { out[i] = f(a[ia], b[ib]); });
    };
    switch (op) {
        case Elementwise::plus:
            run([](T x, T y) { return W::add(x, y); });
            break;
        case Elementwise::minus:
            run([](T x, T y) { return W::sub(x, y); });
            break;
        case Elementwise::times:
            run([](T x, T y) { return W::mul(x, y); });
            break;
        case Elementwise::rdivide:
            run([](T x, T y) { return int_divide(x, y); });
            break;
        case Elementwise::rem:
            run([](T x, T y) { return int_rem(x, y); });
            break;
        default:
            run([](T x, T y) { return int_mod(x, y); });
            break;
    }
}

// ---------------------------------------------------------------------------------------------
// The handler's two roads.

bool plain_double_pair(EngineContext* ctx) {
    return is_plain_double(*value_descriptor(ctx, 0)) && is_plain_double(*value_descriptor(ctx, 1));
}

// combine_real_scalars, inlined into plus: its scalar case, the most common, pays no call.
[[gnu::always_inline]] inline bool real_scalars_combined(EngineContext* ctx, Elementwise op) {
    double* data = real_scalar_pair(ctx);
    if (data == nullptr) return false;
    const double x = data[0];
    const double u = data[1];
    double r = 0.0;
    switch (op) {
        case Elementwise::plus:
            r = x + u;
            break;
        case Elementwise::minus:
            r = x - u;
            break;
        case Elementwise::times:
            r = x * u;
            break;
        case Elementwise::rdivide:
            r = x / u;
            break;
        case Elementwise::ldivide:
            r = u / x;
            break;
        case Elementwise::rem:
            r = std::fmod(x, u);
            break;
        case Elementwise::mod:
            r = mod_real(x, u);
            break;
        default:  // power and realpow take the general road
            return false;
    }
    finish_real_scalar_pair(ctx, data, r);
    return true;
}

}  // namespace

bool combine_real_scalars(EngineContext* ctx, Elementwise op) {
    return real_scalars_combined(ctx, op);
}

void complex_pow(double x, double y, double u, double v, double* re, double* im) {
    if (u == 0 && v == 0) {  // also for a base of 0 or NaN
        *re = 1.0;
        *im = 0.0;
        return;
    }
    if (x == 0 && y == 0) {  // also for an exponent with a negative real part
        *re = 0.0;
        *im = 0.0;
        return;
    }
    double l = 0.0, t = 0.0;
    if (y != 0 || std::isnan(y)) {
        l = std::log(x * x + y * y) / 2;
        t = std::atan2(y, x);
    } else if (x >= 0) {
        l = std::log(x);
    } else {  // a negative or NaN real base
        l = std::log(-x);
        t = std::numbers::pi;
    }
    const double p = u * l - v * t;
    const double q = v * l + u * t;
    const double m = std::exp(p);
    *re = m * std::cos(q);
    *im = m * std::sin(q);
}

namespace {

// One real double operand of in_place_pair: its data, where they lie, and its shape.
struct RealOperand {
    const double* data;
    int32_t numel;
    int32_t cols;
    bool borrowed;
    int32_t stack_units;  // units it holds on the DataStack
};

bool real_operand(EngineContext* ctx, int depth, RealOperand* out) {
    ValueDescriptor d;
    uint64_t* data = nullptr;
    out->borrowed = borrowed_operand(ctx, depth, &d, &data);
    out->stack_units = value_descriptor(ctx, depth)->size;
    if (!out->borrowed) {
        d = *value_descriptor(ctx, depth);
        data = value_data(ctx, depth);
    }
    if (d.kind != 0 || d.size <= 0) return false;
    out->data = reinterpret_cast<const double*>(data);
    out->numel = d.size;
    out->cols = d.extra;
    return true;
}

// Whether the real power of a by b has a complex element (a negative or NaN base with an
// exponent that is no integer), which real_power adds as an imaginary plane.
bool power_turns_complex(const RealOperand& a, const RealOperand& b, int32_t n) {
    if (b.numel == 1 && integer_exponent(b.data[0])) return false;
    if (a.numel == 1 && a.data[0] >= 0) return false;
    const int32_t sa = a.numel == 1 ? 0 : 1, sb = b.numel == 1 ? 0 : 1;
    for (int32_t i = 0; i < n; ++i) {
        if (!(a.data[i * sa] >= 0) && !integer_exponent(b.data[i * sb])) return true;
    }
    return false;
}

// The road of two real double operands, one of them large (a borrowed operand or a stack value
// of at least kBorrowedOperandUnits): *done false, nothing changed, for any other pair, which
// takes the general road. Rem and mod are real too. A power that turns complex has its
// imaginary plane added behind the result: its room is asked for before anything changes, and
// over the left operand the plane would cover the right one's data, so only a scalar may be
// there.
int in_place_pair(EngineContext* ctx, Elementwise op, bool* done) {
    *done = false;
    if (op == Elementwise::realpow) return err::ok;
    RealOperand left, right;
    if (!real_operand(ctx, 1, &left) || !real_operand(ctx, 0, &right)) return err::ok;
    const bool same = left.numel == right.numel && left.cols == right.cols;
    if (!same && left.numel != 1 && right.numel != 1) return err::ok;
    const RealOperand& shape = left.numel >= right.numel ? left : right;
    const int32_t n = shape.numel;
    if (n < kBorrowedOperandUnits) return err::ok;
    const bool complex = op == Elementwise::power && power_turns_complex(left, right, n);
    // a .\ b is b ./ a.
    const bool swap = op == Elementwise::ldivide;
    if (swap) op = Elementwise::rdivide;
    // A scalar is read into a local first: the result may overwrite where it lies.
    const double left0 = left.data[0], right0 = right.data[0];
    const RealOperand& a = swap ? right : left;
    const RealOperand& b = swap ? left : right;
    const double& a0 = swap ? right0 : left0;
    const double& b0 = swap ? left0 : right0;
    const Operand<double> oa{a.numel == 1 ? &a0 : a.data, nullptr, a.numel == 1 ? 0 : 1};
    const Operand<double> ob{b.numel == 1 ? &b0 : b.data, nullptr, b.numel == 1 ? 0 : 1};
    double* out = nullptr;
    if (!left.borrowed && left.numel == n) {
        // Over the left operand, element by element; the right one is dropped.
        if (complex && (right.numel != 1 || !data_fits_keeping_one(ctx, n - right.stack_units)))
            return right.numel != 1 ? err::ok : err::dataOverflow;
        out = const_cast<double*>(left.data);
        ctx->data_used -= right.stack_units;
        ctx->descriptor_top -= kDescriptorWords;
    } else if ((left.borrowed || left.numel == 1) && (right.borrowed || right.numel == 1)) {
        // Both operands hold little of the stack: the result takes their place.
        const int32_t freed = left.stack_units + right.stack_units;
        if (complex ? !data_fits_keeping_one(ctx, 2 * int64_t{n} - freed)
                    : !data_fits(ctx, int64_t{n} - freed))
            return err::dataOverflow;
        ctx->data_used -= freed;
        ctx->descriptor_top -= 2 * kDescriptorWords;
        out = reinterpret_cast<double*>(place_value(ctx, 0, n, shape.cols));
    } else {
        return err::ok;
    }
    *done = true;
    return float_kernel<double>(ctx, op, n, oa, ob, out, nullptr);
}

}  // namespace

int plus(EngineContext* ctx, Elementwise op) {
    if (real_scalars_combined(ctx, op)) return err::ok;
    {
        bool done = false;
        if (int e = in_place_pair(ctx, op, &done)) return e;
        if (done) return err::ok;
        if (int e = materialize_borrowed(ctx, 2)) return e;
    }
    // Power and realpow of two plain doubles need no unification.
    if (!((op == Elementwise::power || op == Elementwise::realpow) && plain_double_pair(ctx))) {
        if (int e = unify_numeric_args(ctx, 2)) return e == err::wrongType ? err::wrongType46 : e;
    }
    OperandPair operands;
    if (int e = read_operand_pair(ctx, &operands)) return e;
    auto& [ndims, numel, dims, re, im, single_re, single_im, int_data, element_size, is_unsigned,
           stride] = operands;

    // Entry 1 is the left operand, entry 0 the right one; a .\ b is computed as b ./ a.
    int a = 1, b = 0;
    if (op == Elementwise::ldivide) {
        a = 0;
        b = 1;
        op = Elementwise::rdivide;
    }
    const ArrayFamily family = view_array(ctx, 0).family;

    if (family == ArrayFamily::integer) {
        if (op == Elementwise::power || op == Elementwise::realpow) return err::badArg;
        void* out = nullptr;
        if (int e = push_int_array(ctx, ndims, dims, element_size[0], is_unsigned[0] != 0, &out))
            return e;
        // The lambda names the members: clang 14 cannot capture structured bindings.
        const OperandPair& o = operands;
        with_int_type(element_size[0], is_unsigned[0] != 0, [&](auto type) {
            using T = typename decltype(type)::type;
            int_kernel<T>(op, o.numel, static_cast<const T*>(o.int_data[a]), o.stride[a],
                          static_cast<const T*>(o.int_data[b]), o.stride[b],
                          static_cast<T*>(out));
        });
        drop_below(ctx, 1, 2);
        return err::ok;
    }

    if (op == Elementwise::realpow) {  // realpow sees two real operands
        im[0] = im[1] = nullptr;
        single_im[0] = single_im[1] = nullptr;
    }
    const bool single = family == ArrayFamily::single;
    const bool complex = single ? (single_im[0] || single_im[1]) : (im[0] || im[1]);
    if (complex && (op == Elementwise::rem || op == Elementwise::mod)) return err::wrongType;

    int e = err::ok;
    if (single) {
        float *out_re = nullptr, *out_im = nullptr;
        e = push_nd_single(ctx, ndims, dims, &out_re, complex ? &out_im : nullptr);
        if (e == err::ok) {
            e = float_kernel<float>(ctx, op, numel, {single_re[a], single_im[a], stride[a]},
                                    {single_re[b], single_im[b], stride[b]}, out_re, out_im);
        }
    } else {
        double *out_re = nullptr, *out_im = nullptr;
        e = push_nd_double(ctx, ndims, dims, &out_re, complex ? &out_im : nullptr);
        if (e == err::ok) {
            e = float_kernel<double>(ctx, op, numel, {re[a], im[a], stride[a]},
                                     {re[b], im[b], stride[b]}, out_re, out_im);
        }
    }
    if (e) return e;
    drop_below(ctx, 1, 2);
    return err::ok;
}

}  // namespace mervato
