// apply, map and cellfun: extension built-ins that call a VRK function through call-and-resume.
// Each starts the call and returns; when the function has returned, the interpreter enters the
// handler again with nargin = -1 - (number of results), the results lying first output on top.
// Between the calls the built-in's state lies on the value stack above its arguments, so no
// native frame waits while VRK code runs, and an error in the function unwinds it all.
#include <cmath>
#include <cstring>

#include "vm/vm.h"

namespace mervato {

namespace {

constexpr int32_t kMaxApplyResults = 65536;
constexpr int32_t kMaxDeclaredResults = 256;

bool is_list_or_cell(const ValueDescriptor& d) {
    return is_list_value(d) && (d.extra == list_kind_word(ListKind::list) ||
                                d.extra == list_kind_word(ListKind::cell_array));
}

// A class object's class id, else 0.
SymbolId object_class(EngineContext* ctx, int depth) {
    const ValueDescriptor& d = *value_descriptor(ctx, depth);
    if (!is_list_value(d) || (d.extra >= 0 && d.extra <= 4)) return 0;
    return d.extra;
}

int pop_count(EngineContext* ctx, int32_t* n) {
    double x = 0;
    if (int e = pop_real_scalar(ctx, &x)) return e;
    *n = static_cast<int32_t>(x);
    return err::ok;
}

// Elements of the list or cell at the depth.
int element_count(EngineContext* ctx, int depth, int32_t* n) {
    int32_t ndims = 0;
    int32_t dims[16];
    return get_list_info(ctx, depth, 'c', &ndims, dims, n, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// apply(f, args[, nout])

int apply_start(EngineContext* ctx, int nargin, int nargout) {
    int32_t nout = -1;
    if (nargin == 3) {
        int32_t n = 0;
        if (int e = get_int_scalar(ctx, 0, false, &n)) return e == err::wrongType ? err::wrongType46 : e;
        double x = 0;
        get_real_scalar(ctx, 0, &x);
        if (!(x >= 0 && x <= kMaxApplyResults)) return err::outOfRangeArg;
        nout = n;
        drop_below(ctx, 0, 1);
    }
    if (!is_list_or_cell(*value_descriptor(ctx, 0))) return err::wrongType46;
    int32_t k = 0;
    if (int e = expand_list(ctx, &k)) return e;
    if (nout < 0) {
        SymbolId class_id = 0;
        for (int32_t j = k - 1; j >= 0 && class_id == 0; --j)
            class_id = object_class(ctx, j);
        int32_t declared_in = 0;
        int32_t declared_out = 0;
        if (int e = get_function_value_arg_counts(ctx, k, class_id, current_library_index(ctx),
                                                  &declared_in, &declared_out))
            return e;
        nout = declared_out;
        if (nout <= 0 && nargout >= 1) nout = 1;
        if (nout < 0) nout = 0;
        if (nout > kMaxDeclaredResults) nout = kMaxDeclaredResults;
    }
    // A function that refuses the count is tried with one result fewer, down to none.
    for (;;) {
        const int e = call_function_value(ctx, k, k, nout, true);
        if ((e != err::incorrectNargin && e != err::incorrectNargout) || nout == 0) return e;
        --nout;
    }
}

int apply_resume(EngineContext* ctx, int results) {
    reverse_top(ctx, results);
    if (int e = make_list(ctx, results, false, nullptr, 0)) return e;
    drop_below(ctx, 1, 1);
    return err::ok;
}

// ---------------------------------------------------------------------------------------------
// map(f, L1, ..., Ld): [f, L1..Ld, P, A]. P is a row of the counts and of where each list's walk
// stands: n, d, done, then the unit of the next element of each list. A holds every result, the
// results of one call packed after those of the call before (deepest result first), or is the
// counter 0 once the function gave no value; it is split into one list per output at the end.
// Each call thus reads one element of each list and packs its results after A, whatever the
// number done: no walk over the elements before, no move of the results gathered.

enum MapRow { kMapN, kMapD, kMapDone, kMapUnits };
constexpr int kMapRowDepth = 1;  // with A on top
constexpr int kMapStateValues = 2;

int accumulator_count(int nargout) {
    return nargout >= 1 ? nargout : 1;
}

// The row P at the depth, checked against the d it holds.
int map_row(EngineContext* ctx, int depth, double** row) {
    int32_t rows = 0, cols = 0;
    double* p = nullptr;
    if (int e = get_matrix(ctx, depth, &rows, &cols, &p, nullptr)) return e;
    if (rows != 1 || cols < kMapUnits || p[kMapD] != cols - kMapUnits) return err::illegal;
    *row = p;
    return err::ok;
}

// True when the list or cell at the depth, checked on the first entry, holds one element: read
// from the first headers, without walking a long list.
bool single_element(EngineContext* ctx, int depth) {
    const ValueDescriptor& d = *value_descriptor(ctx, depth);
    const uint64_t* data = value_data(ctx, depth);
    const int leading = d.extra == list_kind_word(ListKind::cell_array) ? 2 : 1;
    int32_t used = 0;
    for (int k = 0; k < leading; ++k) {
        if (used >= d.size) return false;
        used += element_units(data + used);
    }
    return used == d.size;
}

// Pushes element done + 1 of every list (element 1 of a list of one) and calls f.
int map_call(EngineContext* ctx, int32_t d, int nargout) {
    double* row = nullptr;
    if (int e = map_row(ctx, kMapRowDepth, &row)) return e;
    const auto done = static_cast<int32_t>(row[kMapDone]);
    // Each list lies at the same depth when its turn comes.
    const int depth = d + kMapStateValues - 1;
    for (int32_t j = 0; j < d; ++j) {
        int32_t next = 0;
        if (single_element(ctx, depth)) {
            int32_t first = 0;
            if (int e = first_list_element_unit(ctx, depth, &first)) return e;
            if (int e = get_list_element_at(ctx, depth, 1, first, &next)) return e;
            continue;
        }
        // The row lies beneath the elements pushed: pushing never moves it.
        double& unit = row[kMapUnits + j];
        if (int e = get_list_element_at(ctx, depth, done + 1, static_cast<int32_t>(unit), &next))
            return e;
        unit = next;
    }
    return call_function_value(ctx, 2 * d + kMapStateValues, d, nargout, true);
}

// Splits A on top, `a` results per call, into one list per output, the first output's list on
// top: the q-th list takes result a - q of each group, as the results were stacked.
int split_results(EngineContext* ctx, int a, int32_t calls) {
    const int64_t total = int64_t{calls} * a;
    for (int q = a; q >= 1; --q) {
        const int depth = a - q;  // A lies beneath the lists made
        const int32_t size = value_descriptor(ctx, depth)->size;
        const uint64_t* data = value_data(ctx, depth);
        int64_t units = 0;
        int64_t used = 0;
        for (int64_t k = 0; k < total; ++k) {
            if (size - used < kListElementHeaderUnits) return err::illegal;
            const int32_t u = element_units(data + used);
            if (u < kListElementHeaderUnits || u > size - used) return err::illegal;
            if (k % a == a - q) units += u;
            used += u;
        }
        if (used != size) return err::illegal;
        if (!descriptor_room(ctx, kDescriptorWords)) return err::stackOverflow;
        if (!data_fits(ctx, units)) return err::dataOverflow;
        uint64_t* out = place_value(ctx, kind_bit(ValueKind::list), static_cast<int32_t>(units),
                                    list_kind_word(ListKind::list));
        // Pushing never moves A.
        const uint64_t* at = data;
        for (int64_t k = 0; k < total; ++k) {
            const int32_t u = element_units(at);
            if (k % a == a - q) {
                std::memcpy(out, at, 8 * static_cast<size_t>(u));
                out += u;
            }
            at += u;
        }
    }
    drop_below(ctx, a, 1);
    return err::ok;
}

int map_finish(EngineContext* ctx, int nargout, int32_t d, int32_t n) {
    const int accumulators = accumulator_count(nargout);
    const bool counting = !is_list_value(*value_descriptor(ctx, 0));
    if (counting) {
        // Nothing to hand back: f, the lists, the row and the counter go.
        drop_below(ctx, 0, d + 3);
        return nargout < 0 ? push_void(ctx) : err::ok;
    }
    if (accumulators > 1)
        if (int e = split_results(ctx, accumulators, n)) return e;
    // The first input with more than one dimension and as many elements as the results gives
    // them its shape.
    for (int32_t j = 0; j < d; ++j) {
        const int depth = accumulators + d - j;  // the row lies between the lists and results
        int32_t ndims = 0;
        int32_t dims[16];
        int32_t numel = 0;
        if (int e = get_list_info(ctx, depth, 'c', &ndims, dims, &numel, nullptr, nullptr))
            return e;
        if (!is_list_value(*value_descriptor(ctx, depth)) ||
            value_descriptor(ctx, depth)->extra != list_kind_word(ListKind::cell_array) ||
            ndims < 2 || numel != n)
            continue;
        for (int a = 0; a < accumulators; ++a) {
            roll_values(ctx, accumulators, 1);
            if (int e = set_cell_dims(ctx, ndims, dims)) return e;
        }
        break;
    }
    drop_below(ctx, accumulators, d + 2);
    return err::ok;
}

int map_start(EngineContext* ctx, int nargin, int nargout) {
    const int32_t d = nargin - 1;
    // Lists of one element serve every iteration; the others must agree.
    int32_t n = -1;
    for (int32_t j = 0; j < d; ++j) {
        if (!is_list_or_cell(*value_descriptor(ctx, j))) return err::wrongType46;
        int32_t length = 0;
        if (int e = element_count(ctx, j, &length)) return e;
        if (length == 1) continue;
        if (n >= 0 && length != n) return err::incompSize;
        n = length;
    }
    if (n < 0) n = 1;
    double* row = nullptr;
    if (int e = push_matrix(ctx, 1, kMapUnits + d, &row, nullptr)) return e;
    row[kMapN] = n;
    row[kMapD] = d;
    row[kMapDone] = 0;
    for (int32_t j = 0; j < d; ++j) {
        int32_t first = 0;
        if (int e = first_list_element_unit(ctx, d - j, &first)) return e;
        row[kMapUnits + j] = first;
    }
    if (int e = nargout == 0 ? push_real(ctx, 0) : make_list(ctx, 0, false, nullptr, 0)) return e;
    if (n == 0) {
        if (nargout == 0) {
            drop_below(ctx, 0, d + 3);
            return err::ok;
        }
        // No call: every output is an empty list.
        const int accumulators = accumulator_count(nargout);
        for (int a = 1; a < accumulators; ++a)
            if (int e = make_list(ctx, 0, false, nullptr, 0)) return e;
        drop_below(ctx, accumulators, d + 2);
        return err::ok;
    }
    return map_call(ctx, d, nargout);
}

int map_resume(EngineContext* ctx, int results, int nargout) {
    double* row = nullptr;
    if (int e = map_row(ctx, results + kMapRowDepth, &row)) return e;
    const auto n = static_cast<int32_t>(row[kMapN]);
    const auto d = static_cast<int32_t>(row[kMapD]);
    const int accumulators = accumulator_count(nargout);
    const bool no_value =
        results == 0 || (value_descriptor(ctx, 0)->kind & kind_bit(ValueKind::no_value)) != 0;
    if (no_value || !is_list_value(*value_descriptor(ctx, results))) {
        if (nargout >= 1) return err::tooManyArgout;
        // From the first call without a value on, the calls are only counted.
        drop_below(ctx, 0, results + 1);
        if (int e = push_real(ctx, 0)) return e;
    } else {
        if (results < accumulators) return err::tooManyArgout;
        if (results > accumulators) drop_below(ctx, accumulators, results - accumulators);
        if (int e = make_list(ctx, accumulators, true, nullptr, 0)) return e;
    }
    // Neither change above moved the row, which lies beneath A.
    row[kMapDone] += 1;
    if (row[kMapDone] < n) return map_call(ctx, d, nargout);
    return map_finish(ctx, nargout, d, n);
}

// ---------------------------------------------------------------------------------------------
// cellfun(f, C, x1, ..., xm): [f, C, x1..xm, R, stored, n, d, unit]; R is the result array, the
// empty double array before the first result, and unit where the next element of C lies in its
// data, so that no call walks the elements before its own.

// The scalar result read as a double pair; integer arrays also as their raw bytes.
struct Element {
    ArrayFamily family = ArrayFamily::none;
    int32_t tag = 0;
    int32_t element_size = 0;
    bool is_unsigned = false;
    double re = 0;
    double im = 0;
    uint8_t bytes[8] = {};
};

double read_integer(const uint8_t* p, int32_t size, bool is_unsigned) {
    switch (size) {
        case 1: return is_unsigned ? double(*p) : double(static_cast<int8_t>(*p));
        case 2: {
            uint16_t u;
            std::memcpy(&u, p, 2);
            return is_unsigned ? double(u) : double(static_cast<int16_t>(u));
        }
        case 4: {
            uint32_t u;
            std::memcpy(&u, p, 4);
            return is_unsigned ? double(u) : double(static_cast<int32_t>(u));
        }
        default: {
            uint64_t u;
            std::memcpy(&u, p, 8);
            return is_unsigned ? double(u) : double(static_cast<int64_t>(u));
        }
    }
}

int read_result(EngineContext* ctx, Element* out) {
    const ArrayView v = view_array(ctx, 0);
    if (v.family == ArrayFamily::none) return err::wrongType46;
    if (v.numel != 1) return err::badSize;
    out->family = v.family;
    out->tag = value_descriptor(ctx, 0)->extra;
    out->element_size = v.element_size;
    out->is_unsigned = v.is_unsigned;
    if (v.family == ArrayFamily::integer) {
        std::memcpy(out->bytes, v.elements, static_cast<size_t>(v.element_size));
        out->re = read_integer(out->bytes, v.element_size, v.is_unsigned);
    } else if (v.family == ArrayFamily::single) {
        const auto* f = static_cast<const float*>(v.elements);
        out->re = f[0];
        out->im = v.complex ? f[1] : 0;
    } else {
        const auto* x = static_cast<const double*>(v.elements);
        out->re = x[0];
        out->im = v.complex ? x[1] : 0;
    }
    return err::ok;
}

// The integer stored for x in a class of that size: rounded half away from zero, saturated,
// NaN giving 0.
void write_integer(uint8_t* p, int32_t size, bool is_unsigned, double x) {
    if (std::isnan(x)) x = 0;
    x = std::round(x);
    const int bits = 8 * size;
    const double low = is_unsigned ? 0.0 : -std::ldexp(1.0, bits - 1);
    const double high = is_unsigned ? std::ldexp(1.0, bits) - 1 : std::ldexp(1.0, bits - 1) - 1;
    if (x < low) x = low;
    if (x > high) x = high;
    if (is_unsigned) {
        const uint64_t u = x >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(x);
        std::memcpy(p, &u, static_cast<size_t>(size));
    } else {
        const int64_t s = x >= 9223372036854775807.0 ? INT64_MAX : static_cast<int64_t>(x);
        std::memcpy(p, &s, static_cast<size_t>(size));  // little-endian: the low bytes
    }
}

// Creates the result array for the first result: its class, C's dimensions.
int create_result_array(EngineContext* ctx, const Element& first, int c_depth) {
    int32_t ndims = 0;
    int32_t dims[16];
    int32_t numel = 0;
    if (int e = get_dims(ctx, c_depth, &ndims, dims, &numel)) return e;
    if (ndims < 2) ndims = 2;  // a list writes 1 x n
    void* data = nullptr;
    double* re = nullptr;
    double* im = nullptr;
    float* fre = nullptr;
    float* fim = nullptr;
    switch (first.family) {
        case ArrayFamily::plain_double:
        case ArrayFamily::nd_double:
            return push_nd_double(ctx, ndims, dims, &re, &im);
        case ArrayFamily::single:
            return push_nd_single(ctx, ndims, dims, &fre, &fim);
        default:
            if (first.tag == tag_word(BinaryTag::logical_array))
                return push_logical_array(ctx, ndims, dims, reinterpret_cast<uint8_t**>(&data));
            if (first.tag == tag_word(BinaryTag::char_array))
                return push_char_array(ctx, ndims, dims, reinterpret_cast<uint16_t**>(&data));
            return push_int_array(ctx, ndims, dims, first.element_size, first.is_unsigned, &data);
    }
}

// Stores the result at position i of the array on top, through the array's class.
void store_result(EngineContext* ctx, const Element& x, int32_t i) {
    const ArrayView r = view_array(ctx, 0);
    if (r.family == ArrayFamily::integer) {
        auto* p = static_cast<uint8_t*>(r.elements) + int64_t{i} * r.element_size;
        const int32_t tag = value_descriptor(ctx, 0)->extra;
        if (tag == tag_word(BinaryTag::logical_array)) {
            *p = (x.re != 0 || x.im != 0) ? 1 : 0;
        } else if (x.family == ArrayFamily::integer && x.tag == tag &&
                   x.element_size == r.element_size && x.is_unsigned == r.is_unsigned) {
            std::memcpy(p, x.bytes, static_cast<size_t>(r.element_size));
        } else {
            write_integer(p, r.element_size, r.is_unsigned, x.re);
        }
    } else if (r.family == ArrayFamily::single) {
        auto* f = static_cast<float*>(r.elements);
        f[i] = static_cast<float>(x.re);
        f[int64_t{r.numel} + i] = static_cast<float>(x.im);
    } else {
        auto* d = static_cast<double*>(r.elements);
        d[i] = x.re;
        d[int64_t{r.numel} + i] = x.im;
    }
}

// Pushes element `element` of C, read at the unit on top (where the walk over C stands, which
// moves on to the next element), then copies of x1..xm, and calls f.
int cellfun_call(EngineContext* ctx, int32_t d, int32_t element) {
    int32_t rows = 0, cols = 0;
    double* unit = nullptr;
    if (int e = get_matrix(ctx, 0, &rows, &cols, &unit, nullptr)) return e;
    if (rows != 1 || cols != 1) return err::illegal;
    int32_t next = 0;
    if (int e = get_list_element_at(ctx, d + 4, element, static_cast<int32_t>(*unit), &next))
        return e;
    *unit = next;  // the unit lies beneath the element pushed, which did not move it
    for (int32_t j = 1; j < d; ++j)
        if (int e = copy_values(ctx, d + 4, 1)) return e;
    return call_function_value(ctx, 2 * d + 5, d, 1, true);
}

int cellfun_start(EngineContext* ctx, int nargin) {
    const int32_t d = nargin - 1;
    if (!is_list_or_cell(*value_descriptor(ctx, d - 1))) return err::wrongType46;
    int32_t n = 0;
    if (int e = element_count(ctx, d - 1, &n)) return e;
    if (n == 0) {
        drop_below(ctx, 0, nargin);
        return push_empty(ctx);
    }
    if (int e = push_empty(ctx)) return e;
    if (int e = push_real(ctx, 0)) return e;
    if (int e = push_real(ctx, n)) return e;
    if (int e = push_real(ctx, d)) return e;
    int32_t first = 0;
    if (int e = first_list_element_unit(ctx, d + 3, &first)) return e;
    if (int e = push_real(ctx, first)) return e;
    return cellfun_call(ctx, d, 1);
}

int cellfun_resume(EngineContext* ctx, int results) {
    if (results == 0 || (value_descriptor(ctx, 0)->kind & kind_bit(ValueKind::no_value)) != 0)
        return err::tooManyArgout;
    if (results > 1) drop_below(ctx, 1, results - 1);
    Element x;
    if (int e = read_result(ctx, &x)) return e;
    drop_below(ctx, 0, 1);
    double unit = 0;
    int32_t d = 0;
    int32_t n = 0;
    int32_t stored = 0;
    if (int e = pop_real_scalar(ctx, &unit)) return e;
    if (int e = pop_count(ctx, &d)) return e;
    if (int e = pop_count(ctx, &n)) return e;
    if (int e = pop_count(ctx, &stored)) return e;
    if (stored == 0) {
        drop_below(ctx, 0, 1);
        if (int e = create_result_array(ctx, x, d - 1)) return e;
        // Doubles and singles carry an imaginary plane until the end.
        const ArrayView r = view_array(ctx, 0);
        if (r.family != ArrayFamily::integer) {
            void* im = nullptr;
            if (int e = make_complex(ctx, &im)) return e;
        }
    }
    store_result(ctx, x, stored);
    ++stored;
    if (stored < n) {
        if (int e = push_real(ctx, stored)) return e;
        if (int e = push_real(ctx, n)) return e;
        if (int e = push_real(ctx, d)) return e;
        if (int e = push_real(ctx, unit)) return e;
        return cellfun_call(ctx, d, stored + 1);
    }
    // An imaginary plane of zeros is dropped.
    const ArrayView r = view_array(ctx, 0);
    if (r.complex) {
        bool zero = true;
        for (int32_t k = 0; k < r.numel && zero; ++k)
            zero = r.family == ArrayFamily::single
                       ? static_cast<const float*>(r.elements)[r.numel + k] == 0
                       : static_cast<const double*>(r.elements)[r.numel + k] == 0;
        if (zero)
            if (int e = discard_imag(ctx)) return e;
    }
    drop_below(ctx, 1, d + 1);
    return err::ok;
}

}  // namespace

int apply(EngineContext* ctx, int nargin, int nargout, void* /*user*/) {
    return nargin >= 0 ? apply_start(ctx, nargin, nargout) : apply_resume(ctx, -1 - nargin);
}

int map(EngineContext* ctx, int nargin, int nargout, void* user) {
    if (reinterpret_cast<intptr_t>(user) == kCellfunVariant)
        return nargin >= 0 ? cellfun_start(ctx, nargin) : cellfun_resume(ctx, -1 - nargin);
    return nargin >= 0 ? map_start(ctx, nargin, nargout) : map_resume(ctx, -1 - nargin, nargout);
}

}  // namespace mervato
