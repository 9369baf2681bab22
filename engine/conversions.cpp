// Conversions between array classes: common class of operands, to double or single, to an
// integer class, to logical, and adding or dropping the imaginary plane. A converted value takes
// the place of its source: widening runs in place through the data (from the last element down,
// so nothing is overwritten before it is read), anything else goes through a new value pushed
// above the source, which is then removed. Large values ask the break: a new value between runs
// of its elements (a break drops it and leaves the source), a move or a conversion in place
// before it starts, since neither can stop half way. A large variable lent to a built-in (a
// borrowed operand, engine/borrowed_operands.cpp) is never converted in place: its result is
// pushed in the borrowed operand's place, reading the variable where it lies, and one that
// already has the class asked for stays lent.
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "engine/engine.h"
#include "engine/lent_results.h"

namespace mervato {

namespace {

// ---------------------------------------------------------------------------------------------
// Element conversions.

// An integer element as a double; uint64 as high word x 2^32 + low word.
template <typename T>
double int_to_double(T v) {
    if constexpr (std::is_same_v<T, uint64_t>) {
        return static_cast<double>(static_cast<uint32_t>(v >> 32)) * 4294967296.0 +
               static_cast<double>(static_cast<uint32_t>(v));
    } else {
        return static_cast<double>(v);
    }
}

// A double rounded to single as the hardware does, without casting a value that a float cannot
// hold: beyond the largest float by half a unit or more it becomes an infinity.
float double_to_single(double x) {
    constexpr double kLargest = std::numeric_limits<float>::max();
    constexpr double kOverflow = 0x1.ffffffp+127;  // largest float + half its unit
    if (std::isnan(x)) return static_cast<float>(x);
    if (x >= kOverflow) return std::numeric_limits<float>::infinity();
    if (x <= -kOverflow) return -std::numeric_limits<float>::infinity();
    if (x > kLargest) return std::numeric_limits<float>::max();
    if (x < -kLargest) return -std::numeric_limits<float>::max();
    return static_cast<float>(x);
}

constexpr double two_pow(int e) {
    double x = 1.0;
    for (int k = 0; k < e; ++k)
        x *= 2.0;
    return x;
}

// The range of an integer class as doubles: [low, high); both are exact powers of two.
template <typename T>
constexpr double class_low() {
    return std::is_signed_v<T> ? -two_pow(std::numeric_limits<T>::digits) : 0.0;
}
template <typename T>
constexpr double class_high() {
    return two_pow(std::numeric_limits<T>::digits);
}

template <typename Dst>
Dst double_to_int(double x, IntConversion mode) {
    if (mode == IntConversion::bit_pattern) return static_cast<Dst>(truncate_to_int64(x));
    if (std::isnan(x)) return 0;
    const double r = std::round(x);  // halves away from zero
    if (r < class_low<Dst>()) return std::numeric_limits<Dst>::min();
    if (r >= class_high<Dst>()) return std::numeric_limits<Dst>::max();
    return static_cast<Dst>(r);
}

template <typename Dst, typename Src>
Dst int_to_int(Src v, IntConversion mode) {
    // The bit pattern: sign- or zero-extended by the source, or cut to the low bytes.
    if (mode == IntConversion::bit_pattern) return static_cast<Dst>(v);
    if (std::cmp_less(v, std::numeric_limits<Dst>::min())) return std::numeric_limits<Dst>::min();
    if (std::cmp_greater(v, std::numeric_limits<Dst>::max()))
        return std::numeric_limits<Dst>::max();
    return static_cast<Dst>(v);
}

// The strict test of float elements against an integer class: a fraction gives nonIntArg (NaN
// passes), a value outside the class outOfRangeArg (NaN included).
template <typename Dst, typename Float>
int check_strict_floats(const Float* in, int32_t numel) {
    for (int32_t k = 0; k < numel; ++k) {
        const double x = in[k];
        if (!std::isnan(x) && x != std::floor(x)) return err::nonIntArg;
        if (std::isnan(x) || x < class_low<Dst>() || x >= class_high<Dst>())
            return err::outOfRangeArg;
    }
    return err::ok;
}

template <typename Dst, typename Src>
int check_strict_ints(const Src* in, int32_t numel) {
    for (int32_t k = 0; k < numel; ++k)
        if (!std::in_range<Dst>(in[k])) return err::outOfRangeArg;
    return err::ok;
}

template <typename Float>
bool nonzero(Float x) {
    return !std::isnan(x) && x != 0;
}

// ---------------------------------------------------------------------------------------------
// Moving a value to the top and back.

// Whether a break came before a move or an in-place conversion of more than a copy's piece.
bool break_before(EngineContext* ctx, int64_t units) {
    return units > kPolledCopyUnits && poll_abort(ctx);
}

// Runs convert on the value at the depth brought to the top, then rolls the result back. A
// failing convert leaves the top value as it was, so the stack is then unchanged.
template <typename F>
int at_depth(EngineContext* ctx, int depth, F&& convert) {
    if (depth > 0) {
        int64_t rolled = 0;
        for (int d = 0; d <= depth; ++d)
            rolled += value_descriptor(ctx, d)->size;
        if (break_before(ctx, rolled)) return err::halted;
        roll_values(ctx, depth + 1, 1);
    }
    const int e = convert();
    if (depth > 0) roll_values(ctx, depth + 1, depth);
    return e;
}

// The value on top that a conversion reads, viewed where it lies. A borrowed operand is taken
// off the stack while the conversion runs, so that the new value is pushed in its place, and is
// put back when nothing took that place (a refusal or a break): the stack is then as it was.
struct TopSource {
    EngineContext* ctx;
    ArrayView v;
    TakenLent lent;
    int32_t top = 0;

    explicit TopSource(EngineContext* context) : ctx(context), v(view_array(context, 0)) {
        take_lent_top(ctx, &lent);
        top = ctx->descriptor_top;
    }
    ~TopSource() {
        if (ctx->descriptor_top == top) restore_lent_top(ctx, lent);
    }
    TopSource(const TopSource&) = delete;
    TopSource& operator=(const TopSource&) = delete;
};

// Fills the new value pushed above its source (or in a lent source's place) by step(k) for k
// below count, then lets it replace the source. On a break the new value goes, the source
// stays, and the answer is err::halted.
template <typename Step>
int fill_and_replace(const TopSource& source, int64_t count, Step step) {
    EngineContext* ctx = source.ctx;
    WorkPoll poll(ctx);
    if (run_polled(poll, count, step) ||
        (!source.lent.taken && drop_below_polled(ctx, 1, 1) != err::ok)) {
        drop_below(ctx, 0, 1);
        return err::halted;
    }
    return err::ok;
}

// Makes the top value tag 3 with the given class, its data untouched.
void relabel(EngineContext* ctx, ArrayHeader* h, int32_t class_word_value) {
    h->array_class = static_cast<ArrayClass>(class_word_value);
    value_descriptor(ctx, 0)->extra = tag_word(BinaryTag::numeric_array);
}

// ---------------------------------------------------------------------------------------------
// To double or single.

// The top value's count doubles (both planes) now lie at its elements: turns it into a plain
// matrix when 2-D (the data moved down over the header), else a class-64/65 array.
void finish_doubles(EngineContext* ctx, const ArrayView& v, int32_t count) {
    ValueDescriptor* d = value_descriptor(ctx, 0);
    const int32_t start = value_data_index(ctx, 0);
    if (v.ndims == 2) {
        const int32_t rows = v.dims()[0];
        const int32_t cols = v.dims()[1];
        std::memmove(ctx->data_base + start, v.elements, 8 * static_cast<size_t>(count));
        *d = {v.complex && rows > 0 ? kind_bit(ValueKind::complex) : 0, count, cols};
    } else {
        v.header->array_class = v.complex ? ArrayClass::double_complex : ArrayClass::double_real;
        d->size = array_header_units(v.ndims) + count;
        d->extra = tag_word(BinaryTag::numeric_array);
    }
    ctx->data_used = start + d->size;
}

// Widens a single or integer array on top to double in place, or a lent one into a new value.
int widen_to_double(const TopSource& source) {
    EngineContext* ctx = source.ctx;
    const ArrayView& v = source.v;
    if (!source.lent.taken && free_data_units(ctx) < v.numel) return err::dataOverflow;
    if (break_before(ctx, v.numel)) return err::halted;
    const int32_t count = v.complex ? 2 * v.numel : v.numel;
    auto* out = static_cast<double*>(v.elements);
    if (source.lent.taken) {
        double* im = nullptr;
        if (int e = push_nd_double(ctx, v.ndims, v.dims(), &out, v.complex ? &im : nullptr))
            return e;
    }
    // From the last element down: the wider doubles overwrite an argument in place only where
    // it was read.
    if (v.family == ArrayFamily::single) {
        const auto* in = static_cast<const float*>(v.elements);
        for (int32_t k = count - 1; k >= 0; --k)
            out[k] = in[k];
    } else {
        with_int_type(v.element_size, v.is_unsigned, [&](auto type) {
            using T = typename decltype(type)::type;
            const auto* in = static_cast<const T*>(v.elements);
            for (int32_t k = count - 1; k >= 0; --k)
                out[k] = int_to_double(in[k]);
        });
    }
    if (!source.lent.taken) finish_doubles(ctx, v, count);
    return err::ok;
}

// Converts an integer array on top to a real single array in place: 8-byte elements shrink and
// run from the first up, the others grow (or keep their size) and run from the last down. A
// lent array is converted into a new value.
int ints_to_single(const TopSource& source) {
    EngineContext* ctx = source.ctx;
    const ArrayView& v = source.v;
    if (!source.lent.taken && free_data_units(ctx) < v.numel) return err::dataOverflow;
    if (break_before(ctx, v.numel)) return err::halted;
    auto* out = static_cast<float*>(v.elements);
    if (source.lent.taken) {
        if (int e = push_nd_single(ctx, v.ndims, v.dims(), &out, nullptr)) return e;
    }
    with_int_type(v.element_size, v.is_unsigned, [&](auto type) {
        using T = typename decltype(type)::type;
        const auto* in = static_cast<const T*>(v.elements);
        if constexpr (sizeof(T) == 8) {
            for (int32_t k = 0; k < v.numel; ++k)
                out[k] = double_to_single(int_to_double(in[k]));
        } else {
            for (int32_t k = v.numel - 1; k >= 0; --k)
                out[k] = double_to_single(int_to_double(in[k]));
        }
    });
    if (source.lent.taken) return err::ok;  // the push cleared the tail of the last unit
    if (v.numel % 2 != 0) out[v.numel] = 0.0f;  // the tail of the last unit
    ValueDescriptor* d = value_descriptor(ctx, 0);
    const int32_t start = value_data_index(ctx, 0);
    v.header->array_class = ArrayClass::single_real;
    d->size = array_header_units(v.ndims) + (v.numel + 1) / 2;
    d->extra = tag_word(BinaryTag::numeric_array);
    ctx->data_used = start + d->size;
    return err::ok;
}

// Rounds a double array on top to a new single array that replaces it.
int doubles_to_single(const TopSource& source) {
    const ArrayView& v = source.v;
    float *re = nullptr, *im = nullptr;
    if (int e = push_nd_single(source.ctx, v.ndims, v.dims(), &re, v.complex ? &im : nullptr))
        return e;
    const int32_t count = v.complex ? 2 * v.numel : v.numel;
    const auto* in = static_cast<const double*>(v.elements);
    // The imaginary plane follows the real one.
    return fill_and_replace(source, count, [&](int64_t k) { re[k] = double_to_single(in[k]); });
}

int float_top(EngineContext* ctx, bool to_single) {
    const TopSource source(ctx);
    switch (source.v.family) {
        case ArrayFamily::plain_double:
        case ArrayFamily::nd_double:
            return doubles_to_single(source);
        case ArrayFamily::single:
            return widen_to_double(source);
        case ArrayFamily::integer:
            return to_single ? ints_to_single(source) : widen_to_double(source);
        case ArrayFamily::none:
            break;
    }
    return err::wrongType;
}

int float_one(EngineContext* ctx, int depth, bool to_single, uint8_t* converted) {
    const ArrayFamily family = view_array(ctx, depth).family;
    if (family == ArrayFamily::none) return err::wrongType;
    const bool is_double = family == ArrayFamily::plain_double || family == ArrayFamily::nd_double;
    if (to_single ? family == ArrayFamily::single : is_double) return err::ok;
    if (int e = at_depth(ctx, depth, [&] { return float_top(ctx, to_single); })) return e;
    if (converted) *converted = 1;
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// To an integer class.

template <typename Dst>
int floats_to_int(const TopSource& source, bool strict, IntConversion mode) {
    const ArrayView& v = source.v;
    const bool single = v.family == ArrayFamily::single;
    if (strict) {
        const int e =
            single ? check_strict_floats<Dst>(static_cast<const float*>(v.elements), v.numel)
                   : check_strict_floats<Dst>(static_cast<const double*>(v.elements), v.numel);
        if (e) return e;
    }
    void* data = nullptr;
    if (int e = push_int_array(source.ctx, v.ndims, v.dims(), sizeof(Dst), std::is_unsigned_v<Dst>,
                               &data))
        return e;
    auto* out = static_cast<Dst*>(data);
    if (single) {
        const auto* in = static_cast<const float*>(v.elements);
        return fill_and_replace(source, v.numel,
                                [&](int64_t k) { out[k] = double_to_int<Dst>(in[k], mode); });
    }
    const auto* in = static_cast<const double*>(v.elements);
    return fill_and_replace(source, v.numel,
                            [&](int64_t k) { out[k] = double_to_int<Dst>(in[k], mode); });
}

template <typename Dst, typename Src>
int ints_to_int(const TopSource& source, bool strict, IntConversion mode) {
    EngineContext* ctx = source.ctx;
    const ArrayView& v = source.v;
    const auto* in = static_cast<const Src*>(v.elements);
    if (strict) {
        if (int e = check_strict_ints<Dst>(in, v.numel)) return e;
    }
    constexpr int32_t kTargetClass =
        sizeof(Dst) + (std::is_unsigned_v<Dst> ? kUnsignedClassBit : 0);
    if constexpr (sizeof(Dst) == sizeof(Src)) {
        // Same size: in place. Values change only when saturated across the signedness.
        if (!source.lent.taken) {
            if (mode == IntConversion::by_value &&
                class_word(v.header->array_class) != kTargetClass) {
                if (break_before(ctx, v.numel)) return err::halted;
                auto* out = static_cast<Dst*>(v.elements);
                for (int32_t k = 0; k < v.numel; ++k)
                    out[k] = int_to_int<Dst>(in[k], mode);
            }
            relabel(ctx, v.header, kTargetClass);
            return err::ok;
        }
    }
    void* data = nullptr;
    if (int e = push_int_array(ctx, v.ndims, v.dims(), sizeof(Dst), std::is_unsigned_v<Dst>, &data))
        return e;
    auto* out = static_cast<Dst*>(data);
    return fill_and_replace(source, v.numel,
                            [&](int64_t k) { out[k] = int_to_int<Dst>(in[k], mode); });
}

int int_class_top(EngineContext* ctx, int element_size, bool is_unsigned, bool strict,
                  IntConversion mode) {
    const TopSource source(ctx);
    int e = err::wrongType;
    with_int_type(element_size, is_unsigned, [&](auto target) {
        using Dst = typename decltype(target)::type;
        switch (source.v.family) {
            case ArrayFamily::plain_double:
            case ArrayFamily::nd_double:
            case ArrayFamily::single:
                e = floats_to_int<Dst>(source, strict, mode);
                break;
            case ArrayFamily::integer:
                with_int_type(source.v.element_size, source.v.is_unsigned, [&](auto type) {
                    using Src = typename decltype(type)::type;
                    e = ints_to_int<Dst, Src>(source, strict, mode);
                });
                break;
            case ArrayFamily::none:
                break;
        }
    });
    return e;
}

// ---------------------------------------------------------------------------------------------
// To logical.

int logical_top(EngineContext* ctx) {
    const TopSource source(ctx);
    const ArrayView& v = source.v;
    if (v.family == ArrayFamily::single || v.family == ArrayFamily::none) return err::wrongType;
    if (v.family == ArrayFamily::integer && v.element_size == 1 && !source.lent.taken) {
        if (break_before(ctx, v.numel)) return err::halted;
        auto* bytes = static_cast<uint8_t*>(v.elements);
        for (int32_t k = 0; k < v.numel; ++k)
            bytes[k] = bytes[k] != 0 ? 1 : 0;
        v.header->array_class = kLogicalClass;
        value_descriptor(ctx, 0)->extra = tag_word(BinaryTag::logical_array);
        return err::ok;
    }
    uint8_t* out = nullptr;
    if (int e = push_logical_array(ctx, v.ndims, v.dims(), &out)) return e;
    if (v.family == ArrayFamily::integer) {
        int e = err::ok;
        with_int_type(v.element_size, v.is_unsigned, [&](auto type) {
            using T = typename decltype(type)::type;
            const auto* in = static_cast<const T*>(v.elements);
            e = fill_and_replace(source, v.numel,
                                 [&](int64_t k) { out[k] = in[k] != 0 ? 1 : 0; });
        });
        return e;
    }
    const auto* re = static_cast<const double*>(v.elements);
    const double* im = v.complex ? re + v.numel : nullptr;
    return fill_and_replace(source, v.numel, [&](int64_t k) {
        out[k] = nonzero(re[k]) || (im && nonzero(im[k])) ? 1 : 0;
    });
}

bool valid_int_size(int size) {
    return size == 1 || size == 2 || size == 4 || size == 8;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Interface.

int convert_to_float(EngineContext* ctx, int depth, bool to_single, uint8_t* converted) {
    if (converted) *converted = 0;
    if (depth >= 0) return float_one(ctx, depth, to_single, converted);
    for (int d = -depth - 1; d >= 0; --d) {
        if (int e = float_one(ctx, d, to_single, converted)) return e;
    }
    return err::ok;
}

int convert_int_class(EngineContext* ctx, int depth, int element_size, bool is_unsigned,
                      bool strict, IntConversion mode) {
    if (!valid_int_size(element_size)) return err::wrongType;
    const ArrayView v = view_array(ctx, depth);
    if (v.family == ArrayFamily::none) return err::wrongType;
    // A numeric array of the class asked for is left as it is (a lent one stays lent).
    if (v.family == ArrayFamily::integer &&
        class_word(v.header->array_class) ==
            element_size + (is_unsigned ? kUnsignedClassBit : 0) &&
        operand_descriptor(ctx, depth).extra == tag_word(BinaryTag::numeric_array))
        return err::ok;
    return at_depth(ctx, depth,
                    [&] { return int_class_top(ctx, element_size, is_unsigned, strict, mode); });
}

int convert_to_int_class(EngineContext* ctx, int depth, int element_size, bool is_unsigned,
                         bool strict) {
    // A whole double scalar on top, as an index or count usually is, converts in place.
    if (depth == 0 && element_size == 4 && !is_unsigned && int32_scalar_in_place(ctx))
        return err::ok;
    return convert_int_class(ctx, depth, element_size, is_unsigned, strict,
                             IntConversion::by_value);
}

int convert_to_logical(EngineContext* ctx, int depth) {
    const ArrayFamily family = view_array(ctx, depth).family;
    if (family == ArrayFamily::single || family == ArrayFamily::none) return err::wrongType;
    return at_depth(ctx, depth, [&] { return logical_top(ctx); });
}

namespace {

// The common class of the top n values (unify_numeric_args); err::wrongType for a value that is
// not numeric.
int common_class(EngineContext* ctx, int n, NumericClass* common) {
    bool any_double = false, any_single = false;
    int32_t int_size = 0;
    bool int_unsigned = false;
    for (int depth = 0; depth < n; ++depth) {
        const ArrayView v = view_array(ctx, depth);
        switch (v.family) {
            case ArrayFamily::plain_double:
            case ArrayFamily::nd_double:
                any_double = true;
                break;
            case ArrayFamily::single:
                any_single = true;
                break;
            case ArrayFamily::integer:
                if (v.element_size > int_size) {
                    int_size = v.element_size;
                    int_unsigned = v.is_unsigned;
                } else if (v.element_size == int_size) {
                    int_unsigned = int_unsigned || v.is_unsigned;
                }
                break;
            case ArrayFamily::none:
                return err::wrongType;
        }
    }
    if (any_double) {
        *common = {ArrayFamily::plain_double, 8, false};
    } else if (any_single) {
        *common = {ArrayFamily::single, 4, false};
    } else {
        *common = {ArrayFamily::integer, int_size, int_unsigned};
    }
    return err::ok;
}

// Converts the top n values to their common class; with keep_lent a borrowed operand stays as
// it is.
int unify(EngineContext* ctx, int n, bool keep_lent, NumericClass* common) {
    if (int e = common_class(ctx, n, common)) return e;
    auto kept = [&](int depth) {
        ValueDescriptor d;
        uint64_t* data = nullptr;
        return keep_lent && borrowed_operand(ctx, depth, &d, &data);
    };
    if (common->family != ArrayFamily::integer) {
        // The deepest first, as convert_to_float of the top n values.
        for (int depth = n - 1; depth >= 0; --depth) {
            if (kept(depth)) continue;
            const bool to_single = common->family == ArrayFamily::single;
            if (int e = float_one(ctx, depth, to_single, nullptr)) return e;
        }
        return err::ok;
    }
    for (int depth = 0; depth < n; ++depth) {
        if (kept(depth)) continue;
        if (int e = convert_int_class(ctx, depth, common->element_size, common->is_unsigned,
                                      false, IntConversion::bit_pattern))
            return e;
    }
    return err::ok;
}

// One element in the class Dst as unify_numeric_args converts it: integers by bit pattern.
template <typename Dst, typename Src>
Dst element_to(Src v) {
    if constexpr (std::is_same_v<Dst, Src>) {
        return v;
    } else if constexpr (std::is_same_v<Dst, double>) {
        if constexpr (std::is_integral_v<Src>) {
            return int_to_double(v);
        } else {
            return static_cast<double>(v);
        }
    } else if constexpr (std::is_same_v<Dst, float>) {
        if constexpr (std::is_integral_v<Src>) {
            return double_to_single(int_to_double(v));
        } else {
            return double_to_single(v);
        }
    } else if constexpr (std::is_integral_v<Src>) {
        return int_to_int<Dst>(v, IntConversion::bit_pattern);
    } else {
        return double_to_int<Dst>(v, IntConversion::bit_pattern);
    }
}

// Calls f with std::type_identity<T> for the element type of the class.
template <typename F>
void with_class_type(const NumericClass& c, F&& f) {
    if (c.family == ArrayFamily::integer) {
        with_int_type(c.element_size, c.is_unsigned, f);
    } else if (c.family == ArrayFamily::single) {
        f(std::type_identity<float>{});
    } else {
        f(std::type_identity<double>{});
    }
}

}  // namespace

int unify_numeric_args(EngineContext* ctx, int n) {
    NumericClass common;
    return unify(ctx, n, false, &common);
}

int unify_numeric_args_lent(EngineContext* ctx, int n, NumericClass* common) {
    return unify(ctx, n, true, common);
}

void convert_elements(const NumericClass& from, const void* re, const void* im, int64_t first,
                      int32_t count, const NumericClass& to, void* out_re, void* out_im) {
    with_class_type(to, [&](auto target) {
        using Dst = typename decltype(target)::type;
        with_class_type(from, [&](auto source) {
            using Src = typename decltype(source)::type;
            auto plane = [&](const void* in, void* out) {
                const Src* s = static_cast<const Src*>(in) + first;
                Dst* o = static_cast<Dst*>(out);
                for (int32_t k = 0; k < count; ++k)
                    o[k] = element_to<Dst>(s[k]);
            };
            plane(re, out_re);
            if (im) plane(im, out_im);
        });
    });
}

int discard_imag(EngineContext* ctx) {
    ValueDescriptor* d = value_descriptor(ctx, 0);
    const ArrayView v = view_array(ctx, 0);
    int32_t cut = 0;
    switch (v.family) {
        case ArrayFamily::plain_double:
            if (!v.complex) return err::ok;
            cut = v.numel;
            d->kind = 0;
            break;
        case ArrayFamily::nd_double:
            if (!v.complex) return err::ok;
            cut = v.numel;
            v.header->array_class = ArrayClass::double_real;
            break;
        case ArrayFamily::single:
            if (!v.complex) return err::ok;
            cut = v.numel / 2;
            v.header->array_class = ArrayClass::single_real;
            if (v.numel % 2 != 0) static_cast<float*>(v.elements)[v.numel] = 0.0f;
            break;
        case ArrayFamily::integer:
        case ArrayFamily::none:
            return err::wrongType;
    }
    d->size -= cut;
    ctx->data_used -= cut;
    return err::ok;
}

namespace {

// Gives the top double or single value an imaginary plane, zeroed when zero is set.
int add_imaginary_plane(EngineContext* ctx, void** im, bool zero) {
    ValueDescriptor* d = value_descriptor(ctx, 0);
    const ArrayView v = view_array(ctx, 0);
    int32_t grow = 0;
    void* plane = nullptr;
    switch (v.family) {
        case ArrayFamily::plain_double:
        case ArrayFamily::nd_double:
            plane = static_cast<double*>(v.elements) + v.numel;
            if (v.complex || v.numel == 0) break;
            if (v.family == ArrayFamily::plain_double) {
                // A push would leave one unit free; so does the plane added here.
                if (!data_fits_keeping_one(ctx, v.numel)) return err::dataOverflow;
                d->kind = kind_bit(ValueKind::complex);
            } else {
                if (!data_fits(ctx, v.numel)) return err::dataOverflow;
                v.header->array_class = ArrayClass::double_complex;
            }
            grow = v.numel;
            if (zero) std::memset(plane, 0, 8 * static_cast<size_t>(v.numel));
            break;
        case ArrayFamily::single:
            plane = static_cast<float*>(v.elements) + v.numel;
            if (v.complex || v.numel == 0) break;
            if (!data_fits(ctx, v.numel)) return err::dataOverflow;
            grow = v.numel - (v.numel + 1) / 2;
            if (zero) std::memset(plane, 0, 4 * static_cast<size_t>(v.numel));
            v.header->array_class = ArrayClass::single_complex;
            break;
        case ArrayFamily::integer:
        case ArrayFamily::none:
            return err::wrongType;
    }
    d->size += grow;
    ctx->data_used += grow;
    if (im) *im = plane;
    return err::ok;
}

}  // namespace

int make_complex(EngineContext* ctx, void** im) {
    return add_imaginary_plane(ctx, im, true);
}

int make_complex_unset(EngineContext* ctx, void** im) {
    return add_imaginary_plane(ctx, im, false);
}

}  // namespace mervato
