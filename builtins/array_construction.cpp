// Arrays made from sizes: zeros, ones, eye, cell, rand and randn (one handler), true and false,
// the special values Inf, NaN, realmin and realmax, eps, complex, real and imag.
//
// Three sets of size rules share one reader: those of zeros and its kin (an empty result is the
// double []), and those of the logical and special-value handlers (an empty result is 0 x 0 of
// the class, and a size vector's length is checked before its elements).
#include <bit>
#include <cmath>
#include <cstring>

#include "builtins/array_shapes.h"
#include "builtins/builtins.h"
#include "engine/lent_results.h"
#include "engine/variables.h"

namespace mervato {

namespace {

constexpr double kMaxScalarSize = 16383;

enum class SizeRules { zeros, kept_class };

// A size argument truncated toward zero, or 0 when it is not greater than 0 or is NaN. The
// callers refuse sizes beyond kMaxElements before they truncate.
int32_t truncated_size(double x) {
    if (std::isnan(x) || !(x > 0)) return 0;
    if (x >= static_cast<double>(kMaxElements)) return kMaxElements;
    return static_cast<int32_t>(x);
}
bool beyond_limit(double x) {
    return x > static_cast<double>(kMaxElements);
}

// Reads the n size arguments on top (the first deepest) into shape. An empty result is
// reported as shape->empty with the dimensions 0 x 0.
int read_sizes(EngineContext* ctx, int n, SizeRules rules, Shape* shape) {
    for (int k = 0; k < n; ++k)
        if (!is_plain_double(*value_descriptor(ctx, k))) return err::wrongType46;
    shape->ndims = 2;
    shape->dims[0] = shape->dims[1] = 1;
    shape->empty = false;
    if (n == 0) return err::ok;
    if (n == 1) {
        const ValueDescriptor* d = value_descriptor(ctx, 0);
        const auto* x = reinterpret_cast<const double*>(value_data(ctx, 0));
        const int32_t count = matrix_numel(*d);
        if (count == 1) {
            if (x[0] > kMaxScalarSize) return err::objTooLarge;
            const int32_t s = truncated_size(x[0]);
            shape->dims[0] = shape->dims[1] = s;
            shape->empty = s == 0;
            if (shape->empty) shape->dims[0] = shape->dims[1] = 0;
            return err::ok;
        }
        if (count == 0) return err::ok;
        if (rules == SizeRules::kept_class && count > kMaxDims) return err::objTooLarge;
        for (int32_t k = 0; k < count; ++k) {
            if (truncated_size(x[k]) == 0) {
                shape->empty = true;
                shape->dims[0] = shape->dims[1] = 0;
                return err::ok;
            }
        }
        if (count > kMaxDims) return err::objTooLarge;
        shape->ndims = count;
        for (int32_t k = 0; k < count; ++k) {
            if (beyond_limit(x[k])) return err::objTooLarge;
            shape->dims[k] = truncated_size(x[k]);
        }
        return product_fits(shape->ndims, shape->dims) ? err::ok : err::objTooLarge;
    }
    if (n > kMaxDims) return err::objTooLarge;
    // Taken from the last to the first: a size not greater than 0 ends the reading.
    for (int k = 0; k < n; ++k) {
        const ValueDescriptor* d = value_descriptor(ctx, k);
        const auto* x = reinterpret_cast<const double*>(value_data(ctx, k));
        const double v = matrix_numel(*d) > 0 ? x[0] : 0.0;
        if (beyond_limit(v)) return err::objTooLarge;
        const int32_t s = truncated_size(v);
        if (s == 0) {
            shape->empty = true;
            shape->ndims = 2;
            shape->dims[0] = shape->dims[1] = 0;
            return err::ok;
        }
        shape->dims[n - 1 - k] = s;
    }
    shape->ndims = n;
    return product_fits(shape->ndims, shape->dims) ? err::ok : err::objTooLarge;
}

// The class names of zeros, ones and eye.
struct ClassName {
    const char* name;
    int element_size;  // 0 double, -1 single
    bool is_unsigned;
};
constexpr ClassName kClassNames[] = {
    {"int8", 1, false},   {"int16", 2, false},   {"int32", 4, false}, {"uint8", 1, true},
    {"uint16", 2, true},  {"uint32", 4, true},   {"int64", 8, false}, {"uint64", 8, true},
    {"double", 0, false}, {"single", -1, false},
};

// Looks the string at the depth up in the class table; err::unknownOpt when it is none.
int read_class_name(EngineContext* ctx, int depth, ClassName* out) {
    char name[16];
    int length = 0;
    if (get_string_into(ctx, depth, name, sizeof name, &length) != err::ok) return err::unknownOpt;
    for (const ClassName& c : kClassNames) {
        if (static_cast<int>(std::strlen(c.name)) == length &&
            std::memcmp(c.name, name, static_cast<size_t>(length)) == 0) {
            *out = c;
            return err::ok;
        }
    }
    return err::unknownOpt;
}

// Pushes an array of the class filled with value (0 or 1).
int push_filled(EngineContext* ctx, const ClassName& cls, const Shape& s, double value) {
    const int64_t numel = shape_numel(s);
    if (cls.element_size == 0) {
        double* re = nullptr;
        if (int e = push_nd_double(ctx, s.ndims, s.dims, &re, nullptr)) return e;
        for (int64_t k = 0; k < numel; ++k)
            re[k] = value;
        return err::ok;
    }
    if (cls.element_size < 0) {
        float* re = nullptr;
        if (int e = push_nd_single(ctx, s.ndims, s.dims, &re, nullptr)) return e;
        for (int64_t k = 0; k < numel; ++k)
            re[k] = static_cast<float>(value);
        return err::ok;
    }
    void* data = nullptr;
    if (int e = push_int_array(ctx, s.ndims, s.dims, cls.element_size, cls.is_unsigned, &data))
        return e;
    if (value != 0) {
        with_int_type(cls.element_size, cls.is_unsigned, [&](auto type) {
            using T = typename decltype(type)::type;
            auto* elements = static_cast<T*>(data);
            for (int64_t k = 0; k < numel; ++k)
                elements[k] = T{1};
        });
    }
    return err::ok;
}

// Sets the diagonal elements (k, k) of the first page of the array on top to 1.
void set_identity(EngineContext* ctx, const ClassName& cls, const Shape& s) {
    const int32_t rows = s.dims[0], cols = s.dims[1];
    const int32_t n = rows < cols ? rows : cols;
    const ArrayView v = view_array(ctx, 0);
    for (int32_t k = 0; k < n; ++k) {
        const int64_t at = static_cast<int64_t>(k) * cols + k;
        if (cls.element_size == 0) {
            static_cast<double*>(v.elements)[at] = 1;
        } else if (cls.element_size < 0) {
            static_cast<float*>(v.elements)[at] = 1;
        } else {
            with_int_type(cls.element_size, cls.is_unsigned, [&](auto type) {
                using T = typename decltype(type)::type;
                static_cast<T*>(v.elements)[at] = T{1};
            });
        }
    }
}

// The value 0/0 computed at run time: the compiler would fold a constant into another NaN.
double runtime_nan() {
    volatile double zero = 0.0;
    return zero / zero;
}
float runtime_nan_single() {
    volatile float zero = 0.0F;
    return zero / zero;
}

// 2^-n and (2 - 2^-m) x 2^e by repeated halving and doubling of 1.
double halved(int n) {
    double x = 1.0;
    for (int k = 0; k < n; ++k)
        x /= 2;
    return x;
}
double largest(int mantissa_bits, int exponent) {
    double x = 2.0 - halved(mantissa_bits);
    for (int k = 0; k < exponent; ++k)
        x *= 2;
    return x;
}

// The spacing of doubles (or singles) at x, carrying x's sign.
template <typename F, typename U, U kExponentMask, U kSignMask>
F spacing(F x) {
    const U bits = std::bit_cast<U>(x);
    const U exponent = bits & kExponentMask;
    const U sign = bits & kSignMask;
    if (exponent == kExponentMask) return std::numeric_limits<F>::quiet_NaN();
    if (exponent == 0) return std::bit_cast<F>(static_cast<U>(sign | 1));
    return std::bit_cast<F>(static_cast<U>(sign | exponent | 1)) -
           std::bit_cast<F>(static_cast<U>(sign | exponent));
}

}  // namespace

int zeros(EngineContext* ctx, char letter, int nargin) {
    if (letter == 'r' || letter == 'n') {
        if (nargin >= 1 && is_string(ctx, nargin - 1)) return random_state(ctx, letter, nargin);
    }
    ClassName cls = kClassNames[8];
    int sizes = nargin;
    if ((letter == 'z' || letter == 'o' || letter == 'e') && nargin >= 1 && is_string(ctx, 0)) {
        if (int e = read_class_name(ctx, 0, &cls)) return e;
        sizes = nargin - 1;
    }
    Shape s;
    const int first = nargin - sizes;                // depth of the last size argument
    if (first > 0) roll_values(ctx, nargin, sizes);  // the class name to the bottom
    int e = read_sizes(ctx, sizes, SizeRules::zeros, &s);
    if (e == 0 && letter == 'e') {
        const bool vector = sizes == 1 && matrix_numel(*value_descriptor(ctx, 0)) > 2;
        if (sizes >= 3 || vector) e = err::badSize;
    }
    if (first > 0) roll_values(ctx, nargin, first);  // back in argument order
    if (e) return e;
    if (letter == 'c') {
        if (int r = push_cell_array(ctx, s.empty ? 0 : s.ndims, s.dims)) return r;
        drop_below(ctx, 1, nargin);
        return err::ok;
    }
    if (s.empty) {
        if (int r = push_empty(ctx)) return r;
        drop_below(ctx, 1, nargin);
        return err::ok;
    }
    if (letter == 'r' || letter == 'n') {
        double* re = nullptr;
        if (int r = push_nd_double(ctx, s.ndims, s.dims, &re, nullptr)) return r;
        fill_random(ctx, letter, re, shape_numel(s));
        drop_below(ctx, 1, nargin);
        return err::ok;
    }
    if (int r = push_filled(ctx, cls, s, letter == 'o' ? 1.0 : 0.0)) return r;
    if (letter == 'e') set_identity(ctx, cls, s);
    drop_below(ctx, 1, nargin);
    return err::ok;
}

int true_(EngineContext* ctx, char letter, int nargin) {
    Shape s;
    if (int e = read_sizes(ctx, nargin, SizeRules::kept_class, &s)) return e;
    uint8_t* data = nullptr;
    if (int e = push_logical_array(ctx, s.ndims, s.dims, &data)) return e;
    if (letter == 't') std::memset(data, 1, static_cast<size_t>(shape_numel(s)));
    drop_below(ctx, 1, nargin);
    return err::ok;
}

int Inf(EngineContext* ctx, char letter, int nargin) {
    bool single = false;
    int sizes = nargin;
    if (nargin >= 1 && is_string(ctx, 0)) {
        ClassName cls{};
        if (read_class_name(ctx, 0, &cls) != err::ok || cls.element_size > 0)
            return err::unknownOpt;
        single = cls.element_size < 0;
        sizes = nargin - 1;
    }
    double value = 0;
    switch (letter) {
        case 'i':
            value = HUGE_VAL;
            break;
        case 'n':
            value = runtime_nan();
            break;
        case 'm':
            value = single ? halved(126) : halved(1022);
            break;
        default:
            value = single ? largest(23, 127) : largest(52, 1023);
            break;
    }
    Shape s;
    if (sizes < nargin) roll_values(ctx, nargin, sizes);
    const int e = read_sizes(ctx, sizes, SizeRules::kept_class, &s);
    if (sizes < nargin) roll_values(ctx, nargin, 1);
    if (e) return e;
    const int64_t numel = shape_numel(s);
    if (single) {
        float* re = nullptr;
        if (int r = push_nd_single(ctx, s.ndims, s.dims, &re, nullptr)) return r;
        const float f = letter == 'n' ? runtime_nan_single() : static_cast<float>(value);
        for (int64_t k = 0; k < numel; ++k)
            re[k] = f;
    } else {
        double* re = nullptr;
        if (int r = push_nd_double(ctx, s.ndims, s.dims, &re, nullptr)) return r;
        for (int64_t k = 0; k < numel; ++k)
            re[k] = value;
    }
    drop_below(ctx, 1, nargin);
    return err::ok;
}

int eps(EngineContext* ctx, int nargin) {
    const double double_eps = halved(52);
    if (nargin == 0) return push_real(ctx, double_eps);
    if (is_string(ctx, 0)) {
        ClassName cls{};
        if (read_class_name(ctx, 0, &cls) != err::ok || cls.element_size > 0)
            return err::unknownOpt;
        if (cls.element_size == 0) {
            if (int e = push_real(ctx, double_eps)) return e;
        } else {
            float* re = nullptr;
            const int32_t one[2] = {1, 1};
            if (int e = push_nd_single(ctx, 2, one, &re, nullptr)) return e;
            re[0] = static_cast<float>(halved(23));
        }
        drop_below(ctx, 1, 1);
        return err::ok;
    }
    const ArrayView v = view_array(ctx, 0);
    if (v.family == ArrayFamily::plain_double || v.family == ArrayFamily::nd_double) {
        auto* x = static_cast<double*>(v.elements);
        for (int32_t k = 0; k < v.numel; ++k)
            x[k] = spacing<double, uint64_t, 0x7FF0000000000000ULL, 0x8000000000000000ULL>(x[k]);
        return v.complex ? discard_imag(ctx) : err::ok;
    }
    if (v.family == ArrayFamily::single) {
        auto* x = static_cast<float*>(v.elements);
        for (int32_t k = 0; k < v.numel; ++k)
            x[k] = spacing<float, uint32_t, 0x7F800000U, 0x80000000U>(x[k]);
        return v.complex ? discard_imag(ctx) : err::ok;
    }
    return err::wrongType;
}

int complex(EngineContext* ctx) {
    const ArrayView re = view_array(ctx, 1);
    const ArrayView im = view_array(ctx, 0);
    const auto is_double = [](const ArrayView& a) {
        return a.family == ArrayFamily::plain_double || a.family == ArrayFamily::nd_double;
    };
    if (!is_double(re) || !is_double(im)) return err::wrongType46;
    const ArrayView& shaped = re.numel == 1 ? im : re;
    if (re.numel != 1 && im.numel != 1) {
        if (re.ndims != im.ndims ||
            std::memcmp(re.dims(), im.dims(), sizeof(int32_t) * static_cast<size_t>(re.ndims)))
            return err::incompSize;
    }
    int32_t dims[kMaxDims];
    std::memcpy(dims, shaped.dims(), sizeof(int32_t) * static_cast<size_t>(shaped.ndims));
    double *out_re = nullptr, *out_im = nullptr;
    if (int e = push_nd_double(ctx, shaped.ndims, dims, &out_re, &out_im)) return e;
    const auto* a = static_cast<const double*>(re.elements);
    const auto* b = static_cast<const double*>(im.elements);
    for (int32_t k = 0; k < shaped.numel; ++k) {
        out_re[k] = a[re.numel == 1 ? 0 : k];
        out_im[k] = b[im.numel == 1 ? 0 : k];
    }
    drop_below(ctx, 1, 2);
    return err::ok;
}

// real and imag take double and single arrays. A complex argument's wanted plane lies first in
// the result, whose imaginary plane discard_imag then cuts off; a lent argument's plane is read
// where the variable holds it. A real argument is its own real part, and its imaginary part is
// zeros of its class.
int real(EngineContext* ctx) {
    const ArrayView x = view_array(ctx, 0);
    if (x.complex) {
        ArrayView to;
        if (int e = rewrite_array(ctx, 0, x, &to)) return e;
        copy_apart(to.elements, x.elements,
                   static_cast<size_t>(x.element_size) * static_cast<size_t>(x.numel));
    } else if (x.family != ArrayFamily::integer && x.family != ArrayFamily::none) {
        if (int e = materialize_borrowed(ctx, 1)) return e;
    }
    const int e = discard_imag(ctx);
    return e == err::wrongType ? err::wrongType46 : e;
}

int imag(EngineContext* ctx) {
    const ArrayView x = view_array(ctx, 0);
    if (x.family == ArrayFamily::integer || x.family == ArrayFamily::none) return err::wrongType46;
    ArrayView to;
    if (int e = rewrite_array(ctx, 0, x, &to)) return e;
    const size_t plane = static_cast<size_t>(x.element_size) * static_cast<size_t>(x.numel);
    if (!x.complex) {
        // Every unit after the header, a single array's padding included.
        const auto* end =
            reinterpret_cast<const char*>(value_data(ctx, 0) + value_descriptor(ctx, 0)->size);
        std::memset(to.elements, 0, static_cast<size_t>(end - static_cast<char*>(to.elements)));
        return err::ok;
    }
    std::memmove(to.elements, static_cast<const char*>(x.elements) + plane, plane);
    return discard_imag(ctx);
}

}  // namespace mervato
