// Bit operations on numbers seen as bit patterns: single bits, the bitwise operators, the
// complement, shifts, the reductions bitall and bitany, and the Gray codes. An integer, char or
// logical element is its own pattern of 8, 16, 32 or 64 bits; a double is truncated toward zero
// to an int64 (NaN giving 0, values beyond the range saturating) and its low 32 bits are used,
// all 64 for the Gray codes. No shift by the full width or more is ever executed.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "builtins/element_loops.h"
#include "builtins/reduction_geometry.h"
#include "numerics/numerics.h"

namespace mervato {

namespace {

constexpr int kMaxArgs = 3;

/// The int64 of a double by truncation: NaN gives 0, the range saturates.
int64_t saturate_to_int64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= kTwo63) return INT64_MAX;
    if (x < -kTwo63) return INT64_MIN;
    return static_cast<int64_t>(x);
}

uint32_t low_bits(double x) {
    return static_cast<uint32_t>(static_cast<uint64_t>(saturate_to_int64(x)));
}

/// All ones in the low n bits of a pattern of the width; none for n <= 0.
uint64_t low_mask(int64_t n, int width) {
    if (n <= 0) return 0;
    const int64_t k = n < width ? n : width;
    return k >= 64 ? ~uint64_t{0} : (uint64_t{1} << k) - 1;
}

/// One argument of an element-wise bit operation, read by get_numeric_args.
struct Operand {
    void* data = nullptr;
    bool is_double = false;
    int32_t size = 8;  // element bytes
    bool is_unsigned = true;
    int32_t step = 0;  // 1 for an array, 0 for a scalar
    int width() const { return is_double ? 32 : 8 * size; }

    /// The element's pattern, zero-extended within its width.
    uint64_t pattern(int32_t i) const {
        const int32_t k = i * step;
        if (is_double) return low_bits(static_cast<const double*>(data)[k]);
        switch (size) {
            case 1:
                return static_cast<const uint8_t*>(data)[k];
            case 2:
                return static_cast<const uint16_t*>(data)[k];
            case 4:
                return static_cast<const uint32_t*>(data)[k];
            default:
                return static_cast<const uint64_t*>(data)[k];
        }
    }
    /// The element's value with the sign of its class.
    int64_t value(int32_t i) const {
        const uint64_t p = pattern(i);
        if (is_double || is_unsigned || size == 8) return static_cast<int64_t>(p);
        const int shift = 64 - 8 * size;
        return static_cast<int64_t>(p << shift) >> shift;
    }
};

/// Where a result goes: doubles (the unsigned 32-bit patterns) or integers of a size.
struct Target {
    void* data = nullptr;
    bool is_double = false;
    int32_t size = 8;
    void store(int32_t i, uint64_t p) const {
        if (is_double) {
            static_cast<double*>(data)[i] = static_cast<double>(static_cast<uint32_t>(p));
            return;
        }
        switch (size) {
            case 1:
                static_cast<uint8_t*>(data)[i] = static_cast<uint8_t>(p);
                break;
            case 2:
                static_cast<uint16_t*>(data)[i] = static_cast<uint16_t>(p);
                break;
            case 4:
                static_cast<uint32_t*>(data)[i] = static_cast<uint32_t>(p);
                break;
            default:
                static_cast<uint64_t*>(data)[i] = p;
        }
    }
};

/// The top count values read together: the first argument decides the class of the result.
struct BitArgs {
    int count = 0;
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxOperandDims];
    Operand op[kMaxArgs];  // in call order
    bool first_complex = false;
};

int read_bit_args(EngineContext* ctx, int count, BitArgs* args) {
    for (int depth = 0; depth < count; ++depth)
        if (view_array(ctx, depth).ndims > kMaxOperandDims) return err::incompSize;
    double* re[kMaxArgs] = {};
    double* im[kMaxArgs] = {};
    void* ints[kMaxArgs] = {};
    int32_t sizes[kMaxArgs] = {};
    uint8_t unsigned_flags[kMaxArgs] = {};
    int32_t non_scalar[kMaxArgs] = {};
    if (int e = get_numeric_args(ctx, count, &args->ndims, args->dims, &args->numel, re, im,
                                 nullptr, nullptr, ints, sizes, unsigned_flags, non_scalar))
        return e;
    args->count = count;
    for (int k = 0; k < count; ++k) {
        const int depth = count - 1 - k;
        Operand& o = args->op[k];
        o.is_double = view_array(ctx, depth).family != ArrayFamily::integer;
        o.data = o.is_double ? static_cast<void*>(re[depth]) : ints[depth];
        o.size = o.is_double ? 8 : sizes[depth];
        o.is_unsigned = o.is_double || unsigned_flags[depth] != 0;
        o.step = non_scalar[depth] ? 1 : 0;
    }
    args->first_complex = args->op[0].is_double && im[count - 1] != nullptr;
    return 0;
}

/// The result of the first argument's class: its own elements when it has the common size and
/// fresh is false, else a new array of the common size pushed on top.
int result_target(EngineContext* ctx, const BitArgs& args, bool fresh, Target* t, bool* pushed) {
    const Operand& a = args.op[0];
    t->is_double = a.is_double;
    t->size = a.size;
    const bool own = !fresh && (a.step == 1 || args.numel == 1);
    *pushed = !own;
    if (own) {
        t->data = a.data;
        return 0;
    }
    if (a.is_double) {
        double* re = nullptr;
        if (int e = push_nd_double(ctx, args.ndims, args.dims, &re, nullptr)) return e;
        t->data = re;
        return 0;
    }
    return push_int_array(ctx, args.ndims, args.dims, a.size, a.is_unsigned, &t->data);
}

/// Leaves the result alone in place of the count arguments.
int finish(EngineContext* ctx, const BitArgs& args, bool pushed) {
    if (pushed) {
        drop_below(ctx, 1, args.count);
        return 0;
    }
    drop_below(ctx, 0, args.count - 1);
    return args.first_complex ? discard_imag(ctx) : 0;
}

/// Runs f(i) -> pattern over the common size into the first argument's class.
template <typename F>
int bitwise_result(EngineContext* ctx, const BitArgs& args, bool fresh, F&& f) {
    Target t;
    bool pushed = false;
    if (int e = result_target(ctx, args, fresh, &t, &pushed)) return e;
    for (int32_t i = 0; i < args.numel; ++i)
        t.store(i, f(i));
    return finish(ctx, args, pushed);
}

/// The bit positions of argument k lie in 1..width of the first argument.
bool positions_valid(const BitArgs& args, int k) {
    const int width = args.op[0].width();
    const int32_t n = args.op[k].step ? args.numel : 1;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t position = args.op[k].value(i);
        if (position < 1 || position > width) return false;
    }
    return true;
}

/// The pattern shifted left (s > 0) or right, kept within the width; right shifts of signed
/// classes fill with the sign.
uint64_t shifted(const Operand& a, int32_t i, int64_t s) {
    const int width = a.width();
    const uint64_t keep = low_mask(width, width);
    if (s >= 0) return s >= width ? 0 : (a.pattern(i) << s) & keep;
    const int64_t r = -s;
    if (a.is_double || a.is_unsigned) return r >= width ? 0 : a.pattern(i) >> r;
    const int64_t v = a.value(i);
    return static_cast<uint64_t>(r >= width ? (v < 0 ? -1 : 0) : v >> r) & keep;
}

/// out[i] = f(a[i sa], b[i sb]); the loop of two arrays has plain indices so that it vectorises.
template <typename T, typename F>
void combine_with(T* out, const T* a, const T* b, int32_t n, int32_t sa, int32_t sb, F f) {
    if (sa == 1 && sb == 1) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = f(a[i], b[i]);
    } else {
        for (int32_t i = 0; i < n; ++i)
            out[i] = f(a[i * sa], b[i * sb]);
    }
}

template <typename T>
void combine(T* out, const T* a, const T* b, int32_t n, int32_t sa, int32_t sb, char op) {
    switch (op) {
        case '&':
            combine_with(out, a, b, n, sa, sb, [](T x, T y) { return static_cast<T>(x & y); });
            break;
        case '|':
            combine_with(out, a, b, n, sa, sb, [](T x, T y) { return static_cast<T>(x | y); });
            break;
        default:
            combine_with(out, a, b, n, sa, sb, [](T x, T y) { return static_cast<T>(x ^ y); });
    }
}

void combine_doubles(double* out, const double* a, const double* b, int32_t n, int32_t sa,
                     int32_t sb, char op) {
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t x = low_bits(a[i * sa]), y = low_bits(b[i * sb]);
        const uint32_t r = op == '&' ? x & y : op == '|' ? x | y : x ^ y;
        out[i] = static_cast<double>(r);
    }
}

uint64_t gray(uint64_t x) {
    return x ^ (x >> 1);
}

/// The inverse Gray code by repeated doubling of the shift, within the width.
uint64_t inverse_gray(uint64_t x, int width) {
    for (int s = 1; s < width; s *= 2) {
        const uint64_t t = x >> s;
        x ^= t;
        if (t <= 1) break;
    }
    return x;
}

template <typename T>
void gray_in_place(T* x, int32_t n, bool inverse, int width) {
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t p = static_cast<std::make_unsigned_t<T>>(x[i]);
        x[i] = static_cast<T>(inverse ? inverse_gray(p, width) : gray(p));
    }
}

/// The reduction of one class along the geometry: all ones anded or zero ored.
template <typename T, typename Load>
void reduce_patterns(const Reduction& r, Load load, bool all, T* out, uint64_t ones) {
    int32_t j = 0;
    r.each_vector([&](int64_t base) {
        uint64_t acc = all ? ones : 0;
        for (int32_t t = 0; t < r.len; ++t) {
            const uint64_t p = load(base + static_cast<int64_t>(t) * r.stride);
            acc = all ? acc & p : acc | p;
        }
        out[j++] = static_cast<T>(acc);
    });
}

}  // namespace

int bitget_builtin(EngineContext* ctx, int nargin, int, void*) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    if (int e = convert_to_int_class(ctx, 0, 4, false, false)) return e;
    BitArgs args;
    if (int e = read_bit_args(ctx, 2, &args)) return e;
    if (!positions_valid(args, 1)) return err::indexOutOfRange;
    return bitwise_result(ctx, args, false, [&](int32_t i) {
        return (args.op[0].pattern(i) >> (args.op[1].value(i) - 1)) & 1;
    });
}

int bitset_builtin(EngineContext* ctx, int nargin, int, void*) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    if (int e = convert_to_int_class(ctx, nargin - 2, 4, false, false)) return e;
    if (nargin == 3) {
        if (int e = convert_to_logical(ctx, 0)) return e;
    }
    BitArgs args;
    if (int e = read_bit_args(ctx, nargin, &args)) return e;
    if (!positions_valid(args, 1)) return err::indexOutOfRange;
    return bitwise_result(ctx, args, !args.op[0].is_double, [&](int32_t i) {
        const uint64_t bit = uint64_t{1} << (args.op[1].value(i) - 1);
        const bool set = nargin < 3 || args.op[2].pattern(i) != 0;
        return set ? args.op[0].pattern(i) | bit : args.op[0].pattern(i) & ~bit;
    });
}

int builtin_bitop(EngineContext* ctx, int nargin, char op) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    BitArgs args;
    // The sizes and classes are judged before either argument is converted.
    if (int e = read_bit_args(ctx, 2, &args)) return e;
    // Unifying moves values on the stack even when nothing changes: only mixed classes need it.
    const Operand &x = args.op[0], &y = args.op[1];
    if (x.is_double != y.is_double || x.size != y.size || x.is_unsigned != y.is_unsigned) {
        if (int e = unify_numeric_args(ctx, 2)) return e;
        if (int e = read_bit_args(ctx, 2, &args)) return e;
    }
    // The result overwrites the argument of the common size, the first when both have it.
    const int result = args.op[0].step == 1 || args.numel == 1 ? 0 : 1;
    const Operand &a = args.op[0], &b = args.op[1];
    void* out = args.op[result].data;
    if (a.is_double) {
        combine_doubles(static_cast<double*>(out), static_cast<const double*>(a.data),
                        static_cast<const double*>(b.data), args.numel, a.step, b.step, op);
    } else {
        with_int_type(a.size, true, [&](auto type) {
            using T = typename decltype(type)::type;
            combine(static_cast<T*>(out), static_cast<const T*>(a.data),
                    static_cast<const T*>(b.data), args.numel, a.step, b.step, op);
        });
    }
    if (result == 0) {
        drop_below(ctx, 0, 1);
    } else {
        drop_below(ctx, 1, 1);
    }
    return a.is_double ? discard_imag(ctx) : 0;
}

int bitand_builtin(EngineContext* ctx, int nargin, int, void*) {
    return builtin_bitop(ctx, nargin, '&');
}
int bitor_builtin(EngineContext* ctx, int nargin, int, void*) {
    return builtin_bitop(ctx, nargin, '|');
}
int bitxor_builtin(EngineContext* ctx, int nargin, int, void*) {
    return builtin_bitop(ctx, nargin, '^');
}

int bitcmp_builtin(EngineContext* ctx, int nargin, int, void*) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    if (nargin == 1) {
        const ArrayFamily family = view_array(ctx, 0).family;
        if (family != ArrayFamily::integer) return err::wrongType;
    } else if (int e = convert_to_int_class(ctx, 0, 4, true, false)) {
        return e;
    }
    BitArgs args;
    if (int e = read_bit_args(ctx, nargin, &args)) return e;
    const int width = args.op[0].width();
    return bitwise_result(ctx, args, false, [&](int32_t i) {
        const int64_t n = nargin == 2 ? args.op[1].value(i) : width;
        return ~args.op[0].pattern(i) & low_mask(n, width);
    });
}

int bitshift_builtin(EngineContext* ctx, int nargin, int, void*) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    if (int e = convert_to_int_class(ctx, nargin - 2, 4, false, false)) return e;
    if (nargin == 3) {
        if (int e = convert_to_int_class(ctx, 0, 4, true, false)) return e;
    }
    BitArgs args;
    if (int e = read_bit_args(ctx, nargin, &args)) return e;
    const int width = args.op[0].width();
    return bitwise_result(ctx, args, !args.op[0].is_double, [&](int32_t i) {
        const uint64_t p = shifted(args.op[0], i, args.op[1].value(i));
        return nargin == 3 ? p & low_mask(args.op[2].value(i), width) : p;
    });
}

int bitall_builtin(EngineContext* ctx, int nargin, int, void* user) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    int dim = -1;
    if (int e = read_dimension(ctx, nargin == 2, &dim)) return e;
    const int depth = nargin - 1;
    const ArrayView a = view_array(ctx, depth);
    if (a.family != ArrayFamily::integer && a.family != ArrayFamily::plain_double &&
        a.family != ArrayFamily::nd_double)
        return err::wrongType46;
    Reduction r;
    if (int e = reduction_geometry(a.ndims, a.dims(), dim, &r)) return e;
    const bool all = reinterpret_cast<intptr_t>(user) == '&';
    if (a.family != ArrayFamily::integer) {
        double* out = nullptr;
        if (int e = push_nd_double(ctx, r.ndims, r.dims, &out, nullptr)) return e;
        const auto* x = static_cast<const double*>(a.elements);
        int32_t j = 0;
        r.each_vector([&](int64_t base) {
            uint32_t acc = all ? ~uint32_t{0} : 0;
            for (int32_t t = 0; t < r.len; ++t) {
                const uint32_t p = low_bits(x[base + static_cast<int64_t>(t) * r.stride]);
                acc = all ? acc & p : acc | p;
            }
            out[j++] = acc;
        });
    } else {
        const ValueDescriptor d = *value_descriptor(ctx, depth);
        void* out = nullptr;
        int e = 0;
        if (is_binary(d, BinaryTag::char_array)) {
            uint16_t* chars = nullptr;
            e = push_char_array(ctx, r.ndims, r.dims, &chars);
            out = chars;
        } else if (is_binary(d, BinaryTag::logical_array)) {
            uint8_t* flags = nullptr;
            e = push_logical_array(ctx, r.ndims, r.dims, &flags);
            out = flags;
        } else {
            e = push_int_array(ctx, r.ndims, r.dims, a.element_size, a.is_unsigned, &out);
        }
        if (e) return e;
        const uint64_t ones = low_mask(8 * a.element_size, 8 * a.element_size);
        with_int_type(a.element_size, true, [&](auto type) {
            using T = typename decltype(type)::type;
            const T* x = static_cast<const T*>(a.elements);
            reduce_patterns<T>(r, [&](int64_t k) { return static_cast<uint64_t>(x[k]); }, all,
                               static_cast<T*>(out), ones);
        });
    }
    drop_below(ctx, 1, nargin);
    return 0;
}

int graycode_builtin(EngineContext* ctx, int nargin, int, void* user) {
    if (int e = check_args(ctx, nargin, nullptr)) return e;
    const ArrayView a = view_array(ctx, 0);
    const bool inverse = reinterpret_cast<intptr_t>(user) == 'i';
    if (a.family == ArrayFamily::integer) {
        const int width = a.element_size == 8 ? 64 : 32;
        with_int_type(a.element_size, true, [&](auto type) {
            using T = typename decltype(type)::type;
            gray_in_place(static_cast<T*>(a.elements), a.numel, inverse, width);
        });
        return 0;
    }
    if (a.family != ArrayFamily::plain_double && a.family != ArrayFamily::nd_double)
        return err::wrongType46;
    auto* x = static_cast<double*>(a.elements);
    for (int32_t i = 0; i < a.numel; ++i) {
        const auto p = static_cast<uint64_t>(saturate_to_int64(x[i]));
        const uint64_t g = inverse ? inverse_gray(p, 64) : gray(p);
        x[i] = static_cast<double>(g >> 32) * 4294967296.0 + static_cast<double>(g & 0xffffffffu);
    }
    return discard_imag(ctx);
}

}  // namespace mervato
