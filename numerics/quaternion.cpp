// The quaternion object type: storage, the constructor and predicate, conversions to numbers,
// the text form and the "+dump" hook. Quaternion values are binary values tagged with the
// running TypeTag of the quaternion section, so only its rows create or recognise them.
#include "numerics/quaternion.h"

#include <cmath>
#include <cstring>

#include "builtins/builtins.h"
#include "engine/number_format.h"
#include "engine/settings.h"
#include "engine/streams.h"
#include "numerics/numerics.h"
#include "vm/source_text.h"

namespace mervato {

namespace {

// Keeps a quaternion array as one block of object data: a header of 32-bit words with the counts
// and dimensions, then four planes of numel doubles in the order w, x, y, z. alloc_quaternion lays
// the block out and get_quaternion finds its parts again, so these two must agree on the layout.
// The constructors read double arguments, check their sizes, and copy up to four source planes
// through push_from_sources. Built-ins push their result above the arguments and only then drop
// these, so an argument's depth grows by one with each push.
constexpr int kReadDims = 2 * kQuaternionMaxDims;

// The dimensions start at word 3, where alloc_quaternion writes them, after ndims, numel and
// header_units.
const int32_t* header_dims(const QuaternionArray* q) {
    return reinterpret_cast<const int32_t*>(q) + 3;
}

// A double array argument: its dimensions, element count and planes.
struct DoubleArg {
    int32_t ndims = 0;
    // As long as the longest list alloc_quaternion takes in, which is twice what a quaternion may
    // keep, since trailing ones are cut there.
    int32_t dims[kReadDims] = {};
    int32_t numel = 0;
    double* re = nullptr;
    double* im = nullptr;
};

int read_double(EngineContext* ctx, int depth, DoubleArg* a) {
    return get_double_array(ctx, depth, &a->ndims, a->dims, &a->numel, &a->re, &a->im);
}

// A null source means a plane of zeros, which is how missing parts are filled in.
void fill(double* p, const double* from, int32_t n) {
    if (from != nullptr) {
        std::memcpy(p, from, sizeof(double) * static_cast<size_t>(n));
    } else {
        for (int32_t k = 0; k < n; ++k)
            p[k] = 0;
    }
}

// The quaternion of the given size whose planes are copied from the four sources (null: zero).
int push_from_sources(EngineContext* ctx, int ndims, const int32_t* dims, const double* const* src) {
    double* c[4] = {};
    if (int e = alloc_quaternion(ctx, ndims, dims, &c[0], &c[1], &c[2], &c[3])) return e;
    int32_t numel = 0;
    // The count is read back from the new object, because alloc_quaternion settles the final
    // dimensions; null dims, for instance, give one element. Each source that is not null must
    // hold that many doubles.
    get_quaternion(ctx, 0, nullptr, nullptr, &numel, nullptr, nullptr, nullptr, nullptr);
    for (int k = 0; k < 4; ++k)
        fill(c[k], src[k], numel);
    return err::ok;
}

// quaternion(s, v): the scalar parts and the vectors, either as rows of a 2-D v or as the
// three slices of v along its last dimension.
int construct_from_scalar_and_vector(EngineContext* ctx) {
    DoubleArg s;
    DoubleArg v;
    if (int e = read_double(ctx, 1, &s)) return e;
    if (int e = read_double(ctx, 0, &v)) return e;
    if (v.ndims > 2) {
        // An s of 2 x 5 needs a v of 2 x 5 x 3: the same leading dimensions and one more, of
        // length 3.
        if (v.ndims != s.ndims + 1) return err::incompSize;
        if (v.dims[v.ndims - 1] != 3) return err::badSize;
        if (!same_dims(s.ndims, s.dims, v.ndims - 1, v.dims)) return err::incompSize;
    } else {
        // With a 2-D v the scalars form a column: s of 4 x 1 goes with v of 4 x 3. A single s
        // takes its vector either as 1 x 3 or as 3 x 1.
        if (s.dims[1] > 1) return err::incompSize;
        // Compared in 64 bits, as three times an int32 count may not fit in 32.
        if (int64_t{v.numel} != 3 * int64_t{s.numel}) return err::incompSize;
        if (s.dims[0] != v.dims[0] && s.dims[0] != 1) return err::incompSize;
        if (v.dims[1] == 3) {
            // Each row of v is one vector: its transpose holds x, y and z as three blocks.
            if (int e = transpose(ctx)) return e;
            if (int e = read_double(ctx, 0, &v)) return e;
        }
        // The transpose has replaced the value on top, so neither argument's earlier pointers are
        // relied on.
        if (int e = read_double(ctx, 1, &s)) return e;
    }
    // The three vector blocks lie s.numel doubles apart: with four scalars, x starts at 0, y at 4
    // and z at 8.
    const double* src[4] = {s.re, v.re, v.re + s.numel, v.re + 2 * int64_t{s.numel}};
    if (int e = push_from_sources(ctx, s.ndims, s.dims, src)) return e;
    drop_below(ctx, 1, 2);
    return err::ok;
}

// quaternion(x, y, z) and quaternion(w, x, y, z): arguments of one size, no expansion.
int construct_from_components(EngineContext* ctx, int nargin) {
    DoubleArg a[4];
    for (int k = 0; k < nargin; ++k) {
        // The first argument lies deepest, so a[0] comes from depth nargin - 1 and the last from
        // depth 0.
        if (int e = read_double(ctx, nargin - 1 - k, &a[k])) return e;
        if (k > 0 && !same_dims(a[0].ndims, a[0].dims, a[k].ndims, a[k].dims))
            return err::incompSize;
    }
    const double* src[4] = {};
    // Sources are aligned to the end: with three arguments they fill places 1 to 3, and place 0
    // stays null, which makes w zero. With four, the first one is w.
    for (int k = 0; k < nargin; ++k)
        src[4 - nargin + k] = a[k].re;
    if (int e = push_from_sources(ctx, a[0].ndims, a[0].dims, src)) return e;
    drop_below(ctx, 1, nargin);
    return err::ok;
}

// A number of the text form: the display format and precision, lower-case inf and nan.
void put_number(const EngineContext* ctx, char* buffer, int* p, double x, bool sign, int limit) {
    char format = 'g';
    int32_t precision = 5;
    get_display_options(ctx, &format, &precision, nullptr, nullptr, nullptr, nullptr);
    // The formatter gives NaN no sign of its own.
    if (sign && std::isnan(x) && *p < limit) buffer[(*p)++] = '+';
    fmt_real(buffer, p, x, precision, format, 0, sign ? kFmtPlus : kFmtNone, limit);
}

// The dimensions in decimal joined by the separator.
void put_dims(char* buffer, int* p, int32_t ndims, const int32_t* dims, char separator,
              int limit) {
    // The separator goes between entries only: 2 and 3 with 'x' give 2x3.
    for (int32_t k = 0; k < ndims; ++k) {
        if (k > 0 && *p < limit) buffer[(*p)++] = separator;
        fmt_int_dec(buffer, p, dims[k], 0, kFmtNone, 1, limit);
    }
}

// Text beyond the limit is cut without an error, so a caller that must notice this has to compare
// p with the limit, as quat_dump does.
void put_text(char* buffer, int* p, const char* text, int limit) {
    for (; *text != '\0' && *p < limit; ++text)
        buffer[(*p)++] = *text;
}

// Appends the planes of the quaternion on top as 1 x numel rows, each written as source text
// into the scratch characters and copied as bytes.
int put_plane(EngineContext* ctx, const double* plane, int32_t numel, uint16_t* wide,
              int32_t wide_capacity, char* out, int* p, int limit) {
    int32_t len = 0;
    const int32_t rows = numel == 0 ? 0 : 1;
    // The capacity is passed in bytes, two for each 16-bit character of the scratch text.
    if (int e = numeric_array_to_source(ctx, wide, wide_capacity * 2, &len, -1, nullptr, 0, plane,
                                        nullptr, rows, numel, true, false, false, false, 8, false,
                                        true, 15))
        return e;
    // Tested before copying, so a plane that does not fit leaves out and p as they were.
    if (len > limit - *p) return err::dataOverflow;
    for (int32_t k = 0; k < len; ++k)
        out[(*p)++] = static_cast<char>(wide[k]);
    return err::ok;
}

}  // namespace

// Lists of different length are unequal even when the extra entries are ones: 2 x 3 does not match
// 2 x 3 x 1.
bool same_dims(int32_t na, const int32_t* a, int32_t nb, const int32_t* b) {
    if (na != nb) return false;
    for (int32_t k = 0; k < na; ++k)
        if (a[k] != b[k]) return false;
    return true;
}

// Null dims give a single element. Otherwise a list shorter than two is filled up with ones,
// negative entries count as 0, and ones at the end are cut down to two dimensions, so 2 x 3 x 1 x
// 1 is stored as 2 x 3. The planes are not filled here: the caller has to write them. Any of the
// four plane outputs may be null.
int alloc_quaternion(EngineContext* ctx, int ndims, const int32_t* dims, double** w, double** x,
                     double** y, double** z) {
    int32_t d[2 * kQuaternionMaxDims] = {1, 1};
    int32_t n = 2;
    if (dims != nullptr) {
        if (ndims > 2 * kQuaternionMaxDims) return err::objTooLarge;
        n = ndims < 2 ? 2 : ndims;
        for (int32_t k = 0; k < n; ++k)
            d[k] = k < ndims ? (dims[k] < 0 ? 0 : dims[k]) : 1;
        while (n > 2 && d[n - 1] == 1)
            --n;
        // The limit applies to the trimmed list, so a long list that ends in ones can still pass.
        if (n > kQuaternionMaxDims) return err::objTooLarge;
    }
    int64_t numel = 1;
    for (int32_t k = 0; k < n; ++k) {
        numel *= d[k];
        // Checking at each step keeps the 64-bit product from overflowing. It also means that
        // 70000 x 70000 x 0 is refused at the second factor, before the zero is reached.
        if (numel > INT32_MAX) return err::objTooLarge;
    }
    const int64_t bytes = quaternion_data_bytes(n, numel);
    if (bytes > INT32_MAX) return err::dataOverflow;
    void* data = nullptr;
    if (int e = push_object_data(ctx, static_cast<int32_t>(bytes), &data)) return e;
    auto* q = static_cast<QuaternionArray*>(data);
    q->ndims = n;
    q->numel = static_cast<int32_t>(numel);
    q->header_units = quaternion_header_units(n);
    auto* words = reinterpret_cast<int32_t*>(data);
    for (int32_t k = 0; k < n; ++k)
        words[3 + k] = d[k];
    // An odd number of header words leaves one over before the doubles begin; with two dimensions
    // that is word 5. It is cleared so that no stray content stays in the block.
    if ((3 + n) % 2 != 0) words[3 + n] = 0;
    double* planes = static_cast<double*>(data) + q->header_units;
    if (w) *w = planes;
    if (x) *x = planes + numel;
    if (y) *y = planes + 2 * numel;
    if (z) *z = planes + 3 * numel;
    return err::ok;
}

// The plane pointers lead into the object itself, not to a copy. Any output may be null; dims
// needs room for kQuaternionMaxDims entries. On failure nothing is written to the outputs.
int get_quaternion(EngineContext* ctx, int depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                   double** w, double** x, double** y, double** z) {
    int32_t bytes = 0;
    void* data = nullptr;
    if (int e = get_object_data(ctx, depth, &bytes, &data)) return e;
    const auto* q = static_cast<const QuaternionArray*>(data);
    if (ndims) *ndims = q->ndims;
    if (dims) std::memcpy(dims, header_dims(q), sizeof(int32_t) * static_cast<size_t>(q->ndims));
    if (numel) *numel = q->numel;
    double* planes = static_cast<double*>(data) + q->header_units;
    const int64_t n = q->numel;
    if (w) *w = planes;
    if (x) *x = planes + n;
    if (y) *y = planes + 2 * n;
    if (z) *z = planes + 3 * n;
    return err::ok;
}

bool is_quaternion(EngineContext* ctx, int depth) {
    return get_object_data(ctx, depth, nullptr, nullptr) == err::ok;
}

int read_quat_operand(EngineContext* ctx, int depth, QuatOperand* out) {
    *out = QuatOperand{};
    // A failed attempt leaves out in its reset state, so the double reading below starts with the
    // quaternion flag false and c[1] to c[3] null.
    if (get_quaternion(ctx, depth, &out->ndims, out->dims, &out->numel, &out->c[0], &out->c[1],
                       &out->c[2], &out->c[3]) == err::ok) {
        out->quaternion = true;
        return err::ok;
    }
    return get_double_array(ctx, depth, &out->ndims, out->dims, &out->numel, &out->c[0], nullptr);
}

// Expects four double arrays of equal size, w deepest and z on top, and replaces them with one
// quaternion array.
int quaternion_from_planes(EngineContext* ctx) {
    return construct_from_components(ctx, 4);
}

int quaternion(EngineContext* ctx, int nargin, int, void*) {
    // A quaternion argument is already the result and stays where it is.
    if (nargin == 1 && is_quaternion(ctx, 0)) return err::ok;
    if (check_args(ctx, nargin, "[AAAA") != err::ok) return err::wrongType46;
    switch (nargin) {
        case 0: {
            const double* none[4] = {};
            // With null dims the count of 2 is not used; the result is one quaternion of four
            // zeros.
            return push_from_sources(ctx, 2, nullptr, none);
        }
        case 1: {
            DoubleArg a;
            if (int e = read_double(ctx, 0, &a)) return e;
            // A complex number keeps its meaning: 2+5i becomes w = 2 and x = 5. A real one has no
            // imaginary plane, so x is zero as well.
            const double* src[4] = {a.re, a.im, nullptr, nullptr};
            if (int e = push_from_sources(ctx, a.ndims, a.dims, src)) return e;
            drop_below(ctx, 1, 1);
            return err::ok;
        }
        case 2:
            return construct_from_scalar_and_vector(ctx);
        default:
            return construct_from_components(ctx, nargin);
    }
}

int isquaternion(EngineContext* ctx, int, int, void*) {
    const bool yes = is_quaternion(ctx, 0);
    if (int e = push_logical(ctx, yes ? 1 : 0)) return e;
    drop_below(ctx, 1, 1);
    return err::ok;
}

int q2str(EngineContext* ctx, int, int nargout, void*) {
    int32_t ndims = 0;
    int32_t dims[kQuaternionMaxDims] = {};
    int32_t numel = 0;
    double* c[4] = {};
    if (get_quaternion(ctx, 0, &ndims, dims, &numel, &c[0], &c[1], &c[2], &c[3]) != err::ok)
        return err::wrongType46;
    constexpr int kLimit = 400;
    char text[kLimit];
    int p = 0;
    if (numel == 0) {
        put_text(text, &p, "empty quaternion array", kLimit);
    } else if (numel > 1) {
        put_dims(text, &p, ndims, dims, 'x', kLimit);
        put_text(text, &p, " quaternion array", kLimit);
    } else {
        static const char* const kUnits[4] = {"", "i", "j", "k"};
        const bool vector_zero = *c[1] == 0 && *c[2] == 0 && *c[3] == 0;
        for (int k = 0; k < 4; ++k) {
            const double v = *c[k];
            // Zero parts are left out, but a zero w is written when the vector part is zero too,
            // so that the text is never empty. The parts 0, 2, 0, -1 give 2i-1k, the sign being
            // asked for only after the first term.
            if (k == 0 ? (v == 0 && !vector_zero) : v == 0) continue;
            put_number(ctx, text, &p, v, p > 0, kLimit);
            put_text(text, &p, kUnits[k], kLimit);
        }
    }
    // Without a requested result the text goes to stream 1 and the argument is dropped with
    // nothing in its place.
    if (nargout <= 0) {
        if (int e = stream_write(ctx, 1, text, p)) return e;
        if (int e = stream_write_newline(ctx, 1)) return e;
        drop_below(ctx, 0, 1);
        return err::ok;
    }
    uint16_t* chars = nullptr;
    if (int e = push_char_row(ctx, p, &chars)) return e;
    for (int k = 0; k < p; ++k)
        chars[k] = static_cast<uint8_t>(text[k]);
    drop_below(ctx, 1, 1);
    return err::ok;
}

int quat_double(EngineContext* ctx, int, int, void*) {
    int32_t ndims = 0;
    // One place more than a quaternion needs, for the dimension of 4 appended below.
    int32_t dims[kQuaternionMaxDims + 1] = {};
    int32_t numel = 0;
    double* c[4] = {};
    if (int e = get_quaternion(ctx, 0, &ndims, dims, &numel, &c[0], &c[1], &c[2], &c[3]))
        return e;
    // The result may have one dimension more than the argument, so 15 is the most that still gives
    // 16.
    if (ndims > 15) return err::objTooLarge;
    double* out = nullptr;
    if (ndims == 2 && dims[1] <= 1 && numel > 0) {
        // A column of elements: one row [w x y z] per element, a single element as a column.
        const int32_t shape[2] = {dims[0] == 1 ? 4 : dims[0], dims[0] == 1 ? dims[1] : 4};
        if (int e = push_nd_double(ctx, 2, shape, &out, nullptr)) return e;
        // The result now lies on top, which puts the argument at depth 1.
        get_quaternion(ctx, 1, nullptr, nullptr, nullptr, &c[0], &c[1], &c[2], &c[3]);
        for (int32_t i = 0; i < numel; ++i)
            for (int k = 0; k < 4; ++k)
                out[4 * i + k] = c[k][i];
    } else {
        // Other shapes gain a last dimension: 2 x 3 becomes 2 x 3 x 4, with one slice for each
        // part.
        dims[ndims] = 4;
        if (int e = push_nd_double(ctx, ndims + 1, dims, &out, nullptr)) return e;
        get_quaternion(ctx, 1, nullptr, nullptr, nullptr, &c[0], nullptr, nullptr, nullptr);
        // The four planes follow one another without a gap, so a single copy from the start of w
        // takes them all.
        if (numel > 0) std::memcpy(out, c[0], sizeof(double) * 4 * static_cast<size_t>(numel));
    }
    drop_below(ctx, 1, 1);
    return err::ok;
}

int quat_length(EngineContext* ctx, int, int, void* user) {
    int32_t ndims = 0;
    int32_t dims[kQuaternionMaxDims] = {};
    int32_t numel = 0;
    if (int e = get_quaternion(ctx, 0, &ndims, dims, &numel, nullptr, nullptr, nullptr, nullptr))
        return e;
    double result = numel;
    // The user pointer carries a character code, not an address: 'l' asks for the largest
    // dimension, 'd' for the number of dimensions, and other codes leave the element count.
    switch (static_cast<char>(reinterpret_cast<intptr_t>(user))) {
        case 'l':
            result = 0;
            for (int32_t k = 0; k < ndims; ++k)
                if (dims[k] > result) result = dims[k];
            break;
        case 'd':
            result = ndims;
            break;
        default:
            break;
    }
    if (int e = push_real(ctx, result)) return e;
    drop_below(ctx, 1, 1);
    return err::ok;
}

int quat_isempty(EngineContext* ctx, int, int, void*) {
    int32_t numel = 0;
    if (int e = get_quaternion(ctx, 0, nullptr, nullptr, &numel, nullptr, nullptr, nullptr, nullptr))
        return e;
    if (int e = push_logical(ctx, numel == 0 ? 1 : 0)) return e;
    drop_below(ctx, 1, 1);
    return err::ok;
}

int quat_size(EngineContext* ctx, int nargin, int nargout, void*) {
    const int qdepth = nargin - 1;
    int32_t ndims = 0;
    int32_t dims[kQuaternionMaxDims] = {};
    if (int e = get_quaternion(ctx, qdepth, &ndims, dims, nullptr, nullptr, nullptr, nullptr,
                               nullptr))
        return e;
    if (nargin == 2) {
        int32_t k = 0;
        if (int e = get_int_scalar(ctx, 0, false, &k)) return e;
        // Dimensions are numbered from 1. One past the stored list is still valid: for a 2 x 3
        // array, k = 3 gives 1.
        if (k < 1) return err::badDim;
        const double result = k <= ndims ? dims[k - 1] : (dims[0] > 0 ? 1 : 0);
        if (int e = push_real(ctx, result)) return e;
        drop_below(ctx, 1, 2);
        return err::ok;
    }
    if (nargout >= 2) {
        // The columns are pushed first so that the rows, the first result, end up on top.
        if (int e = push_real(ctx, dims[1])) return e;
        if (int e = push_real(ctx, dims[0])) return e;
        drop_below(ctx, 2, 1);
        return err::ok;
    }
    double* row = nullptr;
    if (int e = push_matrix(ctx, 1, ndims, &row, nullptr)) return e;
    for (int32_t k = 0; k < ndims; ++k)
        row[k] = dims[k];
    drop_below(ctx, 1, 1);
    return err::ok;
}

int quat_dump(EngineContext* ctx, void* buffer, int capacity, int* count, void*) {
    int32_t ndims = 0;
    int32_t dims[kQuaternionMaxDims] = {};
    int32_t numel = 0;
    double* c[4] = {};
    if (int e = get_quaternion(ctx, 0, &ndims, dims, &numel, &c[0], &c[1], &c[2], &c[3])) return e;
    // The characters of one plane's text are made in scratch room as large as the buffer.
    const int32_t wide_capacity = capacity;
    void* scratch = nullptr;
    // Scratch is reserved in units of 8 bytes, rounded up: a capacity of 101 needs 202 bytes and
    // takes 26 units.
    if (int e = reserve_scratch(ctx, (wide_capacity * 2 + 7) / 8, &scratch)) return e;
    auto* wide = static_cast<uint16_t*>(scratch);
    char* out = static_cast<char*>(buffer);
    int p = 0;
    // The planes are written as plain rows, so any array but a single element needs its shape
    // restored: a 2 x 3 one becomes reshape(quaternion(w,x,y,z),[2,3]).
    const bool shaped = numel != 1;
    put_text(out, &p, shaped ? "reshape(quaternion(" : "quaternion(", capacity);
    for (int k = 0; k < 4; ++k) {
        if (k > 0) put_text(out, &p, ",", capacity);
        if (int e = put_plane(ctx, c[k], numel, wide, wide_capacity, out, &p, capacity)) {
            *count = p;
            return e;
        }
    }
    put_text(out, &p, ")", capacity);
    if (shaped) {
        put_text(out, &p, ",[", capacity);
        put_dims(out, &p, ndims, dims, ',', capacity);
        put_text(out, &p, "])", capacity);
    }
    // A buffer filled exactly counts as overflow, because the helpers stop silently at the limit
    // and a cut text would look the same.
    if (p >= capacity) {
        *count = p;
        return err::dataOverflow;
    }
    // The value writer drops the object after the hook.
    *count = p;
    return err::ok;
}

}  // namespace mervato
